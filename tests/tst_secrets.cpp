// SPDX-License-Identifier: GPL-3.0-or-later
// No password in clear anywhere: after an old clear-text password is replaced at
// login, a password changed in the password dialog and one set in the users
// window, none of them is in the database file, its logs, a backup, or what the
// tools print; every password box masks, and lets go of what was typed once it
// has been used. Neither program can be dumped to a core file or read by another
// process of the user.
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "records/frmYHGL.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmLogin.h"
#include "shell/frmMMXG.h"
#include "shell/frmMain.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const QString OldPassword = QStringLiteral("Cl3ar-Old-Pw");
const QString DialogPassword = QStringLiteral("N3w-Dialog-Pw");
const QString UsersPassword = QStringLiteral("Us3r-Window-Pw");

QStringList holding(const QString& path, const QString& secret) {
    QStringList out = filesHolding(path, secret);
    // Also as UTF-16, the other way a text could land in a file.
    QFile f(path);
    const QByteArray wide(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(wide))
        out << path + " (UTF-16)";
    return out;
}

// Root's powers that pass over the guard on a process's memory for reading:
// CAP_SYS_PTRACE, and on newer kernels CAP_SYS_ADMIN and CAP_PERFMON. The
// processes of the test below hold none of them.
constexpr int Overrides[] = {CAP_SYS_PTRACE, CAP_SYS_ADMIN, CAP_PERFMON};

// Gives up the overrides, in the effective set alone or in every set an execve()
// could take them from. After fork(): system calls only; false when a set could
// not be changed. For a plain user there is nothing to give up.
bool giveUpOverrides(bool everywhere) {
    if (::geteuid() != 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : Overrides) {
        const __u32 bit = __u32(1) << (cap % 32);
        data[cap / 32].effective &= ~bit;
        if (everywhere) {
            data[cap / 32].permitted &= ~bit;
            data[cap / 32].inheritable &= ~bit;
            if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                return false;
        }
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Whether another process of the same user, holding no more than it, may read the
// memory of process 'pid' (its environment stands for it: the kernel guards both
// alike). The kernel also asks that the reader hold every capability the process
// holds, so 'pid' must have given up the overrides everywhere.
bool readableByTheUser(qint64 pid) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/environ";
    const pid_t child = ::fork();
    if (child == 0) {
        if (!giveUpOverrides(false))
            ::_exit(3);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno == EACCES || errno == EPERM ? 1 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) > 1)
        qFatal("cannot ask whether process %lld may be read (%d)", pid, status);
    return WEXITSTATUS(status) == 0;
}

// An ordinary process of the user, as the programs below run: a copy of this one
// that has given up the overrides and waits. Readable, or the question is no good.
bool ordinaryProcessIsReadable() {
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const char c = giveUpOverrides(true) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    const bool set = child > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    const bool readable = set && readableByTheUser(child);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return readable;
}

// The soft limit on core files of process 'pid', as /proc tells it; empty while
// the process has not started yet.
QString coreLimit(qint64 pid) {
    QFile f("/proc/" + QString::number(pid) + "/limits");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(26).simplified().split(' ').value(0));
    return {};
}
} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void noPasswordInClearAnywhere();
    void programsCannotBeDumped_data();
    void programsCannotBeDumped();
};

