// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the program and velmora-admin keep their databases folder.
namespace ApplicationFolder {

// VELMORA_HOME when set; else the executable's folder when it holds a
// "databases" folder (a portable install); else the user's data folder
// (~/.local/share/Velmora).
QString path();

} // namespace ApplicationFolder
