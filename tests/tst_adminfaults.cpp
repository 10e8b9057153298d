// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-admin's files against what happens outside its control: the command
// killed at any moment, a full disk, a folder it may not write, another process
// holding the database, other users of the machine, Ctrl-C at the password prompt.
// Each leaves no database or a whole one, says in words a user can act on what
// went wrong and with which file, and keeps the agency's data from other users.
#include "AdminFaults.h"
#include "TestSupport.h"

#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString dbPathIn(const QString& home) {
    return ConnectionString::databasePath(home);
}
QString databasesIn(const QString& home) {
    return QFileInfo(dbPathIn(home)).absolutePath();
}

// Every file in a folder, hidden ones too.
QStringList filesIn(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The lock file beside the database stays for good once a program used it.
    names.removeAll(QStringLiteral("Velmora.db.lock"));
    return names;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QString octal(mode_t mode) {
    return QString::number(mode, 8).rightJustified(4, '0');
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The integrity check's report (every table with its row count), or why it failed.
QString checkReport(const QString& path) {
    QString report;
    return DatabaseSetup::check(path, &report) ? report : QStringLiteral("FAILED: ") + report;
}

// The pid of a process that has ended (for scratch names of a killed run).
qint64 endedPid() {
    QProcess p;
    p.start("true", {});
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

// What a command is given and where it writes. 'home' is a fresh application folder
// with 'in/' holding a backup, the old agency file and a password file, and 'out/'
// a folder for backups; the database (a copy of 'demoDb') is there when 'existing'.
struct Setup {
    QStringList args;
    QString target; // the file the command makes or changes
    bool existing = false;
};

Setup setupFor(const QString& command, bool existing, const QString& home, const QString& demoDb,
               const QString& backupFile) {
    QDir().mkpath(home + "/in");
    QDir().mkpath(home + "/out");
    QFile::copy(backupFile, home + "/in/bk.db");
    QFile::copy(testData("agency-small.mdb"), home + "/in/old.mdb");
    writeFile(home + "/in/pw", "秘密 word\n");
    Setup s;
    s.target = dbPathIn(home);
    s.existing = existing;
    QDir().mkpath(databasesIn(home));
    ::chmod(QFile::encodeName(databasesIn(home)).constData(), 0700);
    if (s.existing)
        QFile::copy(demoDb, s.target);
    if (command == "init")
        s.args = QStringList{"init", "--password-file", home + "/in/pw"};
    else if (command.startsWith("demo"))
        s.args = QStringList{"demo", "--orders", "5000"};
    else if (command.startsWith("import"))
        s.args = QStringList{"import", home + "/in/old.mdb"};
    else if (command == "restore")
        s.args = QStringList{"restore", home + "/in/bk.db"};
    else if (command == "check")
        s.args = QStringList{"check"};
    if (command.contains("--append"))
        s.args << "--append";
    if (command.contains("--replace"))
        s.args << "--replace";
    if (command == "backup") {
        s.target = home + "/out/bk.db";
        s.args = QStringList{"backup", s.target};
    }
    return s;
}

// The terminal's echo flag as a program on the pty's other side has it.
bool echoOn(int master) {
    termios t{};
    tcgetattr(master, &t);
    return (t.c_lflag & ECHO) != 0;
}

// Reads from the pty until 'text' has come, or for at most 20 s.
bool readUntil(int master, const QByteArray& text, QByteArray* seen) {
    QElapsedTimer timer;
    timer.start();
    while (!seen->contains(text) && timer.elapsed() < 20000) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen->append(buf, n);
        }
    }
    return seen->contains(text);
}

} // namespace

class TestAdminFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void killedAtAnyMoment_data();
    void killedAtAnyMoment();
    void leftoversOfEndedRunsGo();

    void newDatabasesAreTheOwnersOnly_data();
    void newDatabasesAreTheOwnersOnly();
    void copiesAreTheOwnersOnly();

    void faultsAreToldInWords_data();
    void faultsAreToldInWords();

    void passwordPromptGivesTheTerminalBack_data();
    void passwordPromptGivesTheTerminalBack();

private:
    QTemporaryDir m_fixtures;
    QString m_demoDb;     // a database with demo data
    QString m_backupFile; // a backup of it
    mode_t m_umask = 0;
};

