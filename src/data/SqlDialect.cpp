// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/SqlDialect.h"

#include "data/ConnectionString.h"
#include "data/Schema.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <sqlite3.h>

namespace SqlDialect {

namespace {
constexpr int BusyTimeoutMs = 5000;
// A dropped connection is opened again this many times, this far apart: a server
// that restarts is back within a second or two.
constexpr int ReconnectTries = 3;
constexpr int ReconnectWaitMs = 300;

std::function<bool(bool)>& commitProbe() {
    static std::function<bool(bool)> probe;
    return probe;
}

QString threadKey() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThread()), 16);
}

QHash<QString, QString>& sharedNames() {
    thread_local QHash<QString, QString> names; // connection string -> connection name
    return names;
}

// The notification channels each connection listens on, by connection name.
QHash<QString, QStringList>& channels() {
    thread_local QHash<QString, QStringList> all;
    return all;
}

sqlite3* handleOf(QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

QSqlError makeError(const QString& text, int code) {
    return QSqlError(QString(), text, QSqlError::ConnectionError, QString::number(code));
}

// PostgreSQL reports errors by SQLSTATE, five characters; SQLite's codes are numbers
// of at most four digits.
bool isSqlState(const QString& code) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Z]{5}$"));
    return re.match(code).hasMatch();
}

Fault classifySqlState(const QString& s) {
    if (s == QLatin1String("00000"))
        return Fault::None;
    // Connection exceptions, and the server ending the session (an administrator,
    // a shutdown, a crash of another backend).
    if (s.startsWith(QLatin1String("08")) || s == QLatin1String("57P01") ||
        s == QLatin1String("57P02") || s == QLatin1String("57P03"))
        return Fault::Lost;
    if (s == QLatin1String("40001") || s == QLatin1String("40P01") || s == QLatin1String("55P03") ||
        s == QLatin1String("57014"))
        return Fault::Busy;
    if (s == QLatin1String("25006"))
        return Fault::ReadOnly;
    if (s == QLatin1String("53100"))
        return Fault::Full;
    if (s.startsWith(QLatin1String("XX")))
        return Fault::Corrupt;
    // Integrity violations, and values the column's type refuses.
    if (s.startsWith(QLatin1String("23")) || s.startsWith(QLatin1String("22")))
        return Fault::Constraint;
    return Fault::Other;
}

// A value in libpq's keyword=value form, quoted whatever it holds: single quotes,
// a backslash before a backslash or a quote. Qt's driver joins its connect options
// into one such string, so an unquoted space or tab would start another setting.
QString conninfoValue(const QString& v) {
    QString q = v;
    q.replace('\\', QStringLiteral("\\\\"));
    q.replace('\'', QStringLiteral("\\'"));
    return '\'' + q + '\'';
}

// Opens the connection added under 'name' and applies the settings every
// connection gets; on failure removes it and says why after 'what'. No handle of
// the caller's may be left on it, or removing it warns that it is still in use.
QSqlDatabase openConfigured(const QString& name, const QString& what, bool serverWords,
                            QString* error) {
    QString why;
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        ok = db.open();
        if (!ok)
            why = serverWords ? db.lastError().databaseText() : db.lastError().text();
        else if (!(ok = configure(db, &why)))
            db.close();
    }
    if (ok)
        return QSqlDatabase::database(name, false);
    if (error)
        *error = what + why;
    QSqlDatabase::removeDatabase(name);
    return {};
}

