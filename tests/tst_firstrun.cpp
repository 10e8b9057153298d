// SPDX-License-Identifier: GPL-3.0-or-later
// The first start (velmora --first-run, as the menu entry starts the program): the
// window for admin's password is offered only where nothing of a database was ever
// set up and the folder passes the ownership checks; it keeps the rules of
// velmora-admin init, creates the database with admin's password, and the program
// then starts on it; cancelled, it creates nothing and the program does not start.
#include "TestSupport.h"

#include "data/ApplicationFolder.h"
#include "data/ConnectionString.h"
#include "data/PasswordHash.h"
#include "shell/FirstRun.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Lays out the application folder a row names, inside 'root'; returns the folder.
QString makeFolder(const QString& root, const QString& setup) {
    const QString folder = root + "/Velmora";
    const QString databases = folder + "/databases";
    if (setup == "no folder")
        return folder;
    QDir().mkpath(databases);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(databases).constData(), 0700);
    auto touch = [&](const QString& name) {
        QFile f(databases + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    if (setup == "the database")
        touch("Velmora.db");
    else if (setup == "only its log")
        touch("Velmora.db-wal");
    else if (setup == "the server's settings")
        touch("Velmora.pg.conf");
    else if (setup == "a copy kept by a restore")
        touch("Velmora.db.before-restore-20250101-120000");
    else if (setup == "folder writable by others")
        ::chmod(QFile::encodeName(folder).constData(), 0777);
    else if (setup == "databases writable by the group")
        ::chmod(QFile::encodeName(databases).constData(), 0770);
    else if (setup == "folder of another user") [[maybe_unused]]
        const int r = ::chown(QFile::encodeName(folder).constData(), 65534, 65534);
    return folder;
}

// The stored password of the first user named 'admin' in the folder's database.
QString adminHash(const QString& folder) {
    FileConnection c(ConnectionString::databasePath(folder));
    return c
        .value(QString::fromUtf8("SELECT \"密码\" FROM \"用户表\" WHERE \"用户名称\" = 'admin'"))
        .toString();
}
} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void look_data();
    void look();
    void passwordRules_data();
    void passwordRules();
    void step_data();
    void step();
};

void TestFirstRun::look_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("finding");
    const int offer = int(FirstRun::Finding::Offer);
    const int present = int(FirstRun::Finding::Present);
    const int unsafe = int(FirstRun::Finding::Unsafe);
    QTest::newRow("no application folder yet") << "no folder" << offer;
    QTest::newRow("an empty databases folder") << "empty" << offer;
    QTest::newRow("the database") << "the database" << present;
    QTest::newRow("only its write-ahead log") << "only its log" << present;
    QTest::newRow("the server's settings") << "the server's settings" << present;
    QTest::newRow("a copy kept by a restore") << "a copy kept by a restore" << present;
    QTest::newRow("folder writable by others") << "folder writable by others" << unsafe;
    QTest::newRow("databases writable by the group") << "databases writable by the group" << unsafe;
    QTest::newRow("folder of another user") << "folder of another user" << unsafe;
}

void TestFirstRun::look() {
    QFETCH(QString, setup);
    QFETCH(int, finding);
    if (setup == "folder of another user" && ::getuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QTemporaryDir root;
    const QString folder = makeFolder(root.path(), setup);
    QString why;
    QCOMPARE(int(FirstRun::look(folder, &why)), finding);
    if (finding == int(FirstRun::Finding::Unsafe)) {
        QVERIFY2(why.contains(folder), qPrintable(why));
        QCOMPARE(ApplicationFolder::ownershipFault(folder), why);
    }
}

void TestFirstRun::passwordRules_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("said"); // empty: the database is created, nothing said
    QTest::newRow("the same twice") << "secret"
                                    << "secret" << QString();
    QTest::newRow("Chinese with a blank") << "口令 一"
                                          << "口令 一" << QString();
    QTest::newRow("blanks are a password") << "  "
                                           << "  " << QString();
    QTest::newRow("empty") << ""
                           << ""
                           << "密码不能为空。";
    QTest::newRow("the second differs") << "secret"
                                        << "secert"
                                        << "两次输入的密码不同，请重新输入。";
    QTest::newRow("the second empty") << "secret"
                                      << ""
                                      << "两次输入的密码不同，请重新输入。";
}

