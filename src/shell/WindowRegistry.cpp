// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/WindowRegistry.h"

#include <QHash>

namespace WindowRegistry {
namespace {
QHash<QString, Factory>& factories() {
    static QHash<QString, Factory> all;
    // The program's windows, listed once, before anything is looked up or added
    // (an added stand-in of the same name then replaces the program's window).
    static bool listed = false;
    if (!listed) {
        listed = true;
        registerWindows();
    }
    return all;
}
} // namespace

bool add(const QString& name, Factory factory) {
    // A second factory under the same name replaces the first.
    factories().insert(name, std::move(factory));
    return true;
}

bool contains(const QString& name) {
    return factories().contains(name);
}

QWidget* create(const QString& name, Session& session, QWidget* parent) {
    const auto it = factories().constFind(name);
    return it == factories().constEnd() ? nullptr : (*it)(session, parent);
}

QStringList names() {
    return factories().keys();
}
} // namespace WindowRegistry
