// SPDX-License-Identifier: GPL-3.0-or-later
// Startup: the database check (missing, not a database, tables missing), what
// Main leaves loaded, the splash's looks and place, and its timer handing over
// to the modal login.
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/ComboBox.h"
#include "shell/Fonts.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/Twips.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

namespace {

struct MainRun {
    Session& session;
    ~MainRun() { unloadMain(session); }
};

QStringList filesIn(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The lock file beside the database stays for good once a program used it.
    names.removeAll(QStringLiteral("Velmora.db.lock"));
    return names;
}

// Uses a plain Qt connection, apart from the program's own data layer, to make files that layer is
// meant to refuse. The folder is created if needed.
bool makeSqliteFile(const QString& path, const QStringList& statements) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    bool ok = true;
    {
        // The handle and the queries must be gone before removeDatabase, which otherwise warns
        // that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tst-startup-raw");
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& s : statements) {
            QSqlQuery q(db);
            // After the first failure the remaining statements are not run, and false is returned.
            ok = ok && q.exec(s);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("tst-startup-raw");
    return ok;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void databaseCheck_data();
    void databaseCheck();
    void splashLooksAndPlace();
    void timerHandsOverToTheModalLogin();
};

// databaseCheck compares the setup words as text. "missing" and "no-folder" have no branch there,
// because creating nothing is their setup; another word needs a branch of its own.
void TestStartup::databaseCheck_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("fails");
    QTest::newRow("a sound database") << "sound" << false;
    QTest::newRow("file missing") << "missing" << true;
    QTest::newRow("application folder missing") << "no-folder" << true;
    QTest::newRow("not a database") << "garbage" << true;
    // SQLite takes a file of zero length for a valid database without tables, so opening it
    // succeeds and only a look for the tables can tell.
    QTest::newRow("an empty file") << "empty" << true;
    QTest::newRow("a database of something else") << "foreign" << true;
    QTest::newRow("one table missing") << "table-dropped" << true;
}

void TestStartup::databaseCheck() {
    QFETCH(QString, setup);
    QFETCH(bool, fails);
    QTemporaryDir dir;
    const QString folder = setup == "no-folder" ? dir.path() + "/nowhere" : dir.path();
    const QString path = ConnectionString::databasePath(folder);
    QByteArray garbage;
    if (setup == "sound" || setup == "table-dropped") {
        QString error;
        QVERIFY2(DatabaseSetup::createFile(path, &error), qPrintable(error));
        if (setup == "table-dropped")
            QVERIFY(makeSqliteFile(path, {"DROP TABLE 业务员表"}));
    } else if (setup == "garbage") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        for (int i = 0; i < 512; ++i)
            garbage += "this is no database, only words and bytes \x01\x02\xff ";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    } else if (setup == "empty") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "foreign") {
        QVERIFY(makeSqliteFile(path, {"CREATE TABLE notes (id INTEGER PRIMARY KEY, t TEXT)"}));
    }
    SqlDialect::closeAll();
    const QStringList filesBefore = filesIn(QFileInfo(path).absolutePath());
    Session session(folder);
    ScriptedMessages scripted;

    MainRun run{session};
    const QString printed = runMainCapturingStderr(session);

    QCOMPARE(session.ConnStr, ConnectionString::forApplicationFolder(folder));
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    if (!fails) {
        QCOMPARE(shown.size(), 0);
        QCOMPARE(session.DBConn->State(), 1);
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QString("数据库连接失败!"));
        QCOMPARE(shown[0].title, QString("错误"));
        QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
        QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
        QCOMPARE(session.DBConn->State(), 0);
        // Whoever installs the program learns which file was tried, and so does a
        // user who started it from the menu, where standard error is not seen.
        QVERIFY2(printed.contains(path), qPrintable(printed));
        QVERIFY2(shown[0].informative.contains(path), qPrintable(shown[0].informative));
        const QString reason = session.DBConn->lastError();
        QVERIFY(!reason.isEmpty());
        QVERIFY2(shown[0].informative.contains(reason), qPrintable(shown[0].informative));
    }
    // Nothing stops: the splash is up with its timer running, the login and the
    // main window are loaded and hidden.
    QVERIFY(session.Flash && session.Flash->isVisible());
    QVERIFY(session.Flash->Timer1->isActive());
    QVERIFY(session.Login && !session.Login->isVisible());
    QVERIFY(session.MainWindow && !session.MainWindow->isVisible());

    // The attempt creates nothing and changes nothing of a file it cannot use.
    if (setup == "missing" || setup == "no-folder") {
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
    }
    if (setup == "garbage") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), garbage);
        unloadMain(session);
        QCOMPARE(filesIn(QFileInfo(path).absolutePath()), filesBefore);
    }
}

