#pragma once

#include <QStringList>

// The data commands of velmora-admin (demo data and what later work adds).
namespace AdminCommands {
// Runs 'command' on the database at 'path'. Returns the exit code; 2 for an
// unknown command or bad arguments.
int run(const QString& command, QStringList args, const QString& path);
} // namespace AdminCommands
