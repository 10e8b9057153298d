// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-admin passwd USER: a forgotten password set anew with the rules of init,
// on the file and on the server (the same statements; this test runs on both). The
// new password is the one that logs in, in the row the login reads; every other row
// and every refusal leaves the passwords as they were; no password is asked for a
// name that is not there; on the file the replaced hash is gone from the disk.
#include "TestSupport.h"

#include "data/PasswordHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
const QString Users = QStringLiteral("用户表");

// The stored password of every user, in record-number order.
QStringList storedPasswords(TestDb& db) {
    QStringList out;
    for (const QVariantList& row : db.rows(Users))
        out << row.value(2).toString();
    return out;
}
} // namespace

class TestPasswd : public QObject {
    Q_OBJECT
private slots:
    void passwd_data();
    void passwd();
    void replacedHashLeavesTheDisk();
    void noDatabase();
};

void TestPasswd::passwd_data() {
    QTest::addColumn<QStringList>("args"); // after "passwd"; FILE stands for the password file
    QTest::addColumn<QByteArray>("file");  // the password file's content
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // on standard error; empty: nothing there
    QTest::addColumn<int>(
        "changed"); // the row (0..2) whose password is now 'newPassword'; -1: none
    QTest::addColumn<QString>("newPassword");

    QTest::newRow("a salesperson's password")
        << QStringList{"张伟", "--password-file", "FILE"} << QByteArray("新口令 one\n") << 0
        << QString() << 1 << "新口令 one";
    QTest::newRow("admin's, the option first") << QStringList{"--password-file", "FILE", "admin"}
                                               << QByteArray("x\r\n") << 0 << QString() << 0 << "x";
    QTest::newRow("blanks are a password") << QStringList{"张伟", "--password-file", "FILE"}
                                           << QByteArray("  \n") << 0 << QString() << 1 << "  ";
    QTest::newRow("a name that is not there, before any password is asked")
        << QStringList{"nobody"} << QByteArray() << 1 << "velmora-admin: 没有用户“nobody”。\n"
        << -1 << QString();
    QTest::newRow("names compare exactly")
        << QStringList{"Admin", "--password-file", "FILE"} << QByteArray("x\n") << 1
        << "没有用户“Admin”" << -1 << QString();
    QTest::newRow("an empty first line")
        << QStringList{"张伟", "--password-file", "FILE"} << QByteArray("\nsecret\n") << 1
        << "密码不能为空" << -1 << QString();
    QTest::newRow("no terminal and no file")
        << QStringList{"张伟"} << QByteArray() << 1 << "--password-file" << -1 << QString();
    QTest::newRow("no user") << QStringList{} << QByteArray() << 2
                             << "用法：velmora-admin passwd USER" << -1 << QString();
    QTest::newRow("two users") << QStringList{"admin", "张伟"} << QByteArray() << 2
                               << "用法：velmora-admin passwd USER" << -1 << QString();
    QTest::newRow("the file's name missing")
        << QStringList{"张伟", "--password-file"} << QByteArray() << 2
        << "--password-file 需要一个文件" << -1 << QString();
}

void TestPasswd::passwd() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(int, changed);
    QFETCH(QString, newPassword);
    TestDb db;
    QVERIFY(db.isValid());
    db.addUser("admin", "old admin");
    db.addUser("张伟", "old 张伟", false, true, true, false);
    db.addUser("王芳", "old 王芳", false, true, true, false);
    const QStringList before = storedPasswords(db);

    QTemporaryDir dir;
    QFile pw(dir.filePath("pw.txt"));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write(file);
    pw.close();
    args.replaceInStrings(QRegularExpression("^FILE$"), pw.fileName());
    const ProcessRun r = runAdmin(db.folder(), QStringList{"passwd"} + args);
    QVERIFY2(r.notStarted.isEmpty(), qPrintable(r.notStarted));
    QVERIFY2(r.code == code, qPrintable(QString("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
    if (said.isEmpty())
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    else
        QVERIFY2(r.err.contains(said), qPrintable(r.err));

    const QStringList after = storedPasswords(db);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        if (i != changed) {
            QCOMPARE(after[i], before[i]);
            continue;
        }
        QVERIFY(PasswordHash::isHash(after[i]));
        QVERIFY(PasswordHash::matches(after[i], newPassword));
        QVERIFY(!PasswordHash::matches(after[i], QString("old ") + (i == 0 ? "admin" : "张伟")));
        QVERIFY2(r.out.contains(db.rows(Users).at(i).value(1).toString()), qPrintable(r.out));
    }
}

void TestPasswd::replacedHashLeavesTheDisk() {
    SKIP_ON_SERVER("the server keeps its own files");
    TestDb db;
    QVERIFY(db.isValid());
    db.addUser("admin", "old admin");
    const QByteArray old = storedPasswords(db).front().toUtf8();
    QTemporaryDir dir;
    QFile pw(dir.filePath("pw.txt"));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("new\n");
    pw.close();
    const ProcessRun r =
        runAdmin(db.folder(), {"passwd", "admin", "--password-file", pw.fileName()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(PasswordHash::matches(storedPasswords(db).front(), "new"));
    for (const char* suffix : {"", "-wal"}) {
        QFile f(db.path() + QLatin1String(suffix));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QVERIFY2(!f.readAll().contains(old),
                 qPrintable("the old hash is still in " + f.fileName()));
    }
}

void TestPasswd::noDatabase() {
    SKIP_ON_SERVER("the file only: a server's database is named by the settings");
    QTemporaryDir home;
    const ProcessRun r = runAdmin(home.path(), {"passwd", "admin"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("数据库文件不存在") && r.err.contains("velmora-admin init"),
             qPrintable(r.err));
    QVERIFY(QDir(home.path()).isEmpty());
}

QTEST_MAIN(TestPasswd)
#include "tst_passwd.moc"
