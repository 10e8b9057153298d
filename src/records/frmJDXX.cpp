// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/frmJDXX.h"

#include "data/DataControl.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using Controls::label;
using Controls::textBox;

frmJDXX::frmJDXX(Session& session, QWidget* parent)
    : RecordEditor(session, QStringLiteral("frmJDXX"), QStringLiteral("酒店信息管理"), 8085, 6000,
                   parent) {
    Frame1 = Controls::frame(this, "Frame1", QString(), 360, 120, 7335, 1452);

    QLabel* l1 = label(Frame1, "Label1", QStringLiteral("酒店名称"), 120, 240);
    Text1 = textBox(Frame1, "Text1", 960, 180, 3792, 300);
    QLabel* l2 = label(Frame1, "Label2", QStringLiteral("星级"), 5040, 240);
    Combo1 = Controls::comboBox(Frame1, "Combo1", 5520, 180, 1695, 300);
    QLabel* l3 = label(Frame1, "Label3", QStringLiteral("酒店地址"), 120, 600);
    Text2 = textBox(Frame1, "Text2", 960, 540, 6252, 300);
    Controls::nameBy(l1, Text1);
    Controls::nameBy(l2, Combo1);
    Controls::nameBy(l3, Text2);

    createButtons(Frame1, {{1080, 960, 1230, 345},
                           {3720, 960, 1230, 345},
                           {5040, 960, 1230, 345},
                           {2400, 960, 1230, 345}});

    namespace C = Schema::HotelColumn;
    // The editor shows the texts the grid shows in its current row.
    bind({Binding::text(C::Name, Text1).required("请输入酒店名称！"),
          Binding::starIndex(C::Stars, Combo1),
          Binding::text(C::Address, Text2).required("请输入酒店地址！")},
         FillFrom::GridTexts);
    setDuplicateRule(C::Name, QStringLiteral("该酒店的记录已经存在！将取消添加。"),
                     MessageBox::Buttons::OkCancel, MessageBox::Icon::Information,
                     QStringLiteral("错误"));

    createDataControls(QStringLiteral("酒店信息一览表"), Frame1, 7335, 1452);
    // Tab follows the layout, top left to bottom right.
    TabOrder::set(
        {Text1, Combo1, Text2, Command1, Command4, Command2, Command3, DataGrid1->view()});
    Form_Load();
}

void frmJDXX::Form_Load() {
    openRecordSource(RecordSource::table(Schema::Hotels));
    Combo1->clear();
    for (int i = 1; i <= 5; ++i)
        Combo1->addItem(QString(i, QChar(0x2605)));
    Combo1->setListIndex(-1);
    ShowCurrentRow();
}
