// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-admin init and the password of the first user, typed at a terminal (a
// pseudo-terminal, each entry typed once its prompt shows) or read from a file:
// an empty password is refused, a second entry that differs asks again, three
// tries in all; a password file's empty first line ends it at once. The database
// exists afterwards exactly when admin's password was set, and then that
// password, as typed, is the one that logs in.
#include "TestSupport.h"

#include "data/PasswordHash.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
const QString FirstPrompt = QStringLiteral("admin 的密码：");
const QString SecondPrompt = QStringLiteral("再输入一次：");
// Typed at the start of a line, the terminal's end of input (Ctrl+D); and its
// interrupt (Ctrl+C). Both are typed without Enter.
const QString EndOfInput = QStringLiteral("\x04");
const QString Interrupt = QStringLiteral("\x03");

struct TerminalRun {
    int code = -1;
    QString output; // everything the terminal showed
    int prompts = 0;
    bool echoAtEnd = false; // the terminal echoes what is typed once the program has ended
};

// Runs velmora-admin with its application folder set to 'home' on a new
// pseudo-terminal, typing the next of 'typed' (and Enter) whenever a prompt
// shows. A prompt with nothing left to type gets the end of input.
TerminalRun runAtTerminal(const QString& home, const QStringList& args, QStringList typed) {
    TerminalRun r;
    // Everything the child needs is made before the fork: after it only exec.
    QList<QByteArray> argStore{QByteArrayLiteral(VELMORA_ADMIN_EXE)};
    for (const QString& a : args)
        argStore << a.toUtf8();
    QList<QByteArray> envStore;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", home);
    for (const QString& kv : env.toStringList())
        envStore << kv.toUtf8();
    std::vector<char*> argv, envp;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return r;
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    QByteArray shown;
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    while (!ended && clock.elapsed() < 60000) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) { // EIO: the program has ended and closed the terminal
            ended = true;
            break;
        }
        shown.append(buf, n);
        const QString text = QString::fromUtf8(shown);
        const int prompts = int(text.count(FirstPrompt) + text.count(SecondPrompt));
        while (r.prompts < prompts) {
            ++r.prompts;
            QByteArray line = typed.isEmpty() ? EndOfInput.toUtf8() : typed.takeFirst().toUtf8();
            if (line != EndOfInput.toUtf8() && line != Interrupt.toUtf8())
                line += '\r'; // Enter
            [[maybe_unused]] const ssize_t w = write(master, line.constData(), size_t(line.size()));
        }
    }
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ended && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    termios after{};
    r.echoAtEnd = tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO);
    close(master);
    r.output = QString::fromUtf8(shown);
    return r;
}

// admin's stored password hash, or an empty text without a database.
QString storedHash(const QString& home) {
    const QString path = home + "/databases/Velmora.db";
    if (!QFileInfo(path).isFile())
        return {};
    QString hash;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "init-check");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(
                QString::fromUtf8("SELECT \"密码\" FROM \"用户表\" WHERE \"用户名称\" = 'admin'"));
            if (q.next())
                hash = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("init-check");
    return hash;
}
} // namespace

class TestInit : public QObject {
    Q_OBJECT
private slots:
    void atTheTerminal_data();
    void atTheTerminal();
    void fromAFile_data();
    void fromAFile();
    void noTerminalNoFile();
};

