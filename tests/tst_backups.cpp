// SPDX-License-Identifier: GPL-3.0-or-later
// The copies that happen by themselves: the file's daily copies, rotated as days
// pass, refused on a full disk or an unwritable folder without losing the last good
// one, listed and restored by name, never counted when the run that made them was
// killed, made by the program in the background without holding up a save and
// stopped with it; on the server, the nightly dump script's files and rotation and
// the record velmora-admin check reads.
#include "AdminFaults.h"
#include "TestSupport.h"

#include "data/BackupSet.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "shell/AutoBackup.h"
#include "shell/MessageBox.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

namespace {

QString databasesIn(const QString& home) {
    return QFileInfo(ConnectionString::databasePath(home)).absolutePath();
}
QString backupsIn(const QString& home) {
    return databasesIn(home) + "/backups";
}

// Every file in a folder, hidden ones too, by name.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The day the copies are named after, for this process and the programs it runs.
struct TodayIs {
    explicit TodayIs(const QString& day) { qputenv("VELMORA_TODAY", day.toUtf8()); }
    ~TodayIs() { qunsetenv("VELMORA_TODAY"); }
};

struct FreeSpaceIs {
    explicit FreeSpaceIs(qint64 bytes) { qputenv("VELMORA_FREE_BYTES", QByteArray::number(bytes)); }
    ~FreeSpaceIs() { qunsetenv("VELMORA_FREE_BYTES"); }
};

// A database of demo data with 'orders' orders in a fresh application folder.
bool demoHome(const QString& home, int orders) {
    const ProcessRun r = runAdmin(home, {"demo", "--orders", QString::number(orders)});
    if (r.code != 0)
        qWarning("demo ended with %d: %s%s", r.code, qPrintable(r.err), qPrintable(r.notStarted));
    return r.code == 0;
}

qint64 ordersIn(const QString& path) {
    FileConnection c(path);
    return c.count(QStringLiteral("订单表"));
}

bool passesCheck(const QString& path) {
    QString report;
    return DatabaseSetup::check(path, &report);
}

// The days of the copies in a folder, oldest first.
QStringList daysIn(const QString& folder) {
    QStringList days;
    for (const QString& f : filesIn(folder)) {
        const QDate d = BackupSet::dayOf(f);
        if (d.isValid())
            days << d.toString(Qt::ISODate);
    }
    return days;
}

QStringList everyDay(const QString& from, const QString& to, bool weekdaysOnly = false) {
    QStringList days;
    for (QDate d = QDate::fromString(from, Qt::ISODate); d <= QDate::fromString(to, Qt::ISODate);
         d = d.addDays(1))
        if (!weekdaysOnly || d.dayOfWeek() <= 5)
            days << d.toString(Qt::ISODate);
    return days;
}

// What velmora-admin said on standard error is its own message, in the user's
// language, and nothing of the engine's or Qt's.
void saidInChinese(const ProcessRun& r, const QStringList& paths) {
    QVERIFY2(r.notStarted.isEmpty(), qPrintable(r.notStarted));
    QVERIFY2(foreignLines(r.err).isEmpty(), qPrintable(r.err));
    QVERIFY2(englishWords(r.err, paths).isEmpty(), qPrintable(r.err));
}

} // namespace

class TestBackups : public QObject {
    Q_OBJECT
private slots:
    void rotation_data();
    void rotation();
    void listedAndRestoredByName();
    void refusedWithoutLosingTheLastCopy_data();
    void refusedWithoutLosingTheLastCopy();
    void killedRunLeavesNoCopy();
    void settingsAreRead_data();
    void settingsAreRead();
    void programCopiesInTheBackground();
    void programTellsAFailureOnceTheMainWindowIsUp();
    void programEndingStopsTheCopy();
    void nightlyDumpAndItsRecord();
};

