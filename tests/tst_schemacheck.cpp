// SPDX-License-Identifier: GPL-3.0-or-later
// A database file whose schema is not the program's own: restore refuses it,
// check reports it, the startup check fails on it naming the mending command, and
// check --repair rebuilds it in the program's schema, keeping the rows the schema
// takes and listing the ones it refuses. Backups of another page size restore; the
// file given to restore is never written. A database holding the statements an
// earlier build of version 2 wrote is refused at startup as an earlier version and
// upgraded by check --repair, keeping its rows and counting them, on the file and
// the server.
#include "TestSupport.h"

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/RecordSource.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <functional>

namespace {

// Runs statements on a file through a connection of its own; writable_schema
// statements change the stored definitions themselves.
bool onFile(const QString& path, const QStringList& statements, QString* error = nullptr) {
    const QString name = "schemacheck-" + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString& s : statements) {
            QSqlQuery q(db);
            if (ok && !q.exec(s)) {
                ok = false;
                if (error)
                    *error = s + ": " + q.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The first value a query gives on a file; an invalid value when it fails.
QVariant scalarOn(const QString& path, const QString& sql) {
    const QString name = "schemacheck-" + QUuid::createUuid().toString(QUuid::Id128);
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (db.open() && q.exec(sql) && q.next())
            v = q.value(0);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return v;
}

QStringList editDefinition(const QString& table, const QString& from, const QString& to) {
    return {"PRAGMA writable_schema = ON",
            QString("UPDATE sqlite_schema SET sql = replace(sql, '%1', '%2') WHERE name = '%3'")
                .arg(from, to, table),
            "PRAGMA writable_schema = OFF"};
}

// A fresh file of the program's, with a few rows, at <home>/databases/Velmora.db.
QString freshFile(const QString& home) {
    const QString path = ConnectionString::databasePath(home);
    if (!DatabaseSetup::create(home, "pw", nullptr))
        return {};
    onFile(path,
           {"INSERT INTO 酒店信息 (名称, 星级, 地址) VALUES ('甲', 3, '路一'), ('乙', 4, '路二'), "
            "('丙', 5, '路三'), ('丁', 2, '路四'), ('戊', 1, '路五')",
            "INSERT INTO 订单表 (客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, 预定间数, "
            "预定时间) "
            "VALUES ('张', '甲', 'admin', '标准间', 2, 1, '2024-03-01')"});
    return path;
}

// The statements of a stored schema (tests/data/schema-v<N>.<engine>.sql).
QStringList storedSchema(const QString& name) {
    QFile f(testData(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
        if (!line.isEmpty() && !line.startsWith("--"))
            out << line;
    return out;
}

QByteArray digest(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestSchemaCheck : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (TestDb::onServer() != QByteArray(QTest::currentTestFunction()).startsWith("server"))
            QSKIP("for the other engine");
    }
    void serverSchemaCompared_data();
    void serverSchemaCompared();
    void storedVersion2Upgraded();
    void serverStoredVersion2Upgraded();
    void serverVersion3Upgraded();
    void foreignSchemaRefused_data();
    void foreignSchemaRefused();
    void sameSchemaSpelledOtherwiseAccepted();
    void repairRebuildsKeepingRows();
    void repairListsRefusedRows();
    void backupOfAnotherPageSizeRestores();
    void restoreNeverWritesTheBackup();
};

void TestSchemaCheck::foreignSchemaRefused_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("named");   // what the refusal names
    QTest::addColumn<bool>("repairable"); // the rows can be rebuilt into the program's schema

    QTest::newRow("a trigger that wipes orders and passwords")
        << QStringList{"CREATE TRIGGER wipe AFTER INSERT ON 订单表 BEGIN "
                       "UPDATE 用户表 SET 密码 = NULL; DELETE FROM 订单表 WHERE 订单编号 < "
                       "new.订单编号; END"}
        << "触发器“wipe”" << true;
    QTest::newRow("a view") << QStringList{"CREATE VIEW v AS SELECT * FROM 用户表"} << "视图“v”"
                            << true;
    QTest::newRow("a table of its own")
        << QStringList{"CREATE TABLE extra (x)"} << "数据表“extra”" << true;
    QTest::newRow("an index of its own")
        << QStringList{"CREATE INDEX extra ON 订单表 (房间类型)"} << "索引“extra”" << true;
    QTest::newRow("an index missing")
        << QStringList{"DROP INDEX 订单表_客户名称"} << "索引“订单表_客户名称”" << true;
    QTest::newRow("an index on other columns")
        << QStringList{"DROP INDEX 订单表_预定时间",
                       "CREATE INDEX 订单表_预定时间 ON 订单表 (预定天数)"}
        << "索引“订单表_预定时间”" << true;
    QTest::newRow("not STRICT") << editDefinition("订单表", ") STRICT", ")") << "STRICT" << true;
    QTest::newRow("a check removed")
        << editDefinition("订单表", "CHECK (\"预定时间\" IS NULL OR", "CHECK (1 OR") << "CHECK"
        << true;
    QTest::newRow("no AUTOINCREMENT")
        << editDefinition("订单表", "PRIMARY KEY AUTOINCREMENT", "PRIMARY KEY") << "AUTOINCREMENT"
        << true;
    QTest::newRow("a column of another type")
        << editDefinition("酒店信息", "\"星级\" INTEGER", "\"星级\" TEXT") << "酒店信息" << true;
    QTest::newRow("a newer version")
        << QStringList{"PRAGMA user_version = 99"} << "更新版本" << false;
    // Version 1 had no change log: said to be an earlier version, upgraded by repair.
    QStringList firstVersion;
    for (const Schema::Table& t : Schema::tables())
        for (const char* kind : {"insert", "update", "delete"})
            firstVersion << "DROP TRIGGER \"" + Schema::changeTrigger(t.name, kind) + "\"";
    firstVersion << "DROP TABLE velmora_changes" << withoutCounts(false)
                 << "PRAGMA user_version = 1";
    QTest::newRow("an earlier version")
        << firstVersion << QString("旧版本的结构（版本 1，本程序为 %1）").arg(Schema::FileVersion)
        << true;
    QTest::newRow("version 2, before the counts of rows")
        << (withoutCounts(false) << "PRAGMA user_version = 2")
        << QString("旧版本的结构（版本 2，本程序为 %1）").arg(Schema::FileVersion) << true;
    QTest::newRow("the counts table missing")
        << QStringList{"DROP TABLE velmora_counts"} << "数据表“velmora_counts”" << true;
    QTest::newRow("the counts table not STRICT")
        << editDefinition("velmora_counts", ") STRICT", ")") << "数据表“velmora_counts”" << true;
    QTest::newRow("a table's count missing")
        << QStringList{"DELETE FROM velmora_counts WHERE tbl = '订单表'"}
        << "缺少数据表“订单表”的行数" << true;
    QTest::newRow("a count trigger missing") << QStringList{"DROP TRIGGER 订单表_counts_delete"}
                                             << "触发器“订单表_counts_delete”" << true;
    QTest::newRow("a count trigger of its own")
        << QStringList{"DROP TRIGGER 酒店信息_counts_insert",
                       "CREATE TRIGGER 酒店信息_counts_insert AFTER INSERT ON 酒店信息 BEGIN "
                       "UPDATE velmora_counts SET n = n + 2 WHERE tbl = '酒店信息'; END"}
        << "触发器“酒店信息_counts_insert”" << true;
    QTest::newRow("a change-log trigger missing")
        << QStringList{"DROP TRIGGER 订单表_changes_delete"} << "触发器“订单表_changes_delete”"
        << true;
    QTest::newRow("a change-log trigger of its own")
        << QStringList{"DROP TRIGGER 酒店信息_changes_insert",
                       "CREATE TRIGGER 酒店信息_changes_insert AFTER INSERT ON 酒店信息 BEGIN "
                       "DELETE FROM 订单表; END"}
        << "触发器“酒店信息_changes_insert”" << true;
}

void TestSchemaCheck::foreignSchemaRefused() {
    QFETCH(QStringList, statements);
    QFETCH(QString, named);
    QFETCH(bool, repairable);
    QTemporaryDir home, other;
    const QString path = freshFile(home.path());
    QVERIFY(!path.isEmpty());
    QString error;
    QVERIFY2(onFile(path, statements, &error), qPrintable(error));

    // check reports it
    const ProcessRun check = runAdmin(home.path(), {"check"});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.out.contains(named), qPrintable(check.out));
    QVERIFY(!check.out.contains("完整性检查通过"));

    // the startup check fails, and names the mending command when there is one
    Connection conn;
    conn.ConnectionString = ConnectionString::forApplicationFolder(home.path());
    QVERIFY(!conn.Open());
    QVERIFY2(conn.lastError().contains(named), qPrintable(conn.lastError()));
    QCOMPARE(conn.lastError().contains("velmora-admin check --repair"), repairable);

    // restore refuses it as a backup, leaving the other database alone
    const QString target = freshFile(other.path());
    const QByteArray before = digest(target);
    const ProcessRun restore = runAdmin(other.path(), {"restore", path});
    QCOMPARE(restore.code, 1);
    QVERIFY2((restore.out + restore.err).contains(named), qPrintable(restore.out + restore.err));
    QCOMPARE(digest(target), before);

    // repair rebuilds it in the program's schema, keeping every row
    const ProcessRun repair = runAdmin(home.path(), {"check", "--repair"});
    QVERIFY2(repair.code == (repairable ? 0 : 1), qPrintable(repair.out + repair.err));
    if (!repairable)
        return;
    QVERIFY2(repair.out.contains("完整性检查通过"), qPrintable(repair.out + repair.err));
    QCOMPARE(runAdmin(home.path(), {"check"}).code, 0);
    QVERIFY(conn.Open());
    conn.Close();
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({"Velmora.db.before-repair-*"}).size(),
             1);
}

void TestSchemaCheck::sameSchemaSpelledOtherwiseAccepted() {
    // The program's own schema written with other quotes, case and spacing, and of
    // the version before versions were kept.
    QTemporaryDir home;
    const QString path = freshFile(home.path());
    QVERIFY(!path.isEmpty());
    QString error;
    QStringList edits = editDefinition("酒店信息", "\"星级\" INTEGER", "[星级]   integer");
    edits += editDefinition("订单表", "AUTOINCREMENT", "autoincrement");
    edits << "PRAGMA user_version = 0";
    QVERIFY2(onFile(path, edits, &error), qPrintable(error));
    const ProcessRun check = runAdmin(home.path(), {"check"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));
}

void TestSchemaCheck::repairRebuildsKeepingRows() {
    QTemporaryDir home;
    const QString path = freshFile(home.path());
    QVERIFY(!path.isEmpty());
    // Rows deleted at the end: their numbers must not come back after the rebuild.
    QVERIFY(onFile(path, {"DELETE FROM 酒店信息 WHERE 名称 = '戊'"}));
    QVERIFY(onFile(path, editDefinition("酒店信息", ") STRICT", ")")));
    const ProcessRun repair = runAdmin(home.path(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
    QVERIFY2(repair.out.contains("酒店信息：4 行"), qPrintable(repair.out));

    QCOMPARE(scalarOn(path, "SELECT group_concat(编号 || 名称 || 星级 || 地址, ',') FROM 酒店信息")
                 .toString(),
             QString("1甲3路一,2乙4路二,3丙5路三,4丁2路四"));
    // The number of the deleted last row is not handed out again; STRICT is back.
    QCOMPARE(
        scalarOn(path,
                 "INSERT INTO 酒店信息 (名称, 星级, 地址) VALUES ('己', 3, '路') RETURNING 编号")
            .toLongLong(),
        6LL);
    QVERIFY(scalarOn(path, "SELECT 密码 FROM 用户表 WHERE 用户名称 = 'admin'")
                .toString()
                .startsWith("$argon2id$"));
    QVERIFY(!onFile(path, {"INSERT INTO 酒店信息 (名称, 星级, 地址) VALUES ('x', '五星', '路')"}));
}

void TestSchemaCheck::repairListsRefusedRows() {
    // A file that lost STRICT and its checks took texts as nights and impossible
    // dates; the rebuilt tables refuse those rows, which are listed, and keep the rest.
    QTemporaryDir home;
    const QString path = freshFile(home.path());
    QVERIFY(!path.isEmpty());
    QStringList edits = editDefinition("订单表", ") STRICT", ")");
    edits += editDefinition("订单表", "CHECK (\"预定时间\" IS NULL OR", "CHECK (1 OR");
    QVERIFY(onFile(path, edits));
    QVERIFY(onFile(path, {"INSERT INTO 订单表 (客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, "
                          "预定间数, 预定时间) "
                          "VALUES ('李', '乙', 'admin', '套房', '三晚', 1, '2024-03-02'), "
                          "('王', '丙', 'admin', '套房', 1, 1, '2024-02-30'), "
                          "('赵', '丁', 'admin', '单间', 3, 2, '2024-03-03 10:00:00'), "
                          "('钱', '', 'admin', '', 1, 1, NULL)"}));
    const ProcessRun repair = runAdmin(home.path(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
    QVERIFY2(repair.out.contains("2 行不符合数据表的规则"), qPrintable(repair.out));
    QVERIFY2(repair.out.contains("记录 2：“预定天数”的值“三晚”"), qPrintable(repair.out));
    QVERIFY2(repair.out.contains("记录 3") && repair.out.contains("2024-02-30"),
             qPrintable(repair.out));
    QVERIFY2(repair.out.contains("订单表：3 行"), qPrintable(repair.out));
}

void TestSchemaCheck::backupOfAnotherPageSizeRestores() {
    QTemporaryDir home, source;
    const QString target = freshFile(home.path());
    const QString backup = freshFile(source.path());
    QVERIFY(!target.isEmpty() && !backup.isEmpty());
    QVERIFY(onFile(backup, {"PRAGMA journal_mode = DELETE", "PRAGMA page_size = 16384", "VACUUM",
                            "INSERT INTO 酒店信息 (名称, 星级, 地址) VALUES ('己', 3, '路六')"}));
    const ProcessRun restore = runAdmin(home.path(), {"restore", backup});
    QVERIFY2(restore.code == 0, qPrintable(restore.out + restore.err));
    QCOMPARE(runAdmin(home.path(), {"check"}).code, 0);
    QCOMPARE(scalarOn(target, "SELECT count(*) FROM 酒店信息").toInt(), 6);
}

void TestSchemaCheck::restoreNeverWritesTheBackup() {
    // A backup taken as a plain copy while a transaction was writing: pages of the
    // transaction are in the file and the journal to undo them lies beside it (a hot
    // journal). Reading it in place would roll the journal back into it; the restore
    // works on a copy, so the file and journal stay exactly as given, and what goes in
    // is the state before the transaction.
    QTemporaryDir home, source;
    const QString target = freshFile(home.path());
    const QString live = freshFile(source.path());
    QVERIFY(!target.isEmpty() && !live.isEmpty());
    QVERIFY(onFile(
        live, {"PRAGMA journal_mode = DELETE",
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO 酒店信息 (名称, 星级, 地址) SELECT '酒店' || i, 3, printf('%.200c', "
               "'x') FROM n"}));
    const QString backup = source.path() + "/copy.db";
    const QString name = "schemacheck-writer";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(live);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA cache_size = 1")); // pages spill into the file mid-transaction
        QVERIFY(q.exec("BEGIN"));
        QVERIFY(q.exec("UPDATE 酒店信息 SET 地址 = printf('%.200c', 'y')"));
        QVERIFY(QFile::exists(live + "-journal"));
        QVERIFY(QFile::copy(live, backup));
        QVERIFY(QFile::copy(live + "-journal", backup + "-journal"));
        QVERIFY(q.exec("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    const QByteArray fileBefore = digest(backup);
    const QByteArray journalBefore = digest(backup + "-journal");

    const ProcessRun restore = runAdmin(home.path(), {"restore", backup});
    QVERIFY2(restore.code == 0, qPrintable(restore.out + restore.err));
    QCOMPARE(digest(backup), fileBefore);
    QVERIFY(QFile::exists(backup + "-journal"));
    QCOMPARE(digest(backup + "-journal"), journalBefore);
    QCOMPARE(scalarOn(target, "SELECT count(*) FROM 酒店信息 WHERE 地址 LIKE 'y%'").toInt(), 0);
    QCOMPARE(scalarOn(target, "SELECT count(*) FROM 酒店信息").toInt(), 3005);
}

void TestSchemaCheck::serverSchemaCompared_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("named");
    QTest::newRow("as made") << QStringList() << QString();
    QTest::newRow("a trigger")
        << QStringList{"CREATE FUNCTION wipe() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "UPDATE \"用户表\" SET \"密码\" = NULL; RETURN NULL; END $$",
                       "CREATE TRIGGER wipe AFTER INSERT ON \"订单表\" FOR EACH ROW EXECUTE "
                       "FUNCTION wipe()"}
        << "触发器“wipe”";
    QTest::newRow("a view") << QStringList{"CREATE VIEW v AS SELECT 1"} << "“v”";
    QTest::newRow("a check dropped")
        << QStringList{"ALTER TABLE \"订单表\" DROP CONSTRAINT \"预定时间\""} << "订单表";
    QTest::newRow("an index dropped") << QStringList{"DROP INDEX \"订单表_客户名称\""} << "索引";
    QTest::newRow("a column of another type")
        << QStringList{"ALTER TABLE \"酒店信息\" ALTER COLUMN \"星级\" TYPE text"} << "酒店信息";
    QTest::newRow("the counts table missing")
        << QStringList{"DROP TABLE velmora_counts"} << "数据表“velmora_counts”";
    QTest::newRow("a table's count missing")
        << QStringList{"DELETE FROM velmora_counts WHERE tbl = '订单表'"}
        << "缺少数据表“订单表”的行数";
    QTest::newRow("a count trigger missing")
        << QStringList{"DROP TRIGGER \"订单表_counts_commit\" ON \"订单表\""}
        << "缺少触发器“订单表_counts_commit”";
    QTest::newRow("a count trigger turned off")
        << QStringList{"ALTER TABLE \"酒店信息\" DISABLE TRIGGER \"酒店信息_counts\""}
        << "触发器“酒店信息_counts”";
    QTest::newRow("a count trigger not deferred to the commit")
        << QStringList{"DROP TRIGGER \"用户表_counts_commit\" ON \"用户表\"",
                       "CREATE TRIGGER \"用户表_counts_commit\" AFTER INSERT OR DELETE ON "
                       "\"用户表\" FOR EACH ROW EXECUTE FUNCTION velmora_count_rows('commit')"}
        << "触发器“用户表_counts_commit”";
    QTest::newRow("an index kept as a hash")
        << QStringList{"DROP INDEX \"订单表_业务人员\"",
                       "CREATE INDEX \"订单表_业务人员\" ON \"订单表\" USING hash (\"业务人员\")"}
        << "索引“订单表_业务人员”";
    QTest::newRow("an index of every text")
        << QStringList{"DROP INDEX \"酒店信息_名称\"", "CREATE INDEX \"酒店信息_名称\" ON "
                                                       "\"酒店信息\" (\"名称\") INCLUDE (\"编号\")"}
        << "索引“酒店信息_名称”";
    QTest::newRow("the long texts' index missing")
        << QStringList{"DROP INDEX \"业务员表_姓名_long\""} << "索引";
    QTest::newRow("the comparison of long texts changed")
        << QStringList{"CREATE OR REPLACE FUNCTION velmora_same_long_text(a text, b text) RETURNS "
                       "boolean LANGUAGE sql IMMUTABLE AS $f$ SELECT octet_length(a) >= 2000 AND "
                       "md5(a) = md5(b) $f$"}
        << "函数“velmora_same_long_text”";
    QTest::newRow("the counting function changed")
        << QStringList{"CREATE OR REPLACE FUNCTION velmora_count_rows() RETURNS trigger "
                       "LANGUAGE plpgsql SECURITY DEFINER AS $f$ BEGIN RETURN NULL; END $f$"}
        << "函数“velmora_count_rows”";
}

void TestSchemaCheck::serverSchemaCompared() {
    QFETCH(QStringList, statements);
    QFETCH(QString, named);
    TestDb db;
    QVERIFY(db.isValid());
    for (const QString& s : statements)
        QVERIFY(db.exec(s));
    Connection conn;
    conn.ConnectionString = db.connStr();
    QCOMPARE(conn.Open(), named.isEmpty());
    QVERIFY2(conn.lastError().contains(named), qPrintable(conn.lastError()));
    conn.Close();
    const ProcessRun check = runAdmin(db.folder(), {"check"});
    QVERIFY2(check.code == (named.isEmpty() ? 0 : 1), qPrintable(check.out + check.err));
    QVERIFY2(check.out.contains(named), qPrintable(check.out));
}

namespace {

// Rows written into a database of version 2, one deleted again: the counts the
// upgrade takes are of the rows left.
const QStringList version2Rows = {
    "INSERT INTO \"酒店信息\" (\"名称\", \"星级\", \"地址\") VALUES ('甲', 3, '路一'), "
    "('乙', 4, '路二'), ('丙', 5, '路三'), ('丁', 2, '路四'), ('戊', 1, '路五')",
    "INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", \"预定天数\", \"预定时间\") VALUES "
    "('张', '甲', 2, '2024-03-01'), ('王', '乙', 1, '2024-03-02'), ('李', '丙', 3, "
    "'2024-03-03'), ('赵', '丁', 1, '2024-03-04'), ('钱', '戊', 4, '2024-03-05'), "
    "('孙', '甲', 2, '2024-03-06')",
    "DELETE FROM \"订单表\" WHERE \"客户名称\" = '王'",
};

// What the startup check says of a database of version 2 (of the file's or the
// server's newest).
QString version2Refusal(int newest) {
    return QString("旧版本的结构（版本 2，本程序为 %1）").arg(newest);
}

// Each table's stored count against its rows ('value' runs one query).
void compareCounts(const std::function<QVariant(const QString&)>& value) {
    for (const Schema::Table& t : Schema::tables()) {
        const QVariant rows = value("SELECT count(*) FROM \"" + t.name + "\"");
        const QVariant kept =
            value(QString("SELECT n FROM %1 WHERE tbl = '%2'").arg(Schema::Counts, t.name));
        QVERIFY2(kept.isValid() && kept.toLongLong() == rows.toLongLong(), qPrintable(t.name));
    }
    QCOMPARE(value("SELECT count(*) FROM \"订单表\"").toInt(), 5);
}

} // namespace

// A database made by an earlier build holds the statements of that build's version
// 2: startup refuses it as an earlier version, naming the mending command, and
// check --repair brings it to this version with its rows and their counts.
void TestSchemaCheck::storedVersion2Upgraded() {
    QTemporaryDir home;
    const QString path = ConnectionString::databasePath(home.path());
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QStringList statements = storedSchema("schema-v2.sqlite.sql");
    QVERIFY(!statements.isEmpty());
    QString error;
    QVERIFY2(onFile(path, statements + version2Rows, &error), qPrintable(error));
    {
        Connection conn;
        QVERIFY(!conn.Open(ConnectionString::forFile(path)));
        QVERIFY2(conn.lastError().contains(version2Refusal(Schema::FileVersion)),
                 qPrintable(conn.lastError()));
        QVERIFY2(conn.lastError().contains("velmora-admin check --repair"),
                 qPrintable(conn.lastError()));
    }
    const ProcessRun repair = runAdmin(home.path(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
    QCOMPARE(runAdmin(home.path(), {"check"}).code, 0);
    Connection conn;
    QVERIFY2(conn.Open(ConnectionString::forFile(path)), qPrintable(conn.lastError()));
    conn.Close();
    compareCounts([&](const QString& sql) { return scalarOn(path, sql); });
}

void TestSchemaCheck::serverStoredVersion2Upgraded() {
    TestDb db;
    QVERIFY(db.isValid());
    QStringList tables;
    for (const Schema::Table& t : Schema::tables())
        tables << '"' + t.name + '"';
    tables << Schema::VersionTable << Schema::ChangeLog << Schema::Counts;
    QVERIFY(db.exec("DROP TABLE " + tables.join(", ") + " CASCADE"));
    QVERIFY(
        db.exec("DROP FUNCTION velmora_log_change(), velmora_count_rows(), velmora_is_date(text), "
                "velmora_same_long_text(text, text)"));
    const QStringList statements = storedSchema("schema-v2.postgres.sql");
    QVERIFY(!statements.isEmpty());
    for (const QString& s : statements + version2Rows)
        QVERIFY2(db.exec(s), qPrintable(s));
    SqlDialect::closeAll();
    {
        Connection conn;
        QVERIFY(!conn.Open(db.connStr()));
        QVERIFY2(conn.lastError().contains(version2Refusal(Schema::ServerVersion)),
                 qPrintable(conn.lastError()));
    }
    const ProcessRun repair = runAdmin(db.folder(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
    QCOMPARE(runAdmin(db.folder(), {"check"}).code, 0);
    Connection conn;
    QVERIFY2(conn.Open(db.connStr()), qPrintable(conn.lastError()));
    conn.Close();
    compareCounts([&](const QString& sql) { return db.scalar(sql); });
}

// A server of version 3 kept its text indexes as hashes of their first column:
// startup refuses it as an earlier version, and check --repair makes them again as
// this version's, keeping the rows.
void TestSchemaCheck::serverVersion3Upgraded() {
    if (!TestDb::onServer())
        QSKIP("the file has no version 4");
    TestDb db;
    QVERIFY(db.isValid());
    for (const QString& s : version2Rows)
        QVERIFY2(db.exec(s), qPrintable(s));
    const struct {
        const char* name;
        const char* table;
        const char* column;
    } hashed[] = {{"用户表_用户名称", "用户表", "用户名称"},
                  {"酒店信息_名称", "酒店信息", "名称"},
                  {"房间类型表_酒店名称", "房间类型表", "酒店名称"},
                  {"订单表_业务人员", "订单表", "业务人员"},
                  {"订单表_客户名称", "订单表", "客户名称"},
                  {"业务员表_姓名", "业务员表", "姓名"}};
    for (const auto& h : hashed) {
        QVERIFY(db.exec(QString("DROP INDEX \"%1\"").arg(h.name)));
        QVERIFY(db.exec(QString("CREATE INDEX \"%1\" ON \"%2\" USING hash (\"%3\")")
                            .arg(h.name, h.table, h.column)));
    }
    QVERIFY(db.exec("DROP FUNCTION velmora_same_long_text(text, text)"));
    QVERIFY(db.exec(QString("UPDATE %1 SET version = 3").arg(Schema::VersionTable)));
    refusedAsEarlierThenRepaired(db, 3);
    QCOMPARE(runAdmin(db.folder(), {"check"}).code, 0);
    QCOMPARE(
        db.scalar("SELECT count(*) FROM pg_indexes WHERE indexdef LIKE '%USING hash%'").toInt(), 0);
    compareCounts([&](const QString& sql) { return db.scalar(sql); });
    SqlDialect::closeAll();
    auto narrowed = Recordset::open(
        db.connStr(),
        RecordSource::table(Schema::Orders).where("酒店名称", RecordSource::Op::Eq, "甲"));
    QCOMPARE(narrowed->RecordCount(), 2);
}

QTEST_MAIN(TestSchemaCheck)
#include "tst_schemacheck.moc"
