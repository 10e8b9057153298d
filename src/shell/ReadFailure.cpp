// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ReadFailure.h"

#include "data/DataControl.h"
#include "shell/MessageBox.h"

namespace ReadFailure {

QString text(const QString& reason) {
    return QStringLiteral("无法读取数据：") + reason;
}

bool refresh(QWidget* window, DataControl* control) {
    if (control->Refresh())
        return true;
    MessageBox::info(window, text(control->lastError()));
    return false;
}

} // namespace ReadFailure
