#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The working windows, by name. Each window registers itself where it is
// defined; the main window opens what is registered and does nothing for a name
// that is not.
namespace WindowRegistry {
using Factory = std::function<QWidget*(QWidget* parent)>;
bool add(const QString& name, Factory factory);
bool contains(const QString& name);
QWidget* create(const QString& name, QWidget* parent = nullptr);
QStringList names();
} // namespace WindowRegistry

#define VELMORA_REGISTER_WINDOW(Class)                                                             \
    namespace {                                                                                    \
    const bool registered_##Class = WindowRegistry::add(                                           \
        QStringLiteral(#Class), [](QWidget* parent) -> QWidget* { return new Class(parent); });    \
    }
