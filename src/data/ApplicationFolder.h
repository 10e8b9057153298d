// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the program and velmora-admin keep their databases folder.
namespace ApplicationFolder {

// VELMORA_HOME when set in 'env'; else the executable's folder when it holds a
// "databases" folder (a portable install); else the user's data folder
// (~/.local/share/Velmora).
QString path(const QProcessEnvironment& env);
// The folder for the process's own environment.
QString path();

// Whether only the user running may have changed what the program would open
// under 'folder': the folder itself, its databases folder, the database file and
// the server's settings file, each of those that exists. Refused is one that the
// group or others may write, or that belongs to another user (root's own is
// trusted, as it is everywhere): someone else could have put a database of their
// own there, with users and passwords of their choice. 'error' then names it and
// the command that mends it. What is missing passes: it is made the owner's only
// when it is created. The folders above 'folder' are the system's, and not looked at.
bool isPrivate(const QString& folder, QString* error);
// The same as a reason in Chinese, empty when the folder can be trusted with the
// agency's data (the first start asks before it creates a database there).
QString ownershipFault(const QString& folder);

} // namespace ApplicationFolder