void TestBackups::rotation_data() {
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<int>("daily");
    QTest::addColumn<int>("weekly");
    QTest::addColumn<QStringList>("left");
    // 2026-03-02 is a Monday.
    QTest::newRow("every day for six weeks, 7 and 4")
        << everyDay("2026-03-02", "2026-04-12") << 7 << 4
        << (QStringList{"2026-03-09", "2026-03-16", "2026-03-23", "2026-03-30"} +
            everyDay("2026-04-06", "2026-04-12"));
    QTest::newRow("weekdays only, 3 and 2")
        << everyDay("2026-03-02", "2026-03-20", true) << 3 << 2
        << QStringList{"2026-03-09", "2026-03-16", "2026-03-18", "2026-03-19", "2026-03-20"};
    QTest::newRow("a week without a start, 2 and 2")
        << (everyDay("2026-03-02", "2026-03-04") + everyDay("2026-03-18", "2026-03-20")) << 2 << 2
        << QStringList{"2026-03-02", "2026-03-18", "2026-03-19", "2026-03-20"};
    QTest::newRow("weekly only: the newest copy stays")
        << everyDay("2026-03-02", "2026-03-15") << 0 << 2
        << QStringList{"2026-03-02", "2026-03-09", "2026-03-15"};
    QTest::newRow("the clock put back: the copy just made stays")
        << QStringList{"2026-03-10", "2026-03-11", "2026-03-05"} << 1 << 0
        << QStringList{"2026-03-05", "2026-03-11"};
}

void TestBackups::rotation() {
    SKIP_ON_SERVER("the file's own copies");
    QFETCH(QStringList, days);
    QFETCH(int, daily);
    QFETCH(int, weekly);
    QFETCH(QStringList, left);
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 20));
    BackupSet::Settings settings;
    QString error;
    QVERIFY(BackupSet::readSettings(databasesIn(home.path()), &settings, &error));
    settings.daily = daily;
    settings.weekly = weekly;
    QVERIFY2(BackupSet::writeSettings(databasesIn(home.path()), settings, &error),
             qPrintable(error));
    const QString db = ConnectionString::databasePath(home.path());
    for (const QString& day : std::as_const(days)) {
        const TodayIs today(day);
        const BackupSet::Result r = BackupSet::makeToday(db);
        QVERIFY2(r.outcome == BackupSet::Result::Made, qPrintable(day + ": " + r.error));
        // A second start the same day leaves it as it is.
        QCOMPARE(BackupSet::makeToday(db).outcome, BackupSet::Result::Already);
    }
    QCOMPARE(daysIn(backupsIn(home.path())), left);
    // Each copy left has its record, and nothing else is there.
    QStringList expected;
    for (const QString& day : left)
        expected << "Velmora-" + day + ".db"
                 << "Velmora-" + day + ".db.checked";
    expected.sort();
    QCOMPARE(filesIn(backupsIn(home.path())), expected);
}

