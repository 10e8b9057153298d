// SPDX-License-Identifier: GPL-3.0-or-later
// The salespersons window driven as a user would: its controls, the six checks
// of Save, the duplicate rule on the name, the birth date picker (today on an
// add, a missing date that stays missing) and texts stored as typed.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/Schema.h"
#include "records/RecordEditor.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/MessageBox.h"
#include "shell/Twips.h"
#include "shell/WindowRegistry.h"

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

namespace {

// Name, sex, birth date, mobile, telephone, pager, address.
qint64 addPerson(TestDb& db, const QString& name, const QVariant& born = "1980-02-03",
                 const QString& address = "某街1号") {
    // Values go in the order of the columns after the key, and insert returns the new row's key.
    // In a row read back, 编号 is therefore at index 0, name 1, sex 2, birth date 3, mobile 4,
    // telephone 5, pager 6 and address 7; the tests index rows by these positions.
    return db.insert(Schema::Salespersons,
                     {name, "男", born, "13900000001", "010-1111", "191", address});
}

struct Window {
    std::unique_ptr<RecordEditor> w;
    QLineEdit* Text[6] = {}; // Text1..Text5 at 1..5
    ComboBox* Combo1 = nullptr;
    DatePicker* DTPicker1 = nullptr;

    bool open(Session& session) {
        w.reset(qobject_cast<RecordEditor*>(WindowRegistry::create("frmYGBJ", session)));
        if (!w)
            return false;
        w->show();
        for (int i = 1; i <= 5; ++i)
            if (!(Text[i] = child<QLineEdit>(w.get(), QString("Text%1").arg(i))))
                return false;
        Combo1 = child<ComboBox>(w.get(), "Combo1");
        DTPicker1 = child<DatePicker>(w.get(), "DTPicker1");
        return Combo1 && DTPicker1;
    }
    // Name, sex, mobile, telephone, pager, address: in the order of the checks.
    void fill(const QStringList& v) {
        Text[1]->setText(v[0]);
        Combo1->setEditText(v[1]);
        Text[2]->setText(v[2]);
        Text[3]->setText(v[3]);
        Text[4]->setText(v[4]);
        Text[5]->setText(v[5]);
    }
    QStringList editor() const {
        return {Text[1]->text(), Combo1->currentText(), Text[2]->text(),
                Text[3]->text(), Text[4]->text(),       Text[5]->text()};
    }
    QString buttons() const { return buttonStates(w.get()); }
    QString focus() const { return focusedControl(w.get()); }
};

#define OPEN(var)                                                                                  \
    Window var;                                                                                    \
    QVERIFY(var.open(db.session()))

// Reads the row by key, so it is found even after its name has changed. An unknown key gives an
// empty list, which callers must not index.
QVariantList person(TestDb& db, qint64 key) {
    const auto rows = db.rows(Schema::Salespersons, "编号 = ?", {key});
    return rows.isEmpty() ? QVariantList() : rows.first();
}

// Entries in the order of fill(). A test that adds these must not already have 王五 in the table, or
// Save would take the duplicate path.
const QStringList Valid = {"王五", "女", "13800000000", "021-5678", "192", "新住址"};

} // namespace

class TestSalespersons : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, also after a failed one. The
    // message state is static, so without a reset it could carry over into the next row.
    void cleanup() { MessageBox::reset(); }
    void layout_data();
    void layout();
    void loadShowsTheFirstSalesperson();
    void emptyTable();
    void checks_data();
    void checks();
    void duplicateName();
    void modificationMayTakeAnothersName();
    void addStartsOnTodayAndStoresIt();
    void birthDate_data();
    void birthDate();
    void textsStoredAndFoundAsTyped_data();
    void textsStoredAndFoundAsTyped();
};

