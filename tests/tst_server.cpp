// SPDX-License-Identifier: GPL-3.0-or-later
// The program pointed at a database server: the settings file, and velmora-admin's
// init, check and copy there. The server cases run in the PostgreSQL variant.
#include "AdminFaults.h"
#include "TestSupport.h"

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// QSKIP returns from the function it stands in, so this is a macro and not a helper: from a
// helper, only the helper would end and the test would go on. Use it as the first statement of a
// test, before a TestDb is built.
#define NEEDS_SERVER()                                                                             \
    if (!TestDb::onServer())                                                                       \
    QSKIP("needs the server: run in the PostgreSQL variant")

namespace {

void dropTables(TestDb& db) {
    for (const Schema::Table& t : Schema::tables())
        db.exec("DROP TABLE " + SqlDialect::quote(t.name));
    db.exec("DROP TABLE " + SqlDialect::quote(QString::fromUtf8(Schema::VersionTable)));
    db.exec("DROP TABLE " + SqlDialect::quote(QString::fromUtf8(Schema::ChangeLog)));
    db.exec("DROP TABLE " + SqlDialect::quote(QString::fromUtf8(Schema::Counts)));
}

// The files of a databases folder, without the lock every program holds beside the
// database while it has it open (it stays, empty, once made).
QStringList filesIn(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(QStringLiteral("Velmora.db.lock"));
    return names;
}

// Every row of every table of a file, for comparing two files.
QList<QVariantList> allRows(const QString& path) {
    ConnectionString cs;
    cs.dataSource = path;
    QList<QVariantList> out;
    {
        QSqlDatabase d = SqlDialect::openPrivate(cs.toString(), "rows-of-file", nullptr);
        for (const Schema::Table& t : Schema::tables()) {
            QSqlQuery q(d);
            q.exec("SELECT * FROM " + SqlDialect::quote(t.name) + " ORDER BY 1");
            while (q.next()) {
                QVariantList row{t.name};
                for (int i = 0; i < int(t.columns.size()); ++i)
                    row << q.value(i).toString();
                out << row;
            }
        }
        QSqlQuery q(d);
        // The change log's numbers count the changes each file saw, not its rows.
        q.exec("SELECT name, seq FROM sqlite_sequence WHERE name <> 'velmora_changes' ORDER BY "
               "name");
        while (q.next())
            out << QVariantList{"sequence", q.value(0), q.value(1)};
    }
    SqlDialect::release("rows-of-file");
    return out;
}
} // namespace

