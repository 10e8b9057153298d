// SPDX-License-Identifier: GPL-3.0-or-later
// A desk whose connection the server dropped (restarted, or an administrator ended
// the backend): it reconnects by itself, keeps the user's edit, says in Chinese what
// became of a save, and a commit whose answer was lost is checked with the server.
// The drop is the desk's own backend ended from a second connection, so the shared
// test server stays up for the other tests.
#include "RecordWindows.h"
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/Session.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QThread>

namespace {
const QStringList Keys = {"甲", "乙", "丙", "丁", "戊", "己"};

// A message for a dropped connection: Chinese, saying so, without the server's words.
void verifyLostMessage(const QString& text) {
    QVERIFY2(text.contains("连接"), qPrintable(text));
    static const QRegularExpression latin("[A-Za-z]{3,}");
    QVERIFY2(!text.contains(latin), qPrintable(text));
}
} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        SqlDialect::setCommitProbe({});
        MessageBox::reset();
    }
    void lostConnectionIsToldApart_data();
    void lostConnectionIsToldApart();
    void browsingGoesOnAfterTheBackendEnded_data();
    void browsingGoesOnAfterTheBackendEnded();
    void saveAfterTheBackendEndedKeepsTheEdit_data();
    void saveAfterTheBackendEndedKeepsTheEdit();
    void commitWhoseAnswerWasLostIsChecked_data();
    void commitWhoseAnswerWasLostIsChecked();
    void loginReadsTheUsersAgainOnceTheServerIsBack();
};

void TestReconnect::lostConnectionIsToldApart_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<bool>("lost");
    QTest::newRow("backend ended") << "57P01"
                                   << "FATAL:  terminating connection due to administrator command"
                                   << "QPSQL: Unable to create query" << true;
    QTest::newRow("server shutting down") << "57P02"
                                          << "FATAL:  terminating connection"
                                          << "" << true;
    QTest::newRow("connection failure") << "08006"
                                        << ""
                                        << "" << true;
    QTest::newRow("no connection") << "08003"
                                   << ""
                                   << "" << true;
    QTest::newRow("words only: closed")
        << ""
        << "server closed the connection unexpectedly\n\tThis probably means ..."
        << "QPSQL: Unable to create query" << true;
    QTest::newRow("words only: not sent") << ""
                                          << "no connection to the server\n"
                                          << "QPSQL: Unable to send query" << true;
    QTest::newRow("serialization is not a drop") << "40001"
                                                 << "could not serialize"
                                                 << "" << false;
    QTest::newRow("cancelled statement is not a drop") << "57014"
                                                       << "canceling statement"
                                                       << "" << false;
    QTest::newRow("duplicate is not a drop") << "23505"
                                             << "duplicate key"
                                             << "" << false;
    QTest::newRow("locked file is not a drop") << "5"
                                               << "database is locked"
                                               << "" << false;
}

void TestReconnect::lostConnectionIsToldApart() {
    QFETCH(QString, code);
    QFETCH(QString, databaseText);
    QFETCH(QString, driverText);
    QFETCH(bool, lost);
    const QSqlError e(driverText, databaseText, QSqlError::StatementError, code);
    QCOMPARE(SqlDialect::classify(e) == SqlDialect::Fault::Lost, lost);
    if (lost)
        verifyLostMessage(SqlDialect::describe(e));
}

void TestReconnect::browsingGoesOnAfterTheBackendEnded_data() {
    addWindowColumn();
    for (int i = 0; i < windows().size(); ++i)
        QTest::addRow("%s", qPrintable(windows()[i].window)) << i;
}

