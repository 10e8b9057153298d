// SPDX-License-Identifier: GPL-3.0-or-later
// Any application folder name names its own database: velmora-admin creates the
// file there and reports it, and the program's connection string opens that file,
// whatever characters the folder's name holds. The folder is its owner's: made so
// under any umask, and refused, by velmora-admin and at the program's start, when
// another user may write into it or owns it.
#include "TestSupport.h"

#include "data/ApplicationFolder.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/SqlDialect.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTimer>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A new application folder 'home' with its database, made by velmora-admin init.
bool initHome(const QString& home, QString* why) {
    const QString pw = QFileInfo(home).absolutePath() + "/pw";
    QFile f(pw);
    if (!f.open(QIODevice::WriteOnly) || f.write("secret\n") != 7)
        return *why = "cannot write " + pw, false;
    f.close();
    const ProcessRun r = runAdmin(home, {"init", "--password-file", pw});
    *why = r.notStarted + r.err;
    return r.code == 0;
}

QString octal(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    return QString::number(st.st_mode & 07777, 8);
}

QString userName(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uid);
}

// The folder or file of 'level' under the application folder 'home'.
QString levelPath(const QString& home, const QString& level) {
    if (level == "application folder")
        return home;
    if (level == "databases folder")
        return home + "/databases";
    if (level == "server settings")
        return ConnectionString::serverSettingsPath(home);
    return ConnectionString::databasePath(home);
}
} // namespace

class TestAppFolder : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void anyFolderName_data();
    void anyFolderName();
    void madePrivateUnderAnyUmask_data();
    void madePrivateUnderAnyUmask();
    void othersMayNotWrite_data();
    void othersMayNotWrite();
    void anotherUsersIsRefused_data();
    void anotherUsersIsRefused();

private:
    // 'home' is refused by velmora-admin's commands and at the program's start,
    // with words that hold every one of 'words'.
    void refusedEverywhere(const QString& home, const QStringList& words);
};

void TestAppFolder::anyFolderName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("semicolon") << "a;b";
    QTest::newRow("equals sign") << "a=b";
    QTest::newRow("double quotes") << "say \"hi\"";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("spaces, also at both ends") << "  two  spaces  ";
    QTest::newRow("a server's settings")
        << "x;Engine=PostgreSQL;host=127.0.0.1;port=1;dbname=velmora";
    QTest::newRow("another file's name") << "x;Data Source=elsewhere.db";
    QTest::newRow("quotes doubled and mixed") << "a\"\"b';\"c";
    QTest::newRow("a quoted value") << "\"x\";y";
    QTest::newRow("characters of a URI") << "a?mode=ro#b%20c&d";
    QTest::newRow("Chinese and a tab") << "旅行社\t数据";
}

void TestAppFolder::anyFolderName() {
    QFETCH(QString, name);
    QTemporaryDir parent;
    const QString home = parent.path() + "/" + name;
    QVERIFY(QDir().mkpath(home));
    const QString path = ConnectionString::databasePath(home);
    QTemporaryDir elsewhere;
    QFile pw(elsewhere.path() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("secret\n");
    pw.close();

    // velmora-admin creates the database in that folder and says where.
    const ProcessRun init = runAdmin(home, {"init", "--password-file", pw.fileName()});
    QVERIFY2(init.code == 0, qPrintable(init.err));
    QVERIFY2(init.out.contains(path), qPrintable(init.out));
    QVERIFY(QFileInfo(path).isFile());
    // Nothing was made beside the folder.
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
    const ProcessRun where = runAdmin(home, {"path"});
    QCOMPARE(where.code, 0);
    QCOMPARE(where.out.trimmed(), path);
    const ProcessRun check = runAdmin(home, {"check"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));

    // The program starts on that file: no message, the user admin in the login's
    // list, and its connection is to that file. The folder is found as the
    // program finds it, through VELMORA_HOME.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_HOME"), home);
    ScriptedMessages scripted;
    Session session(ApplicationFolder::path(env));
    session.Main();
    session.Flash->Timer1->stop();
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(session.DBConn->State(), 1);
    QCOMPARE(session.Login->Combo1->count(), 1);
    QCOMPARE(session.Login->Combo1->itemText(0), QString("admin"));
    const ConnectionString cs = ConnectionString::parse(session.ConnStr);
    QVERIFY(!cs.isServer());
    QCOMPARE(cs.dataSource, path);
    {
        QSqlDatabase db = SqlDialect::connection(session.ConnStr);
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA database_list") && q.next());
        QCOMPARE(QFileInfo(q.value(2).toString()).canonicalFilePath(),
                 QFileInfo(path).canonicalFilePath());
    }
    session.release();
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
}

void TestAppFolder::madePrivateUnderAnyUmask_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("init") << "init";
    QTest::newRow("demo") << "demo";
}

