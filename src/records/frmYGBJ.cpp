/*
 * Edits employee records through the hooks of RecordEditor. The constructor builds the controls in
 * twips, hands the frame and grid to the layout rule and ends with Form_Load, which opens the
 * table and shows the current row. Values travel in two directions, from a row into the controls
 * in fillEditor and back in writeColumns, with checkEntries and duplicateRule describing what is
 * acceptable. All of these share one numbering of columns, 1 to 7.
 */
#include "records/frmYGBJ.h"

#include "data/DataControl.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/Twips.h"
#include "shell/WindowRegistry.h"

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

VELMORA_REGISTER_WINDOW(frmYGBJ)

using Controls::asText;
using Controls::label;
using Controls::textBox;

frmYGBJ::frmYGBJ(QWidget* parent)
    : RecordEditor(QStringLiteral("frmYGBJ"), QStringLiteral("员工编辑"), 9225, 7260, parent) {
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // The left edge given here lasts only until the first layout, when applyLayout centres the
    // frame: an outer width of 9225 twips gives (9225 - 6135) / 2 = 1545.
    Twips::place(Frame1, 1560, 120, 6135, 2325);

    label(Frame1, "Label1", QStringLiteral("姓名"), 480, 240);
    Text1 = textBox(Frame1, "Text1", 960, 180, 2205, 300);
    label(Frame1, "Label9", QStringLiteral("性别"), 3480, 240);
    Combo1 = new ComboBox(QStringLiteral("Combo1"), Frame1);
    Twips::place(Combo1, 3960, 180, 1935, 300);
    label(Frame1, "Label4", QStringLiteral("出生日期"), 120, 600);
    DTPicker1 = new DatePicker(QStringLiteral("DTPicker1"), Frame1);
    Twips::place(DTPicker1, 960, 540, 2205, 300);
    label(Frame1, "Label7", QStringLiteral("手机"), 3480, 600);
    Text2 = textBox(Frame1, "Text2", 3960, 540, 1965, 300);
    label(Frame1, "Label5", QStringLiteral("电话"), 480, 960);
    Text3 = textBox(Frame1, "Text3", 960, 900, 2205, 300);
    label(Frame1, "Label6", QStringLiteral("传呼"), 3480, 960);
    Text4 = textBox(Frame1, "Text4", 3960, 900, 1965, 300);
    label(Frame1, "Label3", QStringLiteral("现住址"), 300, 1320);
    Text5 = textBox(Frame1, "Text5", 960, 1260, 4980, 300);

    Frame3 = new QGroupBox(Frame1);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    Twips::place(Frame3, 240, 1680, 5715, 570);
    createButtons(Frame3);
    placeButtons({{120, 180, 1335, 330},
                  {3000, 180, 1215, 330},
                  {4320, 180, 1215, 330},
                  {1560, 180, 1335, 330}});

    createDataControls(QStringLiteral("员工信息一览表"));
    // These figures repeat the size given to Frame1 above. The layout rule calculates with them
    // and does not ask the widget, so both places must change together.
    setLayoutControls(Frame1, 6135, 2325, DataGrid1, Adodc1);
    Form_Load();
}

// Has to run last in the constructor, because ShowCurrentRow fills the controls through
// fillEditor.
void frmYGBJ::Form_Load() {
    openRecordSource(RecordSource::table(Schema::Salespersons));
    // Qt makes the first item added to an empty combo box current, hence the reset to -1 below.
    // That reset must stay ahead of ShowCurrentRow, or it would wipe the sex just shown.
    Combo1->addItem(QStringLiteral("男"));
    Combo1->addItem(QStringLiteral("女"));
    // The list is there to choose from; the box starts empty.
    Combo1->setListIndex(-1);
    Editing = false;
    ShowCurrentRow();
}

void frmYGBJ::resetEditor() {
    Text1->clear();
    Text2->clear();
    Combo1->setEditText(QString());
    Text3->clear();
    Text4->clear();
    Text5->clear();
    // A cleared editor starts with today's date, not with a blank picker.
    DTPicker1->setValue(QDate::currentDate());
}

// Each test is evaluated while the list is built. DTPicker1 is not in it, since its column may
// stay null.
bool frmYGBJ::checkEntries() {
    return runChecks({
        {Text1, Text1->text().isEmpty(), "请输入员工姓名！"},
        {Combo1, Combo1->currentText().isEmpty(), "请选择员工性别！"},
        {Text2, Text2->text().isEmpty(), "请输入员工手机！"},
        {Text3, Text3->text().isEmpty(), "请输入员工电话！"},
        {Text4, Text4->text().isEmpty(), "请输入员工传呼！"},
        {Text5, Text5->text().isEmpty(), "请输入员工住址！"},
    });
}

// The name is the only column compared, so a second person with the same name counts as a
// duplicate even if the other entries differ.
std::optional<RecordEditor::DuplicateRule> frmYGBJ::duplicateRule() const {
    return DuplicateRule{QStringLiteral("姓名"),
                         Text1->text(),
                         QStringLiteral("该员工的记录已经存在！将取消添加。"),
                         MessageBox::Buttons::Ok,
                         MessageBox::Icon::None,
                         QString()};
}

// Column 0 is not written. The numbers of the text boxes do not match the columns: Combo1 and
// DTPicker1 take 2 and 3, so Text2 goes to column 4. Keep this mapping equal to the ones in
// fillEditor and controlForColumn.
void frmYGBJ::writeColumns(Recordset* rs) {
    rs->Fields(1).setValue(Text1->text());
    rs->Fields(2).setValue(Combo1->currentText());
    // A blank picker (a birth date never given) stays null.
    rs->Fields(3).setValue(DTPicker1->Value());
    rs->Fields(4).setValue(Text2->text());
    rs->Fields(5).setValue(Text3->text());
    rs->Fields(6).setValue(Text4->text());
    rs->Fields(7).setValue(Text5->text());
}

void frmYGBJ::fillEditor(Recordset* rs) {
    Text1->setText(asText(rs->Fields(1).Value()));
    // Set as text and not by list position, so a stored value that is not in the list still shows.
    Combo1->setEditText(asText(rs->Fields(2).Value()));
    DTPicker1->setValue(rs->Fields(3).Value());
    Text2->setText(asText(rs->Fields(4).Value()));
    Text3->setText(asText(rs->Fields(5).Value()));
    Text4->setText(asText(rs->Fields(6).Value()));
    Text5->setText(asText(rs->Fields(7).Value()));
}

QWidget* frmYGBJ::controlForColumn(int column) const {
    switch (column) {
    case 1:
        return Text1;
    case 2:
        return Combo1;
    case 3:
        return DTPicker1;
    case 4:
        return Text2;
    case 5:
        return Text3;
    case 6:
        return Text4;
    case 7:
        return Text5;
    default:
        return nullptr;
    }
}
