// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace Placement {
// left = (screen width - window width) / 2, top = (screen height - window height) / 3,
// in twips as floating-point values; may be negative on a small screen.
void placeOnScreen(QWidget* window, int widthTwips, int heightTwips);
} // namespace Placement