void TestFirstRun::passwordRules() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, said);
    QTemporaryDir root;
    const QString folder = makeFolder(root.path(), "no folder");
    ScriptedMessages scripted;
    frmFirstRun window(folder);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(focusedControl(&window), QString("Text1"));
    // Typed (as an input method gives Chinese: a whole text at once), Tab to the
    // second box, Enter there presses 确定.
    window.Text1->insert(first);
    QTest::keyClick(window.Text1, Qt::Key_Tab);
    QCOMPARE(focusedControl(&window), QString("Text2"));
    window.Text2->insert(second);
    QTest::keyClick(window.Text2, Qt::Key_Return);
    const QStringList messages = takeMessages();
    if (said.isEmpty()) {
        QCOMPARE(messages, QStringList());
        QCOMPARE(window.result(), int(QDialog::Accepted));
        const QString hash = adminHash(folder);
        QVERIFY(PasswordHash::isHash(hash));
        QVERIFY(PasswordHash::matches(hash, first));
        QVERIFY(!PasswordHash::matches(hash, first + "x"));
        QVERIFY(window.Text1->text().isEmpty() && window.Text2->text().isEmpty());
    } else {
        QCOMPARE(messages, QStringList{said});
        QVERIFY(window.isVisible());
        QCOMPARE(focusedControl(&window), QString("Text1"));
        QVERIFY2(!QFileInfo::exists(folder), "nothing is created before the password is set");
    }
}

void TestFirstRun::step_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("answer"); // in the window: "ok", "cancel"; empty: no window
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("said");
    QTest::newRow("nothing there: the window, 确定") << "no folder"
                                                     << "ok" << true << QString();
    QTest::newRow("nothing there: the window, 取消") << "empty"
                                                     << "cancel" << false << QString();
    QTest::newRow("a database: the start as always") << "the database"
                                                     << "" << true << QString();
    QTest::newRow("a log without its database") << "only its log"
                                                << "" << true << QString();
    QTest::newRow("an unsafe folder: why, then the start")
        << "folder writable by others"
        << "" << true << "不能在这个应用程序文件夹中创建数据库。";
}

void TestFirstRun::step() {
    QFETCH(QString, setup);
    QFETCH(QString, answer);
    QFETCH(bool, starts);
    QFETCH(QString, said);
    QTemporaryDir root;
    const QString folder = makeFolder(root.path(), setup);
    const QStringList before =
        QDir(folder + "/databases").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ScriptedMessages scripted;
    // Whatever window the step shows, answered once it is up.
    QString shown;
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, [&] {
        auto* window = qobject_cast<frmFirstRun*>(QApplication::activeModalWidget());
        if (!window)
            return;
        answerer.stop();
        shown = window->objectName();
        if (answer == "ok") {
            window->Text1->setText("first");
            window->Text2->setText("first");
            window->Command1->click();
        } else {
            window->Command2->click();
        }
    });
    answerer.start();
    const bool started = FirstRun::step(folder);
    answerer.stop();
    QCOMPARE(started, starts);
    QCOMPARE(shown, answer.isEmpty() ? QString() : QString("frmFirstRun"));
    const QList<MessageBox::Shown> boxes = MessageBox::takeShown();
    if (said.isEmpty()) {
        QCOMPARE(boxes.size(), 0);
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, said);
        QCOMPARE(boxes[0].informative, ApplicationFolder::ownershipFault(folder));
    }
    if (answer == "ok") {
        QVERIFY(PasswordHash::matches(adminHash(folder), "first"));
    } else {
        // Nothing created or changed.
        QCOMPARE(QDir(folder + "/databases").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 before);
    }
}

QTEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
