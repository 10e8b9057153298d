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

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include "data/DataControl.h"
#include <QPushButton>
#include <functional>

namespace {



// The text of the given column in the current row, or "<eof>" when there is none. The marker keeps
// "no row left" apart from a row whose key is empty, and the fields are not read when the record
// set stands at its end.
QString keyOfCurrent(RecordEditor* w, int column) {
    Recordset* rs = w->recordset();
    return rs->Eof() ? QString("<eof>") : rs->Fields(column).Value().toString();
}

} // namespace

// Each test runs once for each window that windows() lists and that the case applies to; the data
// rows carry the window's index. A test builds its own database, message script and window as
// locals, in that order, so they are destroyed in reverse and the window goes first. The buttons
// are clicked as a user would, and the outcome is read from the window, the record set and the
// table.
class TestRecordEditor : public QObject {
    Q_OBJECT
private slots:
    // An answer queued by one case but not used there would otherwise reply to a question in the
    // next.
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
};

// The index into windows() is the first column of each data function, so it has to be the first
// value streamed into each row.
static void addWindowColumn() {
    QTest::addColumn<int>("which");
}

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
    prepareDb(wc, db);
    // The rows are written before the window opens, so it starts on them. With rows = 0 it starts
    // on an empty table.
    for (int i = 0; i < rows; ++i)
        wc.seedRow(db, QString("记录%1").arg(i));
    Open o;
    o.w = openWindow(wc.window);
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
    // The flag and the buttons are checked separately, as one could change without the other.
    QCOMPARE(o.w->Editing, editing);
    QCOMPARE(buttonStates(o.w), expected);
}

// Positions count from 0. After a delete the next record is shown: removing 记录1 at position 1
// leaves 记录2 there. When the last one goes there is no next, so the one before it is shown, and
// with a single row the record set is at its end.
void TestRecordEditor::deletes_data() {
    addWindowColumn();
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QStringList>("left");
    for (int i = 0; i < windows().size(); ++i) {
        const QString w = windows()[i].window;
        QTest::addRow("%s: middle of three", qPrintable(w))
            << i << 3 << 1 << "记录2" << QStringList{"记录0", "记录2"};
        QTest::addRow("%s: last of three", qPrintable(w))
            << i << 3 << 2 << "记录1" << QStringList{"记录0", "记录1"};
        QTest::addRow("%s: only row", qPrintable(w)) << i << 1 << 0 << "<eof>" << QStringList{};
    }
}

void TestRecordEditor::deletes() {
    QFETCH(int, which);
    QFETCH(int, rows);
    QFETCH(int, position);
    QFETCH(QString, shownAfter);
    QFETCH(QStringList, left);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(wc, db);
    for (int i = 0; i < rows; ++i)
        wc.seedRow(db, QString("记录%1").arg(i));
    Open o;
    o.w = openWindow(wc.window);
    o.w->recordset()->setAbsolutePosition(position);
    // The record set was moved by code, not by the user in the grid, so the editor is told to show
    // the row that is about to be deleted.
    o.w->ShowCurrentRow();
    MessageBox::queueAnswer(MessageBox::Answer::No);
    o.w->Command3->click();
    QCOMPARE(db.count(wc.table), rows); // No deletes nothing
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command3->click();
    const auto shown = MessageBox::takeShown();
    // One box for each click, the first answered No and the second Yes. The checks below look at
    // the second, index 1.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].text, QString("确定删除当前记录？"));
    QCOMPARE(shown[1].title, QString("删除？"));
    QCOMPARE(shown[1].buttons, MessageBox::Buttons::YesNo);
    QCOMPARE(shown[1].icon, MessageBox::Icon::Question);
    QCOMPARE(keyOfCurrent(o.w, wc.keyColumn), shownAfter);
    QStringList inDb;
    for (const auto& r : db.rows(wc.table))
        inDb << r[wc.keyColumn].toString();
    QCOMPARE(inDb, left);
    // The record set must have dropped the row as well, without being opened again.
    QCOMPARE(o.w->recordset()->RecordCount(), left.size());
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
    prepareDb(wc, db);
    wc.seedRow(db, "甲");
    // The existing record stands between two others, so neither a window left on its first row nor
    // one sent to the last would pass. The quote in its key must not upset the search for it.
    wc.seedRow(db, "O'Brien");
    wc.seedRow(db, "丙");
    Open o;
    o.w = openWindow(wc.window);
    o.w->Command1->click();
    wc.fillValid(o.w, "O'Brien");
    // Whatever the answer (the hotels' box has Cancel too), the add ends.
    if (!wc.ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    // Answers are used in the order they are queued: a window that asks for its own confirmation
    // before saving takes the Yes, and the duplicate message then gets Cancel.
    MessageBox::queueAnswer(MessageBox::Answer::Cancel);
    o.w->Command4->click();
    const auto shown = takeShown(wc);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].text.contains("已经存在"));
    QVERIFY(!o.w->Editing);
    // The window has moved from the abandoned entry to the record that already holds this key,
    // while the table still has its three rows.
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
    // A copy of the table for comparing the two other rows value by value.
    const auto before = db.rows(wc.table);
    Open o;
    o.w = openWindow(wc.window);
    o.w->Command2->click(); // modify the first row
    wc.fillValid(o.w, "甲改");
    // The user moves to the third row in the grid while modifying.
    QTableView* view = o.w->DataGrid1->view();
    view->setCurrentIndex(view->model()->index(2, 1));
    // The record set does follow the grid during a modification, so its current row is no longer
    // the one being modified. A save that wrote to the current row would overwrite 丙 at position
    // 2.
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 2);
    o.w->Command4->click();
    QVERIFY(takeShown(wc).isEmpty());
    const auto after = db.rows(wc.table);
    QCOMPARE(after[0][wc.keyColumn].toString(), QString("甲改"));
    QCOMPARE(after[1], before[1]);
    QCOMPARE(after[2], before[2]); // the row the grid moved to is untouched
}

