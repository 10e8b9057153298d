// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-admin's data commands, run as the real executable: demo data that fits
// the schema and its relations, backups taken while another connection writes,
// restores that keep what they replace and refuse what does not pass the check,
// and files whose rows were changed behind the program's back (clear-text
// passwords, shared user names, odd rights, lowered record-number counters) as
// check, restore and check --repair see them.
#include "TestSupport.h"

#include "admin/DemoData.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

using Run = ProcessRun;

Run admin(const QString& home, const QStringList& args) {
    return runAdmin(home, args);
}

QString dbPathIn(const QString& home) {
    return ConnectionString::databasePath(home);
}

// A database at 'home' holding demo data with 'orders' orders, made by the tool.
bool makeDemo(const QString& home, int orders) {
    // Runs the tool in its own process, which has ended by the time this returns, so the caller
    // can open or alter the file directly.
    const Run r = admin(home, {"demo", "--orders", QString::number(orders)});
    if (r.code != 0)
        qWarning("demo failed: %s", qPrintable(r.err));
    return r.code == 0;
}

// Overwrites the header of every b-tree page but the schema's, as a disk fault or
// a bad copy would: the file still opens, and the integrity check must notice.
void damage(const QString& path) {
    QSet<qint64> schemaPages{1};
    sqlite3* h = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &h), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(h, "SELECT pageno FROM dbstat WHERE name = 'sqlite_schema'", -1,
                                &stmt, nullptr),
             SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        schemaPages.insert(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(h);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 pages = f.size() / 4096;
    QVERIFY(pages > 4);
    for (qint64 p = 2; p < pages; ++p) {
        if (schemaPages.contains(p + 1)) // pages are numbered from 1
            continue;
        f.seek(p * 4096);
        f.write(QByteArray(64, char(0xff)));
    }
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    // The lock file beside the database stays for good once a program used it.
    names.removeAll(QStringLiteral("Velmora.db.lock"));
    return names;
}

} // namespace

class TestAdmin : public QObject {
    Q_OBJECT
private slots:
    void demoFitsTheSchema_data();
    void demoFitsTheSchema();
    void demoRefusesExistingOrders();
    void demoBadArguments_data();
    void demoBadArguments();

    void backupWhileAnotherConnectionWrites();
    void backupRefusesExistingFile();
    void restoreKeepsTheReplacedFile();
    void restoreRefuses_data();
    void restoreRefuses();
    void restoreIntoMissingDatabase();
    void checkReportsDamage();
    void damagedRowsInCheckRestoreRepair_data();
    void damagedRowsInCheckRestoreRepair();
};

void TestAdmin::demoFitsTheSchema_data() {
    QTest::addColumn<int>("orders");
    QTest::newRow("no orders") << 0;
    QTest::newRow("one order") << 1;
    // A negative number stands for leaving --orders out, so that the tool's own default is tested.
    QTest::newRow("default") << -1;
    QTest::newRow("many (indexes built afterwards)") << 20000;
}

