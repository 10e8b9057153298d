// The behaviour every record window shares (buttons and their states, add,
// modify, delete, abandon, the duplicate rule, refused writes), run against each
// window so that the shared code is what is tested.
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

// What a window needs for the shared cases: how to put rows into its table, and
// how to fill its editor with a valid record whose key is 'key'.
struct WindowCase {
    QString window;
    QString table;
    int keyColumn; // the column of its duplicate rule (or a text column shown)
    std::function<void(TestDb&, const QString& key)> seedRow;
    std::function<void(QWidget*, const QString& key)> fillValid;
    bool hasDuplicateRule = true;
    // Rows the window needs before its own (the hotel a room type belongs to).
    std::function<void(TestDb&)> prepare = {};
    // The editor's text that shows the key; Text1's text when not given.
    std::function<QString(QWidget*)> shownKey = {};
    // The title of a confirmation the window's own checks ask before the shared
    // save frame runs (answered Yes in these cases), or empty.
    QString ownConfirmation = {};
    // What the user does right after opening so that the window shows its current
    // row (a window whose load leaves its first states), or nothing.
    std::function<void(RecordEditor*)> afterOpen = {};
    // Cases of the state table that cannot apply to the window.
    QStringList notApplicable = {};
};

void setText(QWidget* w, const char* name, const QString& text) {
    if (auto* e = w->findChild<QLineEdit*>(QString::fromLatin1(name)))
        e->setText(text);
    else
        qWarning("no line edit %s", name);
}

void setComboText(QWidget* w, const char* name, const QString& text) {
    if (auto* c = w->findChild<QComboBox*>(QString::fromLatin1(name)))
        c->setEditText(text);
    else
        qWarning("no combo box %s", name);
}

const QList<WindowCase>& windows() {
    static const QList<WindowCase> all = {
        {"frmJDXX", Schema::Hotels, 1,
         [](TestDb& db, const QString& key) { db.insert(Schema::Hotels, {key, 3, "某路1号"}); },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setText(w, "Text2", "新地址");
         }},
        {"frmFJXX", Schema::RoomTypes, 2,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::RoomTypes, {"某酒店", key, 300, 250, 400});
         },
         [](QWidget* w, const QString& key) {
             setComboText(w, "Combo2", key);
             setText(w, "Text1", "310");
             setText(w, "Text2", "260");
             setText(w, "Text3", "410");
         },
         true,
         [](TestDb& db) {
             // The window shows the first hotel's room types.
             db.insert(Schema::Hotels, {"某酒店", 3, "某路1号"});
             db.insert(Schema::Hotels, {"别的酒店", 2, "某路2号"});
         },
         [](QWidget* w) {
             auto* c = w->findChild<QComboBox*>("Combo2");
             return c ? c->currentText() : QString("<no Combo2>");
         }},
        {"frmYGBJ", Schema::Salespersons, 1,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::Salespersons,
                       {key, "男", "1980-02-03", "13900000000", "010-1234", "191", "某街3号"});
         },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setComboText(w, "Combo1", "女");
             setText(w, "Text2", "13800000000");
             setText(w, "Text3", "021-5678");
             setText(w, "Text4", "192");
             setText(w, "Text5", "新住址");
         }},
        {"frmYHGL", Schema::Users, 1,
         [](TestDb& db, const QString& key) { db.addUser(key, "口令", true, false, true, false); },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setText(w, "Text2", "新口令");
             if (auto* c = w->findChild<QCheckBox*>("Check2"))
                 c->setChecked(true);
             else
                 qWarning("no check box Check2");
         },
         true, {}, {}, "确定？"},
        // The orders window opens in its design states and shows a row only once the
        // user clicks one; with no row to click, "browsing empty" is not reached.
        {"frmDDXX", Schema::Orders, 1,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::Orders, {key, "某酒店", "李四", "标准间", 2, 1, "2024-01-01"});
         },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setComboText(w, "Combo1", "某酒店");
             setComboText(w, "Combo2", "大床房");
             setText(w, "Text2", "3");
             setText(w, "Text3", "1");
         },
         false, {}, {}, {},
         [](RecordEditor* w) {
             QTableView* view = w->DataGrid1->view();
             if (view->model()->rowCount() == 0)
                 return;
             const QModelIndex first = view->model()->index(0, 1);
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                               view->visualRect(first).center());
         },
         {"browsing empty"}},
        // Further windows add their row here.
    };
    return all;
}

void prepareDb(const WindowCase& wc, TestDb& db) {
    if (wc.prepare)
        wc.prepare(db);
}

QString shownKey(const WindowCase& wc, QWidget* w) {
    if (wc.shownKey)
        return wc.shownKey(w);
    auto* text1 = w->findChild<QLineEdit*>("Text1");
    return text1 ? text1->text() : QString("<no Text1>");
}

struct Open {
    RecordEditor* w = nullptr;
    ~Open() { delete w; }
};

RecordEditor* openWindow(const QString& name) {
    auto* w = qobject_cast<RecordEditor*>(WindowRegistry::create(name));
    if (w)
        w->show();
    for (const WindowCase& wc : windows())
        if (w && wc.window == name && wc.afterOpen)
            wc.afterOpen(w);
    return w;
}

// "添加+" = caption 添加, enabled; "修改-" = caption 修改, disabled.
QString buttons(RecordEditor* w) {
    QStringList out;
    for (QPushButton* b : {w->Command1, w->Command2, w->Command3, w->Command4})
        out << b->text() + (b->isEnabled() ? "+" : "-");
    return out.join(' ');
}

// The boxes shown since the last call, without the window's own confirmation.
QList<MessageBox::Shown> takeShown(const WindowCase& wc) {
    QList<MessageBox::Shown> out = MessageBox::takeShown();
    if (!wc.ownConfirmation.isEmpty())
        out.removeIf([&](const MessageBox::Shown& s) { return s.title == wc.ownConfirmation; });
    return out;
}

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
};

static void addWindowColumn() {
    QTest::addColumn<int>("which");
}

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
    for (int i = 0; i < windows().size(); ++i)
        for (const Row& r : table)
            if (!windows()[i].notApplicable.contains(QString::fromUtf8(r.name))) {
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
    QCOMPARE(o.w->Editing, editing);
    QCOMPARE(buttons(o.w), expected);
}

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
    o.w->ShowCurrentRow();
    MessageBox::queueAnswer(MessageBox::Answer::No);
    o.w->Command3->click();
    QCOMPARE(db.count(wc.table), rows); // No deletes nothing
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command3->click();
    const auto shown = MessageBox::takeShown();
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
    QCOMPARE(o.w->recordset()->RecordCount(), left.size());
}

void TestRecordEditor::duplicateAddShowsTheExistingRecord_data() {
    addWindowColumn();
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
    wc.seedRow(db, "O'Brien");
    wc.seedRow(db, "丙");
    Open o;
    o.w = openWindow(wc.window);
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
    QCOMPARE(buttons(o.w), QString("添加+ 修改+ 删除+ 保存-"));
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
    o.w = openWindow(wc.window);
    o.w->Command2->click(); // modify the first row
    wc.fillValid(o.w, "甲改");
    // The user moves to the third row in the grid while modifying.
    QTableView* view = o.w->DataGrid1->view();
    view->setCurrentIndex(view->model()->index(2, 1));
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
    prepareDb(wc, db);
    wc.seedRow(db, "甲");
    wc.seedRow(db, "乙");
    Open o;
    o.w = openWindow(wc.window);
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

QTEST_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
