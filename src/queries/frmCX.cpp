// SPDX-License-Identifier: GPL-3.0-or-later
#include "queries/frmCX.h"

#include "data/DataControl.h"
#include "queries/ColumnListModel.h"
#include "queries/QueryBuilder.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/DefaultButton.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace {
const QString ErrorTitle = QStringLiteral("错误");

} // namespace

using Controls::frame;
using Controls::label;

// The left edge and width are in twips and relative to the parent frame.
QRadioButton* frmCX::option(QGroupBox* parent, const char* name, const QString& caption, int left,
                            int width) {
    auto* o = new QRadioButton(caption, parent);
    o->setObjectName(QString::fromLatin1(name));
    // The options stand in a row at the design's left edges; the indicator needs a
    // little more height than the design's 180 twips, so each is centred on the
    // design's middle line.
    const int designTop = 150, designHeight = 180;
    const int height = std::max(Twips::toPx(designHeight), o->sizeHint().height());
    // The middle line lies 150 + 180 / 2 = 240 twips below the frame's top; a button 20 pixels
    // high then starts 10 pixels above it.
    const int middle = Twips::toPx(designTop + designHeight / 2);
    o->setGeometry(Twips::toPx(left), middle - height / 2, Twips::toPx(width), height);
    return o;
}

frmCX::frmCX(Session& session, QWidget* parent)
    : ChildWindow(QStringLiteral("frmCX"), QStringLiteral("查询"), 9135, 6990, parent),
      m_session(session) {
    Frame1 = frame(this, "Frame1", QStringLiteral("查询输入"), 1200, 120, 6735, 1935);
    Label1 = label(Frame1, "Label1", QStringLiteral("查询对象"), 240, 240, 735, 255);
    Frame2 = frame(Frame1, "Frame2", QString(), 1080, 120, 4215, 400);
    Option1 = option(Frame2, "Option1", QStringLiteral("酒店"), 120, 675);
    Option2 = option(Frame2, "Option2", QStringLiteral("订单"), 1080, 675);
    Option3 = option(Frame2, "Option3", QStringLiteral("员工"), 2160, 855);
    Label2 = label(Frame1, "Label2", QStringLiteral("查询内容"), 240, 600, 735, 255);
    Combo1 = Controls::comboBox(Frame1, "Combo1", 1080, 600, 4215, 300);
    Label3 = label(Frame1, "Label3", QStringLiteral("操作符"), 360, 1080, 735, 255);
    Frame3 = frame(Frame1, "Frame3", QString(), 1080, 960, 4215, 400);
    Option4 = option(Frame3, "Option4", QStringLiteral("="), 120, 495);
    Option5 = option(Frame3, "Option5", QStringLiteral(">"), 744, 615);
    Option6 = option(Frame3, "Option6", QStringLiteral(">="), 1488, 495);
    Option7 = option(Frame3, "Option7", QStringLiteral("<"), 2112, 615);
    Option8 = option(Frame3, "Option8", QStringLiteral("<="), 2856, 495);
    Option9 = option(Frame3, "Option9", QStringLiteral("<>"), 3480, 495);
    Label4 = label(Frame1, "Label4", QStringLiteral("匹配条件"), 240, 1440, 855, 255);
    Combo2 = Controls::comboBox(Frame1, "Combo2", 1080, 1440, 4215, 300);
    Command1 = Controls::button(Frame1, "Command1", QStringLiteral("查询"), 5520, 240, 1095, 375);
    // Enter in the inputs runs the query, as the default button of a dialog would.
    DefaultButton::install(Command1, Frame1);
    Controls::nameBy(Label2, Combo1);
    Controls::nameBy(Label4, Combo2);
    // An option is named by its caption and described by the question it answers.
    for (QRadioButton* o : {Option1, Option2, Option3})
        o->setAccessibleDescription(Label1->text());
    for (QRadioButton* o : {Option4, Option5, Option6, Option7, Option8, Option9})
        o->setAccessibleDescription(Label3->text());

    // The value list may hold an entry for each of a million rows: it reads them
    // from the record set only as they are painted, all of one height.
    m_values = ColumnListModel::listOf(Combo2);

    Adodc1 = Controls::dataControl(this, "Adodc1", m_session.ConnStr, 372);
    DataGrid1 = new DataGrid(QStringLiteral("DataGrid1"), QStringLiteral("查询结果"), this);
    DataGrid1->setDataSource(Adodc1);
    setLayoutControls(Frame1, 6735, 1935, DataGrid1, Adodc1);
    // Tab follows the layout, top left to bottom right.
    TabOrder::set({Option1, Option2, Option3, Command1, Combo1, Option4, Option5, Option6, Option7,
                   Option8, Option9, Combo2, DataGrid1->view()});

    // The object options react to the user's click; the main window ticks one and
    // invokes its reaction itself.
    connect(Option1, &QRadioButton::clicked, this, &frmCX::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &frmCX::Option2_Click);
    connect(Option3, &QRadioButton::clicked, this, &frmCX::Option3_Click);
    for (QRadioButton* o : {Option4, Option5, Option6, Option7, Option8, Option9})
        connect(o, &QRadioButton::toggled, this, [this, o](bool on) {
            if (on)
                QueryOperator = o->text();
        });
    connect(Combo1, &ComboBox::Click, this, &frmCX::Combo1_Click);
    connect(Command1, &QPushButton::clicked, this, &frmCX::Command1_Click);
    Form_Load();
}

