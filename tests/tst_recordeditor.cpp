// SPDX-License-Identifier: GPL-3.0-or-later
// The behaviour every record window shares (buttons and their states, add,
// modify, delete, abandon, the duplicate rule, refused writes), run against each
// window so that the shared code is what is tested.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "records/RecordEditor.h"
#include "shell/DataGrid.h"
#include "shell/MessageBox.h"
#include "shell/WindowRegistry.h"

#include "data/DataControl.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <functional>

namespace {

// Each window's columns and the control that holds each; an empty control for a
// column the window writes itself, with nothing to mend in the editor.
struct ColumnControl {
    const char* window;
    const char* column;
    const char* control;
};

const QList<ColumnControl>& columnControls() {
    static const QList<ColumnControl> all = {
        {"frmJDXX", "名称", "Text1"},         {"frmJDXX", "星级", "Combo1"},
        {"frmJDXX", "地址", "Text2"},         {"frmFJXX", "酒店名称", "Combo1"},
        {"frmFJXX", "房间类型", "Combo2"},    {"frmFJXX", "会员价", "Text1"},
        {"frmFJXX", "内部价", "Text2"},       {"frmFJXX", "门市价", "Text3"},
        {"frmDDXX", "客户名称", "Text1"},     {"frmDDXX", "酒店名称", "Combo1"},
        {"frmDDXX", "业务人员", ""},          {"frmDDXX", "房间类型", "Combo2"},
        {"frmDDXX", "预定天数", "Text2"},     {"frmDDXX", "预定间数", "Text3"},
        {"frmDDXX", "预定时间", "DTPicker1"}, {"frmYGBJ", "姓名", "Text1"},
        {"frmYGBJ", "性别", "Combo1"},        {"frmYGBJ", "出生日期", "DTPicker1"},
        {"frmYGBJ", "手机", "Text2"},         {"frmYGBJ", "电话", "Text3"},
        {"frmYGBJ", "传呼", "Text4"},         {"frmYGBJ", "住址", "Text5"},
        {"frmYHGL", "用户名称", "Text1"},     {"frmYHGL", "密码", "Text2"},
        {"frmYHGL", "酒店管理", "Check1"},    {"frmYHGL", "订单管理", "Check2"},
        {"frmYHGL", "业务管理", "Check3"},    {"frmYHGL", "用户管理", "Check4"},
    };
    return all;
}

int windowIndex(const QString& name) {
    for (int i = 0; i < windows().size(); ++i)
        if (windows()[i].window == name)
            return i;
    return -1;
}

// Has the database refuse every new row of 'table', naming 'column' as its own
// checks do.
bool refuseInserts(TestDb& db, const QString& table, const QString& column) {
    const QString t = SqlDialect::quote(table);
    if (!TestDb::onServer())
        return db.exec(QString("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN "
                               "SELECT RAISE(ABORT, 'CHECK constraint failed: %2'); END")
                           .arg(t, column));
    return db.exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                   "RAISE EXCEPTION USING ERRCODE = 'check_violation', MESSAGE = "
                   "format('new row for relation \"%s\" violates check constraint \"%s\"', "
                   "TG_TABLE_NAME, TG_ARGV[0]); END $f$") &&
           db.exec(QString("CREATE TRIGGER refuse BEFORE INSERT ON %1 FOR EACH ROW "
                           "EXECUTE FUNCTION refuse('%2')")
                       .arg(t, column));
}

// The text of the given column in the current row, or "<eof>" when there is none. The marker keeps
// "no row left" apart from a row whose key is empty, and the fields are not read when the record
// set stands at its end.
QString keyOfCurrent(RecordEditor* w, int column) {
    Recordset* rs = w->recordset();
    return rs->Eof() ? QString("<eof>") : rs->Fields(column).Value().toString();
}

} // namespace