void TestSecrets::noPasswordInClearAnywhere() {
    TestDb db;
    ScriptedMessages msgs;
    // A user from older data, password in clear; and a second user.
    db.insert(Schema::Users, {"老王", OldPassword, 1, 1, 1, 1});
    db.addUser("小李", "whatever", 1, 0, 0, 0);

    // Logging in replaces the clear text by its hash.
    {
        frmMain main(db.session());
        db.session().MainWindow = &main;
        auto* login = new frmLogin(db.session());
        QCOMPARE(login->txtPassword->echoMode(), QLineEdit::Password);
        login->Combo1->setEditText("老王");
        login->txtPassword->setText(OldPassword);
        login->cmdOK->click();
        QCOMPARE(db.session().CurUserName, QString("老王"));
        QCOMPARE(db.session().CurUserPwd, OldPassword);
        QCOMPARE(login->txtPassword->text(), QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.session().MainWindow = nullptr;
    }
    // The user changes it in the password dialog...
    {
        frmMMXG dialog(db.session());
        QCOMPARE(dialog.Text2->echoMode(), QLineEdit::Password);
        dialog.Text2->setText(DialogPassword);
        dialog.Command1->click();
        QCOMPARE(MessageBox::takeShown().value(0).text, QString("修改密码成功！"));
        QCOMPARE(db.session().CurUserPwd, DialogPassword);
        QCOMPARE(dialog.Text2->text(), QString());
    }
    // ...and sets another user's in the users window.
    {
        frmYHGL users(db.session());
        users.show();
        QCOMPARE(users.Text2->echoMode(), QLineEdit::Password);
        users.recordset()->setAbsolutePosition(1);
        users.ShowCurrentRow();
        QVERIFY(!users.Text2->text().startsWith("$argon2")); // the box never holds the hash
        users.Command2->click();
        users.Text2->selectAll();
        typeText(users.Text2, UsersPassword);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        users.Command4->click();
        QVERIFY(!users.Editing);
    }
    const auto rows = db.rows(Schema::Users);
    QVERIFY(PasswordHash::matches(rows[0][2].toString(), DialogPassword));
    QVERIFY(PasswordHash::matches(rows[1][2].toString(), UsersPassword));

    // A backup, taken while the program's connection is open.
    const QString backup = db.folder() + "/backup.db";
    const ProcessRun admin = runAdmin(db.folder(), {"backup", backup});
    QCOMPARE(admin.code, 0);
    const QString printed = admin.out + admin.err;

    for (const QString& secret : {OldPassword, DialogPassword, UsersPassword}) {
        QCOMPARE(holding(db.path(), secret), QStringList());
        QCOMPARE(holding(db.path() + "-wal", secret), QStringList());
        QCOMPARE(holding(backup, secret), QStringList());
        QVERIFY(!printed.contains(secret));
    }
}

void TestSecrets::programsCannotBeDumped_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("velmora-admin, waiting for the password") << "velmora-admin";
    QTest::newRow("velmora, showing its first message") << "velmora";
}

void TestSecrets::programsCannotBeDumped() {
    QFETCH(QString, program);
    // The question tells an ordinary process from one that keeps to itself.
    QVERIFY(ordinaryProcessIsReadable());

    // Each program is caught where it waits for the user, past its start for
    // certain: velmora-admin reading the password from a pipe that has been
    // opened and stays silent, velmora with its message about the missing
    // database up.
    QTemporaryDir home;
    const QByteArray fifo = QFile::encodeName(home.path() + "/pw");
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", home.path() + "/home");
    p.setProcessEnvironment(env);
    // Core files allowed as far as the hard limit lets: a limit of 0 later is the
    // program's own.
    p.setChildProcessModifier([] {
        if (!giveUpOverrides(true))
            childSetupFailed("cannot give up CAP_SYS_PTRACE, CAP_SYS_ADMIN and CAP_PERFMON");
        rlimit r{};
        if (::getrlimit(RLIMIT_CORE, &r) == 0) {
            r.rlim_cur = r.rlim_max;
            ::setrlimit(RLIMIT_CORE, &r);
        }
    });
    p.setReadChannel(QProcess::StandardError);
    if (program == "velmora-admin")
        p.start(VELMORA_ADMIN_EXE, {"init", "--password-file", QFile::decodeName(fifo)});
    else
        p.start(VELMORA_APP_EXE, {});
    QVERIFY2(p.waitForStarted(), qPrintable(p.errorString()));
    int writer = -1;
    QByteArray said;
    const QDeadlineTimer deadline(60000);
    if (program == "velmora-admin") {
        // Opening the pipe's other end succeeds once the program has opened it.
        while ((writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
               p.state() == QProcess::Running && !deadline.hasExpired())
            QThread::msleep(5);
    } else {
        while (!said.contains("数据库连接失败") && p.state() == QProcess::Running &&
               !deadline.hasExpired())
            if (p.waitForReadyRead(int(deadline.remainingTime())))
                said += p.readAll();
    }
    const bool running = p.state() == QProcess::Running;
    const bool readable = running && readableByTheUser(p.processId());
    const QString limit = coreLimit(p.processId());
    p.kill();
    p.waitForFinished();
    if (writer >= 0)
        ::close(writer);
    QVERIFY2(running, qPrintable(said + p.readAllStandardError()));
    QCOMPARE(limit, QString("0"));
    QVERIFY(!readable);
}

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