void TestReconnect::browsingGoesOnAfterTheBackendEnded() {
    if (!TestDb::onServer())
        QSKIP("the server's connection only");
    QFETCH(int, which);
    const WindowCase& first = windows()[which];
    // Two windows on different tables (the room types window shows the first hotel's).
    const WindowCase& second = windows()[(which + 2) % windows().size()];
    TestDb db;
    ScriptedMessages msgs;
    // Both tables are seeded before the first window opens.
    for (const WindowCase* wc : {&first, &second}) {
        prepareDb(*wc, db);
        for (const QString& k : Keys)
            wc->seedRow(db, k);
    }
    Open a{openWindow(first.window, db.session())};
    QVERIFY(a.w);
    endDeskBackend(db);
    // The next window reads afresh on a connection the server no longer holds.
    Open b{openWindow(second.window, db.session())};
    QVERIFY(b.w);
    QCOMPARE(b.w->recordset()->RecordCount(), Keys.size());
    for (int row : {0, 2, 5}) {
        clickCell(b.w->DataGrid1, row);
        QCOMPARE(shownKey(second, b.w), Keys[row]);
    }
    // The first window goes on too, once more after another drop.
    endDeskBackend(db);
    for (int row : {5, 3, 0}) {
        clickCell(a.w->DataGrid1, row);
        QCOMPARE(shownKey(first, a.w), Keys[row]);
    }
    a.w->recordset()->MoveFirst();
    QVERIFY(a.w->recordset()->Find(
        Schema::table(first.table)->columns[size_t(first.keyColumn)].name, Keys[4]));
    QCOMPARE(a.w->recordset()->AbsolutePosition(), 4);
    QCOMPARE(takeShown(first).size(), 0);
}

void TestReconnect::saveAfterTheBackendEndedKeepsTheEdit_data() {
    addWindowColumn();
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("afterASave");
    for (int i = 0; i < windows().size(); ++i)
        for (bool adding : {false, true})
            for (bool afterASave : {false, true})
                QTest::addRow("%s: %s, %s", qPrintable(windows()[i].window),
                              adding ? "add" : "modify",
                              afterASave ? "ended between two saves" : "ended during the edit")
                    << i << adding << afterASave;
}

void TestReconnect::saveAfterTheBackendEndedKeepsTheEdit() {
    if (!TestDb::onServer())
        QSKIP("the server's connection only");
    QFETCH(int, which);
    QFETCH(bool, adding);
    QFETCH(bool, afterASave);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, Keys)};
    QVERIFY(o.w);
    if (afterASave) {
        clickCell(o.w->DataGrid1, 0);
        o.w->Command2->click();
        wc.fillValid(o.w, "甲一");
        o.w->Command4->click();
        QCOMPARE(takeShown(wc).size(), 0);
        QCOMPARE(db.count(wc.table, keyColumnName(wc) + " = ?", {"甲一"}), 1);
        endDeskBackend(db);
    }
    const QString typed = adding ? "新的" : "丙改";
    startEdit(wc, o.w, adding, 2, typed);
    if (!afterASave)
        endDeskBackend(db);
    const auto before = db.rows(wc.table);
    o.w->Command4->click();

    if (adding && wc.hasDuplicateRule) {
        // The duplicate search reads first: it finds the connection gone and reads
        // again on a new one, before anything is written. The save goes through.
        QCOMPARE(takeShown(wc).size(), 0);
    } else {
        const auto shown = takeShown(wc);
        QCOMPARE(shown.size(), 1);
        verifyLostMessage(shown[0].text);
        QVERIFY2(shown[0].text.contains("没有保存"), qPrintable(shown[0].text));
        QVERIFY(o.w->Editing);
        QCOMPARE(shownKey(wc, o.w), typed); // what was typed stays
        QCOMPARE(db.rows(wc.table), before);
        // The connection is back: saving again writes the edit once.
        o.w->Command4->click();
        QCOMPARE(takeShown(wc).size(), 0);
    }
    QVERIFY(!o.w->Editing);
    QCOMPARE(db.count(wc.table, keyColumnName(wc) + " = ?", {typed}), 1);
    QCOMPARE(db.count(wc.table), Keys.size() + (adding ? 1 : 0));
    QCOMPARE(o.w->recordset()->RecordCount(), Keys.size() + (adding ? 1 : 0));
}

void TestReconnect::commitWhoseAnswerWasLostIsChecked_data() {
    addWindowColumn();
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("committed");
    for (int i = 0; i < windows().size(); ++i)
        for (bool adding : {false, true})
            for (bool committed : {true, false})
                QTest::addRow(
                    "%s: %s, %s", qPrintable(windows()[i].window), adding ? "add" : "modify",
                    committed ? "answer lost after the commit" : "ended before the commit arrived")
                    << i << adding << committed;
}

