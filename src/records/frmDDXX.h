// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "records/RecordEditor.h"

class ComboBox;
class DatePicker;
class QGroupBox;
class QLabel;
class QLineEdit;

// Orders: one order at a time in the editor, all orders in the grid below, and
// beside the editor a browser of the chosen hotel's room types with their prices.
// Every order saved carries the name of the user who saved it last.
class frmDDXX : public RecordEditor {
    Q_OBJECT
public:
    explicit frmDDXX(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;     // 订单信息
    QLineEdit* Text1;      // 客户名称
    ComboBox* Combo1;      // 酒店名称: every 名称 of 酒店信息
    ComboBox* Combo2;      // 房间类型: the room types of CurHotelName
    DatePicker* DTPicker1; // 预定时间
    QLineEdit* Text2;      // 预定天数
    QLineEdit* Text3;      // 预定间数

    QGroupBox* Frame2;   // 酒店住房信息浏览
    ComboBox* Combo3;    // hotel to browse: every 名称 of 酒店信息
    DataGrid* DataGrid2; // room types and prices of CurHotelName
    DataControl* Adodc2; // hotels at load, then the room types of CurHotelName

    // The hotel last chosen from Combo1's or Combo3's list; empty until then.
    QString CurHotelName;

    // Shows CurHotelName in both hotel boxes and loads its room types into
    // DataGrid2 and Combo2's list.
    void FreshData();
    void Combo1_Click();
    void Combo3_Click();

protected:
    void writeOwnColumns(Recordset* rs) override;

private:
    void Form_Load();
};