class TestRecordEditor : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void states_data();
    void states();
    void deletes_data();
    void deletes();
    void duplicateAddShowsTheExistingRecord_data();
    void duplicateAddShowsTheExistingRecord();
    void modificationWritesTheRowItStartedOn_data();
    void modificationWritesTheRowItStartedOn();
    void refusedWriteKeepsTheEditUnderWay_data();
    void refusedWriteKeepsTheEditUnderWay();
    void userMovesShowTheRowButNotWhileEditing_data();
    void userMovesShowTheRowButNotWhileEditing();
    void clickAnywhereOnTheGridIsAClick_data();
    void clickAnywhereOnTheGridIsAClick();
    void refusalFocusesTheColumnsControl_data();
    void refusalFocusesTheColumnsControl();
    void everyEditorControlHoldsAColumn_data();
    void everyEditorControlHoldsAColumn();
};

// Steps run from left to right. "yes" and "no" just queue an answer, so they stand before the
// click that asks the question. In {"add", "yes", "add"} the first click starts the add, the
// answer waits, and the second click, on the same button now reading 放弃, uses it up and leaves the
// window browsing.
void TestRecordEditor::states_data() {
    addWindowColumn();
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("expected");
    struct Row {
        const char* name;
        int rows;
        QStringList steps;
        bool editing;
        const char* expected;
    };
    const QList<Row> table = {
        {"browsing", 2, {}, false, "添加+ 修改+ 删除+ 保存-"},
        {"browsing empty", 0, {}, false, "添加+ 修改- 删除- 保存-"},
        {"adding", 2, {"add"}, true, "放弃+ 修改- 删除- 保存+"},
        {"adding on empty", 0, {"add"}, true, "放弃+ 修改- 删除- 保存+"},
        {"modifying", 2, {"modify"}, true, "添加- 放弃+ 删除- 保存+"},
        {"abandon add yes", 2, {"add", "yes", "add"}, false, "添加+ 修改+ 删除+ 保存-"},
        {"abandon add no", 2, {"add", "no", "add"}, true, "放弃+ 修改- 删除- 保存+"},
        {"abandon add yes, empty", 0, {"add", "yes", "add"}, false, "添加+ 修改- 删除- 保存-"},
        {"abandon modify yes", 2, {"modify", "yes", "modify"}, false, "添加+ 修改+ 删除+ 保存-"},
        {"abandon modify no", 2, {"modify", "no", "modify"}, true, "添加- 放弃+ 删除- 保存+"},
        {"saved add", 2, {"add", "fill", "save"}, false, "添加+ 修改+ 删除+ 保存-"},
        {"saved first of empty", 0, {"add", "fill", "save"}, false, "添加+ 修改+ 删除+ 保存-"},
        {"saved modify", 1, {"modify", "save"}, false, "添加+ 修改+ 删除+ 保存-"},
        {"deleted only row", 1, {"yes", "delete"}, false, "添加+ 修改- 删除- 保存-"},
    };
    // Each window is combined with each state, less those its notApplicable list names. The names
    // there must match the name field of the table above exactly, or the case runs after all.
    for (int i = 0; i < windows().size(); ++i)
        for (const Row& r : table)
            if (!windows()[i].notApplicable.contains(QString::fromUtf8(r.name))) {
                // Window and state together make the name of the row, so a failure tells both at
                // once.
                QTest::addRow("%s: %s", qPrintable(windows()[i].window), r.name)
                    << i << r.rows << r.steps << r.editing << QString::fromUtf8(r.expected);
            }
}

void TestRecordEditor::states() {
    QFETCH(int, which);
    QFETCH(int, rows);
    QFETCH(QStringList, steps);
    QFETCH(bool, editing);
    QFETCH(QString, expected);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, numbered(rows))};
    QVERIFY(o.w);
    for (const QString& s : steps) {
        if (s == "add")
            o.w->Command1->click();
        else if (s == "modify")
            o.w->Command2->click();
        else if (s == "delete")
            o.w->Command3->click();
        else if (s == "save")
            o.w->Command4->click();
        else if (s == "fill")
            wc.fillValid(o.w, "新记录");
        else if (s == "yes")
            MessageBox::queueAnswer(MessageBox::Answer::Yes);
        else if (s == "no")
            MessageBox::queueAnswer(MessageBox::Answer::No);
    }
    QCOMPARE(o.w->Editing, editing);
    QCOMPARE(buttonStates(o.w), expected);
}