class TestServer : public QObject {
    Q_OBJECT
private slots:
    void settingsFile_data();
    void settingsFile();
    void aSilentServerIsGivenUp();
    void startupCheck_data();
    void startupCheck();
    void initOnServer();
    void copyThereAndBack_data();
    void copyThereAndBack();
    void copyNeverOverwrites();
    void everyValueReachesTheServerWhole_data();
    void everyValueReachesTheServerWhole();
    void copyToFileKilledAtAnyMoment();
    void copyToFileFaultsToldInWords_data();
    void copyToFileFaultsToldInWords();
};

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
    QTest::newRow("unknown setting") << "host=x\noptions=-c x=1\n"
                                     << ""
                                     << "第2行无法识别";
    QTest::newRow("no value") << "host=\n"
                              << ""
                              << "第1行无法识别";
    QTest::newRow("semicolon") << "dbname=a;b\n"
                               << ""
                               << "第1行无法识别";
    // Whatever could split one value into more settings on the way to libpq.
    QTest::newRow("tab inside a value") << "dbname=velmora\tport=1\n"
                                        << ""
                                        << "第1行无法识别";
    QTest::newRow("tab before a password") << "host=db\ndbname=velmora\tpassword=secret\n"
                                           << ""
                                           << "第2行无法识别";
    QTest::newRow("carriage return inside a line") << "dbname=a\rpassword=secret\n"
                                                   << ""
                                                   << "第1行无法识别";
    QTest::newRow("vertical tab") << "dbname=a\vport=1\n"
                                  << ""
                                  << "第1行无法识别";
    QTest::newRow("escape") << "application_name=\x1b[2J\n"
                            << ""
                            << "第1行无法识别";
    QTest::newRow("next-line character") << "dbname=a\u0085port=1\n"
                                         << ""
                                         << "第1行无法识别";
    QTest::newRow("line separator") << "dbname=a\u2028port=1\n"
                                    << ""
                                    << "第1行无法识别";
    QTest::newRow("a line that is no setting") << "host=db\nsecret\n"
                                               << ""
                                               << "第2行无法识别";
    QTest::newRow("port not a number") << "port=5432 password=secret\n"
                                       << ""
                                       << "第1行无法识别";
    QTest::newRow("a setting twice") << "host=a\nhost=b\n"
                                     << ""
                                     << "第2行无法识别";
    // Values that hold spaces, quotes and backslashes are kept whole: quoted on
    // the way to libpq.
    QTest::newRow("spaces inside a value") << "application_name=前台 1 port=1\n"
                                           << "Engine=PostgreSQL;application_name=前台 1 port=1"
                                           << "";
    QTest::newRow("quote and backslash") << "sslrootcert=/etc/o'brien\\ca.crt\n"
                                         << "Engine=PostgreSQL;sslrootcert=\"/etc/o'brien\\ca.crt\""
                                         << "";
    QTest::newRow("bounds of a link that stops answering")
        << "host=db\nconnect_timeout=3\nkeepalives=1\nkeepalives_idle=4\n"
           "keepalives_interval=1\nkeepalives_count=2\ntcp_user_timeout=8000\n"
        << "Engine=PostgreSQL;host=db;connect_timeout=3;keepalives=1;keepalives_idle=4;"
           "keepalives_interval=1;keepalives_count=2;tcp_user_timeout=8000"
        << "";
    QTest::newRow("a bound that is no number") << "host=db\ntcp_user_timeout=10s\n"
                                               << ""
                                               << "第2行无法识别";
    QTest::newRow("a negative bound") << "keepalives_idle=-1\n"
                                      << ""
                                      << "第1行无法识别";
    QTest::newRow("keepalives neither on nor off") << "keepalives=2\n"
                                                   << ""
                                                   << "第1行无法识别";
    QTest::newRow("Windows line ends, byte-order mark, capitals")
        << "\uFEFFHOST=db\r\nport = 5432\r\n"
        << "Engine=PostgreSQL;host=db;port=5432"
        << "";
}