void TestSalespersons::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips"); // left, top, width (0: own size), height
    QTest::newRow("Label1") << "Label1"
                            << "Frame1" << QRect(480, 240, 0, 0);
    QTest::newRow("Text1") << "Text1"
                           << "Frame1" << QRect(960, 180, 2205, 300);
    QTest::newRow("Label9") << "Label9"
                            << "Frame1" << QRect(3480, 240, 0, 0);
    QTest::newRow("Combo1") << "Combo1"
                            << "Frame1" << QRect(3960, 180, 1935, 300);
    QTest::newRow("Label4") << "Label4"
                            << "Frame1" << QRect(120, 600, 0, 0);
    QTest::newRow("DTPicker1") << "DTPicker1"
                               << "Frame1" << QRect(960, 540, 2205, 300);
    QTest::newRow("Label7") << "Label7"
                            << "Frame1" << QRect(3480, 600, 0, 0);
    QTest::newRow("Text2") << "Text2"
                           << "Frame1" << QRect(3960, 540, 1965, 300);
    QTest::newRow("Label5") << "Label5"
                            << "Frame1" << QRect(480, 960, 0, 0);
    QTest::newRow("Text3") << "Text3"
                           << "Frame1" << QRect(960, 900, 2205, 300);
    QTest::newRow("Label6") << "Label6"
                            << "Frame1" << QRect(3480, 960, 0, 0);
    QTest::newRow("Text4") << "Text4"
                           << "Frame1" << QRect(3960, 900, 1965, 300);
    QTest::newRow("Label3") << "Label3"
                            << "Frame1" << QRect(300, 1320, 0, 0);
    QTest::newRow("Text5") << "Text5"
                           << "Frame1" << QRect(960, 1260, 4980, 300);
    QTest::newRow("Frame3") << "Frame3"
                            << "Frame1" << QRect(240, 1680, 5715, 570);
    QTest::newRow("Command1") << "Command1"
                              << "Frame3" << QRect(120, 180, 1335, 330);
    QTest::newRow("Command4") << "Command4"
                              << "Frame3" << QRect(1560, 180, 1335, 330);
    QTest::newRow("Command2") << "Command2"
                              << "Frame3" << QRect(3000, 180, 1215, 330);
    QTest::newRow("Command3") << "Command3"
                              << "Frame3" << QRect(4320, 180, 1215, 330);
}

void TestSalespersons::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    TestDb db;
    ScriptedMessages msgs;
    OPEN(o);
    // Looked up as a plain QWidget since the rows name labels, edits, frames and buttons alike.
    // The search goes through nested children too, so the parent has to be checked separately.
    auto* w = o.w->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->pos(), QPoint(Twips::toPx(twips.x()), Twips::toPx(twips.y())));
    if (twips.width())
        QCOMPARE(w->size(), QSize(Twips::toPx(twips.width()), Twips::toPx(twips.height())));
}

void TestSalespersons::loadShowsTheFirstSalesperson() {
    TestDb db;
    ScriptedMessages msgs;
    db.insert(Schema::Salespersons,
              {"张三", "女", "1975-12-31", "13900000001", "010-1111", "191", "某街1号"});
    addPerson(db, "李四");
    OPEN(o);
    QCOMPARE(o.w->windowTitle(), QString("员工编辑"));
    QCOMPARE(o.editor(), (QStringList{"张三", "女", "13900000001", "010-1111", "191", "某街1号"}));
    QCOMPARE(o.DTPicker1->date(), QDate(1975, 12, 31));
    QCOMPARE(o.DTPicker1->text(), QString("1975-12-31"));
    QCOMPARE(o.Combo1->count(), 2);
    QCOMPARE(o.Combo1->itemText(0), QString("男"));
    QCOMPARE(o.Combo1->itemText(1), QString("女"));
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    FIND(QGroupBox, frame1, o.w.get(), "Frame1");
    FIND(QGroupBox, frame3, o.w.get(), "Frame3");
    QVERIFY(frame1->title().isEmpty());
    QVERIFY(frame3->title().isEmpty());
    QCOMPARE(o.w->DataGrid1->captionLabel()->text(), QString("员工信息一览表"));
    auto* m = o.w->DataGrid1->view()->model();
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             (QStringList{"编号", "姓名", "性别", "出生日期", "手机", "电话", "传呼", "住址"}));
    QCOMPARE(m->rowCount(), 2);
}

