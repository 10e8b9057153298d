/*
 * Keeps one map from window name to factory, which add fills and the lookups read.
 */
#include "shell/WindowRegistry.h"

#include <QHash>

namespace WindowRegistry {
namespace {
// Built on first use, so a registration that runs during static initialization of another file
// already finds the map.
QHash<QString, Factory>& factories() {
    static QHash<QString, Factory> all;
    return all;
}
} // namespace

bool add(const QString& name, Factory factory) {
    // A second factory under the same name replaces the first.
    factories().insert(name, std::move(factory));
    return true;
}

bool contains(const QString& name) { return factories().contains(name); }

QWidget* create(const QString& name, QWidget* parent) {
    const auto it = factories().constFind(name);
    return it == factories().constEnd() ? nullptr : (*it)(parent);
}

QStringList names() { return factories().keys(); }
} // namespace WindowRegistry
