// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/frmYGBJ.h"

#include "data/DataControl.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using Controls::label;
using Controls::textBox;

frmYGBJ::frmYGBJ(Session& session, QWidget* parent)
    : RecordEditor(session, QStringLiteral("frmYGBJ"), QStringLiteral("员工编辑"), 9225, 7260,
                   parent) {
    Frame1 = Controls::frame(this, "Frame1", QString(), 1560, 120, 6135, 2325);

    QLabel* l1 = label(Frame1, "Label1", QStringLiteral("姓名"), 480, 240);
    Text1 = textBox(Frame1, "Text1", 960, 180, 2205, 300);
    QLabel* l9 = label(Frame1, "Label9", QStringLiteral("性别"), 3480, 240);
    Combo1 = Controls::comboBox(Frame1, "Combo1", 3960, 180, 1935, 300);
    QLabel* l4 = label(Frame1, "Label4", QStringLiteral("出生日期"), 120, 600);
    DTPicker1 = Controls::datePicker(Frame1, "DTPicker1", 960, 540, 2205, 300);
    QLabel* l7 = label(Frame1, "Label7", QStringLiteral("手机"), 3480, 600);
    Text2 = textBox(Frame1, "Text2", 3960, 540, 1965, 300);
    QLabel* l5 = label(Frame1, "Label5", QStringLiteral("电话"), 480, 960);
    Text3 = textBox(Frame1, "Text3", 960, 900, 2205, 300);
    QLabel* l6 = label(Frame1, "Label6", QStringLiteral("传呼"), 3480, 960);
    Text4 = textBox(Frame1, "Text4", 3960, 900, 1965, 300);
    QLabel* l3 = label(Frame1, "Label3", QStringLiteral("现住址"), 300, 1320);
    Text5 = textBox(Frame1, "Text5", 960, 1260, 4980, 300);
    Controls::nameBy(l1, Text1);
    Controls::nameBy(l9, Combo1);
    Controls::nameBy(l4, DTPicker1);
    Controls::nameBy(l7, Text2);
    Controls::nameBy(l5, Text3);
    Controls::nameBy(l6, Text4);
    Controls::nameBy(l3, Text5);

    Frame3 = Controls::frame(Frame1, "Frame3", QString(), 240, 1680, 5715, 570);
    createButtons(Frame3, {{120, 180, 1335, 330},
                           {3000, 180, 1215, 330},
                           {4320, 180, 1215, 330},
                           {1560, 180, 1335, 330}});

    namespace C = Schema::SalespersonColumn;
    bind({
        Binding::text(C::Name, Text1).required("请输入员工姓名！"),
        Binding::comboText(C::Sex, Combo1).required("请选择员工性别！"),
        // A blank picker (a birth date never given) stays null.
        Binding::date(C::BirthDate, DTPicker1),
        Binding::text(C::Mobile, Text2).required("请输入员工手机！"),
        Binding::text(C::Phone, Text3).required("请输入员工电话！"),
        Binding::text(C::Pager, Text4).required("请输入员工传呼！"),
        Binding::text(C::Address, Text5).required("请输入员工住址！"),
    });
    setDuplicateRule(C::Name, QStringLiteral("该员工的记录已经存在！将取消添加。"));

    createDataControls(QStringLiteral("员工信息一览表"), Frame1, 6135, 2325);
    // Tab follows the layout, top left to bottom right.
    TabOrder::set({Text1, Combo1, DTPicker1, Text2, Text3, Text4, Text5, Command1, Command4,
                   Command2, Command3, DataGrid1->view()});
    Form_Load();
}

void frmYGBJ::Form_Load() {
    openRecordSource(RecordSource::table(Schema::Salespersons));
    Combo1->addItem(QStringLiteral("男"));
    Combo1->addItem(QStringLiteral("女"));
    // The list is there to choose from; the box starts empty.
    Combo1->setListIndex(-1);
    ShowCurrentRow();
}