void TestRecordEditor::deletes_data() {
    addWindowColumn();
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shownAfter");   // the editor's key after the delete
    QTest::addColumn<QString>("currentAfter"); // the record set's current row
    QTest::addColumn<QString>("gridAfter");    // the grid's current row [its selection]
    QTest::addColumn<QStringList>("left");
    struct Row {
        const char* name;
        int rows;
        int position;
        const char* shownAfter;
        const char* currentAfter;
        const char* gridAfter;
        QStringList left;
    };
    const QList<Row> table = {
        // The row after the deleted one becomes current, wherever it lies.
        {"first of five", 5, 0, "记录1", "记录1", "0 [0]", {"记录1", "记录2", "记录3", "记录4"}},
        {"middle of five", 5, 2, "记录3", "记录3", "2 [2]", {"记录0", "记录1", "记录3", "记录4"}},
        {"fourth of five", 5, 3, "记录4", "记录4", "3 [3]", {"记录0", "记录1", "记录2", "记录4"}},
        {"last of five", 5, 4, "记录3", "记录3", "3 [3]", {"记录0", "记录1", "记录2", "记录3"}},
        {"middle of three", 3, 1, "记录2", "记录2", "1 [1]", {"记录0", "记录2"}},
        {"last of three", 3, 2, "记录1", "记录1", "1 [1]", {"记录0", "记录1"}},
        // The editor keeps the deleted row's values; nothing is current.
        {"only row", 1, 0, "记录0", "<eof>", "-1 []", {}},
    };
    for (int i = 0; i < windows().size(); ++i)
        for (const Row& r : table)
            QTest::addRow("%s: %s", qPrintable(windows()[i].window), r.name)
                << i << r.rows << r.position << QString::fromUtf8(r.shownAfter)
                << QString::fromUtf8(r.currentAfter) << QString::fromUtf8(r.gridAfter) << r.left;
}

void TestRecordEditor::deletes() {
    QFETCH(int, which);
    QFETCH(int, rows);
    QFETCH(int, position);
    QFETCH(QString, shownAfter);
    QFETCH(QString, currentAfter);
    QFETCH(QString, gridAfter);
    QFETCH(QStringList, left);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, numbered(rows))};
    // The user clicks the row, then 删除.
    clickCell(o.w->DataGrid1, position);
    QCOMPARE(shownKey(wc, o.w), QString("记录%1").arg(position));
    QCOMPARE(gridCurrent(o.w->DataGrid1), QString("%1 [%1]").arg(position));
    MessageBox::queueAnswer(MessageBox::Answer::No);
    QTest::mouseClick(o.w->Command3, Qt::LeftButton);
    QCOMPARE(db.count(wc.table), rows); // No deletes nothing
    QCOMPARE(gridCurrent(o.w->DataGrid1), QString("%1 [%1]").arg(position));
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(o.w->Command3, Qt::LeftButton);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].text, QString("确定删除当前记录？"));
    QCOMPARE(shown[1].title, QString("删除？"));
    QCOMPARE(shown[1].buttons, MessageBox::Buttons::YesNo);
    QCOMPARE(shown[1].icon, MessageBox::Icon::Question);
    QCOMPARE(shownKey(wc, o.w), shownAfter);
    QCOMPARE(keyOfCurrent(o.w, wc.keyColumn), currentAfter);
    QCOMPARE(gridCurrent(o.w->DataGrid1), gridAfter);
    QStringList inDb;
    for (const auto& r : db.rows(wc.table))
        inDb << r[wc.keyColumn].toString();
    QCOMPARE(inDb, left);
    QCOMPARE(o.w->recordset()->RecordCount(), left.size());
    QCOMPARE(o.w->DataGrid1->view()->model()->rowCount(), left.size());
    QCOMPARE(buttonStates(o.w),
             QString(left.isEmpty() ? "添加+ 修改- 删除- 保存-" : "添加+ 修改+ 删除+ 保存-"));
    // Deleting again takes the row now current, the one the editor shows.
    if (!left.isEmpty()) {
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        QTest::mouseClick(o.w->Command3, Qt::LeftButton);
        left.removeOne(shownAfter);
        inDb.clear();
        for (const auto& r : db.rows(wc.table))
            inDb << r[wc.keyColumn].toString();
        QCOMPARE(inDb, left);
    }
}