void TestAdmin::demoFitsTheSchema() {
    QFETCH(int, orders);
    QTemporaryDir home;
    const Run r = orders < 0 ? admin(home.path(), {"demo"})
                             : admin(home.path(), {"demo", "--orders", QString::number(orders)});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    if (orders < 0)
        orders = 1000;
    const QString path = dbPathIn(home.path());
    QString report;
    QVERIFY2(DatabaseSetup::check(path, &report), qPrintable(report));

    FileConnection db(path);
    QCOMPARE(db.count(Schema::Orders), orders);
    QCOMPARE(db.count(Schema::Hotels), 12);
    QCOMPARE(db.count(Schema::Salespersons), 8);
    QCOMPARE(db.count(Schema::Users), 9);
    QVERIFY(db.count(Schema::RoomTypes) >= 3 * 12);

    // Hotels with stars and addresses; every hotel has room types with three prices,
    // the member and internal prices below the rack price.
    QCOMPARE(db.value("SELECT count(*) FROM \"酒店信息\" WHERE \"星级\" BETWEEN 1 AND 5 "
                      "AND length(\"地址\") > 5")
                 .toInt(),
             12);
    QCOMPARE(db.value("SELECT count(*) FROM \"酒店信息\" h WHERE NOT EXISTS (SELECT 1 FROM "
                      "\"房间类型表\" r WHERE r.\"酒店名称\" = h.\"名称\")")
                 .toInt(),
             0);
    QCOMPARE(db.value("SELECT count(*) FROM \"房间类型表\" WHERE NOT (\"会员价\" > 0 AND "
                      "\"内部价\" < \"会员价\" AND \"会员价\" < \"门市价\")")
                 .toInt(),
             0);

    // Salespersons are login users whose password is the documented demo password.
    const QStringList staff = db.column("SELECT \"姓名\" FROM \"业务员表\"");
    const QStringList userList = db.column("SELECT \"用户名称\" FROM \"用户表\"");
    const QSet<QString> users(userList.begin(), userList.end());
    for (const QString& s : staff) {
        QVERIFY2(users.contains(s), qPrintable(s));
        QVERIFY(r.out.contains(s));
    }
    const QString stored = db.value("SELECT \"密码\" FROM \"用户表\" LIMIT 1").toString();
    QVERIFY(PasswordHash::isHash(stored));
    QVERIFY(PasswordHash::matches(stored, DemoData::Password));
    QVERIFY(r.out.contains("“demo”"));

    // Orders name a salesperson, a hotel and one of its room types; their dates
    // follow the order numbers over several years.
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\" WHERE \"业务人员\" NOT IN (SELECT \"姓名\" "
                      "FROM \"业务员表\")")
                 .toInt(),
             0);
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\" o WHERE NOT EXISTS (SELECT 1 FROM "
                      "\"房间类型表\" r WHERE r.\"酒店名称\" = o.\"酒店名称\" AND "
                      "r.\"房间类型\" = o.\"房间类型\")")
                 .toInt(),
             0);
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\" WHERE length(\"预定时间\") <> 10 OR "
                      "\"预定天数\" < 1 OR \"预定间数\" < 1 OR \"客户名称\" = ''")
                 .toInt(),
             0);
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\" a JOIN \"订单表\" b ON b.\"订单编号\" = "
                      "a.\"订单编号\" + 1 WHERE b.\"预定时间\" < a.\"预定时间\"")
                 .toInt(),
             0);
    if (orders >= 1000)
        QVERIFY(
            db.value("SELECT count(DISTINCT substr(\"预定时间\", 1, 4)) FROM \"订单表\"").toInt() >=
            5);

    // The order indexes are there, however the rows went in.
    const QStringList indexes = db.column("SELECT name FROM sqlite_schema WHERE type = 'index' "
                                          "AND tbl_name = '订单表' ORDER BY name");
    QCOMPARE(indexes, (QStringList{"订单表_业务人员", "订单表_客户名称", "订单表_预定时间"}));
}

void TestAdmin::demoRefusesExistingOrders() {
    QTemporaryDir home;
    QVERIFY(makeDemo(home.path(), 10));
    const QString path = dbPathIn(home.path());

    const Run again = admin(home.path(), {"demo", "--orders", "5"});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains("--append"), qPrintable(again.err));
    {
        FileConnection db(path);
        QCOMPARE(db.count(Schema::Orders), 10);
    }
    const Run more = admin(home.path(), {"demo", "--orders", "5", "--append", "--seed", "7"});
    QVERIFY2(more.code == 0, qPrintable(more.err));
    FileConnection db(path);
    QCOMPARE(db.count(Schema::Orders), 15);
    QCOMPARE(db.count(Schema::Hotels), 12); // names already present are not added twice
    QCOMPARE(db.count(Schema::Users), 9);
    QCOMPARE(db.count(Schema::Salespersons), 8);
    QCOMPARE(db.value("SELECT max(\"订单编号\") FROM \"订单表\"").toInt(), 15);
}

