// SPDX-License-Identifier: GPL-3.0-or-later
// The database file against a write-ahead log that is not its own, and against two
// programs at once: a command that replaces the file while another has it open.
#include "TestSupport.h"

#include "data/ConnectionString.h"
#include "data/DatabaseLock.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs statements on a file through SQLite alone (no lock, no check), then hands back
// the write-ahead log, and with 'withFile' the file too, as they lie on disk while the
// connection is still open: what a program killed at that moment leaves behind.
bool logOfAWriter(const QString& path, const QStringList& statements, QByteArray* log,
                  QByteArray* file = nullptr) {
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "writer");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& s :
             QStringList{"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0"} + statements)
            if (ok && !q.exec(s)) {
                qWarning("%s: %s", qPrintable(s), qPrintable(q.lastError().text()));
                ok = false;
            }
        q.finish();
        *log = bytesOf(path + "-wal");
        if (file)
            *file = bytesOf(path);
        db.close();
    }
    QSqlDatabase::removeDatabase("writer");
    return ok && !log->isEmpty();
}

qint64 ordersIn(const QString& path) {
    FileConnection c(path);
    return c.count(Schema::Orders);
}

const char* const AddFiveOrders =
    "INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", \"业务人员\", \"房间类型\", \"预定天数\", "
    "\"预定间数\", \"预定时间\") SELECT \"客户名称\", \"酒店名称\", \"业务人员\", \"房间类型\", "
    "\"预定天数\", \"预定间数\", \"预定时间\" FROM \"订单表\" LIMIT 5";

} // namespace

class TestDatabaseLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { MessageBox::reset(); }
    void aLogNotItsOwnIsRefused_data();
    void aLogNotItsOwnIsRefused();
    void theProgramStartsOnlyWithItsOwnLog_data();
    void theProgramStartsOnlyWithItsOwnLog();
    void replacingWaitsForThoseUsingTheFile_data();
    void replacingWaitsForThoseUsingTheFile();
    void othersWaitForAReplacingCommand();
    void aWriterStopsWhenTheFileWasReplaced();

private:
    // A home folder holding the 300-order database with the log of 'kind' beside it.
    void makeHome(const QString& home, const QString& kind);

    QTemporaryDir m_dir;
    QByteArray m_base;                // the file of a database with 300 orders
    QHash<QString, QByteArray> m_log; // the logs by kind
    QString m_backup;                 // a backup of that database
};

void TestDatabaseLock::initTestCase() {
    QVERIFY(m_dir.isValid());
    QFile pw(m_dir.filePath("pw"));
    QVERIFY(pw.open(QIODevice::WriteOnly) && pw.write("secret\n") > 0);
    pw.close();
    auto make = [&](const QString& name, const QStringList& demo) {
        const QString home = m_dir.filePath(name);
        const ProcessRun init = runAdmin(home, {"init", "--password-file", pw.fileName()});
        QVERIFY2(init.code == 0, qPrintable(init.err));
        const ProcessRun filled = runAdmin(home, QStringList{"demo"} + demo);
        QVERIFY2(filled.code == 0, qPrintable(filled.err));
    };
    make("base", {"--orders", "300"});
    make("fewer", {"--orders", "50", "--seed", "7"});
    make("more", {"--orders", "600", "--seed", "9"});
    const QString base = ConnectionString::databasePath(m_dir.filePath("base"));
    m_base = bytesOf(base);
    QCOMPARE(m_base.size(), 135168);
    m_backup = m_dir.filePath("base-backup.db");
    QCOMPARE(runAdmin(m_dir.filePath("base"), {"backup", m_backup}).code, 0);

    const QString addHotel = "INSERT INTO \"酒店信息\" (\"名称\", \"星级\", \"地址\") VALUES "
                             "('别处的酒店', 3, '别处')";
    // Another agency database, some of its pages in the log.
    QVERIFY(logOfAWriter(ConnectionString::databasePath(m_dir.filePath("fewer")), {addHotel},
                         &m_log["fewer"]));
    // Another one whole in its log (every page rewritten since the last checkpoint): the
    // log alone makes a sound database, only not this one's continuation.
    QVERIFY(logOfAWriter(ConnectionString::databasePath(m_dir.filePath("more")),
                         {"VACUUM", addHotel}, &m_log["more"]));
    // A database of something else.
    QVERIFY(logOfAWriter(m_dir.filePath("notes.db"),
                         {"CREATE TABLE notes (id INTEGER PRIMARY KEY, t TEXT)",
                          "INSERT INTO notes (t) VALUES ('" + QString(3000, 'x') + "')"},
                         &m_log["other schema"]));
    // The database's own log: a writer killed after committing five orders.
    const QString own = m_dir.filePath("own.db");
    QVERIFY(writeBytes(own, m_base));
    QByteArray file;
    QVERIFY(logOfAWriter(own, {AddFiveOrders}, &m_log["own"], &file));
    QCOMPARE(file, m_base); // nothing checkpointed: the five orders are in the log only
}

