// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics window driven through its controls: which orders fall within the
// chosen days, its two entry checks, the name list, and a grid re-bound each run.
#include "TestSupport.h"

#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "queries/frmYJTJ.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/MessageBox.h"
#include "shell/frmMain.h"

#include <QPushButton>

using Keys = QList<qint64>;

// Each test fills the orders first, then drives a real window and reads the result back from its
// grid. init() and cleanup() give each data row a new database and an empty list of messages.
class TestStats : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void bounds_data();
    void bounds();
    void checks_data();
    void checks();
    void refusedRunKeepsGrid();
    void nameListAndFreshState();
    void eachRunReplacesRows();
    void openedFromMenu();

private:
    // Held by pointer so that they can be made anew for each row. The messages are created after
    // the database and dropped before it.
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScriptedMessages> m_messages;
};

namespace {
// Returns the new order's key, which gridKeys() later finds in the first column. The date is a
// variant so that a test can store none at all.
qint64 addOrder(TestDb& db, const QString& salesperson, const QVariant& when,
                const QString& customer = "客户") {
    return db.insert(Schema::Orders, {customer, "北京饭店", salesperson, "标准间", 2, 1, when});
}

void run(frmYJTJ& w, const QString& name, QDate start, QDate end) {
    w.Combo1->setEditText(name);
    // An invalid date: the picker blank.
    if (start.isValid())
        w.DTPicker1->setDate(start);
    else
        w.DTPicker1->setValue(QVariant());
    w.DTPicker2->setDate(end);
    w.Command1->click();
}

// Keeps the grid's order, so comparisons cover sequence as well as content. A grid that is not
// bound yet gives an empty list.
Keys gridKeys(frmYJTJ& w) {
    Keys out;
    QAbstractItemModel* m = w.DataGrid1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, 0)).toLongLong();
    return out;
}
} // namespace

void TestStats::init() {
    m_db = std::make_unique<TestDb>();
    // When this fails, Qt Test does not run the test function, so no test works on a broken
    // database.
    QVERIFY(m_db->isValid());
    m_messages = std::make_unique<ScriptedMessages>();
}

void TestStats::cleanup() {
    m_messages.reset();
    m_db.reset();
}

// The dates are stored as text, some with a time and some without, and both forms have to compare
// properly with the bounds.
void TestStats::bounds_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("listed");
    // The range is 2002-05-18 .. 2002-05-20, both midnight, both included.
    QTest::newRow("day before, late") << QVariant("2002-05-17 23:59:59") << false;
    QTest::newRow("start day") << QVariant("2002-05-18") << true;
    QTest::newRow("start day, time of day") << QVariant("2002-05-18 08:30:00") << true;
    QTest::newRow("between") << QVariant("2002-05-19 12:00:00") << true;
    // A plain day and the same day with 00:00:00 mean the same moment, and both lie exactly on the
    // upper bound.
    QTest::newRow("end day at midnight") << QVariant("2002-05-20") << true;
    QTest::newRow("end day, midnight written out") << QVariant("2002-05-20 00:00:00") << true;
    // One second past the upper bound is already outside: an order with a time on the last day is
    // left out, while one on the first day is listed.
    QTest::newRow("end day, time of day") << QVariant("2002-05-20 00:00:01") << false;
    QTest::newRow("end day, afternoon") << QVariant("2002-05-20 15:00:00") << false;
    QTest::newRow("day after") << QVariant("2002-05-21") << false;
    // In SQL a NULL is neither before nor after a bound, so such an order drops out.
    QTest::newRow("no date") << QVariant() << false;
}

void TestStats::bounds() {
    QFETCH(QVariant, stored);
    QFETCH(bool, listed);
    const qint64 key = addOrder(*m_db, "张三", stored);
    // The same day under other names, one differing only in a blank: never listed.
    addOrder(*m_db, "李四", stored);
    addOrder(*m_db, "张三 ", stored);
    frmYJTJ w(m_db->session());
    run(w, "张三", QDate(2002, 5, 18), QDate(2002, 5, 20));
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(gridKeys(w), listed ? Keys{key} : Keys{});
    // Every column of the orders, headed by its name.
    QCOMPARE(w.DataGrid1->model()->columnCount(), 8);
    QCOMPARE(w.DataGrid1->model()->headerData(3, Qt::Horizontal).toString(), QString("业务人员"));
}

void TestStats::checks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusOnName");
    const QDate d(2002, 5, 18);
    QTest::newRow("no name") << "" << d << d.addDays(3) << "请选择业务员姓名！" << true;
    QTest::newRow("no name, bad days") << "" << d << d << "请选择业务员姓名！" << true;
    QTest::newRow("same day") << "张三" << d << d << "日期输入错误！" << false;
    QTest::newRow("reversed") << "张三" << d.addDays(1) << d << "日期输入错误！" << false;
    QTest::newRow("blank start") << "张三" << QDate() << d << "日期输入错误！" << false;
}

