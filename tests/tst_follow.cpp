// SPDX-License-Identifier: GPL-3.0-or-later
// Open lists follow what another desk commits: its new rows, changed values and
// deleted rows show without reopening the window, the user's current row and the
// rows on the screen stay where they were, the editor shows a change to the row it
// shows, and a window in the middle of an edit waits until the edit ends. The other
// desk is a connection of its own (on the file another connection's commit is what
// the desk notices). Runs against the file and, with the server's environment,
// against PostgreSQL.
#include "ComboChoice.h"
#include "RecordWindows.h"
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/ChangeFeed.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "records/frmDDXX.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/Session.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QThread>

namespace {
// The texts a grid shows in one record-set column, row by row.
QStringList columnTexts(DataGrid* grid, int sourceColumn) {
    RecordsetModel* m = grid->model();
    QStringList out;
    const int c = m->viewColumn(sourceColumn);
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, c)).toString();
    return out;
}

QString cellText(DataGrid* grid, int row, int sourceColumn) {
    RecordsetModel* m = grid->model();
    return m->data(m->index(row, m->viewColumn(sourceColumn))).toString();
}

QString quoted(const QString& name) {
    return SqlDialect::quote(name);
}

// Waits until the desk has read everything the change log holds: a window that
// should not change has had its chance to.
void waitUntilRead(TestDb& db) {
    const qint64 last =
        db.scalar("SELECT max(seq) FROM " + quoted(QString::fromUtf8(Schema::ChangeLog)))
            .toLongLong();
    auto feed = ChangeFeed::of(db.session().ConnStr);
    QTRY_VERIFY(feed->lastSeq() >= last);
}

} // namespace

class TestFollow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void windowFollowsAnotherDesk_data();
    void windowFollowsAnotherDesk();
    void rowsOnTheScreenStay_data();
    void rowsOnTheScreenStay();
    void editWaitsUntilItEnds_data();
    void editWaitsUntilItEnds();
    void roomTypesOfTheOrdersWindowFollow();
    void followsAgainAfterTheBackendEnded();
    void anEarlierVersionIsUpgraded();
};

void TestFollow::windowFollowsAnotherDesk_data() {
    addWindowColumn();
    QTest::addColumn<QString>("action"); // insert, update or delete
    QTest::addColumn<int>("row");        // of six; the user's current row is 2
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("current"); // the grid's current row afterwards
    QTest::addColumn<QString>("shown");   // what the editor shows afterwards
    const QStringList six = numbered(6);
    for (int i = 0; i < windows().size(); ++i) {
        const QByteArray name = windows()[i].window.toUtf8();
        const char* w = name.constData();
        QTest::addRow("%s: a new row", w) << i << "insert" << 6 << numbered(7) << "2 [2]"
                                          << "记录2";
        for (int r : {0, 2, 5}) {
            QStringList changed = six;
            changed[r] = "另一台改的";
            QTest::addRow("%s: row %d changed", w, r)
                << i << "update" << r << changed << "2 [2]"
                << (r == 2 ? QString("另一台改的") : QString("记录2"));
            QStringList less = six;
            less.removeAt(r);
            // The current row stays; when it went, the next one is current.
            QTest::addRow("%s: row %d deleted", w, r)
                << i << "delete" << r << less << (r < 2 ? "1 [1]" : "2 [2]")
                << (r == 2 ? QString("记录3") : QString("记录2"));
        }
    }
}