void TestDatabaseLock::makeHome(const QString& home, const QString& kind) {
    const QString path = ConnectionString::databasePath(home);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(writeBytes(path, m_base));
    QVERIFY(writeBytes(path + "-wal", m_log.value(kind)));
}

void TestDatabaseLock::aLogNotItsOwnIsRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("kind");
    // Where the five orders of the database's own log are found after the command
    // ("" the database itself), and how many orders are there.
    QTest::addColumn<QString>("keptIn");
    QTest::addColumn<qint64>("orders");
    const QString out = "OUT";
    const struct {
        const char* name;
        QStringList args;
        const char* keptIn;
        qint64 orders;
    } commands[] = {
        {"check", {"check"}, "", 305},
        {"check --repair", {"check", "--repair"}, "", 305},
        {"backup", {"backup", out}, "OUT", 305},
        {"demo --append", {"demo", "--append", "--orders", "10"}, "", 315},
        {"restore", {"restore", "BACKUP"}, "KEPT", 305},
    };
    for (const auto& c : commands)
        for (const char* kind : {"fewer", "more", "other schema", "own"})
            QTest::addRow("%s, %s", c.name, kind)
                << c.args << QString(kind) << QString(c.keptIn) << c.orders;
}

void TestDatabaseLock::aLogNotItsOwnIsRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, kind);
    QFETCH(QString, keptIn);
    QFETCH(qint64, orders);
    QTemporaryDir home;
    makeHome(home.path(), kind);
    const QString path = ConnectionString::databasePath(home.path());
    const QString outFile = home.filePath("out.db");
    args.replaceInStrings(QRegularExpression("^OUT$"), outFile);
    args.replaceInStrings(QRegularExpression("^BACKUP$"), m_backup);

    const ProcessRun r = runAdmin(home.path(), args);
    QVERIFY2(r.notStarted.isEmpty(), qPrintable(r.notStarted));
    if (kind != "own") {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith("velmora-admin: 数据库文件 " + path + " 旁边的日志 " + path +
                                  "-wal 不是这个数据库自己的"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("请把 " + path + "-wal 移到别的文件夹后再试"), qPrintable(r.err));
        // Both files as they were; nothing made beside them.
        QCOMPARE(bytesOf(path), m_base);
        QCOMPARE(bytesOf(path + "-wal"), m_log.value(kind));
        QVERIFY(!QFileInfo::exists(outFile));
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList({"Velmora.db.before-*"}, QDir::Files)
                     .size(),
                 0);
        return;
    }
    // The database's own log is replayed: the killed writer's orders stay.
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QString where = path;
    if (keptIn == "OUT") {
        where = outFile;
    } else if (keptIn == "KEPT") {
        const QStringList kept = QDir(QFileInfo(path).absolutePath())
                                     .entryList({"Velmora.db.before-restore-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        where = QFileInfo(path).absolutePath() + '/' + kept.front();
        QCOMPARE(ordersIn(path), qint64(300)); // the backup's
    }
    QCOMPARE(ordersIn(where), orders);
    // A clean end leaves the file alone, its log folded in.
    QVERIFY(!QFileInfo::exists(path + "-wal"));
}

void TestDatabaseLock::theProgramStartsOnlyWithItsOwnLog_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"fewer", "more", "other schema", "own"})
        QTest::newRow(kind) << QString(kind);
}

void TestDatabaseLock::theProgramStartsOnlyWithItsOwnLog() {
    QFETCH(QString, kind);
    QTemporaryDir home;
    makeHome(home.path(), kind);
    const QString path = ConnectionString::databasePath(home.path());
    SqlDialect::closeAll();
    {
        Session session(home.path());
        ScriptedMessages scripted;
        const QString printed = runMainCapturingStderr(session);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        if (kind == "own") {
            QCOMPARE(shown.size(), 0);
            QCOMPARE(session.DBConn->State(), 1);
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, QString("数据库连接失败!"));
            QCOMPARE(session.DBConn->State(), 0);
            QVERIFY2(printed.contains(path + "-wal 不是这个数据库自己的"), qPrintable(printed));
        }
        unloadMain(session);
    }
    SqlDialect::closeAll();
    if (kind == "own") {
        QVERIFY(!QFileInfo::exists(path + "-wal"));
        QCOMPARE(ordersIn(path), qint64(305));
    } else {
        QCOMPARE(bytesOf(path), m_base);
        QCOMPARE(bytesOf(path + "-wal"), m_log.value(kind));
    }
}

