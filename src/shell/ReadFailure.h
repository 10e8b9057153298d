// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class DataControl;
class QWidget;

// A record set that could not be read, told in the same words by every window
// that reads one. The window goes on with the empty set its data control then
// holds, so it stays usable: the next choice or save reads afresh.
namespace ReadFailure {

// "无法读取数据：" and the record set's reason.
QString text(const QString& reason);

// Opens a fresh record set on the control's source (its Refresh); when the
// database refuses, says so once in an information box with the application's
// title. Returns whether the set was read.
bool refresh(QWidget* window, DataControl* control);

} // namespace ReadFailure
