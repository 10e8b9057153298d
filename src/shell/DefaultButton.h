// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QPushButton;
class QWidget;

// A working window's default button, as a dialog has one: Enter in any control of
// the window's input frame presses it as a click would, and the button is drawn as
// the default. Enter in an open list (a combo box's list, a date picker's calendar)
// only chooses there: the list is a window of its own and Enter in it never
// reaches the frame.
namespace DefaultButton {
void install(QPushButton* button, QWidget* inputs);
} // namespace DefaultButton