// Both statements end in "= 1". For the read-only case that is the final value; for the full disk
// it is a placeholder that the test replaces with the file's size in pages. The reason is a
// fragment that has to appear in the message.
void TestRecordEditor::refusedWriteKeepsTheEditUnderWay_data() {
    addWindowColumn();
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    for (int i = 0; i < windows().size(); ++i) {
        QTest::addRow("%s: read-only", qPrintable(windows()[i].window))
            << i << "PRAGMA query_only = 1" << "只读";
        QTest::addRow("%s: disk full", qPrintable(windows()[i].window))
            << i << "PRAGMA max_page_count = 1" << "磁盘";
    }
}

void TestRecordEditor::refusedWriteKeepsTheEditUnderWay() {
    QFETCH(int, which);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(wc, db);
    wc.seedRow(db, "甲");
    Open o;
    o.w = openWindow(wc.window);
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
    // The add is still under way and its button still reads 放弃, so the user can try again or give
    // up. No row has been written.
    QVERIFY(o.w->Editing);
    QCOMPARE(o.w->Command1->text(), QString("放弃"));
    QCOMPARE(db.count(wc.table), 1);
    // Once the fault is gone, saving again adds exactly one row.
    own.exec("PRAGMA query_only = 0");
    // Both settings are lifted whichever was made, which spares a distinction between the two
    // cases.
    own.exec("PRAGMA max_page_count = 1073741823");
    // The fields are not filled again: the second save works with what was entered before the
    // refusal. Two rows afterwards mean that the failed attempt left nothing behind.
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
    prepareDb(wc, db);
    wc.seedRow(db, "甲");
    wc.seedRow(db, "乙");
    Open o;
    o.w = openWindow(wc.window);
    QCOMPARE(shownKey(wc, o.w), QString("甲"));
    // The keyboard moves the grid's current row: the editor follows.
    QTableView* view = o.w->DataGrid1->view();
    view->setFocus();
    // A key press goes through the view as a user's move does, unlike a change of position made on
    // the record set.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(shownKey(wc, o.w), QString("乙"));
    // While modifying, moves leave the editor alone.
    o.w->Command2->click();
    // The modification began on 乙 at position 1. The key moves grid and record set up to position
    // 0, but the editor goes on showing 乙; loading 甲 would wipe out what the user is typing.
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 0);
    QCOMPARE(shownKey(wc, o.w), QString("乙"));
    QCOMPARE(o.w->Command2->text(), QString("放弃"));
}

// As these are widget tests, the generated main() creates the application object before the first
// window is opened.
QTEST_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