void TestSalespersons::emptyTable() {
    TestDb db;
    ScriptedMessages msgs;
    OPEN(o);
    QCOMPARE(o.editor(), (QStringList{"", "", "", "", "", ""}));
    // With no row there is nothing to modify or delete, so only adding is offered.
    QCOMPARE(o.buttons(), QString("添加+ 修改- 删除- 保存-"));
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestSalespersons::checks_data() {
    QTest::addColumn<bool>("adding");
    QTest::addColumn<int>("emptied"); // bit i: entry i of Valid left empty
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    struct Case {
        const char* name;
        int emptied;
        const char* message;
        const char* focus;
    };
    const QList<Case> cases = {
        {"all empty", 0x3f, "请输入员工姓名！", "Text1"},
        {"name", 0x01, "请输入员工姓名！", "Text1"},
        {"sex and after", 0x3e, "请选择员工性别！", "Combo1"},
        {"sex", 0x02, "请选择员工性别！", "Combo1"},
        {"mobile", 0x04, "请输入员工手机！", "Text2"},
        {"telephone and pager", 0x18, "请输入员工电话！", "Text3"},
        {"pager", 0x10, "请输入员工传呼！", "Text4"},
        {"address only", 0x20, "请输入员工住址！", "Text5"},
    };
    for (bool adding : {true, false})
        for (const Case& c : cases)
            QTest::addRow("%s: %s", adding ? "add" : "modify", c.name)
                << adding << c.emptied << QString::fromUtf8(c.message)
                << QString::fromLatin1(c.focus);
}

void TestSalespersons::checks() {
    QFETCH(bool, adding);
    QFETCH(int, emptied);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TestDb db;
    ScriptedMessages msgs;
    addPerson(db, "张三");
    const auto before = db.rows(Schema::Salespersons);
    OPEN(o);
    (adding ? o.w->Command1 : o.w->Command2)->click();
    QStringList entries = Valid;
    for (int i = 0; i < entries.size(); ++i)
        if (emptied & (1 << i))
            entries[i].clear();
    o.fill(entries);
    o.w->Command4->setFocus();
    o.w->Command4->click();
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(shown[0].icon, MessageBox::Icon::None);
    QCOMPARE(shown[0].title, MessageBox::applicationTitle());
    QCOMPARE(o.focus(), focus);
    QVERIFY(o.w->Editing);
    QCOMPARE((adding ? o.w->Command1 : o.w->Command2)->text(), QString("放弃"));
    QCOMPARE(o.editor(), entries);
    QCOMPARE(db.rows(Schema::Salespersons), before);

    // Blanks and a sex of the user's own pass the checks and are stored as typed.
    o.fill({" ", "未知", " ", " ", " ", " "});
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(!o.w->Editing);
    QCOMPARE(
        db.count(Schema::Salespersons, "姓名 = ? AND 性别 = ? AND 住址 = ?", {" ", "未知", " "}),
        1);
    QCOMPARE(db.count(Schema::Salespersons), adding ? 2 : 1);
}

void TestSalespersons::duplicateName() {
    TestDb db;
    ScriptedMessages msgs;
    addPerson(db, "张三");
    // The middle of three rows, with a date and address of its own. Landing on the first or last
    // row, or keeping the typed texts, would fail the comparisons below.
    const qint64 li = addPerson(db, "李四", "1990-06-07", "李四家");
    addPerson(db, "王五");
    OPEN(o);
    o.w->Command1->click();
    o.fill({"李四", "女", "1", "2", "3", "另一个李四家"});
    o.w->Command4->click();
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QString("该员工的记录已经存在！将取消添加。"));
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(shown[0].icon, MessageBox::Icon::None);
    QCOMPARE(shown[0].title, MessageBox::applicationTitle());
    // Unlike a failed check, a duplicate ends the edit: the typed entries are dropped and the
    // window moves to the existing row, whose key is the bookmark.
    QVERIFY(!o.w->Editing);
    QCOMPARE(o.w->recordset()->Bookmark(), li);
    QCOMPARE(o.Text[1]->text(), QString("李四"));
    QCOMPARE(o.Text[5]->text(), QString("李四家")); // the existing record
    QCOMPARE(o.DTPicker1->date(), QDate(1990, 6, 7));
    QCOMPARE(db.count(Schema::Salespersons), 3);
    // A name that only starts like one present is no duplicate.
    o.w->Command1->click();
    o.fill({"李", "女", "1", "2", "3", "4"});
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    // The three rows from the start plus this one; the refused add left none behind.
    QCOMPARE(db.count(Schema::Salespersons), 4);
}

void TestSalespersons::modificationMayTakeAnothersName() {
    TestDb db;
    ScriptedMessages msgs;
    const qint64 zhang = addPerson(db, "张三");
    addPerson(db, "李四");
    OPEN(o);
    // The window opens on the first row, so this modifies 张三.
    o.w->Command2->click();
    o.Text[1]->setText("李四");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(person(db, zhang)[1].toString(), QString("李四"));
    // Two rows now share the name. The duplicate rule holds for adds only, so names are not unique
    // in the table and a row must be identified by its key.
    QCOMPARE(db.count(Schema::Salespersons, "姓名 = ?", {"李四"}), 2);
}

void TestSalespersons::addStartsOnTodayAndStoresIt() {
    TestDb db;
    ScriptedMessages msgs;
    addPerson(db, "张三");
    OPEN(o);
    o.w->Command1->click();
    QCOMPARE(o.editor(), (QStringList{"", "", "", "", "", ""}));
    QCOMPARE(o.DTPicker1->date(), QDate::currentDate());
    // fill() does not touch the picker, so the date found in the row below is the one the add
    // itself put there.
    o.fill(Valid);
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto saved = db.rows(Schema::Salespersons, "姓名 = ?", {Valid[0]});
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0][3].toString(), QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(saved[0][2].toString(), QString("女"));
    QCOMPARE(saved[0][7].toString(), QString("新住址"));
    // The new row is current and shown.
    QCOMPARE(o.w->recordset()->Bookmark(), saved[0][0].toLongLong());
    QCOMPARE(o.editor(), Valid);
}