void TestRecordEditor::duplicateAddShowsTheExistingRecord_data() {
    addWindowColumn();
    // Windows without a duplicate rule get no data row, since a second record with the same key is
    // an ordinary add for them.
    for (int i = 0; i < windows().size(); ++i)
        if (windows()[i].hasDuplicateRule)
            QTest::addRow("%s", qPrintable(windows()[i].window)) << i;
}

void TestRecordEditor::duplicateAddShowsTheExistingRecord() {
    QFETCH(int, which);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, {"甲", "O'Brien", "丙"})};
    o.w->Command1->click();
    wc.fillValid(o.w, "O'Brien");
    // Whatever the answer (the hotels' box has Cancel too), the add ends.
    if (!wc.ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    MessageBox::queueAnswer(MessageBox::Answer::Cancel);
    o.w->Command4->click();
    const auto shown = takeShown(wc);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].text.contains("已经存在"));
    QVERIFY(!o.w->Editing);
    QCOMPARE(keyOfCurrent(o.w, wc.keyColumn), QString("O'Brien"));
    QCOMPARE(db.count(wc.table), 3);
    QCOMPARE(buttonStates(o.w), QString("添加+ 修改+ 删除+ 保存-"));
}

void TestRecordEditor::modificationWritesTheRowItStartedOn_data() {
    addWindowColumn();
    for (int i = 0; i < windows().size(); ++i)
        QTest::addRow("%s", qPrintable(windows()[i].window)) << i;
}

void TestRecordEditor::modificationWritesTheRowItStartedOn() {
    QFETCH(int, which);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(wc, db);
    wc.seedRow(db, "甲");
    wc.seedRow(db, "乙");
    wc.seedRow(db, "丙");
    const auto before = db.rows(wc.table);
    Open o;
    o.w = openWindow(wc.window, db.session());
    o.w->Command2->click(); // modify the first row
    wc.fillValid(o.w, "甲改");
    // The user clicks the third row in the grid while modifying.
    clickCell(o.w->DataGrid1, 2);
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 2);
    o.w->Command4->click();
    QVERIFY(takeShown(wc).isEmpty());
    const auto after = db.rows(wc.table);
    QCOMPARE(after[0][wc.keyColumn].toString(), QString("甲改"));
    QCOMPARE(after[1], before[1]);
    QCOMPARE(after[2], before[2]); // the row the grid moved to is untouched
}

void TestRecordEditor::refusedWriteKeepsTheEditUnderWay_data() {
    addWindowColumn();
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    for (int i = 0; i < windows().size(); ++i) {
        QTest::addRow("%s: read-only", qPrintable(windows()[i].window))
            << i << "PRAGMA query_only = 1"
            << "只读";
        QTest::addRow("%s: disk full", qPrintable(windows()[i].window))
            << i << "PRAGMA max_page_count = 1"
            << "磁盘";
    }
}

void TestRecordEditor::refusedWriteKeepsTheEditUnderWay() {
    QFETCH(int, which);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    SKIP_ON_SERVER("the faults are the file's pragmas");
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, {"甲"})};
    QSqlDatabase own = SqlDialect::connection(db.connStr());
    const int pages = db.scalar("PRAGMA page_count").toInt();
    QVERIFY(own.exec(fault.replace("= 1", fault.contains("max_page") ? QString("= %1").arg(pages)
                                                                     : QString("= 1")))
                .lastError()
                .type() == QSqlError::NoError);
    o.w->Command1->click();
    // Long enough to need a new page when the disk is full.
    wc.fillValid(o.w, QString(3000, QChar(u'新')));
    o.w->Command4->click();
    auto shown = takeShown(wc);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(reason), qPrintable(shown[0].text));
    // A full disk names the file, so that the user knows which disk to clear.
    if (fault.contains("max_page"))
        QCOMPARE(
            shown[0].text,
            QString("无法保存：\n磁盘空间已满，无法写入数据库。数据库文件：%1").arg(db.path()));
    QVERIFY(o.w->Editing);
    QCOMPARE(o.w->Command1->text(), QString("放弃"));
    QCOMPARE(db.count(wc.table), 1);
    // Once the fault is gone, saving again adds exactly one row.
    own.exec("PRAGMA query_only = 0");
    own.exec("PRAGMA max_page_count = 1073741823");
    o.w->Command4->click();
    QVERIFY(takeShown(wc).isEmpty());
    QVERIFY(!o.w->Editing);
    QCOMPARE(db.count(wc.table), 2);
    QCOMPARE(o.w->recordset()->RecordCount(), 2);
}