void TestBackups::listedAndRestoredByName() {
    SKIP_ON_SERVER("the file's own copies");
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 50));
    const QString db = ConnectionString::databasePath(home.path());
    const QString folder = backupsIn(home.path());
    ProcessRun r;
    {
        const TodayIs today("2026-05-04");
        ::umask(0); // the copies are the owner's only whatever the umask
        r = runAdmin(home.path(), {"backups", "--now"});
        ::umask(022);
    }
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(runAdmin(home.path(), {"demo", "--orders", "10", "--append"}).code, 0);
    {
        const TodayIs today("2026-05-05");
        QCOMPARE(runAdmin(home.path(), {"backups", "--now"}).code, 0);
    }
    QCOMPARE(modeOf(folder), mode_t(0700));
    for (const QString& f : filesIn(folder))
        QCOMPARE(modeOf(folder + "/" + f), mode_t(0600));

    // A copy whose record of the check is gone is listed as such.
    QFile::copy(folder + "/Velmora-2026-05-04.db", folder + "/Velmora-2026-05-01.db");
    r = runAdmin(home.path(), {"backups"});
    QCOMPARE(r.code, 0);
    saidInChinese(r, {folder, home.path()});
    const QStringList lines = r.out.split('\n');
    const auto lineOf = [&](const QString& name) {
        const QStringList found = lines.filter(QRegularExpression("^" + name + "\\s"));
        return found.size() == 1 ? found.front() : QString();
    };
    QVERIFY2(r.out.contains(folder), qPrintable(r.out));
    QVERIFY2(lineOf("Velmora-2026-05-05.db")
                 .contains(QRegularExpression(
                     "2026-05-05\\s+[0-9.]+ [KMG]B\\s+订单 60 个\\s+已通过检查")),
             qPrintable(r.out));
    QVERIFY2(lineOf("Velmora-2026-05-04.db").contains("订单 50 个"), qPrintable(r.out));
    QVERIFY2(lineOf("Velmora-2026-05-01.db").contains("订单 50 个  没有检查记录"),
             qPrintable(r.out));
    // Newest first.
    QVERIFY(r.out.indexOf("Velmora-2026-05-05.db") < r.out.indexOf("Velmora-2026-05-04.db"));

    // Restored by its file name and by its day; an unknown name changes nothing.
    r = runAdmin(home.path(), {"restore", "Velmora-2026-05-04.db"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(ordersIn(db), 50);
    r = runAdmin(home.path(), {"restore", "2026-05-05"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(ordersIn(db), 60);
    r = runAdmin(home.path(), {"restore", "2026-04-30"});
    QCOMPARE(r.code, 1);
    saidInChinese(r, {});
    QVERIFY2(r.err.startsWith("velmora-admin: 备份文件不存在：2026-04-30"), qPrintable(r.err));
    QCOMPARE(ordersIn(db), 60);
    QVERIFY(passesCheck(folder + "/Velmora-2026-05-04.db")); // restoring left it as it was
}

void TestBackups::refusedWithoutLosingTheLastCopy_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("words");
    QTest::newRow("the disk fills during the copy") << "file-size"
                                                    << "文件大小的限制";
    QTest::newRow("too little free space to begin") << "free-space"
                                                    << "磁盘只剩";
    QTest::newRow("the folder is not writable") << "read-only"
                                                << "只读";
}

void TestBackups::refusedWithoutLosingTheLastCopy() {
    SKIP_ON_SERVER("the file's own copies");
    QFETCH(QString, fault);
    QFETCH(QString, words);
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 20));
    const QString folder = backupsIn(home.path());
    // One copy to keep, and a rotation that would remove it after a new one.
    QCOMPARE(runAdmin(home.path(), {"backups", "--keep", "1", "0"}).code, 0);
    {
        const TodayIs today("2026-05-04");
        QCOMPARE(runAdmin(home.path(), {"backups", "--now"}).code, 0);
    }
    const QStringList before = filesIn(folder);
    const QString last = folder + "/Velmora-2026-05-04.db";
    // The database grows past what the disk would take.
    QCOMPARE(runAdmin(home.path(), {"demo", "--orders", "3000", "--append"}).code, 0);
    const qint64 size = QFileInfo(ConnectionString::databasePath(home.path())).size();

    const TodayIs today("2026-05-05");
    ProcessRun r;
    if (fault == "file-size") {
        r = runAdmin(home.path(), {"backups", "--now"}, AdminFaults{size / 2, false});
    } else if (fault == "free-space") {
        const FreeSpaceIs free(size / 2);
        r = runAdmin(home.path(), {"backups", "--now"});
    } else {
        if (const QString why = ReadOnlyFolders::whyModesCannotHold(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const ReadOnlyFolders ro({folder});
        r = runAdmin(home.path(), {"backups", "--now"}, AdminFaults{-1, ro.obeyingModes()});
    }
    QCOMPARE(r.code, 1);
    saidInChinese(r, {folder + "/Velmora-2026-05-05.db", folder, home.path()});
    QVERIFY2(r.err.startsWith("velmora-admin: "), qPrintable(r.err));
    QVERIFY2(r.err.contains(folder) && r.err.contains(words) && r.err.contains("已有的备份都还在"),
             qPrintable(r.err));
    QCOMPARE(r.err.count("velmora-admin: "), 1); // said once

    // The last good copy is there, whole; nothing of the failed one is.
    QCOMPARE(filesIn(folder), before);
    QVERIFY(passesCheck(last));
    QCOMPARE(ordersIn(last), 20);
}

void TestBackups::killedRunLeavesNoCopy() {
    SKIP_ON_SERVER("the file's own copies");
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 200000));
    const QString folder = backupsIn(home.path());
    const TodayIs today("2026-05-04");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", home.path());
    p.setProcessEnvironment(env);
    p.start(VELMORA_ADMIN_EXE, {"backups", "--now"});
    QVERIFY(p.waitForStarted());
    // Killed once the copy under its scratch name has begun to fill.
    const QString scratch =
        QString("%1/Velmora-2026-05-04.db.partial-%2").arg(folder).arg(p.processId());
    QDeadlineTimer deadline(60000);
    while (QFileInfo(scratch).size() < (1 << 20) && p.state() == QProcess::Running &&
           !deadline.hasExpired())
        QThread::usleep(200);
    QVERIFY2(p.state() == QProcess::Running, "the copy ended before it could be killed");
    p.kill();
    p.waitForFinished();
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);

    // No copy is counted, and the next run puts things right.
    ProcessRun r = runAdmin(home.path(), {"backups"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("还没有备份。"), qPrintable(r.out));
    r = runAdmin(home.path(), {"backups", "--now"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(filesIn(folder),
             (QStringList{"Velmora-2026-05-04.db", "Velmora-2026-05-04.db.checked"}));
    QVERIFY(passesCheck(folder + "/Velmora-2026-05-04.db"));
}

void TestBackups::settingsAreRead_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("copiesIn"); // where the next copy goes; empty: none is made
    QTest::newRow("numbers kept") << QStringList{"--keep", "3", "2"} << 0
                                  << "保留最近 3 天的备份，此外保留 2 周、每周的第一份"
                                  << "@/databases/backups";
    QTest::newRow("no automatic copies") << QStringList{"--keep", "0", "0"} << 0 << "不自动备份"
                                         << "";
    QTest::newRow("another folder")
        << QStringList{"--folder", "@/elsewhere"} << 0 << "备份文件夹：@/elsewhere"
        << "@/elsewhere";
    QTest::newRow("one number only") << QStringList{"--keep", "3"} << 2 << "--keep 需要两个"
                                     << "";
    QTest::newRow("not a number") << QStringList{"--keep", "x", "2"} << 2 << "--keep 需要两个"
                                  << "";
    QTest::newRow("unknown option") << QStringList{"--keepp"} << 2 << "未知的选项"
                                    << "";
}

void TestBackups::settingsAreRead() {
    SKIP_ON_SERVER("the file's own copies");
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QString, copiesIn);
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 5));
    args.replaceInStrings("@", home.path());
    said.replace("@", home.path());
    copiesIn.replace("@", home.path());
    const ProcessRun r = runAdmin(home.path(), QStringList{"backups"} + args);
    QCOMPARE(r.code, code);
    QVERIFY2(foreignLines(r.err).isEmpty(), qPrintable(r.err));
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    if (code != 0) {
        QVERIFY(!QFileInfo::exists(BackupSet::settingsPath(databasesIn(home.path()))));
        return;
    }
    // What was set holds for the next copy, made or not.
    QCOMPARE(modeOf(BackupSet::settingsPath(databasesIn(home.path()))), mode_t(0600));
    const ProcessRun now = runAdmin(home.path(), {"backups", "--now"});
    QCOMPARE(now.code, 0);
    const int made =
        daysIn(backupsIn(home.path())).size() + daysIn(home.path() + "/elsewhere").size();
    QCOMPARE(made, copiesIn.isEmpty() ? 0 : 1);
    if (!copiesIn.isEmpty())
        QCOMPARE(daysIn(copiesIn).size(), 1);
}

