// SPDX-License-Identifier: GPL-3.0-or-later
// A second desk on the server under a role of its own: before velmora-admin grant
// it is told at start and by check which table and which right it lacks; after it,
// it starts, lists the users and books. grant quotes the role's name, refuses a
// role that does not exist, and grants nothing when the one asking may not.
#include "TestSupport.h"

#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/RecordSource.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

namespace {

#define SERVER_ONLY()                                                                              \
    if (!TestDb::onServer())                                                                       \
    QSKIP("roles and rights are the server's; run as the _pg variant")

// A login role of the test server with an application folder whose settings point
// at the test's database as that role. Roles belong to the whole server: the name
// is made unique, and the role is removed with what was granted to it.
struct SecondRole {
    TestDb& db;
    QString name;
    QTemporaryDir home;

    SecondRole(TestDb& d, const QString& base)
        : db(d), name(base + QUuid::createUuid().toString(QUuid::Id128).left(8)) {
        db.exec("CREATE ROLE " + SqlDialect::quote(name) + " LOGIN");
        QDir().mkpath(home.path() + "/databases");
        QFile conf(ConnectionString::serverSettingsPath(home.path()));
        conf.open(QIODevice::WriteOnly);
        conf.write("dbname=" + db.scalar("SELECT current_database()::text").toString().toUtf8() +
                   "\nuser=" + name.toUtf8() + "\n");
    }
    ~SecondRole() {
        SqlDialect::closeAll();
        db.exec("DROP OWNED BY " + SqlDialect::quote(name));
        db.exec("DROP ROLE " + SqlDialect::quote(name));
    }
    QString connStr() const { return ConnectionString::forApplicationFolder(home.path()); }
};

// Main run by a session for the application folder 'home', capturing what it prints on
// standard error; the splash's timer is stopped and everything unloaded after.
struct MainRun {
    QString printed;
    QList<MessageBox::Shown> shown;
    QStringList loginNames;
    bool connected = false;

    explicit MainRun(const QString& home) {
        Session session(home);
        printed = runMainCapturingStderr(session);
        shown = MessageBox::takeShown();
        connected = session.DBConn && session.DBConn->State() == 1;
        if (auto* c = session.Login ? session.Login->findChild<ComboBox*>("Combo1") : nullptr)
            for (int i = 0; i < c->count(); ++i)
                loginNames << c->itemText(i);
        unloadMain(session);
    }
};

// Books one order as the desk of 'connStr' would; true when it was written.
bool bookOrder(const QString& connStr, QString* error) {
    auto rs = Recordset::open(connStr, RecordSource::table(Schema::Orders));
    rs->AddNew();
    const QVariantList values = {"客户甲", "某酒店", "张伟", "大床房", "2", "1", "2024-05-01"};
    for (int c = 0; c < values.size(); ++c)
        rs->Fields(c + 1).setValue(values[c]);
    const bool ok = rs->UpdateBatch();
    *error = rs->lastError();
    return ok;
}

} // namespace

class TestGrant : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void fileHasNoRoles();
    void deskBeforeAndAfterGrant_data();
    void deskBeforeAndAfterGrant();
    void refusesARoleThatDoesNotExist_data();
    void refusesARoleThatDoesNotExist();
    void grantsNothingWhenTheAskerMayNot();
    void setupSaysOtherRolesNeedGrant_data();
    void setupSaysOtherRolesNeedGrant();
};

