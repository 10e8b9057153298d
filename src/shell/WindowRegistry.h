// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <type_traits>

class QWidget;
class Session;

// The working windows, by name. The main window opens what is registered and
// does nothing for a name that is not. Each window is made for the session it
// works in.
//
// The program's own windows are added by one call, registerWindows(), which the
// registry makes itself before its first use; so the main window, the tests and
// the benchmark all find the same windows, and no window depends on a static
// initialiser being linked in.
namespace WindowRegistry {
using Factory = std::function<QWidget*(Session& session, QWidget* parent)>;
bool add(const QString& name, Factory factory);
bool contains(const QString& name);
QWidget* create(const QString& name, Session& session, QWidget* parent = nullptr);
QStringList names();

// Adds every window of the program (Windows.cpp: the one list of them).
void registerWindows();

// Adds a window by its class name, for a class constructed from its session and
// its parent (or, for a window that needs no session, from its parent alone).
template <typename Window> bool add(const QString& name) {
    return add(name, [](Session& session, QWidget* parent) -> QWidget* {
        if constexpr (std::is_constructible_v<Window, Session&, QWidget*>)
            return new Window(session, parent);
        else
            return (void)session, new Window(parent);
    });
}
} // namespace WindowRegistry

// Registers a window defined outside the program (a test's own stand-in) from a
// static initialiser in the file that defines it; the program's windows are in
// registerWindows() instead.
#define VELMORA_REGISTER_WINDOW(Class)                                                             \
    namespace {                                                                                    \
    const bool registered_##Class = WindowRegistry::add<Class>(QStringLiteral(#Class));            \
    }