void TestServer::settingsFile() {
    QFETCH(QString, text);
    QFETCH(QString, connStr);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/databases");
    QFile f(ConnectionString::serverSettingsPath(dir.path()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    QString why;
    QCOMPARE(ConnectionString::readServerSettings(f.fileName(), &why), connStr);
    QVERIFY2(why.contains(error), qPrintable(why));
    const QString chosen = ConnectionString::forApplicationFolder(dir.path());
    QVERIFY(ConnectionString::parse(chosen).isServer()); // never the file behind a bad setting
    if (!connStr.isEmpty()) {
        QCOMPARE(chosen, connStr);
        return;
    }
    QVERIFY(!chosen.contains("secret"));
    // path and check say why, fail, and never show what the refused line held.
    for (const char* command : {"path", "check"}) {
        const ProcessRun r = runAdmin(dir.path(), {command});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY2(!(r.out + r.err).contains("secret"), qPrintable(r.out + r.err));
    }
}

// A server that takes the connection and never answers (a listening socket nobody
// accepts from: the kernel completes the handshake) is given up by the default
// bound, with the program's words, instead of holding the desk forever.
void TestServer::aSilentServerIsGivenUp() {
    if (qEnvironmentVariableIsSet("PGCONNECT_TIMEOUT"))
        QSKIP("PGCONNECT_TIMEOUT is set: it replaces the default bound");
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) == 0);
    QVERIFY(::listen(listener, 8) == 0);
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0);

    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + "/databases"));
    QFile conf(ConnectionString::serverSettingsPath(home.path()));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QString("host=127.0.0.1\nport=%1\ndbname=velmora\nuser=desk\n")
                   .arg(ntohs(addr.sin_port))
                   .toUtf8());
    conf.close();
    const QString connStr = ConnectionString::forApplicationFolder(home.path());

    QString error;
    bool opened = true;
    QThread* opener = QThread::create([&] {
        {
            QSqlDatabase db = SqlDialect::openPrivate(connStr, "silent-server", &error);
            opened = db.isOpen();
        }
        SqlDialect::release("silent-server");
    });
    opener->start();
    // Far past the bound: only a wait without end fails here.
    const bool ended = opener->wait(60000);
    ::close(listener);
    if (!ended) {
        opener->terminate();
        opener->wait();
    }
    delete opener;
    QVERIFY2(ended, "opening a connection to a silent server never ended");
    QVERIFY(!opened);
    QVERIFY2(error.contains("无法连接数据库服务器"), qPrintable(error));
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
    dropTables(db);
    QFile pw(db.folder() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("开门 sesame\n");
    pw.close();
    ProcessRun r = runAdmin(db.folder(), {"init", "--password-file", pw.fileName()});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("数据库服务器"));
    QVERIFY(!QFile::exists(db.path())); // nothing written beside it
    const auto users = db.rows(Schema::Users);
    QCOMPARE(users.size(), 1);
    QCOMPARE(users[0][1].toString(), QString("admin"));
    QVERIFY(PasswordHash::matches(users[0][2].toString(), "开门 sesame"));

    r = runAdmin(db.folder(), {"init", "--password-file", pw.fileName()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("不会覆盖"), qPrintable(r.err));
    QCOMPARE(db.count(Schema::Users), qint64(1));

    r = runAdmin(db.folder(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("用户表：1 行") && r.out.contains("数据表检查通过"), qPrintable(r.out));
}

void TestServer::copyThereAndBack_data() {
    QTest::addColumn<bool>("tablesThere"); // the server's tables exist (empty) before the copy
    QTest::newRow("into an empty database") << false;
    QTest::newRow("into empty tables") << true;
}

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
        QVERIFY(q.exec("INSERT INTO 酒店信息 (编号, 名称, 星级, 地址) VALUES (3, '海景', 5, NULL), "
                       "(7, 'O''Brien 酒店', 3, '路 1 号'), (9, '删', 1, '')"));
        QVERIFY(q.exec("DELETE FROM 酒店信息 WHERE 编号 = 9"));
        QVERIFY(q.exec("INSERT INTO 房间类型表 VALUES (1, '海景', '标准间', 0.30000000000000004, "
                       "199.5, 1e6)"));
        for (int i = 1; i <= 1200; ++i) // more than one batch
            QVERIFY(q.exec(QString("INSERT INTO 订单表 VALUES (%1, '客户%1', '海景', '张三', "
                                   "'标准间', 2, 1, '2024-02-29 23:59:59')")
                               .arg(i * 2)));
        QVERIFY(q.exec("INSERT INTO 业务员表 VALUES (4, '张三', '男', '1980-01-31', NULL, NULL, "
                       "NULL, NULL)"));
    }
    SqlDialect::release("source-file");
    const QList<QVariantList> before = allRows(db.path());

    ProcessRun r = runAdmin(db.folder(), {"copy", "--to-server"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("已复制 1204 / 1204 行"), qPrintable(r.err)); // the progress line
    QCOMPARE(db.count(Schema::Orders), qint64(1200));
    QCOMPARE(db.scalar("SELECT max(\"订单编号\") FROM \"订单表\"").toLongLong(), qint64(2400));
    QCOMPARE(db.scalar("SELECT \"会员价\" FROM \"房间类型表\"").toDouble(), 0.1 + 0.2);
    r = runAdmin(db.folder(), {"check"});
    QVERIFY2(r.code == 0 && r.out.contains("订单表：1200 行（与数据库文件相同）"),
             qPrintable(r.out));
    // The server goes on after the numbers the file handed out, deleted ones included.
    QCOMPARE(db.insert(Schema::Hotels, {"新", 4, "路"}), qint64(10));
    QCOMPARE(db.insert(Schema::Orders, {"新客户", "海景", "张三", "标准间", 1, 1, "2024-01-01"}),
             qint64(2401));
    QVERIFY(db.exec("DELETE FROM \"酒店信息\" WHERE \"编号\" = 10"));
    QVERIFY(db.exec("DELETE FROM \"订单表\" WHERE \"订单编号\" = 2401"));

    // And back into a new file: the same rows, the numbers handed out on the server kept.
    const QString back = db.folder() + "/back.db";
    r = runAdmin(db.folder(), {"copy", "--to-file", back});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QList<QVariantList> expected = before;
    for (QVariantList& row : expected)
        if (row[0] == "sequence" && row[1] == Schema::Hotels)
            row[2] = 10;
        else if (row[0] == "sequence" && row[1] == Schema::Orders)
            row[2] = 2401;
    QCOMPARE(allRows(back), expected);
    // The file's counts are those of the rows that came.
    ConnectionString cs;
    cs.dataSource = back;
    {
        QSqlDatabase d = SqlDialect::openPrivate(cs.toString(), "counts-of-file", nullptr);
        QString why;
        QVERIFY2(Schema::countsExact(d, &why), qPrintable(why));
    }
    SqlDialect::release("counts-of-file");
}