void TestGrant::fileHasNoRoles() {
    if (TestDb::onServer())
        QSKIP("the file only: no server settings");
    TestDb db;
    const ProcessRun r = runAdmin(db.folder(), {"grant", "desk2"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("只用于数据库服务器"), qPrintable(r.err));
}

void TestGrant::deskBeforeAndAfterGrant_data() {
    QTest::addColumn<QString>("base");
    QTest::newRow("plain name") << "desk2_";
    QTest::newRow("blank and Chinese") << "柜台 二 ";
    QTest::newRow("quotes") << "desk'o\"q ";
    // Spliced into GRANT as it stands, this name would grant to everyone.
    QTest::newRow("sql in the name") << "x\", \"public";
}

void TestGrant::deskBeforeAndAfterGrant() {
    SERVER_ONLY();
    QFETCH(QString, base);
    TestDb db;
    QVERIFY(db.isValid());
    db.addUser("admin", "口令");
    ScriptedMessages scripted;
    SecondRole role(db, base);

    // Without its rights: check names the tables and the rights, and how to mend it.
    ProcessRun r = runAdmin(role.home.path(), {"check"});
    QCOMPARE(r.code, 1);
    for (const QString& table : {Schema::Users, Schema::Orders, Schema::RoomTypes})
        QVERIFY2(
            r.out.contains(QString("数据库角色“%1”没有数据表“%2”的读取（SELECT）、添加（INSERT）、"
                                   "修改（UPDATE）、删除（DELETE）权限。")
                               .arg(role.name, table)),
            qPrintable(r.out));
    QVERIFY2(r.out.contains(QString("数据表“%1”的编号序列的使用（USAGE）").arg(Schema::Orders)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("velmora-admin grant"), qPrintable(r.out));
    QVERIFY2(!r.out.contains("-1 行"), qPrintable(r.out));

    // The desk says so at start, on standard error beside the usual message.
    {
        MainRun run(role.home.path());
        QVERIFY(!run.connected);
        QCOMPARE(run.shown.size(), 1);
        QCOMPARE(run.shown[0].text, QString("数据库连接失败!"));
        QVERIFY2(run.printed.contains("数据库连接失败"), qPrintable(run.printed));
        QVERIFY2(run.printed.contains(QString("没有数据表“%1”的读取（SELECT）").arg(Schema::Users)),
                 qPrintable(run.printed));
        QVERIFY2(run.printed.contains("velmora-admin grant"), qPrintable(run.printed));
    }

    // The owner grants; the name reaches the server as a name, whatever it holds.
    r = runAdmin(db.folder(), {"grant", role.name});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(role.name), qPrintable(r.out));
    QCOMPARE(db.scalar("SELECT count(*) FROM information_schema.role_table_grants "
                       "WHERE grantee = 'PUBLIC' AND table_name = ?",
                       {Schema::Orders})
                 .toInt(),
             0);

    r = runAdmin(role.home.path(), {"check"});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains("数据表检查通过。"), qPrintable(r.out));

    {
        MainRun run(role.home.path());
        QVERIFY2(run.connected, qPrintable(run.printed));
        QVERIFY2(run.shown.isEmpty(), qPrintable(run.shown.value(0).text));
        QCOMPARE(run.loginNames, QStringList{"admin"});
    }
    // The second desk writes: an order gets its number from the sequence.
    QString error;
    QVERIFY2(bookOrder(role.connStr(), &error), qPrintable(error));
    QCOMPARE(db.count(Schema::Orders, "\"客户名称\" = ?", {"客户甲"}), 1);
    // Granting again changes nothing and says so as before.
    r = runAdmin(db.folder(), {"grant", role.name});
    QVERIFY2(r.code == 0, qPrintable(r.err));
}

void TestGrant::refusesARoleThatDoesNotExist_data() {
    QTest::addColumn<QString>("role");
    QTest::newRow("plain") << "nobody_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QTest::newRow("sql") << "public; DROP TABLE \"订单表\"";
    QTest::newRow("blank") << "无此 角色";
}

void TestGrant::refusesARoleThatDoesNotExist() {
    SERVER_ONLY();
    QFETCH(QString, role);
    TestDb db;
    QVERIFY(db.isValid());
    const ProcessRun r = runAdmin(db.folder(), {"grant", role});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QString("数据库服务器上没有角色“%1”").arg(role)), qPrintable(r.err));
    QCOMPARE(db.count(Schema::Orders), 0);
    QCOMPARE(db.scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}).toInt(), 0);
}

void TestGrant::grantsNothingWhenTheAskerMayNot() {
    SERVER_ONLY();
    TestDb db;
    QVERIFY(db.isValid());
    SecondRole asker(db, "asker_");
    SecondRole other(db, "other_");
    // The asker owns nothing and holds no rights: the server grants nothing.
    ProcessRun r = runAdmin(asker.home.path(), {"grant", other.name});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("只有数据表的所有者（数据库角色 " +
                            db.scalar("SELECT current_user::text").toString() + "）"),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains("WARNING"), qPrintable(r.err));
    r = runAdmin(other.home.path(), {"check"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(QString("没有数据表“%1”").arg(Schema::Hotels)), qPrintable(r.out));
}

void TestGrant::setupSaysOtherRolesNeedGrant_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("init") << QStringList{"init", "--password-file", "PASSWORD"};
    QTest::newRow("copy to the server") << QStringList{"copy", "--to-server"};
}

void TestGrant::setupSaysOtherRolesNeedGrant() {
    SERVER_ONLY();
    QFETCH(QStringList, args);
    TestDb db;
    QVERIFY(db.isValid());
    // An empty database on the server, as createdb leaves it.
    for (const Schema::Table& t : Schema::tables())
        QVERIFY(db.exec("DROP TABLE " + SqlDialect::quote(t.name)));
    for (const char* own : {Schema::VersionTable, Schema::ChangeLog, Schema::Counts})
        QVERIFY(db.exec("DROP TABLE " + SqlDialect::quote(QString::fromUtf8(own))));
    QTemporaryDir dir;
    QFile pw(dir.filePath("pw"));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("口令\n");
    pw.close();
    args.replaceInStrings("PASSWORD", pw.fileName());
    if (args.front() == "copy") {
        // The agency's file, beside the settings.
        QString error;
        QVERIFY2(DatabaseSetup::create(db.folder(), "口令", &error), qPrintable(error));
    }
    const ProcessRun r = runAdmin(db.folder(), args);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("velmora-admin grant"), qPrintable(r.out));
}

QTEST_MAIN(TestGrant)
#include "tst_grant.moc"