void TestRecordEditor::userMovesShowTheRowButNotWhileEditing_data() {
    addWindowColumn();
    for (int i = 0; i < windows().size(); ++i)
        QTest::addRow("%s", qPrintable(windows()[i].window)) << i;
}

void TestRecordEditor::userMovesShowTheRowButNotWhileEditing() {
    QFETCH(int, which);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, {"甲", "乙"})};
    QCOMPARE(shownKey(wc, o.w), QString("甲"));
    // The keyboard moves the grid's current row: the editor follows.
    QTableView* view = o.w->DataGrid1->view();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(shownKey(wc, o.w), QString("乙"));
    // While modifying, moves leave the editor alone.
    o.w->Command2->click();
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 0);
    QCOMPARE(shownKey(wc, o.w), QString("乙"));
    QCOMPARE(o.w->Command2->text(), QString("放弃"));
}

void TestRecordEditor::clickAnywhereOnTheGridIsAClick_data() {
    addWindowColumn();
    QTest::addColumn<int>("clickedFirst"); // the row clicked first; -1: none since opening
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("where"); // "blank", "ctrl" (on the current row) or a header's row
    QTest::addColumn<QString>("shownAfter"); // the editor's key
    QTest::addColumn<QString>("gridAfter");  // the grid's current row [its selection]
    QTest::addColumn<QString>("buttonsAfter");
    const char* browsing = "添加+ 修改+ 删除+ 保存-";
    const char* modifying = "添加- 放弃+ 删除- 保存+";
    struct Row {
        const char* name;
        int clickedFirst;
        bool modify;
        const char* where;
        const char* shownAfter;
        const char* gridAfter;
        const char* buttonsAfter;
    };
    const QList<Row> table = {
        // The editor's unsaved text gives way to the current row, which stays.
        {"blank area under the rows", 2, false, "blank", "记录2", "2 [2]", browsing},
        // The orders window leaves its first states at the first click on its grid.
        {"blank area right after opening", -1, false, "blank", "记录0", "0 [0]", browsing},
        {"header of another row", 2, false, "4", "记录4", "4 [4]", browsing},
        {"header of the first row", 2, false, "0", "记录0", "0 [0]", browsing},
        {"header of the current row", 2, false, "2", "记录2", "2 [2]", browsing},
        // A Ctrl+click does not take the selection off the current row.
        {"ctrl+click on the current row", 2, false, "ctrl", "记录2", "2 [2]", browsing},
        // While modifying a click moves the current row and leaves the editor alone.
        {"blank area while modifying", 2, true, "blank", "未保存", "2 [2]", modifying},
        {"header while modifying", 2, true, "4", "未保存", "4 [4]", modifying},
    };
    for (int i = 0; i < windows().size(); ++i)
        for (const Row& r : table)
            QTest::addRow("%s: %s", qPrintable(windows()[i].window), r.name)
                << i << r.clickedFirst << r.modify << QString::fromUtf8(r.where)
                << QString::fromUtf8(r.shownAfter) << QString::fromUtf8(r.gridAfter)
                << QString::fromUtf8(r.buttonsAfter);
}

