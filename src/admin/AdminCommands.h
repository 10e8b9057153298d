// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The data commands of velmora-admin (demo data, backup, restore, import).
namespace AdminCommands {
// Runs 'command' on the database at 'path'. Returns the exit code; 2 for an
// unknown command or bad arguments.
int run(const QString& command, QStringList args, const QString& path);
} // namespace AdminCommands
