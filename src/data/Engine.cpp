// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Engine.h"

#include "data/DatabaseThread.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

// Each engine's one instance, defined beside its class.
const Engine& sqliteEngine();
const Engine& postgresEngine();

namespace {
// The notification channels each connection listens on, by connection name.
QHash<QString, QStringList>& channels() {
    thread_local QHash<QString, QStringList> all;
    return all;
}

// PostgreSQL reports errors by SQLSTATE, five characters; SQLite's codes are numbers
// of at most four digits.
bool isSqlState(const QString& code) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Z]{5}$"));
    return re.match(code).hasMatch();
}
} // namespace

const Engine& Engine::file() {
    return sqliteEngine();
}

const Engine& Engine::server() {
    return postgresEngine();
}

const Engine& Engine::of(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL") ? server() : file();
}

const Engine& Engine::ofError(const QSqlError& error) {
    return isSqlState(error.nativeErrorCode()) ? server() : file();
}

bool Engine::resume(QSqlDatabase& db, QString* error) const {
    if (!configure(db, error))
        return false;
    for (const QString& channel : channels().value(db.connectionName()))
        if (!db.driver()->subscribeToNotification(channel))
            qWarning("cannot listen for notifications again: %s",
                     qUtf8Printable(db.driver()->lastError().text()));
    return true;
}

bool Engine::subscribe(QSqlDatabase&, const QString&) const {
    return false;
}

void Engine::rememberChannel(const QString& connectionName, const QString& channel) {
    QStringList& mine = channels()[connectionName];
    if (!mine.contains(channel))
        mine << channel;
}

void Engine::forgetChannels(const QString& connectionName) {
    channels().remove(connectionName);
}

qint64 Engine::dataVersion(QSqlDatabase&) const {
    return -1;
}

bool Engine::selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                        QVector<qint64>* keys, QString* error) const {
    keys->clear();
    QSqlQuery q(db);
    if (!run(q, sql, binds, error))
        return false;
    while (q.next())
        keys->append(q.value(0).toLongLong());
    return true;
}

bool Engine::commitId(QSqlDatabase&, QString* id, QSqlError*) const {
    id->clear();
    return true;
}

bool Engine::attachReadOnly(QSqlDatabase&, const QString& path, const QString&,
                            QString* error) const {
    if (error)
        *error = QString("无法打开数据库文件：%1").arg(path);
    return false;
}

bool Engine::lastKeyGivenIn(QSqlDatabase& db, const QString& alias, const QString& table,
                            qint64* value, QString* error) const {
    QVariant v;
    if (!readLastKey(db, alias, table, &v, error))
        return false;
    *value = v.toLongLong();
    return true;
}

QString Engine::commitStatus(QSqlDatabase&, const QString&) const {
    return {};
}

SqlDialect::Fault Engine::classify(const QSqlError& error) const {
    return classifyText(error);
}

SqlDialect::Fault Engine::classifyText(const QSqlError& error) {
    using Fault = SqlDialect::Fault;
    const QString t = error.databaseText() + error.driverText();
    // libpq's own words when the server went away; the driver gives no SQLSTATE.
    static const char* const lost[] = {
        "server closed the connection",
        "terminating connection",
        "no connection to the server",
        "connection to server",
        "could not send data",
        "could not receive data",
        "connection not open",
        "SSL SYSCALL error",
        "lost synchronization with server",
    };
    for (const char* l : lost)
        if (t.contains(QLatin1String(l), Qt::CaseInsensitive))
            return Fault::Lost;
    if (t.contains("locked") || t.contains("busy"))
        return Fault::Busy;
    if (t.contains("readonly") || t.contains("read-only") || t.contains("query_only"))
        return Fault::ReadOnly;
    if (t.contains("full"))
        return Fault::Full;
    if (t.contains("not a database"))
        return Fault::NotADatabase;
    if (t.contains("malformed"))
        return Fault::Corrupt;
    return error.type() == QSqlError::NoError ? Fault::None : Fault::Other;
}

QString Engine::refusedColumn(QSqlDatabase&, const QSqlError& error, const Schema::Table&,
                              const QHash<int, QVariant>&) const {
    return SqlDialect::refusedColumn(error);
}

bool Engine::run(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error) {
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec())
        return true;
    if (error)
        *error = SqlDialect::describe(q.lastError());
    return false;
}

QString Engine::typeName(Schema::Kind kind) const {
    switch (kind) {
    case Schema::Kind::Key:
    case Schema::Kind::Integer:
        return QString::fromLatin1(m_types.integer);
    case Schema::Kind::Price:
        return QString::fromLatin1(m_types.real);
    case Schema::Kind::Text:
    case Schema::Kind::Date:
        break;
    }
    return QString::fromLatin1(m_types.text);
}

bool Engine::scalar(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                    QVariant* value, QString* error) {
    QSqlQuery q(db);
    if (!run(q, sql, binds, error))
        return false;
    if (value)
        *value = q.next() ? q.value(0) : QVariant();
    return true;
}

QSqlDatabase Engine::openAdded(const QString& name, const QString& what, bool databaseWords,
                               QString* error) const {
    // No handle of ours may be left on the connection when it is removed, or removing
    // it warns that it is still in use.
    QString why;
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        ok = db.open();
        if (!ok)
            why = databaseWords ? db.lastError().databaseText() : db.lastError().text();
        else if (!(ok = configure(db, &why)))
            db.close();
        if (ok)
            DatabaseThread::watch(db);
    }
    if (ok)
        return QSqlDatabase::database(name, false);
    if (error)
        *error = what + why;
    QSqlDatabase::removeDatabase(name);
    return {};
}

QStringList Engine::indexStatements(const QString& name, const Schema::Table& table,
                                    const QStringList& columns) const {
    QStringList quoted;
    for (const QString& c : columns)
        quoted << SqlDialect::quote(c);
    return {QString("CREATE INDEX %1 ON %2 (%3)")
                .arg(SqlDialect::quote(name), SqlDialect::quote(table.name), quoted.join(", "))};
}

QString Engine::equalTo(Schema::Kind, const QString& quoted, const QVariant&) const {
    return quoted + QStringLiteral(" = ?");
}
