// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QtGlobal>

class QWidget;

// Lengths of the window designs are twips; at 96 dpi logical, 15 twips make a pixel.
namespace Twips {
constexpr int PerPixel = 15;
inline int toPx(double twips) {
    return qRound(twips / PerPixel);
}
inline double fromPx(int px) {
    return double(px) * PerPixel;
}
inline QRect rect(int left, int top, int width, int height) {
    return QRect(toPx(left), toPx(top), toPx(width), toPx(height));
}
// Places a control at a design position; a control given no size keeps its own.
void place(QWidget* w, int left, int top, int width = -1, int height = -1);
} // namespace Twips