// The connection drops exactly between COMMIT and its answer only by chance; the
// test seam ends the backend just before COMMIT is sent (the server then has
// nothing) or just after its answer came, which is then taken as lost (the server
// has everything). Either way the desk asks the server after reconnecting.
void TestReconnect::commitWhoseAnswerWasLostIsChecked() {
    if (!TestDb::onServer())
        QSKIP("the server's transactions only");
    QFETCH(int, which);
    QFETCH(bool, adding);
    QFETCH(bool, committed);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    Open o{openSeeded(wc, db, Keys)};
    QVERIFY(o.w);
    const QString typed = adding ? "新的" : "丁改";
    startEdit(wc, o.w, adding, 3, typed);
    const auto before = db.rows(wc.table);
    int probed = 0;
    SqlDialect::setCommitProbe([&](bool answered) {
        ++probed;
        if (answered != committed)
            return false;
        endDeskBackend(db);
        return answered;
    });
    o.w->Command4->click();
    SqlDialect::setCommitProbe({});
    QCOMPARE(probed, committed ? 2 : 1);

    const auto shown = takeShown(wc);
    QCOMPARE(shown.size(), 1);
    verifyLostMessage(shown[0].text);
    const int rows = Keys.size() + (adding && committed ? 1 : 0);
    QCOMPARE(db.count(wc.table), rows);
    if (committed) {
        QVERIFY2(shown[0].text.contains("已经保存"), qPrintable(shown[0].text));
        QVERIFY(!o.w->Editing);
        QCOMPARE(db.count(wc.table, keyColumnName(wc) + " = ?", {typed}), 1);
        QCOMPARE(o.w->recordset()->RecordCount(), rows);
        // The saved row is the one shown, as after any save.
        QCOMPARE(o.w->recordset()->Fields(wc.keyColumn).Value().toString(), typed);
        QCOMPARE(shownKey(wc, o.w), typed);
    } else {
        QVERIFY2(shown[0].text.contains("没有保存"), qPrintable(shown[0].text));
        QVERIFY(o.w->Editing);
        QCOMPARE(shownKey(wc, o.w), typed);
        QCOMPARE(db.rows(wc.table), before);
        o.w->Command4->click();
        QCOMPARE(takeShown(wc).size(), 0);
        QCOMPARE(db.count(wc.table, keyColumnName(wc) + " = ?", {typed}), 1);
    }
}

// A desk started while the server was away: its login list is empty, and 确定
// reads the user table again once the server is back. The server's absence is
// the desk's database being out of reach (renamed away), the shared server up.
void TestReconnect::loginReadsTheUsersAgainOnceTheServerIsBack() {
    if (!TestDb::onServer())
        QSKIP("the server only: the file is there or not");
    TestDb db;
    ScriptedMessages msgs;
    db.addUser("经理", "demo");
    const QString name = db.scalar("SELECT current_database()").toString();
    const QString away = name + "_away";
    const QString maintenance = "velmora-test-reconnect-maintenance";
    auto onServer = [&](const QString& sql) {
        QSqlDatabase m = QSqlDatabase::database(maintenance, false);
        if (!m.isOpen())
            m = SqlDialect::openPrivate("Engine=PostgreSQL;dbname=postgres", maintenance, nullptr);
        QSqlQuery q(m);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    };
    onServer("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name +
             "' AND pid <> pg_backend_pid()");
    onServer("ALTER DATABASE " + name + " RENAME TO " + away);

    QPointer<frmMain> main = new frmMain(db.session());
    db.session().MainWindow = main;
    QPointer<frmLogin> login = new frmLogin(db.session());
    db.session().Login = login;
    login->show();
    FIND(ComboBox, combo, login, "Combo1");
    FIND(QLineEdit, password, login, "txtPassword");
    FIND(QPushButton, ok, login, "cmdOK");
    QCOMPARE(combo->count(), 0);

    combo->setEditText("经理");
    password->setText("demo");
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList{"没有这个用户！请确认用户名。"});
    QVERIFY(db.session().CurUserName.isEmpty());

    onServer("ALTER DATABASE " + away + " RENAME TO " + name);
    combo->setEditText("经理");
    password->setText("demo");
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList{});
    QCOMPARE(db.session().CurUserName, QString("经理"));
    QCOMPARE(combo->findText("经理"), 0);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete login;
    delete main;
    SqlDialect::release(maintenance);
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
