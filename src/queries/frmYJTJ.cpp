// SPDX-License-Identifier: GPL-3.0-or-later
#include "queries/frmYJTJ.h"

#include "data/DataControl.h"
#include "data/RecordSource.h"
#include "data/Schema.h"
#include "queries/ColumnListModel.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/DefaultButton.h"
#include "shell/MessageBox.h"
#include "shell/ReadFailure.h"
#include "shell/Session.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace {
const QString ErrorTitle = QStringLiteral("错误");

} // namespace

using Controls::label;

frmYJTJ::frmYJTJ(Session& session, QWidget* parent)
    : ChildWindow(QStringLiteral("frmYJTJ"), QStringLiteral("业绩统计"), 10005, 6345, parent),
      m_session(session) {
    Frame1 = Controls::frame(this, "Frame1", QString(), 360, 120, 9375, 615);

    Label1 = label(Frame1, "Label1", QStringLiteral("员工姓名"), 240, 240);
    Combo1 = Controls::comboBox(Frame1, "Combo1", 1080, 200, 1455, 300);
    Label2 = label(Frame1, "Label2", QStringLiteral("起始日期"), 2760, 233);
    DTPicker1 = Controls::datePicker(Frame1, "DTPicker1", 3600, 173, 1395, 315);
    Label4 = label(Frame1, "Label4", QStringLiteral("终止日期"), 5220, 240);
    DTPicker2 = Controls::datePicker(Frame1, "DTPicker2", 6060, 173, 1395, 315);
    Command1 =
        Controls::button(Frame1, "Command1", QStringLiteral("开始统计"), 7800, 173, 1275, 315);
    // Enter in the inputs runs the statistics, as the default button of a dialog would.
    DefaultButton::install(Command1, Frame1);
    Controls::nameBy(Label1, Combo1);
    Controls::nameBy(Label2, DTPicker1);
    Controls::nameBy(Label4, DTPicker2);

    // The names are read from the record set as the list shows them.
    m_names = ColumnListModel::listOf(Combo1);

    Adodc1 = Controls::dataControl(this, "Adodc1", m_session.ConnStr, 330);
    DataGrid1 = new DataGrid(QStringLiteral("DataGrid1"), QStringLiteral("业绩查询列表"), this);
    setLayoutControls(Frame1, 9375, 615, DataGrid1, Adodc1);
    // Tab follows the layout, top left to bottom right.
    TabOrder::set({Combo1, DTPicker1, DTPicker2, Command1, DataGrid1->view()});

    connect(Command1, &QPushButton::clicked, this, &frmYJTJ::Command1_Click);
    Form_Load();
}

void frmYJTJ::Form_Load() {
    Adodc1->setRecordSource(Schema::Salespersons);
    ReadFailure::refresh(this, Adodc1);
    // Every 姓名 in table order; no name is chosen and the grid stays empty.
    m_names->setColumn(Adodc1->sharedRecordset(), 1, Adodc1->ConnectionString);
    Combo1->setListIndex(-1);
    DTPicker1->setDate(QDate(2002, 5, 18));
    DTPicker2->setDate(QDate(2002, 5, 18));
}

void frmYJTJ::Command1_Click() {
    const QString name = Combo1->currentText();
    if (name.isEmpty()) {
        MessageBox::info(this, QStringLiteral("请选择业务员姓名！"), ErrorTitle);
        Combo1->setFocus();
        return;
    }
    // A blank picker holds no day to count from or to.
    const QDate start = DTPicker1->date();
    const QDate end = DTPicker2->date();
    if (DTPicker1->isNull() || DTPicker2->isNull() || start >= end) {
        MessageBox::info(this, QStringLiteral("日期输入错误！"), ErrorTitle);
        return;
    }
    // Both bounds are midnight of their day, both included, in the stored text form
    // of a date (which sorts as the dates do): an order on the end day with a time
    // of day lies after the end. The end bound is written with its time of day so
    // that an end-day order stored as "yyyy-MM-dd 00:00:00" counts as midnight too.
    using Op = RecordSource::Op;
    RecordSource source = RecordSource::table(Schema::Orders);
    source.where(QStringLiteral("业务人员"), Op::Eq, name)
        .where(QStringLiteral("预定时间"), Op::Ge, start.toString(QStringLiteral("yyyy-MM-dd")))
        .where(QStringLiteral("预定时间"), Op::Le,
               end.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
    Adodc1->ConnectionString = m_session.ConnStr;
    Adodc1->setRecordSource(source);
    const bool read = Adodc1->Refresh();
    DataGrid1->setDataSource(Adodc1);
    DataGrid1->ReBind();
    if (!read)
        MessageBox::info(this, QStringLiteral("统计失败：") + Adodc1->lastError(), ErrorTitle);
}