void TestAppFolder::madePrivateUnderAnyUmask() {
    QFETCH(QString, command);
    QTemporaryDir parent;
    // Two levels missing above the application folder, and a umask that takes
    // nothing away: every folder made, the database and its logs are the owner's.
    const QString above = parent.path() + "/data";
    const QString home = above + "/Velmora";
    QFile pw(parent.path() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("secret\n");
    pw.close();
    const QStringList args = command == "init"
                                 ? QStringList{"init", "--password-file", pw.fileName()}
                                 : QStringList{"demo", "--orders", "10"};
    const mode_t before = ::umask(0);
    const ProcessRun r = runAdmin(home, args);
    ::umask(before);
    QVERIFY2(r.code == 0, qPrintable(r.notStarted + r.err));
    QCOMPARE(octal(above), QString("700"));
    QCOMPARE(octal(home), QString("700"));
    QCOMPARE(octal(home + "/databases"), QString("700"));
    QCOMPARE(octal(ConnectionString::databasePath(home)), QString("600"));
    const ProcessRun check = runAdmin(home, {"check"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));
    QVERIFY2(!check.out.contains("提示"), qPrintable(check.out));
}

void TestAppFolder::refusedEverywhere(const QString& home, const QStringList& words) {
    const QString backup = QFileInfo(home).absolutePath() + "/backup.db";
    for (const QStringList& args : {QStringList{"check"}, QStringList{"path"},
                                    QStringList{"backup", backup}, QStringList{"demo"}}) {
        const ProcessRun r = runAdmin(home, args);
        const QString what = args.join(' ') + ": " + r.notStarted + r.out + r.err;
        QVERIFY2(r.code == 1, qPrintable(what));
        QVERIFY2(r.out.isEmpty(), qPrintable(what));
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.startsWith("velmora-admin: "), qPrintable(what));
        for (const QString& w : words)
            QVERIFY2(r.err.contains(w), qPrintable(w + " not in " + what));
    }
    QVERIFY(!QFileInfo::exists(backup));

    // The program says it cannot connect, and why; its login lists no user of the
    // database it did not open.
    SqlDialect::closeAll();
    ScriptedMessages scripted;
    Session session(home);
    const QString printed = runMainCapturingStderr(session);
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QString("数据库连接失败!"));
    QCOMPARE(shown[0].title, QString("错误"));
    QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    for (const QString& w : words) {
        QVERIFY2(shown[0].informative.contains(w),
                 qPrintable(w + " not in " + shown[0].informative));
        QVERIFY2(printed.contains(w), qPrintable(w + " not in " + printed));
    }
    QCOMPARE(session.DBConn->State(), 0);
    QVERIFY(session.Login);
    QCOMPARE(session.Login->Combo1->count(), 0);
    unloadMain(session);
}

void TestAppFolder::othersMayNotWrite_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("refused");
    for (const char* level :
         {"application folder", "databases folder", "database file", "server settings"}) {
        const bool folder = QByteArray(level).endsWith("folder");
        const int own = folder ? 0700 : 0600;
        QTest::addRow("%s, the group may write", level) << level << (own | 020) << true;
        QTest::addRow("%s, others may write", level) << level << (own | 002) << true;
        if (QByteArray(level) != "server settings")
            QTest::addRow("%s, others may only read", level)
                << level << (own | (folder ? 055 : 044)) << false;
    }
}

void TestAppFolder::othersMayNotWrite() {
    QFETCH(QString, level);
    QFETCH(int, mode);
    QFETCH(bool, refused);
    QTemporaryDir parent;
    const QString home = parent.path() + "/home";
    QString why;
    QVERIFY2(initHome(home, &why), qPrintable(why));
    const QString path = levelPath(home, level);
    if (level == "server settings") {
        // A server nobody answers on: were the file read, the check would fail
        // otherwise than by the refusal.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("host=127.0.0.1\nport=1\ndbname=velmora\n");
    }
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    if (!refused) {
        // Read only: a note from check, as for a folder made before folders were
        // made private, and the program starts.
        const ProcessRun check = runAdmin(home, {"check"});
        QVERIFY2(check.code == 0, qPrintable(check.out + check.err));
        ScriptedMessages scripted;
        Session session(home);
        runMainCapturingStderr(session);
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(session.DBConn->State(), 1);
        QCOMPARE(session.Login->Combo1->count(), 1);
        unloadMain(session);
        return;
    }
    const bool folder = level.endsWith("folder");
    refusedEverywhere(
        home, {"其他用户也能写入", path, QString("chmod %1 %2").arg(folder ? "700" : "600", path)});
    // Mended as the message says, everything works again.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), folder ? 0700 : 0600) == 0);
    if (level == "server settings")
        QVERIFY(QFile::remove(path));
    const ProcessRun check = runAdmin(home, {"check"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));
}

void TestAppFolder::anotherUsersIsRefused_data() {
    QTest::addColumn<QString>("level");
    QTest::newRow("application folder") << "application folder";
    QTest::newRow("databases folder") << "databases folder";
    QTest::newRow("database file") << "database file";
}

void TestAppFolder::anotherUsersIsRefused() {
    QFETCH(QString, level);
    QTemporaryDir parent;
    const QString home = parent.path() + "/home";
    QString why;
    QVERIFY2(initHome(home, &why), qPrintable(why));
    const QString path = levelPath(home, level);
    // Given to "nobody", with the modes the owner gave it: only the owner differs.
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t other = nobody ? nobody->pw_uid : 65534;
    const gid_t otherGroup = nobody ? nobody->pw_gid : 65534;
    if (::chown(QFile::encodeName(path).constData(), other, otherGroup) != 0)
        QSKIP("only root can give a file to another user (chown); run as root for this case");
    refusedEverywhere(home, {"属于另一个用户（" + userName(other) + "）", path,
                             QString("chown %1 %2").arg(userName(::geteuid()), path)});
}

QTEST_MAIN(TestAppFolder)
#include "tst_appfolder.moc"