void TestSalespersons::birthDate_data() {
    QTest::addColumn<int>("row"); // of five
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");      // empty: blank
    QTest::addColumn<QVariant>("afterSave"); // saved with the date left alone
    QTest::newRow("a date") << 0 << QVariant("1980-02-03") << "1980-02-03"
                            << QVariant("1980-02-03");
    QTest::newRow("none") << 2 << QVariant() << "" << QVariant();
    QTest::newRow("with a time of day")
        << 4 << QVariant("1980-02-03 08:30:00") << "1980-02-03" << QVariant("1980-02-03 08:30:00");
    QTest::newRow("on the old minimum")
        << 2 << QVariant("1752-09-14") << "1752-09-14" << QVariant("1752-09-14");
    QTest::newRow("before the old minimum")
        << 0 << QVariant("1066-10-14") << "1066-10-14" << QVariant("1066-10-14");
    QTest::newRow("year 100") << 4 << QVariant("0100-01-01") << "0100-01-01"
                              << QVariant("0100-01-01");
    QTest::newRow("year 1, as an old file imports it")
        << 2 << QVariant("0001-01-01 00:00:00") << "" << QVariant("0001-01-01 00:00:00");
}

void TestSalespersons::birthDate() {
    QFETCH(int, row);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QVariant, afterSave);
    TestDb db;
    ScriptedMessages msgs;
    qint64 key = 0;
    for (int i = 0; i < 5; ++i) {
        const qint64 k = addPerson(db, QString("员工%1").arg(i),
                                   i == row ? stored : QVariant(QString("197%1-01-01").arg(i)));
        if (i == row)
            key = k;
    }
    OPEN(o);
    QTableView* view = o.w->DataGrid1->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 1)).center());
    QCOMPARE(o.Text[1]->text(), QString("员工%1").arg(row));
    QCOMPARE(o.DTPicker1->text().trimmed(), shown);
    QCOMPARE(o.DTPicker1->isNull(), shown.isEmpty());
    // Another column changed; the date left alone is stored back unchanged.
    o.w->Command2->click();
    o.Text[2]->setFocus();
    QTest::keyClick(o.Text[2], Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(o.Text[2], "13700000000");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVariantList saved = person(db, key);
    QCOMPARE(saved[4].toString(), QString("13700000000"));
    QCOMPARE(saved[3].isNull(), !afterSave.isValid());
    if (afterSave.isValid())
        QCOMPARE(saved[3].toString(), afterSave.toString());
    QCOMPARE(o.DTPicker1->text().trimmed(), shown);

    // A date the user types is stored.
    o.w->Command2->click();
    auto* text = o.DTPicker1->findChild<QLineEdit*>();
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    QTest::keyClicks(o.DTPicker1, "19990909");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(person(db, key)[3].toString(), QString("1999-09-09"));
    QCOMPARE(o.DTPicker1->text(), QString("1999-09-09"));
}

void TestSalespersons::textsStoredAndFoundAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << "O'Neil";
    QTest::newRow("double quotes") << "\"小\"王";
    QTest::newRow("percent") << "%";
    QTest::newRow("underscore") << "_";
    QTest::newRow("backslash") << "\\王\\";
    // Would end the literal and run a second statement if the text were pasted into the SQL
    // instead of being bound as a value.
    QTest::newRow("sql") << "x'); DELETE FROM 业务员表; --";
    // Well over the 32767 characters a QLineEdit holds by default, so the window has to allow more
    // for the text to arrive whole.
    QTest::newRow("100000 characters") << QString(100000, QChar(u'长'));
}

void TestSalespersons::textsStoredAndFoundAsTyped() {
    QFETCH(QString, text);
    TestDb db;
    ScriptedMessages msgs;
    addPerson(db, "张三"); // what a pattern (% or _) would match
    OPEN(o);
    o.w->Command1->click();
    o.fill({text, text, text, text, text, text});
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto saved = db.rows(Schema::Salespersons, "姓名 = ?", {text});
    QCOMPARE(saved.size(), 1);
    // Skips 0, the key, and 3, the birth date, which fill() does not set.
    for (int c : {1, 2, 4, 5, 6, 7})
        QCOMPARE(saved[0][c].toString(), text);
    QCOMPARE(o.editor(), (QStringList{text, text, text, text, text, text}));
    // Found again by the duplicate rule.
    o.w->Command1->click();
    // Only the name repeats, so only the name can cause the refusal.
    o.fill({text, "男", "1", "2", "3", "4"});
    o.w->Command4->click();
    QCOMPARE(takeMessages(), QStringList{"该员工的记录已经存在！将取消添加。"});
    QCOMPARE(db.count(Schema::Salespersons), 2);
    // The bookmark must be the row just saved. A name search that treated % as a pattern could
    // stop at 张三 instead.
    QCOMPARE(o.w->recordset()->Bookmark(), saved[0][0].toLongLong());
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSalespersons)
#include "tst_salespersons.moc"
