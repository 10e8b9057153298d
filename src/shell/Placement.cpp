// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Placement.h"

#include "shell/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Placement {
void placeOnScreen(QWidget* window, int widthTwips, int heightTwips) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect g = screen->geometry();
    const double sw = Twips::fromPx(g.width());
    const double sh = Twips::fromPx(g.height());
    // On a 1920 by 1080 screen a 3750 by 1350 window gets left 12525 and top 4950, which is 835
    // and 330 pixels from the screen's own corner.
    const double left = (sw - widthTwips) / 2.0;
    const double top = (sh - heightTwips) / 3.0;
    window->move(g.x() + qRound(left / Twips::PerPixel), g.y() + qRound(top / Twips::PerPixel));
}
} // namespace Placement