void TestRecordEditor::clickAnywhereOnTheGridIsAClick() {
    QFETCH(int, which);
    QFETCH(int, clickedFirst);
    QFETCH(bool, modify);
    QFETCH(QString, where);
    QFETCH(QString, shownAfter);
    QFETCH(QString, gridAfter);
    QFETCH(QString, buttonsAfter);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(wc, db);
    for (int i = 0; i < 5; ++i)
        wc.seedRow(db, QString("记录%1").arg(i));
    Open o;
    o.w = qobject_cast<RecordEditor*>(WindowRegistry::create(wc.window, db.session()));
    QVERIFY(o.w);
    o.w->show();
    if (clickedFirst >= 0) {
        clickCell(o.w->DataGrid1, clickedFirst);
        QCOMPARE(shownKey(wc, o.w), QString("记录%1").arg(clickedFirst));
    }
    if (modify)
        QTest::mouseClick(o.w->Command2, Qt::LeftButton);
    wc.fillValid(o.w, "未保存");
    if (where == "blank") {
        QVERIFY2(clickBelowLastRow(o.w->DataGrid1), "the rows fill the grid");
    } else if (where == "ctrl") {
        QTableView* view = o.w->DataGrid1->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view->visualRect(view->currentIndex()).center());
    } else {
        clickRowHeader(o.w->DataGrid1, where.toInt());
    }
    QCOMPARE(shownKey(wc, o.w), shownAfter);
    QCOMPARE(gridCurrent(o.w->DataGrid1), gridAfter);
    QCOMPARE(keyOfCurrent(o.w, wc.keyColumn), QString("记录%1").arg(gridAfter.left(1)));
    QCOMPARE(buttonStates(o.w), buttonsAfter);
    QCOMPARE(o.w->Editing, modify);
    QVERIFY(takeShown(wc).isEmpty());
}

void TestRecordEditor::refusalFocusesTheColumnsControl_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("control");
    for (const ColumnControl& c : columnControls())
        QTest::addRow("%s: %s", c.window, c.column)
            << windowIndex(c.window) << QString::fromUtf8(c.column) << QString::fromUtf8(c.control);
}

// A refused save puts the focus into the control that holds the column the
// database names; a column without a control leaves it on 保存, just clicked.
void TestRecordEditor::refusalFocusesTheColumnsControl() {
    QFETCH(int, which);
    QFETCH(QString, column);
    QFETCH(QString, control);
    QVERIFY(which >= 0);
    const WindowCase& wc = windows()[which];
    QVERIFY(Schema::table(wc.table)->column(column));
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(wc, db);
    wc.seedRow(db, "甲");
    QVERIFY(refuseInserts(db, wc.table, column));
    Open o;
    o.w = openWindow(wc.window, db.session());
    QVERIFY(o.w);
    o.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(o.w));
    QWidget* target = nullptr;
    if (!control.isEmpty()) {
        target = o.w->findChild<QWidget*>(control);
        QVERIFY2(target, qPrintable(control));
    }
    o.w->Command1->click();
    wc.fillValid(o.w, "乙");
    if (!wc.ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(o.w->Command4, Qt::LeftButton);
    const auto shown = takeShown(wc);
    QCOMPARE(shown.size(), 1);
    QVERIFY(o.w->Editing);
    QCOMPARE(db.count(wc.table), 1);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    if (!target)
        QCOMPARE(focus, o.w->Command4); // where the user clicked
    else
        QVERIFY2(focus == target || target->isAncestorOf(focus), qPrintable(focus->objectName()));
}

void TestRecordEditor::everyEditorControlHoldsAColumn_data() {
    QTest::addColumn<QString>("window");
    for (const WindowCase& wc : windows())
        QTest::newRow(qPrintable(wc.window)) << wc.window;
}

// The table above lists every input control of each editor (so that the refusal
// cases reach them all), and each control holds one column only.
void TestRecordEditor::everyEditorControlHoldsAColumn() {
    QFETCH(QString, window);
    TestDb db;
    Open o;
    o.w = openWindow(window, db.session());
    QVERIFY(o.w);
    auto* frame = o.w->findChild<QWidget*>("Frame1");
    QVERIFY(frame);
    QStringList inEditor;
    static const QRegularExpression input("^(Text|Combo|Check|DTPicker)[0-9]+$");
    for (const QWidget* w : frame->findChildren<QWidget*>())
        if (input.match(w->objectName()).hasMatch())
            inEditor << w->objectName();
    QStringList listed;
    for (const ColumnControl& c : columnControls())
        if (window == QLatin1String(c.window) && *c.control)
            listed << QString::fromUtf8(c.control);
    inEditor.sort();
    listed.sort();
    QCOMPARE(inEditor, listed);
}

// As these are widget tests, the generated main() creates the application object before the first
// window is opened.
QTEST_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