void TestAdminFaults::initTestCase() {
    // The usual umask, which let every local user read the agency's data: every
    // velmora-admin run below inherits it.
    m_umask = ::umask(022);
    const QString home = m_fixtures.path() + "/demo";
    const ProcessRun r = runAdmin(home, {"demo", "--orders", "2000"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    m_demoDb = dbPathIn(home);
    m_backupFile = m_fixtures.path() + "/bk.db";
    QCOMPARE(runAdmin(home, {"backup", m_backupFile}).code, 0);
}

void TestAdminFaults::cleanupTestCase() {
    ::umask(m_umask);
}

void TestAdminFaults::killedAtAnyMoment_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("existing"); // the database is there before
    QTest::newRow("init (during the password hash and around it)") << "init" << false;
    QTest::newRow("demo into a new folder") << "demo" << false;
    QTest::newRow("import into a new folder") << "import" << false;
    QTest::newRow("restore into a new folder") << "restore" << false;
    QTest::newRow("backup into another folder") << "backup" << true;
}

void TestAdminFaults::killedAtAnyMoment() {
    QFETCH(QString, command);
    QFETCH(bool, existing);
    constexpr int Kills = 10;

    // One run to its end gives the complete result and how long a run takes.
    QTemporaryDir whole;
    const Setup ref = setupFor(command, existing, whole.path(), m_demoDb, m_backupFile);
    QElapsedTimer timer;
    timer.start();
    const ProcessRun r = runAdmin(whole.path(), ref.args);
    const qint64 runMs = timer.elapsed();
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QString complete = checkReport(ref.target);
    QVERIFY2(!complete.startsWith("FAILED"), qPrintable(complete));

    QRandomGenerator rng(20240611);
    for (int kill = 0; kill < Kills; ++kill) {
        QTemporaryDir home;
        const Setup s = setupFor(command, existing, home.path(), m_demoDb, m_backupFile);
        const int delayMs = int(rng.bounded(quint32(runMs + runMs / 5 + 1)));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_HOME", home.path());
        p.setProcessEnvironment(env);
        p.start(VELMORA_ADMIN_EXE, s.args);
        QVERIFY(p.waitForStarted());
        QThread::msleep(ulong(delayMs));
        p.kill(); // SIGKILL: nothing of the program runs after it
        p.waitForFinished();
        const QString at =
            QString("killed after %1 ms (a run takes %2 ms)").arg(delayMs).arg(runMs);

        // No database, or the whole one.
        const bool there = QFileInfo::exists(s.target);
        if (there)
            QVERIFY2(checkReport(s.target) == complete,
                     qPrintable(at + "\n" + checkReport(s.target)));

        // The next run of any command removes what the killed one left behind,
        // also beside a backup in another folder.
        const ProcessRun next = runAdmin(home.path(), {"path"});
        QVERIFY2(next.code == 0, qPrintable(next.err));
        const QStringList expected = there ? QStringList{s.target} : QStringList{};
        QStringList found;
        for (const QString& f : filesIn(QFileInfo(s.target).absolutePath()))
            found << QFileInfo(s.target).absolutePath() + "/" + f;
        if (command == "backup")
            found += filesIn(databasesIn(home.path())).filter(QRegularExpression("^\\."));
        QVERIFY2(found == expected, qPrintable(at + ": " + found.join(", ")));

        // And init then does the sensible thing: refuses a database that is there,
        // creates one where none is.
        if (command != "backup") {
            const ProcessRun init =
                runAdmin(home.path(), {"init", "--password-file", home.path() + "/in/pw"});
            if (there) {
                QCOMPARE(init.code, 1);
                QVERIFY2(init.err.contains("不会覆盖"), qPrintable(init.err));
            } else {
                QVERIFY2(init.code == 0, qPrintable(at + ": " + init.err));
                QVERIFY(!checkReport(s.target).startsWith("FAILED"));
            }
        }
    }
}

void TestAdminFaults::leftoversOfEndedRunsGo() {
    QTemporaryDir home, elsewhere;
    const QString dbs = databasesIn(home.path());
    QVERIFY(QDir().mkpath(dbs));
    const qint64 ended = endedPid();
    const qint64 alive = QCoreApplication::applicationPid(); // this test: still running
    const QStringList gone = {
        QString("Velmora.db.partial-%1").arg(ended),
        QString("Velmora.db.partial-%1-journal").arg(ended),
        QString("Velmora.db.restore-%1").arg(ended),
        QString("Velmora.db.restore-%1-wal").arg(ended),
        QString("Velmora.db.import-%1").arg(ended),
        QString("Velmora.db.before-restore-20240101-120000.partial-%1").arg(ended),
        QString(".velmora-scratch-%1-1").arg(ended),
    };
    const QStringList kept = {
        "Velmora.db",
        "Velmora.db.before-restore-20240101-120000",
        "Velmora.db.before-import-20240101-120000-2",
        "notes.partial",
        QString("Velmora.db.partial-%1").arg(alive),
        QString(".velmora-scratch-%1-1").arg(alive),
    };
    for (const QString& f : gone + kept)
        QVERIFY(writeFile(dbs + "/" + f, "x"));
    // Noted scratch files in another folder: the ended run's goes, the running
    // one's stays; a note never removes a file that is no scratch file of its run.
    const QString endedBackup = QString("%1/bk.db.partial-%2").arg(elsewhere.path()).arg(ended);
    const QString aliveBackup = QString("%1/bk.db.partial-%2").arg(elsewhere.path()).arg(alive);
    const QString userFile = elsewhere.path() + "/mine.db";
    for (const QString& f : {endedBackup, aliveBackup, userFile})
        QVERIFY(writeFile(f, "x"));
    QVERIFY(writeFile(dbs + QString("/.velmora-scratch-%1-1").arg(ended), endedBackup.toUtf8()));
    QVERIFY(writeFile(dbs + QString("/.velmora-scratch-%1-1").arg(alive), aliveBackup.toUtf8()));
    QVERIFY(writeFile(dbs + QString("/.velmora-scratch-%1-2").arg(ended), userFile.toUtf8()));

    const ProcessRun r = runAdmin(home.path(), {"path"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList expected = kept;
    expected.sort();
    QCOMPARE(filesIn(dbs), expected);
    QCOMPARE(filesIn(elsewhere.path()),
             (QStringList{QFileInfo(aliveBackup).fileName(), "mine.db"}));
}

void TestAdminFaults::newDatabasesAreTheOwnersOnly_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("init") << "init";
    QTest::newRow("demo") << "demo";
    QTest::newRow("import") << "import";
    QTest::newRow("restore") << "restore";
}

void TestAdminFaults::newDatabasesAreTheOwnersOnly() {
    QFETCH(QString, command);
    QTemporaryDir home;
    const Setup s = setupFor(command, false, home.path(), m_demoDb, m_backupFile);
    QVERIFY(QDir(databasesIn(home.path())).removeRecursively()); // the command makes it
    const ProcessRun r = runAdmin(home.path(), s.args);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(octal(modeOf(databasesIn(home.path()))), octal(0700));
    QCOMPARE(filesIn(databasesIn(home.path())), QStringList{"Velmora.db"});
    QCOMPARE(octal(modeOf(s.target)), octal(0600));

    // The write-ahead log and shared memory of a connection at work take the
    // database's mode.
    FileConnection writer(s.target);
    QVERIFY(writer.exec("INSERT INTO \"酒店信息\" (\"名称\") VALUES ('私有')"));
    for (const char* beside : {"-wal", "-shm"}) {
        QVERIFY(QFileInfo::exists(s.target + beside));
        QCOMPARE(octal(modeOf(s.target + beside)), octal(0600));
    }
}

void TestAdminFaults::copiesAreTheOwnersOnly() {
    QTemporaryDir home;
    const QString db = setupFor("check", true, home.path(), m_demoDb, m_backupFile).target;
    QVERIFY(::chmod(QFile::encodeName(db).constData(), 0600) == 0);
    const QString out = home.path() + "/out";

    // Backups, before-restore and before-import copies are the owner's only.
    QCOMPARE(runAdmin(home.path(), {"backup", out + "/b1.db"}).code, 0);
    QCOMPARE(runAdmin(home.path(), {"restore", out + "/b1.db"}).code, 0);
    QCOMPARE(runAdmin(home.path(), {"import", home.path() + "/in/old.mdb", "--replace"}).code, 0);
    QCOMPARE(runAdmin(home.path(), {"demo", "--orders", "10", "--append"}).code, 0);
    const QStringList kept =
        QDir(databasesIn(home.path())).entryList({"Velmora.db.before-*"}, QDir::Files, QDir::Name);
    QCOMPARE(kept.size(), 2);
    QVERIFY(kept[0].contains("before-import") && kept[1].contains("before-restore"));
    for (const QString& f : filesIn(databasesIn(home.path())))
        QVERIFY2(modeOf(databasesIn(home.path()) + "/" + f) == 0600, qPrintable(f));
    QCOMPARE(octal(modeOf(out + "/b1.db")), octal(0600));

    QVERIFY(!runAdmin(home.path(), {"check"}).out.contains("提示"));

    // A database whose owner chose another mode keeps it when restored or replaced;
    // check points out that others may read it.
    QVERIFY(::chmod(QFile::encodeName(db).constData(), 0640) == 0);
    const ProcessRun check = runAdmin(home.path(), {"check"});
    QCOMPARE(check.code, 0);
    QVERIFY2(check.out.contains("其他用户也能读取 " + db + "；可以用 chmod 600 " + db),
             qPrintable(check.out));
    QCOMPARE(runAdmin(home.path(), {"restore", out + "/b1.db"}).code, 0);
    QCOMPARE(octal(modeOf(db)), octal(0640));
    QCOMPARE(runAdmin(home.path(), {"import", home.path() + "/in/old.mdb", "--replace"}).code, 0);
    QCOMPARE(octal(modeOf(db)), octal(0640));
    // The copies kept of it are still the owner's only.
    for (const QString& f : filesIn(databasesIn(home.path())))
        if (f != "Velmora.db")
            QVERIFY2(modeOf(databasesIn(home.path()) + "/" + f) == 0600, qPrintable(f));
}

void TestAdminFaults::faultsAreToldInWords_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("fails");
    const struct {
        const char* command;
        bool full, readOnly, locked; // whether the command fails under each fault
        bool onExisting;
    } commands[] = {
        {"init", true, true, false, false},
        {"demo", true, true, false, false},
        {"demo --append", true, true, true, true},
        {"backup", true, true, false, true},
        {"restore", true, true, true, true},
        {"import", true, true, false, false},
        {"import --replace", true, true, true, true},
        // Reading only: a full disk or a lock held for writing stops nothing; the
        // shared-memory index it needs beside the file cannot be made in a
        // read-only folder.
        {"check", false, true, false, true},
    };
    for (const auto& c : commands) {
        const QString command = QString::fromUtf8(c.command);
        QTest::addRow("%s, full disk", c.command) << command << c.onExisting << "full" << c.full;
        QTest::addRow("%s, read-only folder", c.command)
            << command << c.onExisting << "read-only" << c.readOnly;
        if (c.onExisting)
            QTest::addRow("%s, locked", c.command)
                << command << c.onExisting << "locked" << c.locked;
    }
}

void TestAdminFaults::faultsAreToldInWords() {
    QFETCH(QString, command);
    QFETCH(bool, existing);
    QFETCH(QString, fault);
    QFETCH(bool, fails);
    QTemporaryDir home;
    const Setup s = setupFor(command, existing, home.path(), m_demoDb, m_backupFile);
    const QString dbs = databasesIn(home.path());
    const QString before = s.existing ? checkReport(dbPathIn(home.path())) : QString();

    ProcessRun r;
    if (fault == "full") {
        // Room for the shared-memory index (32 KiB), none for the data.
        r = runAdmin(home.path(), s.args, AdminFaults{40960 + 1001, false});
    } else if (fault == "read-only") {
        if (const QString why = ReadOnlyFolders::whyModesCannotHold(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const ReadOnlyFolders ro({dbs, home.path() + "/out"});
        r = runAdmin(home.path(), s.args, AdminFaults{-1, ro.obeyingModes()});
    } else {
        FileConnection holder(dbPathIn(home.path()));
        QVERIFY(holder.exec("BEGIN IMMEDIATE"));
        QVERIFY(holder.exec("INSERT INTO \"酒店信息\" (\"名称\") VALUES ('别的程序正在写')"));
        r = runAdmin(home.path(), s.args, AdminFaults{});
        QVERIFY(holder.exec("ROLLBACK"));
    }
    QVERIFY2(r.notStarted.isEmpty(), qPrintable(r.notStarted));
    const QString said = r.out + r.err;
    // Qt's warnings and the engine's English never reach the user.
    QVERIFY2(foreignLines(r.err).isEmpty(), qPrintable(r.err));
    const QStringList english = englishWords(said, {s.target, dbPathIn(home.path()), home.path()});
    QVERIFY2(english.isEmpty(), qPrintable(english.join(' ') + "\n" + said));
    if (!fails) {
        QVERIFY2(r.code == 0, qPrintable(said));
        return;
    }
    QVERIFY2(r.code == 1, qPrintable(said));
    static const QHash<QString, QRegularExpression> words = {
        {"full", QRegularExpression("磁盘空间|文件大小的限制")},
        {"read-only", QRegularExpression("只读")},
        {"locked", QRegularExpression("锁定")},
    };
    QVERIFY2(said.contains(words.value(fault)), qPrintable(said));
    // The file concerned is named: the database, or the backup being written.
    const QString named =
        command == "backup" && fault != "locked" ? s.target : dbPathIn(home.path());
    QVERIFY2(said.contains(named), qPrintable(said));

    // Nothing changed, nothing left behind.
    if (s.existing)
        QCOMPARE(checkReport(dbPathIn(home.path())), before);
    const QStringList left = filesIn(dbs);
    QCOMPARE(left, s.existing ? QStringList{"Velmora.db"} : QStringList{});
    QCOMPARE(filesIn(home.path() + "/out"), QStringList{});
}

void TestAdminFaults::passwordPromptGivesTheTerminalBack_data() {
    QTest::addColumn<QByteArrayList>("typed"); // after each prompt in turn
    QTest::addColumn<int>("signal");           // or a signal sent to the program
    QTest::newRow("Ctrl-C") << QByteArrayList{"\x03"} << 0;
    QTest::newRow("Ctrl-C at the second prompt") << QByteArrayList{"开门\n", "\x03"} << 0;
    QTest::newRow("Ctrl-\\") << QByteArrayList{"\x1c"} << 0;
    QTest::newRow("kill") << QByteArrayList{} << int(SIGTERM);
    QTest::newRow("hang-up") << QByteArrayList{} << int(SIGHUP);
}

void TestAdminFaults::passwordPromptGivesTheTerminalBack() {
    QFETCH(QByteArrayList, typed);
    QFETCH(int, signal);
    QTemporaryDir home;
    // The program runs straight on a terminal of its own, with no shell that would
    // put the terminal's settings back after it (as dash does not).
    const QByteArray exe = VELMORA_ADMIN_EXE;
    const QByteArray homeEnv = "VELMORA_HOME=" + home.path().toUtf8();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    QVERIFY(pid >= 0);
    if (pid == 0) {
        char* const argv[] = {const_cast<char*>(exe.constData()), const_cast<char*>("init"),
                              nullptr};
        char* const envp[] = {const_cast<char*>(homeEnv.constData()),
                              const_cast<char*>("LANG=C.UTF-8"), nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
    }
    QByteArray seen;
    QVERIFY2(readUntil(master, "admin 的密码", &seen), seen.constData());
    for (int i = 0; i < typed.size(); ++i) {
        if (i > 0)
            QVERIFY2(readUntil(master, "再输入一次", &seen), seen.constData());
        // The password is not shown while typed (echo goes off just after the prompt).
        QTRY_VERIFY_WITH_TIMEOUT(!echoOn(master), 20000);
        QCOMPARE(::write(master, typed[i].constData(), size_t(typed[i].size())),
                 ssize_t(typed[i].size()));
    }
    if (signal) {
        QTRY_VERIFY_WITH_TIMEOUT(!echoOn(master), 20000);
        ::kill(pid, signal);
    }
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && timer.elapsed() < 20000) {
        QByteArray more;
        readUntil(master, "\x01never", &more); // drain what it prints meanwhile
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        QFAIL("the program did not end");
    }
    const bool echo = echoOn(master);
    ::close(master);
    QVERIFY2(echo, "the terminal was left without echo");
    QVERIFY(WIFSIGNALED(status)); // and the signal took its usual course
    QVERIFY(!QFileInfo::exists(dbPathIn(home.path())));
}

QTEST_GUILESS_MAIN(TestAdminFaults)
#include "tst_adminfaults.moc"