void TestStartup::splashLooksAndPlace() {
    FolderSession s;
    frmFlash splash(s.session);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QCOMPARE(splash.size(), QSize(Twips::toPx(7215), Twips::toPx(2430)));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.windowFlags().testFlag(Qt::Tool) ||
            splash.windowFlags().testFlag(Qt::SplashScreen)); // not in the task bar

    QCOMPARE(splash.Picture1->geometry(), Twips::rect(0, 0, 7215, 2415));
    QCOMPARE(splash.Label1->geometry(), Twips::rect(720, 720, 5535, 975));
    QCOMPARE(splash.Label1->text(), QString("Velmora"));
    QCOMPARE(splash.Label1->alignment(), Qt::AlignCenter);
    QCOMPARE(splash.Label1->font().pointSize(), 42);
    // "楷体_GB2312" does not exist here: an installed Kai face stands in for it.
    const QString face = QFontInfo(splash.Label1->font()).family();
    QVERIFY2(face.contains("Kai", Qt::CaseInsensitive) || face.contains("楷"), qPrintable(face));

    const QImage shot = splash.grab().toImage();
    const QColor back(192, 192, 255);
    QCOMPARE(shot.pixelColor(2, 2), back);
    QCOMPARE(shot.pixelColor(shot.width() - 3, shot.height() - 1), back); // under the picture box
    // The label is transparent and its text pure blue.
    const QRect label = splash.Label1->geometry();
    QCOMPARE(shot.pixelColor(label.topLeft() + QPoint(1, 1)), back);
    int blue = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            blue += shot.pixelColor(x, y) == QColor(0, 0, 255);
    QVERIFY2(blue > 200, qPrintable(QString::number(blue)));

    // Centred across, a third of the way down: space above = half the space below.
    const QRect screen = splash.screen()->geometry();
    const int left = splash.x() - screen.x();
    const int right = screen.width() - splash.width() - left;
    const int top = splash.y() - screen.y();
    const int below = screen.height() - splash.height() - top;
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QString("%1 %2").arg(left).arg(right)));
    QVERIFY2(qAbs(2 * top - below) <= 2, qPrintable(QString("%1 %2").arg(top).arg(below)));

    QCOMPARE(splash.Timer1->interval(), 3000);
    QVERIFY(splash.Timer1->isSingleShot());
    QVERIFY(splash.Timer1->isActive());
    splash.Timer1->stop();
}

void TestStartup::timerHandsOverToTheModalLogin() {
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("管理员", "pw");
    SqlDialect::closeAll();
    MainRun run{db.session()};
    db.session().Main();
    QPointer<frmFlash> splash = db.session().Flash;
    QPointer<frmLogin> login = db.session().Login;
    // The timer's interval is checked above; here it fires at once, so the test
    // does not wait three seconds.
    QVERIFY(splash && splash->Timer1->isActive());
    splash->Timer1->setInterval(0);
    splash->Timer1->start();

    // Waits for the modal login, then logs in through it.
    bool modalShown = false;
    bool splashGone = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != login || modalShown)
            return;
        modalShown = true;
        splashGone = !splash || !splash->isVisible();
        login->Combo1->setEditText("管理员");
        login->txtPassword->setText("pw");
        login->cmdOK->click();
    });
    poll.start();
    QTRY_VERIFY_WITH_TIMEOUT(modalShown && !login, 8000);
    QVERIFY(splashGone);
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QVERIFY(db.session().MainWindow->isVisible());
    QCOMPARE(db.session().MainWindow->windowTitle(), QString("旅行社Velmora--当前用户：管理员"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
