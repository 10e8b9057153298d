// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <Qt>

class ComboBox;

// How a user picks an entry of a combo box's list.
enum class ComboWay {
    AltDown, // the list opened with Alt+Down, the entry reached with the arrows, Return
    F4,      // the list opened with F4, the entry reached with the arrows, Enter
    Mouse,   // the arrow clicked, the pointer moved onto the entry, the entry clicked
    Typed,   // no choice: the entry's text typed into the box, then Return
};

// A key as the keyboard sends it: to the window that has the focus, which is the
// popup's own while a list is open. False when no window has the focus.
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Picks entry 'target' of the box's list the given way. With the arrows the entry
// is reached from one past it where there is one (Down, then Up back). Returns
// what went wrong, or an empty text.
QString chooseFromList(ComboBox* box, int target, ComboWay way);