void TestBackups::programCopiesInTheBackground() {
    SKIP_ON_SERVER("the server's backups are the server's own");
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 100000));
    const QString db = ConnectionString::databasePath(home.path());
    const TodayIs today("2026-05-04");
    AutoBackup backup;
    QSignalSpy finished(&backup, &AutoBackup::finished);
    QWidget window;
    backup.start(db, &window);
    // A save meanwhile goes through at once, never refused as busy.
    FileConnection desk(db);
    QVERIFY(desk.exec("BEGIN IMMEDIATE"));
    QVERIFY(
        desk.exec("INSERT INTO 订单表 (客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, "
                  "预定间数, 预定时间) SELECT 客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, "
                  "预定间数, 预定时间 FROM 订单表 LIMIT 1"));
    QVERIFY(desk.exec("COMMIT"));
    QVERIFY(finished.wait(120000));
    QCOMPARE(backup.result().outcome, BackupSet::Result::Made);
    // One snapshot: the copy holds the orders of one moment, whole.
    const QString copy = backupsIn(home.path()) + "/Velmora-2026-05-04.db";
    QVERIFY(passesCheck(copy));
    const qint64 n = ordersIn(copy);
    QVERIFY2(n == 100000 || n == 100001, qPrintable(QString::number(n)));
    QVERIFY(!backup.isRunning());
}

