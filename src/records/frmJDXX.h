// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "records/RecordEditor.h"

class ComboBox;
class QGroupBox;
class QLineEdit;

// Hotels: name, star rating and address.
class frmJDXX : public RecordEditor {
    Q_OBJECT
public:
    explicit frmJDXX(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QLineEdit* Text1; // 名称
    ComboBox* Combo1; // 星级: "★" .. "★★★★★"
    QLineEdit* Text2; // 地址

private:
    void Form_Load();
};
