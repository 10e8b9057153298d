// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include <QDeadlineTimer>
#include <QThread>

#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/DatabaseThread.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// What a child whose set-up failed writes first, and its exit status.
constexpr char ChildSetupMark[] = "child set-up failed: ";
constexpr int ChildSetupExit = 125;

// The server's own database, from which test databases are created and dropped.
bool onMaintenance(const QString& sql, QString* error) {
    // A fixed name is enough because the connection is released again before each call returns.
    const QString name = QStringLiteral("velmora-test-maintenance");
    bool ok = false;
    {
        // The inner block destroys the query and the database handle first; Qt connections must
        // have no handles left when they are removed.
        QString why;
        // PostgreSQL cannot drop the database a session is connected to, so these statements run
        // from the postgres database.
        QSqlDatabase db = SqlDialect::openPrivate(
            QStringLiteral("Engine=PostgreSQL;dbname=postgres"), name, &why);
        if (!db.isOpen()) {
            *error = why;
        } else {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                *error = q.lastError().text();
        }
    }
    SqlDialect::release(name);
    return ok;
}
} // namespace

bool TestDb::onServer() {
    // An unset variable reads as an empty string, which selects the file database.
    return qEnvironmentVariable("VELMORA_TEST_ENGINE").compare("PostgreSQL", Qt::CaseInsensitive) ==
           0;
}

TestDb::TestDb() : m_name("test-" + QUuid::createUuid().toString(QUuid::Id128)) {
    QString error;
    if (onServer()) {
        m_serverDb = "velmora_test_" + QUuid::createUuid().toString(QUuid::Id128);
        if (!onMaintenance("CREATE DATABASE " + m_serverDb, &error))
            qFatal("the PostgreSQL server for the tests is not reachable (PGHOST=%s PGPORT=%s): %s",
                   qgetenv("PGHOST").constData(), qgetenv("PGPORT").constData(), qPrintable(error));
        // The program finds the server as a desk would: through the settings file.
        QDir().mkpath(m_dir.path() + "/databases");
        QFile conf(ConnectionString::serverSettingsPath(m_dir.path()));
        conf.open(QIODevice::WriteOnly);
        conf.write("# the tests' own database; host, port and user from libpq's environment\n"
                   "dbname=" +
                   m_serverDb.toUtf8() + "\n");
        conf.close();
        m_connStr = ConnectionString::forApplicationFolder(m_dir.path());
        const QString name = m_name + "-schema";
        {
            QSqlDatabase d = SqlDialect::openPrivate(m_connStr, name, &error);
            m_ok = d.isOpen() && Schema::create(d, &error);
        }
        SqlDialect::release(name);
    } else {
        m_ok = DatabaseSetup::createFile(path(), &error);
        m_connStr = ConnectionString::forApplicationFolder(m_dir.path());
    }
    if (!m_ok)
        qWarning("cannot create test database: %s", qPrintable(error));
    m_session = std::make_unique<Session>(m_dir.path());
    m_session->ConnStr = connStr();
}

TestDb::~TestDb() {
    m_session.reset();
    SqlDialect::closeAll();
    SqlDialect::release(m_name);
    if (!m_serverDb.isEmpty()) {
        QString error;
        if (!onMaintenance("DROP DATABASE IF EXISTS " + m_serverDb + " WITH (FORCE)", &error))
            qWarning("cannot drop test database %s: %s", qPrintable(m_serverDb), qPrintable(error));
    }
}

void TestDb::closeConnections() {
    SqlDialect::closeAll();
    SqlDialect::release(m_name);
}

QString TestDb::path() const {
    return ConnectionString::databasePath(m_dir.path());
}
QString TestDb::connStr() const {
    return m_connStr;
}

QSqlDatabase TestDb::db() {
    // Reuses the connection while it is open; otherwise it is opened again under the same name.
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase d = QSqlDatabase::database(m_name);
        if (d.isOpen())
            return d;
    }
    QString error;
    QSqlDatabase d = SqlDialect::openPrivate(connStr(), m_name, &error);
    if (!d.isOpen())
        qWarning("cannot open test database: %s", qPrintable(error));
    return d;
}