void TestBackups::programTellsAFailureOnceTheMainWindowIsUp() {
    SKIP_ON_SERVER("the server's backups are the server's own");
    ScriptedMessages scripted;
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 20));
    const TodayIs today("2026-05-04");
    const FreeSpaceIs free(1000);
    QWidget window;
    AutoBackup backup;
    QSignalSpy finished(&backup, &AutoBackup::finished);
    backup.start(ConnectionString::databasePath(home.path()), &window);
    QVERIFY(finished.wait(60000));
    QCOMPARE(backup.result().outcome, BackupSet::Result::Failed);
    // Nothing over a window not yet on screen (the login is still being answered).
    QCoreApplication::processEvents();
    QVERIFY(MessageBox::shown().isEmpty());
    window.show();
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown box = MessageBox::shown().front();
    QCOMPARE(box.title, QStringLiteral("自动备份"));
    QVERIFY2(box.text.contains(backupsIn(home.path())) && box.text.contains("磁盘只剩"),
             qPrintable(box.text));
    // Once: shown again, the window brings no second box.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    QCOMPARE(MessageBox::shown().size(), 1);
}

void TestBackups::programEndingStopsTheCopy() {
    SKIP_ON_SERVER("the server's backups are the server's own");
    QTemporaryDir home;
    QVERIFY(demoHome(home.path(), 200000));
    const QString folder = backupsIn(home.path());
    const TodayIs today("2026-05-04");
    {
        AutoBackup backup;
        backup.start(ConnectionString::databasePath(home.path()), nullptr);
        const QDeadlineTimer deadline(60000);
        while (!QDir(folder).exists() && !deadline.hasExpired())
            QThread::usleep(200);
        // The program ends: the copy stops, and its thread is gone with it.
        backup.stop();
        QVERIFY(!backup.isRunning());
        QVERIFY2(backup.result().outcome == BackupSet::Result::Stopped,
                 "the copy ended before the program did");
    }
    QCOMPARE(filesIn(folder), QStringList{});
}

void TestBackups::nightlyDumpAndItsRecord() {
    if (!TestDb::onServer())
        QSKIP("the server only: its nightly dump");
    TestDb db;
    QVERIFY(db.isValid());
    QString dbname;
    for (const auto& [k, v] : ConnectionString::parse(db.connStr()).server)
        if (k == "dbname")
            dbname = v;
    QVERIFY(!dbname.isEmpty());
    const QString script = QStringLiteral(VELMORA_TEST_DATA "/../../scripts/nightly-dump.sh");
    QTemporaryDir out;
    const QString dir = out.path() + "/dumps";

    // Before any dump, check says there is none.
    ProcessRun r = runAdmin(db.folder(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("没有夜间备份的记录"), qPrintable(r.out));

    for (const char* day : {"2026-03-02", "2026-03-03", "2026-03-10"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_TODAY", day);
        r = runProcess("sh", {script, "-d", dbname, "-o", dir, "--keep", "1", "1"}, env);
        QVERIFY2(r.code == 0, qPrintable(r.err + r.notStarted));
    }
    // One day's and, older, the first of its week; each with its roles; private.
    QCOMPARE(filesIn(dir), (QStringList{"roles-2026-03-02.sql", "roles-2026-03-10.sql",
                                        "velmora-2026-03-02.dump", "velmora-2026-03-10.dump"}));
    QCOMPARE(modeOf(dir), mode_t(0700));
    for (const QString& f : filesIn(dir))
        QCOMPARE(modeOf(dir + "/" + f), mode_t(0600));
    QVERIFY(QFile(dir + "/roles-2026-03-10.sql").open(QIODevice::ReadOnly));

    r = runAdmin(db.folder(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("服务器最新的夜间备份：" + dir + "/velmora-2026-03-10.dump"),
             qPrintable(r.out));
    QVERIFY2(r.out.trimmed().endsWith("数据表检查通过。"), qPrintable(r.out));

    // Three days without a dump: check says so.
    QVERIFY(db.exec("UPDATE velmora_backup.dumps SET taken = taken - interval '3 days'"));
    r = runAdmin(db.folder(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    saidInChinese(r, {dir, db.folder()});
    QVERIFY2(r.out.contains("警告：数据库服务器最新的夜间备份是 3 天前"), qPrintable(r.out));
}

QTEST_MAIN(TestBackups)
#include "tst_backups.moc"