QSqlDatabase openServer(const ConnectionString& cs, const QString& name, QString* error) {
    int port = -1;
    QString where;
    for (const auto& [k, v] : cs.server) {
        if (k == QLatin1String("error")) {
            if (error)
                *error = v;
            return {};
        }
        if (k == QLatin1String("port")) {
            bool ok = false;
            port = v.toInt(&ok);
            if (!ok || port < 1 || port > 65535) {
                if (error)
                    *error = QString("数据库服务器的端口不是 1 到 65535 之间的整数：%1").arg(v);
                return {};
            }
        }
        if (k.compare(QLatin1String("password"), Qt::CaseInsensitive) != 0)
            where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + k + '=' + v;
    }
    {
        // The driver quotes what its own setters are given; every other setting goes
        // among its connect options, quoted here. The driver turns each ';' there
        // into a space: no value holds one (parse() splits at them).
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        QStringList opts;
        for (const auto& [k, v] : cs.server) {
            if (k.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
                continue; // never from our settings: libpq reads ~/.pgpass
            if (k == QLatin1String("host"))
                db.setHostName(v);
            else if (k == QLatin1String("dbname"))
                db.setDatabaseName(v);
            else if (k == QLatin1String("user"))
                db.setUserName(v);
            else if (k == QLatin1String("port"))
                db.setPort(port);
            else
                opts << k + '=' + conninfoValue(v);
        }
        db.setConnectOptions(opts.join(';'));
    }
    return openConfigured(name, QString("无法连接数据库服务器 %1：").arg(where), true, error);
}
} // namespace

bool isServer(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL");
}

QString quote(const QString& identifier) {
    QString s = identifier;
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}

QVariant storable(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return value;
    QString text = value.toString();
    if (text.isValidUtf16())
        return value;
    // Left alone, the drivers store another character in its place, and the
    // file's also swallows the character that follows a lone high half.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // a whole pair
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

bool configure(QSqlDatabase& db, QString* error) {
    if (isServer(db)) {
        // A row another desk holds is waited for as long as a locked file is; dates are
        // texts, so no date style matters; text sorts byte-wise by the columns' collation.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET lock_timeout = %1").arg(BusyTimeoutMs))) {
            if (error)
                *error = describe(q.lastError());
            return false;
        }
        return true;
    }
    // Write-ahead log with full sync: a commit is on disk before the window reports
    // it as written, and readers never block the one writer.
    const char* pragmas[] = {
        "PRAGMA busy_timeout = 5000",
        "PRAGMA journal_mode = WAL",
        "PRAGMA synchronous = FULL",
        "PRAGMA secure_delete = ON",
    };
    for (const char* p : pragmas) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(p))) {
            if (error)
                *error = describe(q.lastError());
            return false;
        }
    }
    return true;
}