void TestServer::copyNeverOverwrites() {
    NEEDS_SERVER();
    TestDb db;
    db.insert(Schema::Hotels, {"已有", 3, "路"});
    QString error;
    QVERIFY(DatabaseSetup::createFile(db.path(), &error));
    ProcessRun r = runAdmin(db.folder(), {"copy", "--to-server"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("已有数据，不会覆盖"), qPrintable(r.err));
    QCOMPARE(db.count(Schema::Hotels), qint64(1));
    // Nor an existing file.
    r = runAdmin(db.folder(), {"copy", "--to-file"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("不会覆盖"), qPrintable(r.err));
    QCOMPARE(QFileInfo(db.path()).size() > 0, true);
}

void TestServer::everyValueReachesTheServerWhole_data() {
    // application_name in the settings file (the server keeps only ASCII there).
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "desk1";
    QTest::newRow("spaces and other settings") << "desk 1 port=1 dbname=postgres";
    QTest::newRow("quotes") << "o'brien 'x'";
    QTest::newRow("backslashes") << "a\\ b\\' c";
    QTest::newRow("equals signs") << "a=b=c";
}

void TestServer::everyValueReachesTheServerWhole() {
    NEEDS_SERVER();
    QFETCH(QString, name);
    TestDb db;
    // The server named through the driver's own setters (host, port, user, dbname),
    // and one more setting among its connect options.
    const QString dbname = db.scalar("SELECT current_database()").toString();
    QFile f(ConnectionString::serverSettingsPath(db.folder()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QString("host=%1\nport=%2\nuser=%3\ndbname=%4\napplication_name=%5\n")
                .arg(qEnvironmentVariable("PGHOST"), qEnvironmentVariable("PGPORT"),
                     qEnvironmentVariable("PGUSER"), dbname, name)
                .toUtf8());
    f.close();
    const QString connStr = ConnectionString::forApplicationFolder(db.folder());
    Connection c;
    c.ConnectionString = connStr;
    QVERIFY2(c.Open(), qPrintable(c.lastError())); // the test's own database, its tables there
    QString error;
    {
        QSqlDatabase d = SqlDialect::openPrivate(connStr, "whole-values", &error);
        QVERIFY2(d.isOpen(), qPrintable(error));
        QSqlQuery q(d);
        QVERIFY(q.exec("SELECT current_setting('application_name'), current_database(), "
                       "inet_server_port()") &&
                q.next());
        QCOMPARE(q.value(0).toString(), name);
        QCOMPARE(q.value(1).toString(), dbname);
        QCOMPARE(q.value(2).toString(), qEnvironmentVariable("PGPORT"));
    }
    SqlDialect::release("whole-values");
}

void TestServer::copyToFileKilledAtAnyMoment() {
    NEEDS_SERVER();
    TestDb db;
    QVERIFY(
        db.exec("INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", \"业务人员\", "
                "\"房间类型\", \"预定天数\", \"预定间数\", \"预定时间\") SELECT '客户' || i, "
                "'海景', '张三', '标准间', 1, 1, '2024-01-01' FROM generate_series(1, 20000) i"));
    const QString file = db.path(); // the default: databases/Velmora.db
    QElapsedTimer timer;
    timer.start();
    ProcessRun r = runAdmin(db.folder(), {"copy", "--to-file"});
    const qint64 runMs = timer.elapsed();
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QString complete;
    QVERIFY(DatabaseSetup::check(file, &complete));
    QVERIFY(complete.contains("订单表：20000 行"));
    QVERIFY(QFile::remove(file));

    QRandomGenerator rng(20240612);
    for (int kill = 0; kill < 10; ++kill) {
        const int delayMs = int(rng.bounded(quint32(runMs + runMs / 5 + 1)));
        QProcess p;
        p.start(VELMORA_ADMIN_EXE, {"--home", db.folder(), "copy", "--to-file"});
        QVERIFY(p.waitForStarted());
        QThread::msleep(ulong(delayMs));
        p.kill();
        p.waitForFinished();
        const QString at =
            QString("killed after %1 ms (a run takes %2 ms)").arg(delayMs).arg(runMs);
        // No file, or the whole copy; what the killed run left goes with the next run.
        const bool there = QFileInfo::exists(file);
        QString report;
        if (there)
            QVERIFY2(DatabaseSetup::check(file, &report) && report == complete,
                     qPrintable(at + "\n" + report));
        QCOMPARE(runAdmin(db.folder(), {"path"}).code, 0);
        const QStringList expected =
            there ? QStringList{"Velmora.db", "Velmora.pg.conf"} : QStringList{"Velmora.pg.conf"};
        QCOMPARE(filesIn(QFileInfo(file).absolutePath()), expected);
        QFile::remove(file);
    }
}

void TestServer::copyToFileFaultsToldInWords_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("words");
    QTest::newRow("full disk") << "full"
                               << "磁盘空间|文件大小的限制";
    QTest::newRow("read-only folder") << "read-only"
                                      << "只读";
}

void TestServer::copyToFileFaultsToldInWords() {
    NEEDS_SERVER();
    QFETCH(QString, fault);
    QFETCH(QString, words);
    TestDb db;
    QVERIFY(
        db.exec("INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", \"业务人员\", "
                "\"房间类型\", \"预定天数\", \"预定间数\", \"预定时间\") SELECT '客户' || i, "
                "'海景', '张三', '标准间', 1, 1, '2024-01-01' FROM generate_series(1, 2000) i"));
    const QString databases = QFileInfo(db.path()).absolutePath();
    const QStringList args = {"copy", "--to-file"};
    ProcessRun r;
    if (fault == "full") {
        r = runAdmin(db.folder(), args, AdminFaults{40960 + 1001, false});
    } else {
        if (const QString why = ReadOnlyFolders::whyModesCannotHold(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const ReadOnlyFolders ro({databases});
        r = runAdmin(db.folder(), args, AdminFaults{-1, ro.obeyingModes()});
    }
    QVERIFY2(r.notStarted.isEmpty(), qPrintable(r.notStarted));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QRegularExpression(words)) && r.err.contains(db.path()),
             qPrintable(r.err));
    QVERIFY2(foreignLines(r.err).isEmpty(), qPrintable(r.err));
    const QStringList english = englishWords(r.err, {db.path(), db.folder()});
    QVERIFY2(english.isEmpty(), qPrintable(english.join(' ')));
    QCOMPARE(filesIn(databases), QStringList{"Velmora.pg.conf"});
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
