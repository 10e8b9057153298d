#pragma once

#include <QStringList>

// velmora-admin: the command-line companion. Each command is one function
// taking its own arguments; run() dispatches.
namespace AdminTool {
int run(const QStringList& args);

// Reads a password from the terminal without echo, asking twice; false when the
// two differ or there is no terminal.
bool readNewPassword(QString* password, QString* error);
// The first line of a file (without its line end).
bool readPasswordFile(const QString& path, QString* password, QString* error);
} // namespace AdminTool
