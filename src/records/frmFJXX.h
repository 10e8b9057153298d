// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "records/RecordEditor.h"

class ComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

// Room types and their three prices, one hotel at a time: the hotel is chosen in
// Combo1, the grid lists that hotel's room types, and Combo2 finds one of them.
class frmFJXX : public RecordEditor {
    Q_OBJECT
public:
    explicit frmFJXX(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    ComboBox* Combo1; // hotel: every 名称 of 酒店信息
    ComboBox* Combo2; // room type: the chosen hotel's room types
    QGroupBox* Frame2;
    QLineEdit* Text1; // 会员价
    QLineEdit* Text2; // 内部价
    QLineEdit* Text3; // 门市价
    QLabel* Label9;   // 单位:元

    // Points the record set at the room types of the hotel in Combo1.
    void FreshData();
    void Combo1_Click();
    void Combo2_Click();

private:
    void Form_Load();
};
