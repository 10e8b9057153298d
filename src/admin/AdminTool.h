// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// velmora-admin: the command-line companion. Each command is one function
// taking its own arguments; run() dispatches.
namespace AdminTool {
int run(const QStringList& args);

// Reads a new password from the terminal without echo, asking twice: an empty
// password or a second entry that differs asks again, three tries in all. False
// after three failed tries, at the end of input, or without a terminal. 'user' is
// whose password it asks for; 'notDone' ends the messages of a failure (what did
// not happen).
bool readNewPassword(QString* password, QString* error, const QString& user = "admin",
                     const QString& notDone = "数据库没有创建");
// The first line of a file (without its line end); false when it is empty.
bool readPasswordFile(const QString& path, QString* password, QString* error);
} // namespace AdminTool
