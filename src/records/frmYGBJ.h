// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "records/RecordEditor.h"

class ComboBox;
class DatePicker;
class QGroupBox;
class QLineEdit;

// Salespersons: name, sex, birth date, mobile, telephone, pager and address.
class frmYGBJ : public RecordEditor {
    Q_OBJECT
public:
    explicit frmYGBJ(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QGroupBox* Frame3;     // holds the buttons
    QLineEdit* Text1;      // 姓名
    ComboBox* Combo1;      // 性别: "男", "女"
    DatePicker* DTPicker1; // 出生日期
    QLineEdit* Text2;      // 手机
    QLineEdit* Text3;      // 电话
    QLineEdit* Text4;      // 传呼
    QLineEdit* Text5;      // 住址

private:
    void Form_Load();
};