void TestFollow::windowFollowsAnotherDesk() {
    QFETCH(int, which);
    QFETCH(QString, action);
    QFETCH(int, row);
    QFETCH(QStringList, keys);
    QFETCH(QString, current);
    QFETCH(QString, shown);
    SeededWindow seeded(windows()[which], numbered(6));
    auto& [wc, db, msgs, o] = seeded;
    QVERIFY(o.w);
    clickCell(o.w->DataGrid1, 2, o.w->DataGrid1->model()->viewColumn(wc.keyColumn));
    QCOMPARE(shownKey(wc, o.w), QString("记录2"));

    // At the other desk:
    const QString table = quoted(wc.table);
    const QString column = keyColumnName(wc);
    QElapsedTimer took;
    took.start();
    if (action == "insert")
        wc.seedRow(db, QString("记录%1").arg(row));
    else if (action == "update")
        QVERIFY(db.exec("UPDATE " + table + " SET " + column + " = ? WHERE " + column + " = ?",
                        {"另一台改的", QString("记录%1").arg(row)}));
    else
        QVERIFY(db.exec("DELETE FROM " + table + " WHERE " + column + " = ?",
                        {QString("记录%1").arg(row)}));

    QTRY_COMPARE(columnTexts(o.w->DataGrid1, wc.keyColumn), keys);
    qInfo("shown after %lld ms", qint64(took.elapsed()));
    QCOMPARE(gridCurrent(o.w->DataGrid1), current);
    QTRY_COMPARE(shownKey(wc, o.w), shown);
    QVERIFY(!o.w->Editing);
    QCOMPARE(buttonStates(o.w), QString("添加+ 修改+ 删除+ 保存-"));
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestFollow::rowsOnTheScreenStay_data() {
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("row"); // of 80; the screen shows rows from 40
    QTest::newRow("current on screen, the first row deleted") << 42 << "delete" << 0;
    QTest::newRow("current on screen, a row above the screen deleted") << 42 << "delete" << 39;
    QTest::newRow("current on screen, the first row shown deleted") << 42 << "delete" << 40;
    QTest::newRow("current on screen, a row below the screen deleted") << 42 << "delete" << 78;
    QTest::newRow("current on screen, a row added") << 42 << "insert" << 80;
    QTest::newRow("current scrolled away, the first row deleted") << 3 << "delete" << 0;
    QTest::newRow("current scrolled away, a row added") << 3 << "insert" << 80;
}

void TestFollow::rowsOnTheScreenStay() {
    QFETCH(int, currentRow);
    QFETCH(QString, action);
    QFETCH(int, row);
    SeededWindow seeded(windows()[0], numbered(80, 2)); // the hotels
    auto& [wc, db, msgs, o] = seeded;
    QVERIFY(o.w);
    DataGrid* grid = o.w->DataGrid1;
    QTableView* view = grid->view();
    clickCell(grid, currentRow, grid->model()->viewColumn(wc.keyColumn));
    const QString currentKey = QString("记录%1").arg(currentRow, 2, 10, QChar('0'));
    QCOMPARE(shownKey(wc, o.w), currentKey);
    // The user scrolls the list (the scroll bar is moved, as by the wheel).
    view->verticalScrollBar()->setValue(40);
    QCOMPARE(view->rowAt(0), 40);
    const QString top = cellText(grid, 40, wc.keyColumn);

    const QString key = QString("记录%1").arg(row, 2, 10, QChar('0'));
    if (action == "insert")
        wc.seedRow(db, key);
    else
        QVERIFY(db.exec("DELETE FROM " + quoted(wc.table) + " WHERE " + keyColumnName(wc) + " = ?",
                        {key}));
    QTRY_COMPARE(grid->model()->rowCount(), action == "insert" ? 81 : 79);
    // The first row shown is the same row (or the next, when it went); the current
    // row is the same, wherever it is.
    const QString nowTop = cellText(grid, view->rowAt(0), wc.keyColumn);
    QCOMPARE(nowTop, row == 40 ? QString("记录41") : top);
    const int nowCurrent = view->currentIndex().row();
    QCOMPARE(cellText(grid, nowCurrent, wc.keyColumn), currentKey);
    QCOMPARE(gridCurrent(grid), QString("%1 [%1]").arg(nowCurrent));
    QCOMPARE(o.w->recordset()->AbsolutePosition(), nowCurrent);
    QCOMPARE(shownKey(wc, o.w), currentKey);
}

void TestFollow::editWaitsUntilItEnds_data() {
    addWindowColumn();
    QTest::addColumn<QString>("edit"); // add or modify
    QTest::addColumn<QString>("end");  // save or cancel
    for (int i = 0; i < windows().size(); ++i)
        for (const char* edit : {"add", "modify"})
            for (const char* end : {"save", "cancel"})
                QTest::addRow("%s: %s, then %s", qPrintable(windows()[i].window), edit, end)
                    << i << QString(edit) << QString(end);
}

void TestFollow::editWaitsUntilItEnds() {
    QFETCH(int, which);
    QFETCH(QString, edit);
    QFETCH(QString, end);
    SeededWindow seeded(windows()[which], numbered(6));
    auto& [wc, db, msgs, o] = seeded;
    QVERIFY(o.w);
    DataGrid* grid = o.w->DataGrid1;
    clickCell(grid, 2, grid->model()->viewColumn(wc.keyColumn));
    QCOMPARE(shownKey(wc, o.w), QString("记录2"));
    QTest::mouseClick(edit == "add" ? o.w->Command1 : o.w->Command2, Qt::LeftButton);
    QVERIFY(o.w->Editing);
    wc.fillValid(o.w, "本台的记录");

    // Meanwhile, at the other desk: the first row deleted, the fifth changed, one added.
    const QString table = quoted(wc.table);
    const QString column = keyColumnName(wc);
    QVERIFY(db.exec("DELETE FROM " + table + " WHERE " + column + " = ?", {"记录0"}));
    QVERIFY(db.exec("UPDATE " + table + " SET " + column + " = ? WHERE " + column + " = ?",
                    {"另一台改的", "记录4"}));
    wc.seedRow(db, "记录6");
    waitUntilRead(db);
    QTest::qWait(50);
    // The window does not move under the edit.
    QCOMPARE(columnTexts(grid, wc.keyColumn), numbered(6));
    QCOMPARE(gridCurrent(grid), QString("2 [2]"));
    QCOMPARE(shownKey(wc, o.w), QString("本台的记录"));
    QVERIFY(o.w->Editing);

    QStringList keys{"记录1", "记录2", "记录3", "另一台改的", "记录5", "记录6"};
    QString shown = "记录2";
    int current = 1;
    if (end == "save") {
        if (!wc.ownConfirmation.isEmpty())
            MessageBox::queueAnswer(MessageBox::Answer::Yes);
        QTest::mouseClick(o.w->Command4, Qt::LeftButton);
        shown = "本台的记录";
        if (edit == "modify") {
            keys[1] = "本台的记录";
        } else {
            // The row added is current, after the other desk's (its number is higher).
            keys << "本台的记录";
            current = 6;
        }
    } else {
        MessageBox::queueAnswer(MessageBox::Answer::Yes); // 确定取消…？
        QTest::mouseClick(edit == "add" ? o.w->Command1 : o.w->Command2, Qt::LeftButton);
    }
    QVERIFY(!o.w->Editing);
    // Caught up once the edit ended.
    QTRY_COMPARE(columnTexts(grid, wc.keyColumn), keys);
    QCOMPARE(gridCurrent(grid), QString("%1 [%1]").arg(current));
    QCOMPARE(shownKey(wc, o.w), shown);
}

void TestFollow::roomTypesOfTheOrdersWindowFollow() {
    TestDb db;
    ScriptedMessages msgs;
    db.insert(Schema::Hotels, {"海景酒店", 4, "海滨路1号"});
    db.insert(Schema::Hotels, {"山景酒店", 3, "山路2号"});
    const QStringList types{"单人间", "标准间", "大床房", "套房", "家庭房"};
    for (const QString& t : types)
        db.insert(Schema::RoomTypes, {"海景酒店", t, 300, 250, 400});
    db.insert(Schema::RoomTypes, {"山景酒店", "山景房", 200, 150, 300});
    Open o;
    o.w = openWindow("frmDDXX", db.session());
    QVERIFY(o.w);
    auto* orders = qobject_cast<frmDDXX*>(o.w);
    QVERIFY(orders);
    QVERIFY(QTest::qWaitForWindowActive(o.w->window())); // the keyboard goes to it
    const QString error = chooseFromList(orders->Combo3, 0, ComboWay::AltDown);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    DataGrid* grid = orders->DataGrid2;
    QCOMPARE(columnTexts(grid, 2), types);
    const int listed = orders->Combo2->count();

    // At the other desk: a new room type of this hotel and one of another, a price
    // changed, the last type deleted.
    db.insert(Schema::RoomTypes, {"海景酒店", "海景套房", 900, 800, 1200});
    db.insert(Schema::RoomTypes, {"山景酒店", "木屋", 500, 450, 600});
    QVERIFY(
        db.exec("UPDATE \"房间类型表\" SET \"会员价\" = 333 WHERE \"房间类型\" = ?", {"大床房"}));
    QVERIFY(db.exec("DELETE FROM \"房间类型表\" WHERE \"房间类型\" = ?", {"家庭房"}));

    QTRY_COMPARE(columnTexts(grid, 2),
                 (QStringList{"单人间", "标准间", "大床房", "套房", "海景套房"}));
    QCOMPARE(cellText(grid, 2, 3), QString("333"));
    // The room-type box is filled when a hotel is chosen, not by other desks.
    QCOMPARE(orders->Combo2->count(), listed);
}

void TestFollow::followsAgainAfterTheBackendEnded() {
    if (!TestDb::onServer())
        QSKIP("the server only: its connection is dropped");
    SeededWindow seeded(windows()[0], numbered(5));
    auto& [wc, db, msgs, o] = seeded;
    QVERIFY(o.w);
    clickCell(o.w->DataGrid1, 2, o.w->DataGrid1->model()->viewColumn(wc.keyColumn));
    // The desk's connections are gone: the windows' and the one it follows on.
    auto feed = ChangeFeed::of(db.session().ConnStr);
    QTRY_VERIFY(feed->serverProcess() != 0);
    const qint64 following = feed->serverProcess();
    endDeskBackend(db);
    QVERIFY(db.scalar("SELECT pg_terminate_backend(?)", {following}).toBool());
    // While they are gone, the other desk adds a row and deletes one: the
    // notifications are lost with them, the log keeps them.
    wc.seedRow(db, "记录5");
    QVERIFY(db.exec("DELETE FROM " + quoted(wc.table) + " WHERE " + keyColumnName(wc) + " = ?",
                    {"记录0"}));
    QTRY_COMPARE_WITH_TIMEOUT(columnTexts(o.w->DataGrid1, wc.keyColumn),
                              (QStringList{"记录1", "记录2", "记录3", "记录4", "记录5"}), 15000);
    QCOMPARE(shownKey(wc, o.w), QString("记录2"));
    // Listening again: the next change comes by notification.
    wc.seedRow(db, "记录6");
    QTRY_COMPARE(o.w->DataGrid1->model()->rowCount(), 6);
    QVERIFY(feed->isListening());
    QVERIFY(feed->serverProcess() != following);
}

// A database made by the version before the change log: the desk says it is of an
// earlier version and how to mend it; check --repair brings it up (on the file by
// rebuilding it, on the server in place), keeping the rows, and its lists follow.
void TestFollow::anEarlierVersionIsUpgraded() {
    TestDb db;
    ScriptedMessages msgs;
    const WindowCase& wc = windows()[0];
    for (const QString& k : numbered(5))
        wc.seedRow(db, k);
    const QString log = quoted(QString::fromUtf8(Schema::ChangeLog));
    if (TestDb::onServer()) {
        for (const Schema::Table& t : Schema::tables())
            QVERIFY(db.exec("DROP TRIGGER " + quoted(Schema::changeTrigger(t.name)) + " ON " +
                            quoted(t.name)));
        QVERIFY(db.exec("DROP FUNCTION velmora_log_change()"));
        QVERIFY(db.exec("DROP TABLE " + log));
        QVERIFY(db.exec("UPDATE " + quoted(QString::fromUtf8(Schema::VersionTable)) +
                        " SET version = 1"));
        for (const QString& s : withoutCounts(true))
            QVERIFY(db.exec(s));
    } else {
        for (const Schema::Table& t : Schema::tables())
            for (const char* kind : {"insert", "update", "delete"})
                QVERIFY(db.exec("DROP TRIGGER " + quoted(Schema::changeTrigger(t.name, kind))));
        QVERIFY(db.exec("DROP TABLE " + log));
        for (const QString& s : withoutCounts(false))
            QVERIFY(db.exec(s));
        QVERIFY(db.exec("PRAGMA user_version = 1"));
    }
    refusedAsEarlierThenRepaired(db, 1);
    if (QTest::currentTestFailed())
        return;
    {
        Connection startup;
        QVERIFY2(startup.Open(db.connStr()), qPrintable(startup.lastError()));
    }

    // The file was rebuilt under the test's own connection: the other desk is a new
    // one.
    Open o;
    o.w = openWindow(wc.window, db.session());
    QVERIFY(o.w);
    QCOMPARE(columnTexts(o.w->DataGrid1, wc.keyColumn), numbered(5));
    const QString other = QStringLiteral("follow-other-desk");
    {
        QString error;
        QSqlDatabase desk2 = SqlDialect::openPrivate(db.connStr(), other, &error);
        QVERIFY2(desk2.isOpen(), qPrintable(error));
        QSqlQuery q(desk2);
        q.prepare("INSERT INTO " + quoted(wc.table) + " (" + keyColumnName(wc) + ") VALUES (?)");
        q.addBindValue("记录5");
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    SqlDialect::release(other);
    QTRY_COMPARE(columnTexts(o.w->DataGrid1, wc.keyColumn), numbered(6));
}

QTEST_MAIN(TestFollow)
#include "tst_follow.moc"
