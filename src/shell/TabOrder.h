// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <initializer_list>

// The order in which Tab visits a window's controls, first to last: the layout
// read from top left to bottom right, a frame's controls where the frame stands.
namespace TabOrder {
inline void set(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* w : controls) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}
} // namespace TabOrder