QSqlDatabase openPrivate(const QString& connStr, const QString& name, QString* error, bool create) {
    const ConnectionString cs = ConnectionString::parse(connStr);
    if (cs.isServer())
        return openServer(cs, name, error);
    if (cs.engine.compare("SQLite", Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QString("不支持的数据库类型“%1”").arg(cs.engine);
        return {};
    }
    if (!create && !QFileInfo(cs.dataSource).isFile()) {
        if (error)
            *error = QString("数据库文件不存在：%1").arg(cs.dataSource);
        return {};
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        QUrl url = QUrl::fromLocalFile(QFileInfo(cs.dataSource).absoluteFilePath());
        url.setQuery(create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(
            QString("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    }
    return openConfigured(name, QString("无法打开数据库文件 %1：").arg(cs.dataSource), false,
                          error);
}

void release(const QString& name) {
    channels().remove(name);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase connection(const QString& connStr, QString* error) {
    auto& names = sharedNames();
    const auto it = names.constFind(connStr);
    if (it != names.constEnd()) {
        const QString shared = *it; // the entry goes below; its name is still needed
        QSqlDatabase db = QSqlDatabase::database(shared, false);
        if (db.isOpen())
            return db;
        if (db.isValid()) {
            // Dropped by the server: opened again in place, so the record sets that
            // hold it work again. When the server is still away the entry stays for
            // the next try.
            if (reconnect(db, error))
                return db;
            return {};
        }
        names.remove(connStr);
        release(shared);
    }
    static int counter = 0;
    const QString name = QString("velmora-%1-%2").arg(threadKey()).arg(++counter);
    QSqlDatabase db = openPrivate(connStr, name, error);
    if (db.isOpen())
        names.insert(connStr, name);
    return db;
}

bool reconnect(QSqlDatabase db, QString* error) {
    if (!db.isValid()) {
        if (error)
            *error = lostWrite(false);
        return false;
    }
    if (db.isOpen())
        return true;
    QString why;
    for (int attempt = 0; attempt < ReconnectTries; ++attempt) {
        if (attempt > 0)
            QThread::msleep(ReconnectWaitMs);
        if (!db.open()) {
            why = db.lastError().databaseText();
            continue;
        }
        // A new session: its settings are set again, and the notifications it listened
        // for are asked for again (the driver dropped them with the old session).
        if (configure(db, &why)) {
            for (const QString& channel : channels().value(db.connectionName()))
                if (!db.driver()->subscribeToNotification(channel))
                    qWarning("cannot listen for notifications again: %s",
                             qUtf8Printable(db.driver()->lastError().text()));
            return true;
        }
        db.close();
    }
    if (error)
        *error = QStringLiteral("与数据库服务器的连接已断开，重新连接没有成功。"
                                "请检查网络和数据库服务器，稍后再试。");
    qWarning("cannot reconnect to the database server: %s", qUtf8Printable(why));
    return false;
}

bool subscribe(QSqlDatabase db, const QString& channel) {
    if (!isServer(db) || !db.isOpen())
        return false;
    QStringList& mine = channels()[db.connectionName()];
    if (!mine.contains(channel))
        mine << channel;
    if (db.driver()->subscribedToNotifications().contains(channel))
        return true;
    return db.driver()->subscribeToNotification(channel);
}

qint64 dataVersion(QSqlDatabase& db) {
    sqlite3* h = db.isOpen() ? handleOf(db) : nullptr;
    if (!h)
        return -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(h, "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    const qint64 v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return v;
}

bool isLost(const QSqlDatabase& db, const QSqlError& error) {
    return classify(error) == Fault::Lost || (db.isValid() && !db.isOpen());
}

QString lostWrite(bool reconnected) {
    const QString head =
        QStringLiteral("与数据库服务器的连接已断开，这次没有保存，填写的内容仍在编辑框中。");
    return head + (reconnected
                       ? QStringLiteral("连接已经恢复，请再按一次“保存”。")
                       : QStringLiteral("请检查网络和数据库服务器，恢复后再按一次“保存”。"));
}

void setCommitProbe(std::function<bool(bool answered)> probe) {
    commitProbe() = std::move(probe);
}

void closeAll() {
    auto& names = sharedNames();
    const QStringList all = names.values();
    names.clear();
    for (const QString& n : all)
        release(n);
}

bool selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                QVector<qint64>* keys, QString* error) {
    keys->clear();
    sqlite3* h = handleOf(db);
    if (!h) {
        // Not our engine's handle: go through the driver.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        if (!q.exec()) {
            if (error)
                *error = describe(q.lastError());
            return false;
        }
        while (q.next())
            keys->append(q.value(0).toLongLong());
        return true;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    int rc = sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = describe(
                makeError(QString::fromUtf8(sqlite3_errmsg(h)), sqlite3_extended_errcode(h)));
        return false;
    }
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant& v = binds[i];
        if (v.isNull()) {
            sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
                   v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool) {
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        keys->append(sqlite3_column_int64(stmt, 0));
    const bool ok = rc == SQLITE_DONE;
    if (!ok && error)
        *error =
            describe(makeError(QString::fromUtf8(sqlite3_errmsg(h)), sqlite3_extended_errcode(h)));
    sqlite3_finalize(stmt);
    return ok;
}

Fault classify(const QSqlError& error) {
    if (isSqlState(error.nativeErrorCode()))
        return classifySqlState(error.nativeErrorCode());
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok) {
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
    switch (code & 0xff) {
    case SQLITE_OK:
        return Fault::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Fault::Busy;
    case SQLITE_READONLY:
        return Fault::ReadOnly;
    case SQLITE_FULL:
        return Fault::Full;
    case SQLITE_CORRUPT:
        return Fault::Corrupt;
    case SQLITE_NOTADB:
        return Fault::NotADatabase;
    case SQLITE_CONSTRAINT:
        return Fault::Constraint;
    default:
        break;
    }
    // PRAGMA query_only reports itself as a plain error with this text.
    if (error.databaseText().contains("readonly"))
        return Fault::ReadOnly;
    return Fault::Other;
}

QString refusedColumn(const QSqlError& error) {
    const QString text = error.databaseText();
    // "cannot store TEXT value in REAL column 房间类型表.会员价"
    static const QRegularExpression typed(QStringLiteral("column ([^.\\s]+)\\.(\\S+)"));
    QRegularExpressionMatch m = typed.match(text);
    if (m.hasMatch())
        return m.captured(2);
    // "CHECK constraint failed: "预定时间" IS NULL OR ..."
    static const QRegularExpression check(QStringLiteral("CHECK constraint failed: \"?([^\" ]+)"));
    m = check.match(text);
    if (m.hasMatch())
        return m.captured(1);
    // PostgreSQL: each column's check carries the column's name.
    // "new row for relation "订单表" violates check constraint "预定时间""
    static const QRegularExpression named(QStringLiteral("violates check constraint \"([^\"]+)\""));
    m = named.match(text);
    if (m.hasMatch())
        return m.captured(1);
    return {};
}

QString refusedColumn(QSqlDatabase& db, const QSqlError& error, const Schema::Table& table,
                      const QHash<int, QVariant>& values) {
    const QString named = refusedColumn(error);
    if (!named.isEmpty() || !isServer(db) || classify(error) != Fault::Constraint)
        return named;
    // The server does not name the column of a value its type refuses: each typed
    // value is tried on its own (the failed transaction has ended).
    QList<int> cols = values.keys();
    std::sort(cols.begin(), cols.end());
    for (int c : cols) {
        const Schema::Column& col = table.columns[size_t(c)];
        QString type;
        if (col.kind == Schema::Kind::Integer)
            type = QStringLiteral("bigint");
        else if (col.kind == Schema::Kind::Price)
            type = QStringLiteral("double precision");
        else
            continue;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT CAST(? AS %1)").arg(type));
        q.addBindValue(values.value(c));
        if (!q.exec())
            return col.name;
    }
    return {};
}

QString describe(const QSqlError& error) {
    switch (classify(error)) {
    case Fault::None:
        return {};
    case Fault::Busy:
        return QStringLiteral("数据库正被其他程序锁定，请稍后再试。");
    case Fault::ReadOnly:
        return QStringLiteral("数据库文件是只读的，无法写入。");
    case Fault::Full:
        return QStringLiteral("磁盘空间已满，无法写入数据库。");
    case Fault::Corrupt:
        return QStringLiteral("数据库文件已损坏。");
    case Fault::NotADatabase:
        return QStringLiteral("这个文件不是数据库，或者已经损坏。");
    case Fault::Lost:
        return QStringLiteral("与数据库服务器的连接已断开。请检查网络和数据库服务器，稍后再试。");
    case Fault::Constraint:
    case Fault::Other:
        break;
    }
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return QStringLiteral("数据库错误：") + text;
}

namespace {
bool scalarQuery(QSqlDatabase& db, const QString& sql, const QVariantList& binds, QVariant* value,
                 QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        if (error)
            *error = describe(q.lastError());
        return false;
    }
    if (value)
        *value = q.next() ? q.value(0) : QVariant();
    return true;
}

QString keyOf(const QString& table) {
    const Schema::Table* t = Schema::table(table);
    return t ? t->keyName() : QString();
}
} // namespace

bool lastKeyGiven(QSqlDatabase& db, const QString& table, qint64* value, QString* error) {
    QVariant v;
    if (isServer(db)) {
        if (!scalarQuery(db, QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"),
                         {quote(table), keyOf(table)}, &v, error))
            return false;
        const QString seq = v.toString();
        if (!scalarQuery(
                db,
                QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM ") + seq,
                {}, &v, error))
            return false;
    } else if (!scalarQuery(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"),
                            {table}, &v, error)) {
        return false;
    }
    *value = v.toLongLong();
    return true;
}

bool setLastKeyGiven(QSqlDatabase& db, const QString& table, qint64 value, QString* error) {
    if (value <= 0)
        return true;
    if (isServer(db))
        return scalarQuery(db,
                           QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), ?, true)"),
                           {quote(table), keyOf(table), value}, nullptr, error);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
    q.addBindValue(value);
    q.addBindValue(table);
    if (!q.exec()) {
        if (error)
            *error = describe(q.lastError());
        return false;
    }
    if (q.numRowsAffected() > 0)
        return true;
    return scalarQuery(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                       {table, value}, nullptr, error);
}

bool beginSnapshot(QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    if (!q.exec(isServer(db) ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                             : QStringLiteral("BEGIN"))) {
        if (error)
            *error = describe(q.lastError());
        return false;
    }
    return true;
}

void checkpoint(QSqlDatabase& db) {
    if (isServer(db))
        return; // the server keeps its own log
    QSqlQuery q(db);
    q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace SqlDialect

WriteTransaction::WriteTransaction(QSqlDatabase& db) : m_db(db), m_error(new QSqlError) {
    QSqlQuery q(m_db);
    // SQLite takes the file's write lock at once. The server locks each row as it is
    // written, waiting for a row another desk is writing (up to lock_timeout).
    m_active = q.exec(SqlDialect::isServer(m_db) ? QStringLiteral("BEGIN")
                                                 : QStringLiteral("BEGIN IMMEDIATE"));
    if (!m_active)
        *m_error = q.lastError();
}

WriteTransaction::~WriteTransaction() {
    if (m_active && m_db.isOpen()) {
        QSqlQuery q(m_db);
        q.exec("ROLLBACK");
    }
    delete m_error;
}

const QSqlError& WriteTransaction::error() const {
    return *m_error;
}

void WriteTransaction::rollback() {
    if (!m_active)
        return;
    m_active = false;
    if (!m_db.isOpen())
        return; // a dropped connection took the transaction with it
    QSqlQuery q(m_db);
    q.exec("ROLLBACK");
}

bool WriteTransaction::commit() {
    if (!m_active)
        return false;
    const bool server = SqlDialect::isServer(m_db);
    if (server) {
        QSqlQuery id(m_db);
        if (!id.exec(QStringLiteral("SELECT pg_current_xact_id()::text")) || !id.next()) {
            *m_error = id.lastError();
            return false; // nothing sent yet: the destructor rolls back
        }
        m_xid = id.value(0).toString();
    }
    auto& probe = SqlDialect::commitProbe();
    if (server && probe)
        probe(false);
    QSqlQuery q(m_db);
    bool answered = q.exec("COMMIT");
    if (answered && server && probe && probe(true)) {
        answered = false; // as if the answer had been lost on the way
        m_db.close();
        *m_error = QSqlError(QString(), QStringLiteral("server closed the connection unexpectedly"),
                             QSqlError::ConnectionError, QStringLiteral("08006"));
    } else if (!answered) {
        *m_error = q.lastError();
    }
    if (answered) {
        m_active = false;
        return true;
    }
    if (!server || !SqlDialect::isLost(m_db, *m_error))
        return false; // the destructor rolls back
    m_active = false;
    return settleLostCommit();
}

bool WriteTransaction::settleLostCommit() {
    // The COMMIT may have been carried out before the connection went: the server
    // keeps how each recent transaction ended.
    m_outcome = Outcome::LostUnknown;
    if (m_xid.isEmpty() || !SqlDialect::reconnect(m_db))
        return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0)
            QThread::msleep(50); // the old backend is still ending its transaction
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT pg_xact_status(CAST(? AS xid8))"));
        q.addBindValue(m_xid);
        if (!q.exec() || !q.next())
            return false;
        const QString status = q.value(0).toString();
        if (status == QLatin1String("committed")) {
            m_outcome = Outcome::LostWritten;
            return true;
        }
        if (status == QLatin1String("aborted")) {
            m_outcome = Outcome::LostRefused;
            return false;
        }
        if (status != QLatin1String("in progress"))
            return false; // too old to be known
    }
    return false;
}