void TestInit::atTheTerminal_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("said");     // a message the terminal shows
    QTest::addColumn<QString>("password"); // the one that logs in; empty: no database

    QTest::newRow("the same twice")
        << QStringList{"secret", "secret"} << 0 << 2 << QString() << "secret";
    QTest::newRow("Chinese, the same twice")
        << QStringList{"口令 一", "口令 一"} << 0 << 2 << QString() << "口令 一";
    QTest::newRow("blanks are a password")
        << QStringList{"  ", "  "} << 0 << 2 << QString() << "  ";
    QTest::newRow("empty, then a password")
        << QStringList{"", "secret", "secret"} << 0 << 3 << "密码不能为空，请重新输入。"
        << "secret";
    QTest::newRow("mistyped, then the same twice")
        << QStringList{"secret", "secert", "second", "second"} << 0 << 4
        << "两次输入的密码不同，请重新输入。"
        << "second";
    QTest::newRow("two failures, the third try right")
        << QStringList{"", "a", "b", "third", "third"} << 0 << 5
        << "两次输入的密码不同，请重新输入。"
        << "third";
    QTest::newRow("three mistypes") << QStringList{"a", "b", "c", "d", "e", "f"} << 1 << 6
                                    << "三次都没有设好密码，数据库没有创建。" << QString();
    QTest::newRow("empty three times")
        << QStringList{"", "", ""} << 1 << 3 << "三次都没有设好密码，数据库没有创建。" << QString();
    QTest::newRow("end of input at the first prompt")
        << QStringList{EndOfInput} << 1 << 1 << "没有读入密码，数据库没有创建。" << QString();
    // Killed by the interrupt: no exit status, and the terminal echoes again.
    QTest::newRow("Ctrl+C at the second prompt")
        << QStringList{"secret", Interrupt} << -1 << 2 << QString() << QString();
    QTest::newRow("end of input at the second prompt")
        << QStringList{"secret", EndOfInput} << 1 << 2 << "没有读入密码，数据库没有创建。"
        << QString();
}

void TestInit::atTheTerminal() {
    QFETCH(QStringList, typed);
    QFETCH(int, code);
    QFETCH(int, prompts);
    QFETCH(QString, said);
    QFETCH(QString, password);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const TerminalRun r = runAtTerminal(home.path(), {"init"}, typed);
    QVERIFY2(r.code == code, qPrintable(r.output));
    QVERIFY2(r.prompts == prompts, qPrintable(r.output));
    QVERIFY2(r.echoAtEnd, "the terminal was left without echo");
    if (!said.isEmpty())
        QVERIFY2(r.output.contains(said), qPrintable(r.output));
    // Nothing typed shows on the terminal.
    for (const QString& t : typed)
        if (t.trimmed().size() > 1)
            QVERIFY2(!r.output.contains(t), qPrintable(r.output));
    const QString hash = storedHash(home.path());
    if (password.isEmpty()) {
        QVERIFY2(!QFileInfo::exists(home.filePath("databases/Velmora.db")),
                 "no database without a password");
    } else {
        QVERIFY(PasswordHash::matches(hash, password));
        QVERIFY(!PasswordHash::matches(hash, password + "x"));
    }
}

void TestInit::fromAFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("password"); // empty: no database

    QTest::newRow("a password") << QByteArray("secret\n") << 0 << "secret";
    QTest::newRow("no line end") << QByteArray("secret") << 0 << "secret";
    QTest::newRow("written on Windows") << QByteArray("secret\r\nmore\r\n") << 0 << "secret";
    QTest::newRow("Chinese") << QByteArray("口令 一\n") << 0 << "口令 一";
    QTest::newRow("empty file") << QByteArray() << 1 << QString();
    QTest::newRow("empty first line") << QByteArray("\nsecret\n") << 1 << QString();
    QTest::newRow("empty first line, Windows") << QByteArray("\r\nsecret\r\n") << 1 << QString();
}

void TestInit::fromAFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QString, password);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile pw(home.filePath("pw.txt"));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write(content);
    pw.close();
    // At a terminal, so that a retry would show as a prompt.
    const TerminalRun r =
        runAtTerminal(home.path(), {"init", "--password-file", pw.fileName()}, {});
    QVERIFY2(r.code == code, qPrintable(r.output));
    QVERIFY2(r.prompts == 0, qPrintable(r.output));
    if (password.isEmpty()) {
        QVERIFY2(r.output.contains("密码不能为空"), qPrintable(r.output));
        QVERIFY(!QFileInfo::exists(home.filePath("databases/Velmora.db")));
    } else {
        QVERIFY(PasswordHash::matches(storedHash(home.path()), password));
    }
}

void TestInit::noTerminalNoFile() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const ProcessRun r = runAdmin(home.path(), {"init"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("--password-file"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(home.filePath("databases/Velmora.db")));
}

QTEST_MAIN(TestInit)
#include "tst_init.moc"