bool TestDb::exec(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db());
    bool ok;
    if (binds.isEmpty()) {
        ok = q.exec(sql); // the server prepares no BEGIN or COMMIT
    } else {
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        ok = q.exec();
    }
    if (!ok) {
        qWarning("SQL failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// The table must be one the schema knows, with no more values than it has columns after the key.
qint64 TestDb::insert(const QString& table, const QVariantList& values) {
    const Schema::Table* t = Schema::table(table);
    QStringList cols, marks;
    // Column 0 is the key, which the database assigns, so values start at column 1. Three values
    // name columns 1, 2 and 3 and give the marks ?,?,?; columns after them are left out of the
    // statement.
    for (int i = 1; i <= values.size(); ++i) {
        cols << SqlDialect::quote(t->columns[size_t(i)].name);
        marks << "?";
    }
    QSqlQuery q(db());
    q.prepare(QString("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                  .arg(SqlDialect::quote(table), cols.join(','), marks.join(','),
                       SqlDialect::quote(t->keyName())));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning("insert failed: %s", qPrintable(q.lastError().text()));
        return -1;
    }
    const qint64 k = q.value(0).toLongLong();
    // The key is read first because finish() discards the result. Ending the statement here keeps
    // it from holding the database busy.
    q.finish();
    return k;
}

QList<QVariantList> TestDb::rows(const QString& table, const QString& where,
                                 const QVariantList& binds) {
    const Schema::Table* t = Schema::table(table);
    QSqlQuery q(db());
    // The condition is passed without the word WHERE. Each row holds the key at index 0, so the
    // list positions match the schema's column numbers.
    q.prepare(QString("SELECT * FROM %1 %2 ORDER BY %3")
                  .arg(SqlDialect::quote(table), where.isEmpty() ? QString() : "WHERE " + where,
                       SqlDialect::quote(t->keyName())));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    QList<QVariantList> out;
    // A failed query returns the same empty list as a query without matches; only the warning
    // tells them apart.
    if (!q.exec()) {
        qWarning("select failed: %s", qPrintable(q.lastError().text()));
        return out;
    }
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < int(t->columns.size()); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

qint64 TestDb::count(const QString& table, const QString& where, const QVariantList& binds) {
    return scalar(
               QString("SELECT count(*) FROM %1 %2")
                   .arg(SqlDialect::quote(table), where.isEmpty() ? QString() : "WHERE " + where),
               binds)
        .toLongLong();
}

QVariant TestDb::scalar(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    // A query that returns no row is treated as a failure too and gives a null QVariant, which
    // count() turns into 0.
    if (!q.exec() || !q.next()) {
        qWarning("scalar failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return {};
    }
    return q.value(0);
}

qint64 TestDb::addUser(const QString& name, const QString& password, bool r1, bool r2, bool r3,
                       bool r4) {
    return insert(Schema::Users,
                  {name, PasswordHash::hash(password), int(r1), int(r2), int(r3), int(r4)});
}

QStringList withoutCounts(bool server) {
    QStringList out;
    for (const Schema::Table& t : Schema::tables()) {
        const QString on = server ? " ON " + SqlDialect::quote(t.name) : QString();
        const QStringList kinds =
            server ? QStringList{"", "commit"} : QStringList{"insert", "delete"};
        for (const QString& kind : kinds)
            out << "DROP TRIGGER " + SqlDialect::quote(Schema::countTrigger(t.name, kind)) + on;
    }
    if (server)
        out << "DROP FUNCTION velmora_count_rows()";
    out << "DROP TABLE " + SqlDialect::quote(QString::fromUtf8(Schema::Counts));
    return out;
}

ScriptedMessages::ScriptedMessages() {
    MessageBox::reset();
    MessageBox::setScripted(true);
}
ScriptedMessages::~ScriptedMessages() {
    MessageBox::reset();
}

QStringList takeMessages() {
    QStringList out;
    for (const auto& s : MessageBox::takeShown())
        out << s.text;
    return out;
}

QString testData(const QString& name) {
    return QStringLiteral(VELMORA_TEST_DATA "/") + name;
}

ProcessRun runProcess(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env, int timeoutMs,
                      const std::function<void()>& inChild) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(program, args);
    ProcessRun r;
    if (!p.waitForStarted(10000)) {
        r.notStarted = p.errorString();
        r.err = r.notStarted;
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    const QString mark = QString::fromLatin1(ChildSetupMark);
    if (r.code == ChildSetupExit && r.err.startsWith(mark))
        r.notStarted = r.err.mid(mark.size()).trimmed();
    return r;
}

int holdFileLock(const QString& connStr) {
    QSqlDatabase db = SqlDialect::openPrivate(connStr, "lock-holder", nullptr);
    QSqlQuery q(db);
    if (!q.exec("BEGIN EXCLUSIVE")) {
        std::printf("failed %s\n", qPrintable(q.lastError().text()));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char buf[16];
    while (std::fgets(buf, sizeof buf, stdin)) {
    }
    q.exec("ROLLBACK");
    return 0;
}

void childSetupFailed(const char* why) {
    (void)!::write(STDERR_FILENO, ChildSetupMark, sizeof ChildSetupMark - 1);
    (void)!::write(STDERR_FILENO, why, ::strlen(why));
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(ChildSetupExit);
}

ProcessRun runAdmin(const QString& home, const QStringList& args,
                    const std::function<void()>& inChild) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", home);
    return runProcess(QStringLiteral(VELMORA_ADMIN_EXE), args, env, 300000, inChild);
}

QString focusedControl(QWidget* window) {
    QWidget* f = window->focusWidget();
    // Climbs from unnamed widgets and Qt's internal ones, named qt_..., to the nearest named
    // parent. With no focus widget the result is an empty string.
    while (f && (f->objectName().isEmpty() || f->objectName().startsWith("qt_")))
        f = f->parentWidget();
    return f ? f->objectName() : QString();
}

void endDeskBackend(TestDb& db) {
    // Asked where the windows' connection lives (its feed may be reading on it).
    qint64 pid = 0;
    DatabaseThread::run([&] {
        QSqlQuery q(SqlDialect::connection(db.session().ConnStr));
        if (q.exec("SELECT pg_backend_pid()") && q.next())
            pid = q.value(0).toLongLong();
    });
    QVERIFY(pid > 0);
    QVERIFY(db.scalar("SELECT pg_terminate_backend(?)", {pid}).toBool());
    const QDeadlineTimer deadline(10000);
    while (db.count("pg_stat_activity", "pid = ?", {pid}) != 0 && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(db.count("pg_stat_activity", "pid = ?", {pid}), 0);
}

FileConnection::FileConnection(const QString& path) {
    static int made = 0;
    m_name = QStringLiteral("file-connection-") + QString::number(++made);
    ConnectionString cs;
    cs.dataSource = path;
    QString error;
    m_db = SqlDialect::openPrivate(cs.toString(), m_name, &error);
    if (!m_db.isOpen())
        qWarning("cannot open %s: %s", qPrintable(path), qPrintable(error));
}

FileConnection::~FileConnection() {
    m_db = QSqlDatabase();
    SqlDialect::release(m_name);
}

bool FileConnection::exec(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

QVariant FileConnection::value(const QString& sql, const QVariantList& binds) {
    return DatabaseSetup::firstValue(m_db, sql, binds);
}

QStringList FileConnection::column(const QString& sql) {
    QSqlQuery q(m_db);
    QStringList out;
    if (q.exec(sql))
        while (q.next())
            out << q.value(0).toString();
    return out;
}

qint64 FileConnection::count(const QString& table) {
    const QVariant n = value("SELECT count(*) FROM " + SqlDialect::quote(table));
    return n.isValid() ? n.toLongLong() : -1;
}

QString runMainCapturingStderr(Session& session) {
    QTemporaryFile capture;
    if (!capture.open())
        return "<no capture file>";
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    session.Main();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return QString::fromUtf8(capture.readAll());
}

void unloadMain(Session& session) {
    if (session.Flash)
        session.Flash->Timer1->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete session.Flash;
    delete session.Login;
    delete session.MainWindow;
    session.DBConn.reset();
    SqlDialect::closeAll();
}

void refusedAsEarlierThenRepaired(TestDb& db, int version) {
    db.closeConnections();
    {
        Connection startup;
        QVERIFY(!startup.Open(db.connStr()));
        QVERIFY2(startup.lastError().contains(
                     QString("旧版本的结构（版本 %1，本程序为 %2）")
                         .arg(version)
                         .arg(TestDb::onServer() ? Schema::ServerVersion : Schema::FileVersion)),
                 qPrintable(startup.lastError()));
        if (!TestDb::onServer())
            QVERIFY2(startup.lastError().contains("velmora-admin check --repair"),
                     qPrintable(startup.lastError()));
    }
    const ProcessRun repair = runAdmin(db.folder(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
}