void TestStats::checks() {
    QFETCH(QString, name);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, message);
    QFETCH(bool, focusOnName);
    addOrder(*m_db, "张三", "2002-05-18");
    frmYJTJ w(m_db->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    w.Command1->setFocus();
    run(w, name, start, end);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].title, QString("错误"));
    QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QWidget* f = QApplication::focusWidget();
    if (focusOnName)
        QVERIFY(f && (f == w.Combo1 || w.Combo1->isAncestorOf(f)));
    // No run: the grid is still unbound.
    QCOMPARE(w.DataGrid1->model()->columnCount(), 0);
}

void TestStats::refusedRunKeepsGrid() {
    const qint64 key = addOrder(*m_db, "张三", "2002-05-19");
    frmYJTJ w(m_db->session());
    // Right after opening both pickers show the same day.
    w.Combo1->setEditText("张三");
    w.Command1->click();
    QCOMPARE(takeMessages(), QStringList{"日期输入错误！"});
    run(w, "张三", QDate(2002, 5, 18), QDate(2002, 5, 19));
    QCOMPARE(gridKeys(w), Keys{key});
    run(w, "", QDate(2002, 5, 1), QDate(2002, 6, 1));
    run(w, "李四", QDate(2002, 5, 19), QDate(2002, 5, 19));
    QCOMPARE(takeMessages(), (QStringList{"请选择业务员姓名！", "日期输入错误！"}));
    QCOMPARE(gridKeys(w), Keys{key});
}

void TestStats::nameListAndFreshState() {
    m_db->insert(Schema::Salespersons, {"王五", "男", "1970-01-01", "", "", "", ""});
    m_db->insert(Schema::Salespersons, {"张三", "男", QVariant(), "", "", "", ""});
    m_db->insert(Schema::Salespersons, {"王五", "女", QVariant(), "", "", "", ""});
    frmYJTJ w(m_db->session());
    QStringList names;
    for (int i = 0; i < w.Combo1->count(); ++i)
        names << w.Combo1->itemText(i);
    QCOMPARE(names, (QStringList{"王五", "张三", "王五"}));
    QCOMPARE(w.Combo1->currentText(), QString());
    QCOMPARE(w.DTPicker1->date(), QDate(2002, 5, 18));
    QCOMPARE(w.DTPicker2->date(), QDate(2002, 5, 18));
    QCOMPARE(w.DataGrid1->model()->rowCount(), 0);
    QCOMPARE(w.DataGrid1->model()->columnCount(), 0);
    // A name chosen from the list runs like a typed one.
    const qint64 key = addOrder(*m_db, "张三", "2002-05-18");
    w.Combo1->choose(1);
    w.DTPicker2->setDate(QDate(2002, 5, 19));
    w.Command1->click();
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(gridKeys(w), Keys{key});
}

void TestStats::eachRunReplacesRows() {
    const qint64 a1 = addOrder(*m_db, "张三", "2002-05-18");
    const qint64 b1 = addOrder(*m_db, "O'Brien", "2002-05-18");
    const qint64 a2 = addOrder(*m_db, "张三", "2002-06-01");
    const qint64 b2 = addOrder(*m_db, "O'Brien", "2002-05-30 10:00:00");
    frmYJTJ w(m_db->session()); // no salespersons: the list is empty, a typed name still runs
    QCOMPARE(w.Combo1->count(), 0);
    run(w, "张三", QDate(2002, 5, 1), QDate(2002, 6, 1));
    QCOMPARE(gridKeys(w), (Keys{a1, a2}));
    run(w, "O'Brien", QDate(2002, 5, 1), QDate(2002, 6, 1));
    QCOMPARE(gridKeys(w), (Keys{b1, b2}));
    run(w, "O'Brien", QDate(2002, 5, 19), QDate(2002, 5, 30));
    QCOMPARE(gridKeys(w), Keys{});
    run(w, "nobody' OR '1'='1", QDate(2000, 1, 1), QDate(2099, 1, 1));
    QCOMPARE(gridKeys(w), Keys{});
    QCOMPARE(takeMessages(), QStringList());
    // An order added meanwhile shows at the next run.
    const qint64 a3 = addOrder(*m_db, "张三", "2002-05-20");
    run(w, "张三", QDate(2002, 5, 1), QDate(2002, 6, 1));
    QCOMPARE(gridKeys(w), (Keys{a1, a2, a3}));
    QCOMPARE(m_db->count(Schema::Orders), 5);
}

void TestStats::openedFromMenu() {
    frmMain m(m_db->session());
    QWidget* w = m.openChild("frmYJTJ");
    QVERIFY(qobject_cast<frmYJTJ*>(w));
    QCOMPARE(w->windowTitle(), QString("业绩统计"));
    QCOMPARE(m.openChild("frmYJTJ"), w);
    FIND(QPushButton, command1, w, "Command1");
    QCOMPARE(command1->text(), QString("开始统计"));
}

QTEST_MAIN(TestStats)
#include "tst_stats.moc"