void TestAdmin::demoBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("orders not a number") << QStringList{"demo", "--orders", "很多"};
    QTest::newRow("negative orders") << QStringList{"demo", "--orders", "-5"};
    QTest::newRow("orders without value") << QStringList{"demo", "--orders"};
    QTest::newRow("seed not a number") << QStringList{"demo", "--seed", "x"};
    QTest::newRow("unknown option") << QStringList{"demo", "--fast"};
    QTest::newRow("backup without file") << QStringList{"backup"};
    QTest::newRow("restore two files") << QStringList{"restore", "a", "b"};
    QTest::newRow("import without file") << QStringList{"import", "--replace"};
    // An empty name once meant the default folder, without a word.
    QTest::newRow("empty application folder name") << QStringList{"--home", "", "path"};
    QTest::newRow("application folder and no command") << QStringList{"--home", "elsewhere"};
}

void TestAdmin::demoBadArguments() {
    QFETCH(QStringList, args);
    QTemporaryDir home;
    const Run r = admin(home.path(), args);
    // Wrong arguments must give 2, unlike the 1 that the other tests expect when a well-formed
    // command is refused.
    QCOMPARE(r.code, 2);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(!QFileInfo::exists(dbPathIn(home.path()))); // nothing created
}

void TestAdmin::backupWhileAnotherConnectionWrites() {
    TestDb db;
    db.insert(Schema::Hotels, {"已提交", 3, "路"});
    QTemporaryDir out;
    const QString file = out.path() + "/备份.db";

    // A committed row still in the write-ahead log (the connection stays open), and
    // another connection in the middle of a write transaction.
    FileConnection writer(db.path());
    QVERIFY(writer.exec("INSERT INTO \"酒店信息\" (\"名称\") VALUES ('在日志中')"));
    QVERIFY(writer.exec("BEGIN IMMEDIATE"));
    QVERIFY(writer.exec("INSERT INTO \"酒店信息\" (\"名称\") VALUES ('未提交')"));

    const Run r = admin(db.folder(), {"backup", file});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(writer.exec("COMMIT")); // the backup did not disturb the writer

    QCOMPARE(filesIn(out.path()), QStringList{"备份.db"}); // one file, no log or partial copy
    FileConnection copy(file);
    QCOMPARE(copy.value("PRAGMA integrity_check").toString(), QString("ok"));
    QCOMPARE(copy.column("SELECT \"名称\" FROM \"酒店信息\" ORDER BY 1"),
             (QStringList{"在日志中", "已提交"}));
}

void TestAdmin::backupRefusesExistingFile() {
    TestDb db;
    QTemporaryDir out;
    const QString file = out.path() + "/old.db";
    {
        // The block closes the file, so its content is on disk before the tool looks at it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const Run r = admin(db.folder(), {"backup", file});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("不会覆盖"), qPrintable(r.err));
    // The old content must survive unchanged, and the next check shows that no partial copy was
    // left beside it.
    QCOMPARE(fileBytes(file), QByteArray("keep me"));
    QCOMPARE(filesIn(out.path()), QStringList{"old.db"});

    // The folder given as home holds no database, so the tool must report that instead of
    // producing a backup.
    const Run none = admin(db.folder() + "/elsewhere", {"backup", out.path() + "/new.db"});
    QCOMPARE(none.code, 1);
    QVERIFY2(none.err.contains("数据库文件不存在"), qPrintable(none.err));
}

void TestAdmin::restoreKeepsTheReplacedFile() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 3, "路"});
    QTemporaryDir out;
    const QString file = out.path() + "/b.db";
    QCOMPARE(admin(db.folder(), {"backup", file}).code, 0);
    db.insert(Schema::Hotels, {"乙", 4, "街"});

    // Not while the program has the file open: it waits until the program ended.
    const QByteArray before = fileBytes(db.path());
    const Run busy = admin(db.folder(), {"restore", file});
    QCOMPARE(busy.code, 1);
    QVERIFY2(busy.err.contains("正被其他程序使用"), qPrintable(busy.err));
    QCOMPARE(fileBytes(db.path()), before);
    db.closeConnections();
    const Run r = admin(db.folder(), {"restore", file});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(db.count(Schema::Hotels), 1);
    QCOMPARE(db.scalar("SELECT \"名称\" FROM \"酒店信息\"").toString(), QString("甲"));
    // The kept count came with the rows.
    QCOMPARE(db.scalar("SELECT n FROM velmora_counts WHERE tbl = ?", {Schema::Hotels}).toLongLong(),
             qint64(1));

    const QString folder = QFileInfo(db.path()).absolutePath();
    const QStringList kept = QDir(folder).entryList({"Velmora.db.before-restore-*"});
    QCOMPARE(kept.size(), 1);
    QVERIFY(r.out.contains(kept.front()));
    FileConnection old(folder + "/" + kept.front());
    QCOMPARE(old.column("SELECT \"名称\" FROM \"酒店信息\" ORDER BY \"编号\""),
             (QStringList{"甲", "乙"}));
    // Nothing else left beside the database.
    for (const QString& f : filesIn(folder))
        QVERIFY2(f.startsWith("Velmora.db"), qPrintable(f));
    QVERIFY(fileBytes(file).size() > 0); // the backup itself is untouched and still there
}