void frmCX::Form_Load() {
    for (QGroupBox* f : {Frame2, Frame3}) {
        for (QRadioButton* o : f->findChildren<QRadioButton*>()) {
            // Qt refuses to uncheck the checked button of an exclusive group, so exclusiveness is
            // suspended while each button is cleared and restored afterwards.
            o->setAutoExclusive(false);
            o->setChecked(false);
            o->setAutoExclusive(true);
        }
    }
    // The button was unchecked just above, so this is a real change: toggled fires and
    // QueryOperator becomes "=".
    Option4->setChecked(true);
    // While this is empty, Combo1_Click() returns at once and Command1_Click() refuses every
    // column.
    QueryTable.clear();
    Combo1->clear();
    m_values->clear();
    Combo2->setListIndex(-1);
}

void frmCX::offerOnly(int object) {
    QRadioButton* options[] = {Option1, Option2, Option3};
    void (frmCX::*reactions[])() = {&frmCX::Option1_Click, &frmCX::Option2_Click,
                                    &frmCX::Option3_Click};
    const int chosen = object == 1 ? 0 : object == 2 ? 1 : 2;
    for (int i = 0; i < 3; ++i) {
        if (i != chosen) {
            options[i]->setEnabled(false);
            continue;
        }
        options[i]->setChecked(true);
        (this->*reactions[i])();
    }
}

void frmCX::Option1_Click() {
    chooseObject(1);
}
void frmCX::Option2_Click() {
    chooseObject(2);
}
void frmCX::Option3_Click() {
    chooseObject(3);
}

void frmCX::chooseObject(int number) {
    const QueryBuilder::Object* object = QueryBuilder::object(number);
    if (!object)
        return;
    // Set before the column list is filled, because Combo1_Click() looks the column up in this
    // table.
    QueryTable = object->table;
    Combo1->clear();
    Combo1->addItems(object->columns);
    Combo1->setListIndex(0);
    // Loads the values of the first column offered, 名称 for hotels, so the value list is ready
    // before the user touches Combo1.
    Combo1_Click();
}

void frmCX::Combo1_Click() {
    if (QueryTable.isEmpty())
        return;
    const int position = QueryBuilder::columnPosition(QueryTable, Combo1->currentText());
    Adodc1->ConnectionString = m_session.ConnStr;
    Adodc1->setRecordSource(QueryTable);
    const bool read = Adodc1->Refresh();
    m_values->setColumn(Adodc1->sharedRecordset(), position, Adodc1->ConnectionString);
    Combo2->setListIndex(-1);
    // Once a query has bound the grid, the grid shows this record set: the whole
    // table, until the next query.
    if (m_gridBound)
        DataGrid1->ReBind(DataGrid::Widths::Refitted);
    if (!read)
        MessageBox::info(this, Adodc1->lastError(), ErrorTitle);
}

void frmCX::Command1_Click() {
    const QString column = Combo1->currentText();
    // A typed text that names none of the offered columns is no choice either.
    if (column.isEmpty() || QueryBuilder::columnPosition(QueryTable, column) < 0) {
        MessageBox::info(this, QStringLiteral("请选择查询内容！"), ErrorTitle);
        Combo1->setFocus();
        return;
    }
    const QString value = Combo2->currentText();
    if (value.isEmpty()) {
        MessageBox::info(this, QStringLiteral("请选择匹配条件！"), ErrorTitle);
        Combo2->setFocus();
        return;
    }
    const QueryBuilder::Built built = QueryBuilder::build(QueryTable, column, QueryOperator, value);
    if (!built.source) {
        MessageBox::info(this, built.error, ErrorTitle);
        Combo2->setFocus();
        return;
    }
    Adodc1->ConnectionString = m_session.ConnStr;
    Adodc1->setRecordSource(*built.source);
    if (!Adodc1->Refresh()) {
        // The grid keeps what it showed; the reason is the database's.
        MessageBox::info(this, QStringLiteral("查询失败：") + Adodc1->lastError(), ErrorTitle);
        return;
    }
    // Another result: its columns fit its own rows, not the last result's.
    DataGrid1->ReBind(DataGrid::Widths::Refitted);
    m_gridBound = true;
}
