// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace Fonts {
// An installed face for a font name of the window designs: "楷体_GB2312" has no
// face of that name on Linux and resolves to an installed Kai face.
QString kaiFamily();
// The interface's font made from the desktop's: its family when the face it
// resolves to has Chinese glyphs, else the installed Chinese faces (plain ones
// before the Kai); always 9 pt, the size the windows' fixed layout is drawn for.
QFont interfaceFont(const QFont& desktop);
// Sets the application's font to interfaceFont() of the desktop's, and installs
// Qt's Chinese translations when a face can draw them. A font the platform theme
// sets later (qt6ct does, once the event loop runs) is taken the same way: its
// family when it has Chinese glyphs, at 9 pt. Larger text comes from scaling the
// whole interface (QT_SCALE_FACTOR, Xft.dpi), which keeps the layout whole.
void setupApplication(QApplication& app);
// An installed face has Chinese glyphs.
bool hasChineseFace();
// Without such a face every Chinese label is a row of boxes: says so on standard
// error and in a box, in English, whose text the installed faces can draw.
void reportMissingChineseFace();
} // namespace Fonts
