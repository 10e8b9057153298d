// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Twips.h"

#include <QWidget>

namespace Twips {
void place(QWidget* w, int left, int top, int width, int height) {
    if (width < 0 || height < 0) {
        // Runs first, so that a dimension that was given overrides the adjusted one below.
        w->adjustSize();
        w->move(toPx(left), toPx(top));
        if (width >= 0)
            w->resize(toPx(width), w->height());
        if (height >= 0)
            w->resize(w->width(), toPx(height));
        return;
    }
    w->setGeometry(rect(left, top, width, height));
}
} // namespace Twips
