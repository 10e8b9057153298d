// The program pointed at a database server: the settings file, and velmora-admin's
// init, check and copy there. The server cases run in the PostgreSQL variant.
#include "TestSupport.h"

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>

// QSKIP returns from the function it stands in, so this is a macro and not a helper: from a
// helper, only the helper would end and the test would go on. Use it as the first statement of a
// test, before a TestDb is built.
#define NEEDS_SERVER()                                                                             \
    if (!TestDb::onServer())                                                                       \
    QSKIP("needs the server: run in the PostgreSQL variant")

namespace {
// What one run of the tool left behind. admin() fills it by position, so the order of the fields
// matters.
struct Run {
    int code;
    QString out;
    QString err;
};

// Runs the tool as a separate process and blocks until it ends, at most two minutes. Both streams
// are read as UTF-8, since the tests look for Chinese text in them.
Run admin(const QString& home, const QStringList& args) {
    QProcess p;
    p.start(VELMORA_ADMIN_EXE, QStringList{"--home", home} + args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Takes the names from the schema, so a table added there is dropped here too. What remains is a
// database without the program's tables, the state init and copy have to cope with.
void dropTables(TestDb& db) {
    for (const Schema::Table& t : Schema::tables())
        db.exec("DROP TABLE " + SqlDialect::quote(t.name));
}

// Every row of every table of a file, for comparing two files.
QList<QVariantList> allRows(const QString& path) {
    // Only the file name is set, so this opens the file even when the tests themselves run against
    // the server.
    ConnectionString cs;
    cs.dataSource = path;
    QList<QVariantList> out;
    {
        // The handle and its queries live in this inner block, so none of them is left when
        // release() gets the connection's name.
        QSqlDatabase d = SqlDialect::openPrivate(cs.toString(), "rows-of-file", nullptr);
        for (const Schema::Table& t : Schema::tables()) {
            QSqlQuery q(d);
            // Sorting by the first column, the key, makes the result independent of the order in
            // which rows were written.
            q.exec("SELECT * FROM " + SqlDialect::quote(t.name) + " ORDER BY 1");
            while (q.next()) {
                // The table's name leads the row, so equal values in two tables still differ. The
                // values follow as text.
                QVariantList row{t.name};
                for (int i = 0; i < int(t.columns.size()); ++i)
                    row << q.value(i).toString();
                out << row;
            }
        }
        QSqlQuery q(d);
        // SQLite keeps the last number handed out per table here, and deleting rows does not lower
        // it. These rows come last, as "sequence", table, number; copyThereAndBack changes the
        // number by its position, 2.
        q.exec("SELECT name, seq FROM sqlite_sequence ORDER BY name");
        while (q.next())
            out << QVariantList{"sequence", q.value(0), q.value(1)};
    }
    SqlDialect::release("rows-of-file");
    return out;
}
} // namespace

// Only settingsFile runs without a server; the other tests skip themselves there. They work
// through the tool or a Connection and then look at the result through TestDb.
class TestServer : public QObject {
    Q_OBJECT
private slots:
    void settingsFile_data();
    void settingsFile();
    void startupCheck_data();
    void startupCheck();
    void initOnServer();
    void copyThereAndBack_data();
    void copyThereAndBack();
    void copyNeverOverwrites();
};

// A refused text has an empty connStr and a piece of the expected message; an accepted one has an
// empty error.
void TestServer::settingsFile_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("connStr"); // empty: refused
    QTest::addColumn<QString>("error");
    QTest::newRow("service") << "service=agency\n"
                             << "Engine=PostgreSQL;service=agency"
                             << "";
    QTest::newRow("host, port, database, user, comments")
        << "# the agency's server\nhost = db.agency.lan\nport=5433  # not the default\n\n"
           "dbname=velmora\nuser=desk1\n"
        << "Engine=PostgreSQL;host=db.agency.lan;port=5433;dbname=velmora;user=desk1"
        << "";
    QTest::newRow("password") << "host=x\npassword=secret\n"
                              << ""
                              << "~/.pgpass";
    QTest::newRow("password file") << "passfile=/tmp/p\n"
                                   << ""
                                   << "~/.pgpass";
    // The bad setting stands on the second line and the message says 2, so lines count from 1.
    QTest::newRow("unknown setting") << "host=x\noptions=-c x=1\n"
                                     << ""
                                     << "第2行无法识别";
    QTest::newRow("no value") << "host=\n"
                              << ""
                              << "第1行无法识别";
    // A semicolon separates the parts of the connection string, so inside a value it would start a
    // new part.
    QTest::newRow("semicolon") << "dbname=a;b\n"
                               << ""
                               << "第1行无法识别";
}

void TestServer::settingsFile() {
    QFETCH(QString, text);
    QFETCH(QString, connStr);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // Opening a file for writing does not create its folder.
    QDir().mkpath(dir.path() + "/databases");
    QFile f(ConnectionString::serverSettingsPath(dir.path()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    // Closed before it is read by name, or the text could still sit in the buffer.
    f.close();
    QString why;
    QCOMPARE(ConnectionString::readServerSettings(f.fileName(), &why), connStr);
    // Every text contains the empty one, so this line tests only the refused rows.
    QVERIFY2(why.contains(error), qPrintable(why));
    const QString chosen = ConnectionString::forApplicationFolder(dir.path());
    QVERIFY(ConnectionString::parse(chosen).isServer()); // never the file behind a bad setting
    if (!connStr.isEmpty())
        QCOMPARE(chosen, connStr);
    else
        QVERIFY(!chosen.contains("secret"));
}

void TestServer::startupCheck_data() {
    QTest::addColumn<QString>("settings"); // written over the test database's, or empty
    QTest::addColumn<bool>("dropTables");
    QTest::addColumn<QString>("error"); // empty: the check opens it
    QTest::newRow("the server") << "" << false << "";
    QTest::newRow("no tables there") << "" << true << "缺少数据表";
    // Nothing is expected to listen on port 1, so the attempt is turned down at once and needs no
    // long wait.
    QTest::newRow("nobody listening") << "host=127.0.0.1\nport=1\n"
                                      << false << "无法连接数据库服务器";
    QTest::newRow("password in the file") << "password=x\n" << false << "~/.pgpass";
}

void TestServer::startupCheck() {
    NEEDS_SERVER();
    QFETCH(QString, settings);
    QFETCH(bool, dropTables);
    QFETCH(QString, error);
    TestDb db;
    // The fetched flag hides the helper of the same name, hence the leading colons in the call.
    if (dropTables)
        ::dropTables(db);
    // Opening for writing empties the old settings. The file closes at the end of this block,
    // before the folder's settings are read below.
    if (!settings.isEmpty()) {
        QFile f(ConnectionString::serverSettingsPath(db.folder()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(settings.toUtf8());
    }
    Connection c;
    c.ConnectionString = ConnectionString::forApplicationFolder(db.folder());
    QCOMPARE(c.Open(), error.isEmpty());
    QVERIFY2(c.lastError().contains(error), qPrintable(c.lastError()));
}

void TestServer::initOnServer() {
    NEEDS_SERVER();
    TestDb db;
    // init refuses when it finds the tables, as the second run below shows, so they have to go
    // first.
    dropTables(db);
    QFile pw(db.folder() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    // The line end is not part of the password: the hash is checked below without it, but with the
    // blank and the Chinese characters.
    pw.write("开门 sesame\n");
    pw.close();
    Run r = admin(db.folder(), {"init", "--password-file", pw.fileName()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("数据库服务器"));
    QVERIFY(!QFile::exists(db.path())); // nothing written beside it
    const auto users = db.rows(Schema::Users);
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][1].toString(), QString("admin"));
    QVERIFY(PasswordHash::matches(users[0][2].toString(), "开门 sesame"));

    // The same command again must fail and leave the single user as it was.
    r = admin(db.folder(), {"init", "--password-file", pw.fileName()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("不会覆盖"), qPrintable(r.err));
    QCOMPARE(db.count(Schema::Users), qint64(1));

    r = admin(db.folder(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("用户表：1 行") && r.out.contains("数据表检查通过"), qPrintable(r.out));
}

void TestServer::copyThereAndBack_data() {
    QTest::addColumn<bool>("tablesThere"); // the server's tables exist (empty) before the copy
    QTest::newRow("into an empty database") << false;
    QTest::newRow("into empty tables") << true;
}

// Fills a file, copies it to the server, uses the server for a moment, and copies back into a new
// file, which must match the first but for two counters.
void TestServer::copyThereAndBack() {
    NEEDS_SERVER();
    QFETCH(bool, tablesThere);
    TestDb db;
    if (!tablesThere)
        dropTables(db);
    // The embedded file beside the settings: numbers with gaps, and the last ones
    // handed out deleted again.
    QString error;
    QVERIFY2(DatabaseSetup::createFile(db.path(), &error), qPrintable(error));
    {
        ConnectionString cs;
        cs.dataSource = db.path();
        QSqlDatabase f = SqlDialect::openPrivate(cs.toString(), "source-file", &error);
        QSqlQuery q(f);
        // Keys 3, 7 and 9 leave gaps. Once 9 is deleted the highest key is 7 but the counter stays
        // at 9, so the next hotel must get 10 and not 8. The values add a NULL, an apostrophe and
        // an empty text.
        QVERIFY(q.exec("INSERT INTO 酒店信息 (编号, 名称, 星级, 地址) VALUES (3, '海景', 5, NULL), "
                       "(7, 'O''Brien 酒店', 3, '路 1 号'), (9, '删', 1, '')"));
        QVERIFY(q.exec("DELETE FROM 酒店信息 WHERE 编号 = 9"));
        // The first price is what 0.1 + 0.2 gives as a double. Passing through shortened text
        // would make it 0.3.
        QVERIFY(q.exec("INSERT INTO 房间类型表 VALUES (1, '海景', '标准间', 0.30000000000000004, "
                       "199.5, 1e6)"));
        // Keys are the even numbers 2 to 2400, so the row count (1200) and the highest key (2400)
        // differ and cannot be mistaken for each other.
        for (int i = 1; i <= 1200; ++i) // more than one batch
            QVERIFY(q.exec(QString("INSERT INTO 订单表 VALUES (%1, '客户%1', '海景', '张三', "
                                   "'标准间', 2, 1, '2024-02-29 23:59:59')")
                               .arg(i * 2)));
        QVERIFY(q.exec("INSERT INTO 业务员表 VALUES (4, '张三', '男', '1980-01-31', NULL, NULL, "
                       "NULL, NULL)"));
    }
    SqlDialect::release("source-file");
    // Read before the copy, as the measure for the file that comes back.
    const QList<QVariantList> before = allRows(db.path());

    Run r = admin(db.folder(), {"copy", "--to-server"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // 2 hotels, 1 room type, 1200 orders and 1 salesperson make 1204.
    QVERIFY2(r.err.contains("已复制 1204 / 1204 行"), qPrintable(r.err)); // the progress line
    QCOMPARE(db.count(Schema::Orders), qint64(1200));
    QCOMPARE(db.scalar("SELECT max(\"订单编号\") FROM \"订单表\"").toLongLong(), qint64(2400));
    QCOMPARE(db.scalar("SELECT \"会员价\" FROM \"房间类型表\"").toDouble(), 0.1 + 0.2);
    r = admin(db.folder(), {"check"});
    QVERIFY2(r.code == 0 && r.out.contains("订单表：1200 行（与数据库文件相同）"),
             qPrintable(r.out));
    // The server goes on after the numbers the file handed out, deleted ones included.
    QCOMPARE(db.insert(Schema::Hotels, {"新", 4, "路"}), qint64(10));
    QCOMPARE(db.insert(Schema::Orders, {"新客户", "海景", "张三", "标准间", 1, 1, "2024-01-01"}),
             qint64(2401));
    // With both new rows gone the tables match the file again, while the counters stay at 10 and
    // 2401.
    QVERIFY(db.exec("DELETE FROM \"酒店信息\" WHERE \"编号\" = 10"));
    QVERIFY(db.exec("DELETE FROM \"订单表\" WHERE \"订单编号\" = 2401"));

    // And back into a new file: the same rows, the numbers handed out on the server kept.
    const QString back = db.folder() + "/back.db";
    r = admin(db.folder(), {"copy", "--to-file", back});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Just two entries may differ: the hotels' counter went from 9 to 10, the orders' from 2400 to
    // 2401.
    QList<QVariantList> expected = before;
    for (QVariantList& row : expected)
        if (row[0] == "sequence" && row[1] == Schema::Hotels)
            row[2] = 10;
        else if (row[0] == "sequence" && row[1] == Schema::Orders)
            row[2] = 2401;
    QCOMPARE(allRows(back), expected);
}

void TestServer::copyNeverOverwrites() {
    NEEDS_SERVER();
    TestDb db;
    // One row is enough for the server to count as holding data.
    db.insert(Schema::Hotels, {"已有", 3, "路"});
    QString error;
    QVERIFY(DatabaseSetup::createFile(db.path(), &error));
    Run r = admin(db.folder(), {"copy", "--to-server"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("已有数据，不会覆盖"), qPrintable(r.err));
    QCOMPARE(db.count(Schema::Hotels), qint64(1));
    // Nor an existing file.
    r = admin(db.folder(), {"copy", "--to-file"});
    // Given no name, the copy aims at the program's own file, which createFile has just made.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("不会覆盖"), qPrintable(r.err));
    QCOMPARE(QFileInfo(db.path()).size() > 0, true);
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