void TestDatabaseLock::replacingWaitsForThoseUsingTheFile_data() {
    QTest::addColumn<QStringList>("replacing");
    QTest::addColumn<QString>("holder");
    const struct {
        const char* name;
        QStringList args;
    } commands[] = {
        {"restore", {"restore", "BACKUP"}},
        {"check --repair", {"check", "--repair"}},
        {"import --replace", {"import", "MDB", "--replace"}},
    };
    for (const auto& c : commands)
        for (const char* holder : {"demo --append", "the program"})
            QTest::addRow("%s against %s", c.name, holder) << c.args << QString(holder);
}

void TestDatabaseLock::replacingWaitsForThoseUsingTheFile() {
    QFETCH(QStringList, replacing);
    QFETCH(QString, holder);
    QTemporaryDir home;
    const QString path = ConnectionString::databasePath(home.path());
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(writeBytes(path, m_base));
    replacing.replaceInStrings(QRegularExpression("^BACKUP$"), m_backup);
    replacing.replaceInStrings(QRegularExpression("^MDB$"), testData("agency-small.mdb"));
    SqlDialect::closeAll();

    QProcess demo;
    std::unique_ptr<Session> session;
    if (holder == "demo --append") {
        // Stopped in the middle of its run, its rows not committed yet.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_HOME", home.path());
        demo.setProcessEnvironment(env);
        demo.setReadChannel(QProcess::StandardError); // where its progress goes
        demo.start(VELMORA_ADMIN_EXE, {"demo", "--append", "--orders", "400000"});
        QVERIFY(demo.waitForStarted());
        QByteArray said;
        while (!said.contains("已写入") && demo.state() == QProcess::Running)
            if (demo.waitForReadyRead(60000))
                said += demo.readAllStandardError();
        QVERIFY2(said.contains("已写入"), said.constData());
        QCOMPARE(demo.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(demo.processId()), SIGSTOP), 0);
    } else {
        session = std::make_unique<Session>(home.path());
        ScriptedMessages scripted;
        runMainCapturingStderr(*session);
        QCOMPARE(session->DBConn->State(), 1);
    }
    const QByteArray before = bytesOf(path);
    const ProcessRun refused = runAdmin(home.path(), replacing);
    QVERIFY2(refused.notStarted.isEmpty(), qPrintable(refused.notStarted));
    QCOMPARE(refused.code, 1);
    QCOMPARE(refused.err, QString("velmora-admin: 数据库 %1 正被其他程序使用（订房管理程序或另一个"
                                  "管理命令），已被锁定，现在不能替换或重建它。请先关闭其他程序"
                                  "再试。数据库没有改动。\n")
                              .arg(path));
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({"Velmora.db.before-*"}).size(), 0);

    if (holder == "demo --append") {
        QCOMPARE(::kill(pid_t(demo.processId()), SIGCONT), 0);
        QVERIFY(demo.waitForFinished(300000));
        QCOMPARE(demo.exitCode(), 0);
        // Every order the demo reported is in the file.
        QCOMPARE(ordersIn(path), qint64(300 + 400000));
    } else {
        QCOMPARE(bytesOf(path), before);
        unloadMain(*session);
        session.reset();
        SqlDialect::closeAll();
    }
    // Once the other program ended, the command goes through.
    const ProcessRun r = runAdmin(home.path(), replacing);
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // The lock file is the owner's only.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(DatabaseLock::lockPath(path)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestDatabaseLock::othersWaitForAReplacingCommand() {
    QTemporaryDir home;
    makeHome(home.path(), "own");
    const QString path = ConnectionString::databasePath(home.path());
    const DatabaseLock::Exclusive replacing(path);
    QVERIFY2(replacing.isHeld(), qPrintable(replacing.error()));
    // A program starting meanwhile waits as for a busy database, then gives up
    // without touching the file or its log.
    const ProcessRun r = runAdmin(home.path(), {"check"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err,
             QString("velmora-admin: 数据库 %1 正在被其他程序替换或重建（恢复、修复或导入），"
                     "请等它结束后再试。\n")
                 .arg(path));
    QCOMPARE(bytesOf(path + "-wal"), m_log.value("own"));
}

void TestDatabaseLock::aWriterStopsWhenTheFileWasReplaced() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 3, "路"});
    QSqlDatabase live = db.db();
    // Another program puts a file in the database's place by its name, as a program
    // that knows nothing of the lock would.
    const QString other = db.path() + ".other";
    QVERIFY(QFile::copy(db.path(), other));
    QCOMPARE(
        ::rename(QFile::encodeName(other).constData(), QFile::encodeName(db.path()).constData()),
        0);
    WriteTransaction tx(live);
    QVERIFY(tx.isActive());
    QSqlQuery q(live);
    QVERIFY(q.exec("INSERT INTO \"酒店信息\" (\"名称\") VALUES ('乙')"));
    QVERIFY(!tx.commit());
    QVERIFY2(tx.error().text().contains("已被其他程序替换"), qPrintable(tx.error().text()));
}

QTEST_MAIN(TestDatabaseLock)
#include "tst_databaselock.moc"
