// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/frmFJXX.h"

#include "data/DataControl.h"
#include "data/RecordSource.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/ReadFailure.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

using Controls::asText;
using Controls::label;
using Controls::textBox;

frmFJXX::frmFJXX(Session& session, QWidget* parent)
    : RecordEditor(session, QStringLiteral("frmFJXX"), QStringLiteral("房间信息管理"), 8880, 7215,
                   parent) {
    Frame1 = Controls::frame(this, "Frame1", QString(), 480, 120, 7812, 2412);

    QLabel* l1 = label(Frame1, "Label1", QStringLiteral("酒店名称"), 480, 240);
    Combo1 = Controls::comboBox(Frame1, "Combo1", 1320, 240, 2172, 276);
    QLabel* l8 = label(Frame1, "Label8", QStringLiteral("房间类型"), 3960, 240);
    Combo2 = Controls::comboBox(Frame1, "Combo2", 4800, 240, 2592, 276);
    Controls::nameBy(l1, Combo1);
    Controls::nameBy(l8, Combo2);

    Frame2 = Controls::frame(Frame1, "Frame2", QString(), 360, 600, 7095, 1032);
    QLabel* l5 = label(Frame2, "Label5", QStringLiteral("会员价"), 240, 240);
    Text1 = textBox(Frame2, "Text1", 840, 240, 1515, 300);
    QLabel* l6 = label(Frame2, "Label6", QStringLiteral("内部价"), 2520, 240);
    Text2 = textBox(Frame2, "Text2", 3120, 240, 1515, 300);
    QLabel* l4 = label(Frame2, "Label4", QStringLiteral("门市价"), 4800, 240);
    Text3 = textBox(Frame2, "Text3", 5400, 240, 1515, 300);
    // The prices are in yuan, as the label under them says.
    Controls::nameBy(l5, Text1);
    Controls::nameBy(l6, Text2);
    Controls::nameBy(l4, Text3);
    for (QLineEdit* price : {Text1, Text2, Text3})
        price->setAccessibleDescription(QStringLiteral("单位:元"));
    Label9 = label(Frame2, "Label9", QStringLiteral("单位:元"), 6240, 720);
    QPalette blue = Label9->palette();
    // Blue while the editor is usable; greyed out with the rest when it is not.
    blue.setColor(QPalette::Active, QPalette::WindowText, QColor(0, 0, 255));
    blue.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0, 0, 255));
    Label9->setPalette(blue);

    createButtons(Frame1, {{960, 1800, 1230, 345},
                           {3705, 1800, 1230, 345},
                           {5070, 1800, 1230, 345},
                           {2355, 1800, 1230, 345}});

    namespace C = Schema::RoomTypeColumn;
    bind({
        // The hotel chooses the rows the grid lists: a row shown leaves it alone.
        Binding::comboText(C::Hotel, Combo1).writtenOnly(),
        Binding::comboText(C::Type, Combo2).required("请输入房间类型！").firstOnAdd(),
        // The prices go over as typed; the price columns take numbers only. Each
        // check names the box it tests.
        Binding::text(C::MemberPrice, Text1).required("请输入会员价！"),
        Binding::text(C::InternalPrice, Text2).required("请输入内部价！"),
        Binding::text(C::RackPrice, Text3).required("请输入门市价！"),
    });
    // The set holds the chosen hotel's rows only: the rule is per hotel.
    setDuplicateRule(C::Type, QStringLiteral("该房间类型的记录已经存在！将取消添加。"));

    createDataControls(QStringLiteral("房间信息一览表"), Frame1, 7812, 2412);
    // Tab follows the layout, top left to bottom right.
    TabOrder::set({Combo1, Combo2, Text1, Text2, Text3, Command1, Command4, Command2, Command3,
                   DataGrid1->view()});

    connect(Combo1, &ComboBox::Click, this, &frmFJXX::Combo1_Click);
    connect(Combo2, &ComboBox::Click, this, &frmFJXX::Combo2_Click);
    Form_Load();
}

void frmFJXX::Form_Load() {
    Adodc1->setRecordSource(Schema::Hotels);
    ReadFailure::refresh(this, Adodc1);
    Recordset* hotels = recordset();
    Combo1->clear();
    for (hotels->MoveFirst(); !hotels->Eof(); hotels->MoveNext())
        Combo1->addItem(asText(hotels->Fields(Schema::HotelColumn::Name).Value()));
    const bool anyHotel = Combo1->count() > 0;
    Combo1->setListIndex(anyHotel ? 0 : -1);
    FreshData();
    if (!anyHotel) {
        // Room types belong to a hotel: with none to choose there is nothing to
        // keep here, and the window is only for closing.
        Frame1->setEnabled(false);
        Frame1->setToolTip(QStringLiteral("还没有酒店信息：请先在“酒店信息”中添加酒店。"));
    }
}

void frmFJXX::FreshData() {
    Adodc1->setRecordSource(
        RecordSource::table(Schema::RoomTypes)
            .where(Schema::columnName(Schema::RoomTypes, Schema::RoomTypeColumn::Hotel),
                   RecordSource::Op::Eq, Combo1->currentText()));
    const bool read = ReadFailure::refresh(this, Adodc1);
    // During an add or a modification the room type typed stays in the editor
    // while the list is rebuilt for the newly chosen hotel.
    const QString typed = Combo2->currentText();
    Combo2->clear();
    Recordset* rs = recordset();
    if (rs->RecordCount() != 0)
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
            Combo2->addItem(asText(rs->Fields(Schema::RoomTypeColumn::Type).Value()));
    Combo2->setEditText(Editing ? typed : QString());
    DataGrid1->setDataSource(Adodc1);
    // A set that could not be read is not asked for twice: one failure, one message.
    if (read)
        ReadFailure::refresh(this, Adodc1);
    DataGrid1->ReBind();
    ShowCurrentRow();
}

void frmFJXX::Combo1_Click() {
    FreshData();
}

void frmFJXX::Combo2_Click() {
    Recordset* rs = recordset();
    if (!rs)
        return;
    rs->MoveFirst();
    rs->Find(rs->FieldName(Schema::RoomTypeColumn::Type), Combo2->currentText());
    // A room type deleted since the list was filled is not found: the set stays
    // at its end and the editor keeps what it shows.
    if (!rs->Eof())
        ShowCurrentRow();
}
