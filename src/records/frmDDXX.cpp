// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/frmDDXX.h"

#include "data/DataControl.h"
#include "data/RecordSource.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/ReadFailure.h"
#include "shell/Session.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using Controls::asText;
using Controls::label;
using Controls::textBox;

frmDDXX::frmDDXX(Session& session, QWidget* parent)
    : RecordEditor(session, QStringLiteral("frmDDXX"), QStringLiteral("订单信息管理"), 11385, 7080,
                   parent) {
    Frame1 = new QGroupBox(QStringLiteral("订单信息"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Twips::place(Frame1, 120, 120, 5520, 2415);

    QLabel* l1 = label(Frame1, "Label1", QStringLiteral("客户名称"), 240, 360);
    Text1 = textBox(Frame1, "Text1", 1080, 345, 4035, 300);
    // A customer name is kept as given, however long (the column has no limit).
    QLabel* l2 = label(Frame1, "Label2", QStringLiteral("酒店名称"), 225, 720);
    Combo1 = Controls::comboBox(Frame1, "Combo1", 1080, 720, 4050, 300);
    QLabel* l8 = label(Frame1, "Label8", QStringLiteral("房间类型"), 240, 1125);
    Combo2 = Controls::comboBox(Frame1, "Combo2", 1080, 1125, 1635, 300);
    QLabel* l5 = label(Frame1, "Label5", QStringLiteral("预订时间"), 3000, 1215);
    DTPicker1 = Controls::datePicker(Frame1, "DTPicker1", 3840, 1155, 1275, 300);
    DTPicker1->setValue(QDate(2002, 5, 18));
    QLabel* l3 = label(Frame1, "Label3", QStringLiteral("预订天数"), 240, 1560);
    Text2 = textBox(Frame1, "Text2", 1080, 1500, 1635, 300);
    Text2->setText(QStringLiteral("0"));
    QLabel* l4 = label(Frame1, "Label4", QStringLiteral("预订间数"), 3000, 1560);
    Text3 = textBox(Frame1, "Text3", 3840, 1545, 1275, 300);
    Text3->setText(QStringLiteral("0"));
    Controls::nameBy(l1, Text1);
    Controls::nameBy(l2, Combo1);
    Controls::nameBy(l8, Combo2);
    Controls::nameBy(l5, DTPicker1);
    Controls::nameBy(l3, Text2);
    Controls::nameBy(l4, Text3);

    createButtons(Frame1, {{240, 1920, 1140, 330},
                           {2640, 1920, 1140, 330},
                           {3840, 1920, 1140, 330},
                           {1440, 1920, 1140, 330}});
    // The buttons' first states hold until an add begins or a row is first shown:
    // a Save before either is an add, as 添加 is enabled.
    Command2->setEnabled(false);
    Command3->setEnabled(false);

    Frame2 = new QGroupBox(QStringLiteral("酒店住房信息浏览"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Twips::place(Frame2, 5760, 120, 5472, 2415);
    QLabel* l6 = label(Frame2, "Label6", QStringLiteral("酒店名称"), 120, 360);
    Combo3 = Controls::comboBox(Frame2, "Combo3", 960, 315, 3132, 276);
    // The order's hotel is 酒店名称 too: this one is named with its frame.
    Controls::nameBy(l6, Combo3, QStringLiteral("酒店住房信息浏览：酒店名称"));
    Adodc2 = Controls::dataControl(Frame2, "Adodc2", session.ConnStr, 330);
    Adodc2->Follows = true; // a hotel's room types as other desks change them
    DataGrid2 = new DataGrid(QStringLiteral("DataGrid2"), QString(), Frame2);
    Twips::place(DataGrid2, 120, 720, 4992, 1572);
    DataGrid2->setDataSource(Adodc2);
    DataGrid2->setAccessibleCaption(QStringLiteral("酒店住房信息浏览"));

    namespace C = Schema::OrderColumn;
    // 业务人员 has no control: Save stamps it (writeOwnColumns).
    bind({
        Binding::text(C::Customer, Text1).required("请输入客户名称！").firstOnAdd(),
        Binding::comboText(C::Hotel, Combo1).required("请输入酒店名称！"),
        Binding::comboText(C::RoomType, Combo2).required("请输入房间类型！"),
        // Nights and rooms go over as typed; the columns take whole numbers only.
        Binding::text(C::Nights, Text2).required("请输入预定天数！"),
        Binding::text(C::Rooms, Text3).required("请输入预定间数！"),
        // A blank picker (an order stored without a date) stays without one.
        Binding::date(C::Date, DTPicker1),
    });

    // Both frames keep their places; only the grid's height follows the window.
    createDataControls(QStringLiteral("订单一览表"), Frame1, 5520, 2415, Rule::GridOnly, 432);
    // Tab follows the layout, top left to bottom right.
    TabOrder::set({Text1, Combo1, Combo2, DTPicker1, Text2, Text3, Command1, Command4, Command2,
                   Command3, Combo3, DataGrid2->view(), DataGrid1->view()});

    connect(Combo1, &ComboBox::Click, this, &frmDDXX::Combo1_Click);
    connect(Combo3, &ComboBox::Click, this, &frmDDXX::Combo3_Click);
    Form_Load();
}

void frmDDXX::Form_Load() {
    // The orders set holds only the keys and the pages painted, so this stays
    // quick however many orders there are. One refresh is enough: a second one
    // would open the same set again.
    openRecordSource(RecordSource::table(Schema::Orders));

    Adodc2->setRecordSource(Schema::Hotels);
    ReadFailure::refresh(this, Adodc2);
    Combo1->clear();
    Combo3->clear();
    Recordset* hotels = Adodc2->recordset();
    for (hotels->MoveFirst(); !hotels->Eof(); hotels->MoveNext()) {
        const QString name = asText(hotels->Fields(Schema::HotelColumn::Name).Value());
        Combo1->addItem(name);
        Combo3->addItem(name);
    }
    // No hotel is chosen yet: both boxes start empty.
    Combo1->setListIndex(-1);
    Combo3->setListIndex(-1);
    // No ShowCurrentRow here: the editor and the buttons keep their first states
    // (the mode stays Opened).
}

void frmDDXX::FreshData() {
    Combo1->setEditText(CurHotelName);
    Combo3->setEditText(CurHotelName);

    Adodc2->setRecordSource(
        RecordSource::table(Schema::RoomTypes)
            .where(Schema::columnName(Schema::RoomTypes, Schema::RoomTypeColumn::Hotel),
                   RecordSource::Op::Eq, CurHotelName));
    ReadFailure::refresh(this, Adodc2);
    DataGrid2->setDataSource(Adodc2);
    DataGrid2->ReBind();

    Recordset* rs = Adodc2->recordset();
    const int n = rs->RecordCount();
    // A hotel without room types leaves the room-type box as it was.
    if (n == 0)
        return;
    rs->MoveFirst();
    Combo2->clear();
    Combo2->setEditText(QString());
    for (int i = 0; i < n; ++i) {
        Combo2->addItem(asText(rs->Fields(Schema::RoomTypeColumn::Type).Value()));
        rs->MoveNext();
    }
    Combo2->setEditText(QString());
}

void frmDDXX::Combo1_Click() {
    CurHotelName = Combo1->currentText();
    FreshData();
}

void frmDDXX::Combo3_Click() {
    CurHotelName = Combo3->currentText();
    FreshData();
}

void frmDDXX::writeOwnColumns(Recordset* rs) {
    // Stamped on every save, a modification included, whatever else changed: the
    // order names whoever saved it last.
    rs->Fields(Schema::OrderColumn::Salesperson).setValue(session().CurUserName);
}
