#pragma once

#include <QString>

class QApplication;

namespace Fonts {
// An installed face for a font name of the window designs: "楷体_GB2312" has no
// face of that name on Linux and resolves to an installed Kai face.
QString kaiFamily();
// Sets the application's font to an installed CJK face, and its translations.
void setupApplication(QApplication& app);
} // namespace Fonts