// The first column chooses how restoreRefuses prepares the file; the second is a piece of the
// error message expected for it.
void TestAdmin::restoreRefuses_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing"
                                  << "不存在";
    QTest::newRow("not a database") << "text"
                                    << "不是数据库";
    QTest::newRow("damaged backup") << "damaged"
                                    << "没有通过检查";
    QTest::newRow("other tables") << "other"
                                  << "缺少数据表";
}

void TestAdmin::restoreRefuses() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir home;
    // With 2000 orders the database, and so its backup, has enough pages for damage() to work on.
    QVERIFY(makeDemo(home.path(), 2000));
    QTemporaryDir out;
    const QString file = out.path() + "/bad.db";
    // For the kind called missing no branch applies, so the file is never created.
    if (kind == "text") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("这不是数据库\n").repeated(1000));
    } else if (kind == "damaged") {
        // Starts from a good backup, so the damaged pages are the only thing wrong with it.
        QCOMPARE(admin(home.path(), {"backup", file}).code, 0);
        damage(file);
    } else if (kind == "other") { // a sound SQLite file, but not this program's
        // The file is made with SQLite directly and gets just one table, whose name the program
        // also uses, so the refusal must come from the tables that are absent.
        sqlite3* h = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &h), SQLITE_OK);
        QCOMPARE(sqlite3_exec(h, "CREATE TABLE 酒店信息 (编号 INTEGER PRIMARY KEY, 名称 TEXT)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(h);
    }
    const QString path = dbPathIn(home.path());
    // Taken just before the restore, so the comparison below covers that one command alone.
    const QByteArray before = fileBytes(path);
    const Run r = admin(home.path(), {"restore", file});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Each refusal except the one for a missing file must also say that the database was not
    // changed.
    QVERIFY(r.err.contains("数据库没有改动") || kind == "missing");
    // Compares every byte, which would also reveal a restore that was done and then undone with
    // the same rows.
    QCOMPARE(fileBytes(path), before);
    // The exact list shows that a refused restore leaves neither a before-restore copy nor a
    // temporary file.
    QCOMPARE(filesIn(QFileInfo(path).absolutePath()), QStringList{"Velmora.db"});
}

void TestAdmin::restoreIntoMissingDatabase() {
    QTemporaryDir home;
    QVERIFY(makeDemo(home.path(), 50));
    QTemporaryDir out;
    const QString file = out.path() + "/b.db";
    QCOMPARE(admin(home.path(), {"backup", file}).code, 0);
    QTemporaryDir fresh;
    const Run r = admin(fresh.path(), {"restore", file});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QString path = dbPathIn(fresh.path());
    QCOMPARE(filesIn(QFileInfo(path).absolutePath()), QStringList{"Velmora.db"});
    FileConnection db(path);
    QCOMPARE(db.count(Schema::Orders), 50);
}

