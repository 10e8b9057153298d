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

// Why the folder cannot be trusted with the agency's data, in Chinese; empty when
// it can. The application folder and its databases folder, where they exist, must
// belong to the user running the program and be writable by nobody else: whoever
// else can write there can put a database of their own in place.
QString ownershipFault(const QString& folder);

} // namespace ApplicationFolder