void TestAdmin::checkReportsDamage() {
    QTemporaryDir home;
    QVERIFY(makeDemo(home.path(), 2000));
    // The sound database is checked first, so the failure after the damage can only come from the
    // damage.
    Run r = admin(home.path(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY(r.out.contains("订单表：2000 行"));
    damage(dbPathIn(home.path()));
    r = admin(home.path(), {"check"});
    QCOMPARE(r.code, 1);
    // Either text is accepted, because the damage may be reported by the integrity check or as a
    // corrupt file.
    QVERIFY2(r.out.contains("完整性检查发现问题") || r.out.contains("损坏"), qPrintable(r.out));
}

void TestAdmin::damagedRowsInCheckRestoreRepair_data() {
    QTest::addColumn<QStringList>("damage"); // statements run on a demo database of 20 orders
    QTest::addColumn<int>("checkCode");
    QTest::addColumn<QString>("checkSays");
    QTest::addColumn<int>("restoreCode"); // restoring a copy of the damaged file
    QTest::addColumn<QString>("restoreSays");
    QTest::addColumn<QString>("repairSays");
    const QString noRepair = "数据库的结构与程序的定义相同，不需要修复。";
    QTest::newRow("clear-text passwords")
        << QStringList{"UPDATE 用户表 SET 密码 = 'klartext-' || 编号 WHERE 编号 <= 2"} << 0
        << "提示：用户表中有 2 个用户的密码没有散列，是明文：" << 0
        << "备份中有 2 个用户的密码是明文，恢复的数据库中已换成散列值" << noRepair;
    QTest::newRow("an empty clear-text password")
        << QStringList{"UPDATE 用户表 SET 密码 = '' WHERE 编号 = 3"} << 0
        << "提示：用户表中有 1 个用户的密码没有散列" << 0 << "备份中有 1 个用户的密码是明文"
        << noRepair;
    QTest::newRow("two users of one name")
        << QStringList{"UPDATE 用户表 SET 用户名称 = (SELECT 用户名称 FROM 用户表 WHERE 编号 = 4) "
                       "WHERE 编号 = 6"}
        << 0 << "提示：有 2 个用户都叫“%4”（编号 4、6）；登录时用的是编号最小的那个。" << 0
        << "提示：有 2 个用户都叫“%4”" << noRepair;
    QTest::newRow("rights other than 0 and 1")
        << QStringList{"UPDATE 用户表 SET 酒店管理 = 5, 用户管理 = NULL WHERE 编号 = 2",
                       "UPDATE 用户表 SET 订单管理 = -1 WHERE 编号 = 3"}
        << 0 << "提示：用户“%2”（编号 2）的权限不是 0 或 1：“酒店管理”是 5，“用户管理”是空值" << 0
        << "提示：用户“%3”（编号 3）的权限不是 0 或 1：“订单管理”是 -1" << noRepair;
    QTest::newRow("orders' counter lowered")
        << QStringList{"UPDATE sqlite_sequence SET seq = 3 WHERE name = '订单表'"} << 1
        << "数据表“订单表”的记录编号计数器是 3，小于最大的记录编号 20" << 1
        << "数据表“订单表”的记录编号计数器是 3，小于最大的记录编号 20"
        << "已把数据表“订单表”的记录编号计数器从 3 改为 20（最大的记录编号），新记录的编号从 21 "
           "起。";
    QTest::newRow("hotels' counter gone, users' lowered")
        << QStringList{"DELETE FROM sqlite_sequence WHERE name = '酒店信息'",
                       "UPDATE sqlite_sequence SET seq = 8 WHERE name = '用户表'"}
        << 1 << "数据表“酒店信息”的记录编号计数器是 0，小于最大的记录编号 12" << 1
        << "数据表“用户表”的记录编号计数器是 8，小于最大的记录编号 9"
        << "已把数据表“酒店信息”的记录编号计数器从 0 改为 12";
    QTest::newRow("counter above the largest number is sound")
        << QStringList{"UPDATE sqlite_sequence SET seq = 500 WHERE name = '订单表'"} << 0
        << "完整性检查通过。" << 0 << "完整性检查通过。" << noRepair;
}

void TestAdmin::damagedRowsInCheckRestoreRepair() {
    QFETCH(QStringList, damage);
    QFETCH(int, checkCode);
    QFETCH(QString, checkSays);
    QFETCH(int, restoreCode);
    QFETCH(QString, restoreSays);
    QFETCH(QString, repairSays);
    QTemporaryDir home, other, out;
    QVERIFY(makeDemo(home.path(), 20));
    const QString path = dbPathIn(home.path());
    QVERIFY(!QFileInfo::exists(path + "-wal"));
    // Another desk's database, sound, for the restore.
    QVERIFY(QDir().mkpath(QFileInfo(dbPathIn(other.path())).absolutePath()));
    QVERIFY(QFile::copy(path, dbPathIn(other.path())));
    QStringList names; // the users' names by record number, from 1
    {
        FileConnection db(path);
        names = db.column("SELECT 用户名称 FROM 用户表 ORDER BY 编号");
        for (const QString& sql : std::as_const(damage))
            QVERIFY(db.exec(sql));
    }
    QVERIFY(!QFileInfo::exists(path + "-wal"));
    auto named = [&](QString text) {
        for (int k = int(names.size()); k >= 1; --k)
            text.replace(QString("%%1").arg(k), names[k - 1]);
        return text;
    };
    checkSays = named(checkSays);
    restoreSays = named(restoreSays);
    const QString file = out.path() + "/damaged.db";
    QVERIFY(QFile::copy(path, file));
    const QByteArray backupBytes = fileBytes(file);

    // check: a fault of the file fails it; a note is shown and passes.
    const Run check = admin(home.path(), {"check"});
    QVERIFY2(check.code == checkCode, qPrintable(check.out + check.err));
    QVERIFY2(check.out.contains(checkSays), qPrintable(check.out));
    QVERIFY2(check.out.contains("完整性检查通过。") == (checkCode == 0), qPrintable(check.out));
    QVERIFY2(check.err.isEmpty(), qPrintable(check.err));

    // restore: refuses a faulty file, leaving the database as it was; puts a sound
    // one in place with no password in clear.
    const QString otherPath = dbPathIn(other.path());
    const QByteArray otherBefore = fileBytes(otherPath);
    const Run restore = admin(other.path(), {"restore", file});
    QVERIFY2(restore.code == restoreCode, qPrintable(restore.out + restore.err));
    QCOMPARE(fileBytes(file), backupBytes); // the backup itself is never changed
    if (restoreCode != 0) {
        QVERIFY2(restore.err.contains("备份文件没有通过检查，数据库没有改动：" + file),
                 qPrintable(restore.err));
        QVERIFY2(restore.err.contains(restoreSays), qPrintable(restore.err));
        QCOMPARE(fileBytes(otherPath), otherBefore);
    } else {
        QVERIFY2(restore.out.contains(restoreSays), qPrintable(restore.out));
        QVERIFY2(!restore.out.contains("密码没有散列"), qPrintable(restore.out));
        QByteArray restored = fileBytes(otherPath) + fileBytes(otherPath + "-wal");
        QVERIFY(!restored.contains("klartext"));
        FileConnection db(otherPath);
        const QString stored = db.value("SELECT 密码 FROM 用户表 WHERE 编号 = 1").toString();
        QVERIFY(PasswordHash::isHash(stored));
        if (damage.front().contains("klartext"))
            QVERIFY(PasswordHash::matches(stored, "klartext-1"));
        QCOMPARE(db.value("SELECT count(*) FROM 用户表").toInt(), 9);
    }

    // check --repair: mends a lowered counter in place; notes need no repair.
    const Run repair = admin(home.path(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
    QVERIFY2(repair.out.contains(repairSays), qPrintable(repair.out));
    QVERIFY2(!repair.out.contains("保留在"), qPrintable(repair.out)); // not rebuilt
    QCOMPARE(admin(home.path(), {"check"}).code, 0);
    // After it no number is handed out twice: the last order deleted and a new one
    // added, it gets a number of its own.
    FileConnection db(path);
    QVERIFY(db.exec("DELETE FROM 订单表 WHERE 订单编号 = 20"));
    QVERIFY(db.exec("INSERT INTO 订单表 (客户名称) VALUES ('新客户')"));
    QVERIFY(db.value("SELECT 订单编号 FROM 订单表 WHERE 客户名称 = '新客户'").toInt() > 20);
}

// Starts the tests with a QCoreApplication, so they need no display. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
