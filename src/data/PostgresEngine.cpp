// SPDX-License-Identifier: GPL-3.0-or-later
// The PostgreSQL server: several desks on one database, each on a session of its
// own, told of each other's commits by notifications.
#include "data/ConnectionString.h"
#include "data/Engine.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

using SqlDialect::Fault;
using SqlDialect::quote;

// A row another desk holds is waited for as long as a locked file is.
constexpr int LockTimeoutMs = 5000;

// How long a desk waits on a link to the server that stopped answering, unless the
// settings file says otherwise: a server that takes the connection and never
// answers is given up after connect_timeout seconds; once connected, a dead link
// is noticed by TCP keepalives (first probe after keepalives_idle seconds of
// silence, then every keepalives_interval, given up after keepalives_count) and by
// tcp_user_timeout (milliseconds that sent data may stay unacknowledged), about
// ten seconds either way.
struct LinkBound {
    const char* key;
    const char* value;
    const char* environment; // libpq's variable that sets it instead, if any
};
constexpr LinkBound LinkBounds[] = {
    {"connect_timeout", "5", "PGCONNECT_TIMEOUT"},
    {"keepalives", "1", nullptr},
    {"keepalives_idle", "5", nullptr},
    {"keepalives_interval", "2", nullptr},
    {"keepalives_count", "3", nullptr},
    {"tcp_user_timeout", "10000", nullptr},
};

// A value in libpq's keyword=value form, quoted whatever it holds: single quotes,
// a backslash before a backslash or a quote. Qt's driver joins its connect options
// into one such string, so an unquoted space or tab would start another setting.
QString conninfoValue(const QString& v) {
    QString q = v;
    q.replace('\\', QStringLiteral("\\\\"));
    q.replace('\'', QStringLiteral("\\'"));
    return '\'' + q + '\'';
}

QString literal(const QString& text) {
    QString s = text;
    s.replace('\'', QStringLiteral("''"));
    return '\'' + s + '\'';
}

QString keyOf(const QString& table) {
    const Schema::Table* t = Schema::table(table);
    return t ? t->keyName() : QString();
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

class PostgresEngine final : public Engine {
public:
    PostgresEngine() : Engine({"bigint", "double precision", "text"}) {}

    Kind kind() const override { return Kind::Server; }

    QSqlDatabase open(const ConnectionString& cs, const QString& name, bool,
                      QString* error) const override {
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
            // The driver quotes what its own setters are given; every other setting
            // goes among its connect options, quoted here. The driver turns each ';'
            // there into a space: no value holds one (parse() splits at them).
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
            for (const LinkBound& b : LinkBounds) {
                const QString key = QLatin1String(b.key);
                const bool given = std::any_of(cs.server.cbegin(), cs.server.cend(),
                                               [&](const auto& kv) { return kv.first == key; });
                if (!given && !(b.environment && qEnvironmentVariableIsSet(b.environment)))
                    opts << key + '=' + QLatin1String(b.value);
            }
            db.setConnectOptions(opts.join(';'));
        }
        return openAdded(name, QString("无法连接数据库服务器 %1：").arg(where), true, error);
    }

    bool configure(QSqlDatabase& db, QString* error) const override {
        // Dates are texts, so no date style matters; text sorts byte-wise by the
        // columns' collation.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET lock_timeout = %1").arg(LockTimeoutMs))) {
            if (error)
                *error = SqlDialect::describe(q.lastError());
            return false;
        }
        return true;
    }

    bool notifiesChanges() const override { return true; }

    bool subscribe(QSqlDatabase& db, const QString& channel) const override {
        if (!db.isOpen())
            return false;
        rememberChannel(db.connectionName(), channel);
        if (db.driver()->subscribedToNotifications().contains(channel))
            return true;
        return db.driver()->subscribeToNotification(channel);
    }

    QString beginSnapshot() const override {
        return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    // Each row is locked as it is written, waiting for a row another desk is writing
    // (up to lock_timeout).
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }

    // The server keeps how each recent transaction ended.
    bool settlesLostCommits() const override { return true; }

    bool commitId(QSqlDatabase& db, QString* id, QSqlError* error) const override {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT pg_current_xact_id()::text")) || !q.next()) {
            *error = q.lastError();
            return false;
        }
        *id = q.value(0).toString();
        return true;
    }

    QString commitStatus(QSqlDatabase& db, const QString& id) const override {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT pg_xact_status(CAST(? AS xid8))"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return {};
        return q.value(0).toString();
    }

    // Another database is not reached from a session.
    bool readLastKey(QSqlDatabase& db, const QString& alias, const QString& table, QVariant* v,
                     QString* error) const override {
        if (!alias.isEmpty())
            return false;
        if (!scalar(db, QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"),
                    {quote(table), keyOf(table)}, v, error))
            return false;
        return scalar(
            db,
            QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM ") +
                v->toString(),
            {}, v, error);
    }

    bool moveLastKey(QSqlDatabase& db, const QString& table, qint64 value,
                     QString* error) const override {
        return scalar(db, QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), ?, true)"),
                      {quote(table), keyOf(table), value}, nullptr, error);
    }

    // The server keeps its own log; rows copied in go in with the triggers off
    // (each logged row would trim the log, and inside one transaction every trim
    // walks again the rows the earlier ones trimmed). The counts' triggers are off
    // with them: the caller takes the counts again.
    bool pauseChangeLog(QSqlDatabase& db, bool paused, QString* error,
                        bool* turned) const override {
        for (const Schema::Table& t : Schema::tables()) {
            // Only the tables' owner may; another role copies with the log written.
            QSqlQuery owner(db);
            owner.prepare(QStringLiteral("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class "
                                         "WHERE oid = to_regclass(?::text)"));
            owner.addBindValue(quote(t.name));
            if (!owner.exec() || !owner.next() || !owner.value(0).toBool())
                continue;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("ALTER TABLE %1 %2 TRIGGER USER")
                            .arg(quote(t.name),
                                 paused ? QStringLiteral("DISABLE") : QStringLiteral("ENABLE")))) {
                if (error)
                    *error = SqlDialect::describe(q.lastError());
                return false;
            }
            if (turned)
                *turned = true;
        }
        return true;
    }

    Fault classify(const QSqlError& error) const override {
        const QString code = error.nativeErrorCode();
        if (&ofError(error) == this)
            return classifySqlState(code);
        return classifyText(error);
    }

    QString refusedColumn(const QSqlError& error) const override {
        // Each column's check carries the column's name.
        // "new row for relation "订单表" violates check constraint "预定时间""
        static const QRegularExpression named(
            QStringLiteral("violates check constraint \"([^\"]+)\""));
        const QRegularExpressionMatch m = named.match(error.databaseText());
        return m.hasMatch() ? m.captured(1) : QString();
    }

    QString refusedColumn(QSqlDatabase& db, const QSqlError& error, const Schema::Table& table,
                          const QHash<int, QVariant>& values) const override {
        const QString named = SqlDialect::refusedColumn(error);
        if (!named.isEmpty() || classify(error) != Fault::Constraint)
            return named;
        // The server does not name the column of a value its type refuses: each typed
        // value is tried on its own (the failed transaction has ended).
        QList<int> cols = values.keys();
        std::sort(cols.begin(), cols.end());
        for (int c : cols) {
            const Schema::Column& col = table.columns[size_t(c)];
            if (col.kind != Schema::Kind::Integer && col.kind != Schema::Kind::Price)
                continue;
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT CAST(? AS %1)").arg(typeName(col.kind)));
            q.addBindValue(values.value(c));
            if (!q.exec())
                return col.name;
        }
        return {};
    }

    QString fault(const QSqlDatabase&, const QSqlError& error, const QString& path) const override {
        return QString("%1：%2").arg(path, SqlDialect::describe(error));
    }

    bool grantsRights() const override { return true; }

    // A sequence never goes back.
    QString keyClause(bool always) const override {
        return QString(" GENERATED %1 AS IDENTITY PRIMARY KEY")
            .arg(always ? QStringLiteral("ALWAYS") : QStringLiteral("BY DEFAULT"));
    }

    // Refusing what the file refuses: numbers that are not numbers, impossible dates
    // (kept as the same texts, so that comparing them compares the dates), text
    // compared byte by byte. Each check is named after its column, so a refusal
    // names the column as SQLite's does.
    QString columnClause(Schema::Kind kind, const QString& q) const override {
        switch (kind) {
        case Schema::Kind::Text:
            return QStringLiteral(" COLLATE \"C\"");
        case Schema::Kind::Price:
            return QString(" CONSTRAINT %1 CHECK (%1 > '-Infinity' AND %1 < 'Infinity')").arg(q);
        case Schema::Kind::Date:
            return QString(" COLLATE \"C\" CONSTRAINT %1 CHECK (velmora_is_date(%1))").arg(q);
        case Schema::Kind::Key:
        case Schema::Kind::Integer:
            break;
        }
        return {};
    }

    QStringList schemaPrelude() const override {
        return {
            QStringLiteral("CREATE OR REPLACE FUNCTION velmora_is_date(t text) RETURNS boolean "
                           "LANGUAGE plpgsql IMMUTABLE STRICT AS $f$ BEGIN "
                           "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN "
                           "RETURN to_char(t::date, 'YYYY-MM-DD') = t; END IF; "
                           "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' THEN "
                           "RETURN to_char(t::timestamp, 'YYYY-MM-DD HH24:MI:SS') = t; END IF; "
                           "RETURN false; "
                           "EXCEPTION WHEN others THEN RETURN false; END $f$"),
            // Inlined by the planner (one SQL expression, not strict, not a security
            // definer), so that the index of long texts serves it.
            QString("CREATE OR REPLACE FUNCTION velmora_same_long_text(a text, b text) RETURNS "
                    "boolean LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$ SELECT octet_length(a) "
                    ">= %1 AND md5(a) = md5(b) AND a = b $f$")
                .arg(ShortText)};
    }

    // The server's ordered indexes refuse an entry over about 2,700 bytes, and a
    // name may be as long as typed. An index led by a text is made twice, over
    // parts of the table that do not meet: the rows whose text is shorter than
    // ShortText bytes in an ordinary index of the text and the columns after it
    // that are not texts, carrying the record number so that a search for the
    // numbers reads the index alone; the rows of longer texts in "<name>_long",
    // over the text's digest. An equality names the part its value belongs to, so
    // that the server uses that index and knows how many rows to expect. (A hash
    // index would take any length, but the server walks a hash bucket's whole chain
    // of pages for every row added: with a dozen salespersons over millions of
    // orders each insert read thousands of pages.)
    static constexpr int ShortText = 2000;
    QStringList indexStatements(const QString& name, const Schema::Table& table,
                                const QStringList& columns) const override {
        const QString key = quote(table.keyName());
        const QString t = quote(table.name);
        const QString first = quote(columns.front());
        if (table.column(columns.front())->kind != Schema::Kind::Text)
            return {
                QString("CREATE INDEX %1 ON %2 (%3) INCLUDE (%4)").arg(quote(name), t, first, key)};
        QStringList kept{first};
        for (const QString& c : columns.mid(1))
            if (table.column(c)->kind != Schema::Kind::Text)
                kept << quote(c);
        return {QString("CREATE INDEX %1 ON %2 (%3) INCLUDE (%4) WHERE (octet_length(%5) < %6)")
                    .arg(quote(name), t, kept.join(", "), key, first)
                    .arg(ShortText),
                QString("CREATE INDEX %1 ON %2 (md5(%3)) WHERE (octet_length(%3) >= %4)")
                    .arg(quote(name + QStringLiteral("_long")), t, first)
                    .arg(ShortText)};
    }
    QString equalTo(Schema::Kind kind, const QString& q, const QVariant& value) const override {
        if (kind != Schema::Kind::Text)
            return Engine::equalTo(kind, q, value);
        if (SqlDialect::storable(value).toString().toUtf8().size() < ShortText)
            return QString("(%1 = ? AND octet_length(%1) < %2)").arg(q).arg(ShortText);
        return QString("velmora_same_long_text(%1, ?)").arg(q);
    }

    void settleCopiedRows(QSqlDatabase& db) const override {
        for (const Schema::Table& t : Schema::tables()) {
            QSqlQuery q(db);
            q.exec(QString("VACUUM (ANALYZE) %1").arg(quote(t.name)));
        }
    }

    // The version is the one row of its own table.
    QStringList versionStatements(int from, int to) const override {
        const QString version = quote(QString::fromUtf8(Schema::VersionTable));
        QStringList out;
        if (from <= 0)
            out << QString("CREATE TABLE %1 (version integer NOT NULL)").arg(version);
        if (from >= 0)
            out << QString("DELETE FROM %1").arg(version);
        out << QString("INSERT INTO %1 VALUES (%2)").arg(version).arg(to);
        return out;
    }

    int schemaVersion(QSqlDatabase& db) const override {
        const QString table = QString::fromUtf8(Schema::VersionTable);
        QSqlQuery q(db);
        if (!q.exec(
                QStringLiteral("SELECT to_regclass(quote_ident('%1')) IS NOT NULL").arg(table)) ||
            !q.next())
            return -1;
        if (!q.value(0).toBool())
            return 0;
        QSqlQuery v(db);
        return v.exec(QStringLiteral("SELECT max(version) FROM %1").arg(quote(table))) && v.next()
                   ? v.value(0).toInt()
                   : -1;
    }

    // One trigger function for the five tables (the key's name is its argument),
    // run with its owner's rights so that a desk's role needs only to read the log.
    // Trimming skips entries another desk's transaction is trimming, so that no save
    // waits for another. The notification is sent at commit, once per transaction.
    QStringList changeLogSetup(const QString& log) const override {
        return {QString("CREATE OR REPLACE FUNCTION velmora_log_change() RETURNS trigger "
                        "LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$ "
                        "DECLARE s bigint; BEGIN "
                        "IF TG_OP <> 'DELETE' THEN INSERT INTO %1 (tbl, row_key) VALUES "
                        "(TG_TABLE_NAME, (to_jsonb(NEW) ->> TG_ARGV[0])::bigint) RETURNING seq "
                        "INTO s; END IF; "
                        "IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND (to_jsonb(OLD) ->> "
                        "TG_ARGV[0]) IS DISTINCT FROM (to_jsonb(NEW) ->> TG_ARGV[0])) THEN INSERT "
                        "INTO %1 (tbl, row_key) VALUES (TG_TABLE_NAME, (to_jsonb(OLD) ->> "
                        "TG_ARGV[0])::bigint) RETURNING seq INTO s; END IF; "
                        "DELETE FROM %1 WHERE seq IN (SELECT seq FROM %1 WHERE seq <= s - %2 "
                        "FOR UPDATE SKIP LOCKED); "
                        "PERFORM pg_notify(%3, ''); "
                        "RETURN NULL; END $f$")
                    .arg(log)
                    .arg(Schema::ChangeLogKept)
                    .arg(literal(QString::fromUtf8(Schema::ChangeChannel)))};
    }

    QStringList changeTriggers(const Schema::Table& t, const QString&) const override {
        return {
            QString("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW "
                    "EXECUTE FUNCTION velmora_log_change(%3)")
                .arg(quote(Schema::changeTrigger(t.name)), quote(t.name), literal(t.keyName()))};
    }

    // One function for both triggers of every table. The row trigger adds one or
    // takes one away from the transaction's figure for the table (a setting local to
    // the transaction, undone with it or with a savepoint rolled back); the deferred
    // trigger, queued by the same rows and run at the commit, writes the figure once
    // and clears it, so that the later ones find nothing to write. Desks adding rows
    // to one table so wait on its count only while committing.
    QStringList countSetup(const QString& counts) const override {
        return {QString("CREATE OR REPLACE FUNCTION velmora_count_rows() RETURNS trigger "
                        "LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$ "
                        "DECLARE g text := 'velmora.rows_' || TG_RELID; "
                        "d bigint := coalesce(nullif(current_setting(g, true), ''), '0')::bigint; "
                        "BEGIN "
                        "IF TG_ARGV[0] = 'commit' THEN "
                        "IF d <> 0 THEN UPDATE %1 SET n = n + d WHERE tbl = TG_TABLE_NAME; "
                        "PERFORM set_config(g, '0', true); END IF; "
                        "ELSE PERFORM set_config(g, (d + CASE TG_OP WHEN 'INSERT' THEN 1 "
                        "ELSE -1 END)::text, true); "
                        "END IF; "
                        "RETURN NULL; END $f$")
                    .arg(counts)};
    }

    QStringList countTriggers(const Schema::Table& t, const QString&) const override {
        const QString on = quote(t.name);
        return {QString("CREATE TRIGGER %1 AFTER INSERT OR DELETE ON %2 FOR EACH ROW "
                        "EXECUTE FUNCTION velmora_count_rows('row')")
                    .arg(quote(Schema::countTrigger(t.name)), on),
                QString("CREATE CONSTRAINT TRIGGER %1 AFTER INSERT OR DELETE ON %2 "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                        "EXECUTE FUNCTION velmora_count_rows('commit')")
                    .arg(quote(Schema::countTrigger(t.name, QStringLiteral("commit"))), on)};
    }

    // Writers wait until the caller commits; what this transaction added with the
    // triggers on is in the new counts, not to be added again at its commit.
    QStringList recountFirst() const override {
        QStringList out;
        for (const Schema::Table& t : Schema::tables())
            out << QString("LOCK TABLE %1 IN SHARE MODE").arg(quote(t.name))
                << QString("SELECT set_config('velmora.rows_' || %1::regclass::oid, '0', true)")
                       .arg(literal(quote(t.name)));
        return out;
    }

    QString schemaDifference(QSqlDatabase& db) const override {
        return Schema::serverDifference(db);
    }
};

} // namespace

const Engine& postgresEngine() {
    static const PostgresEngine engine;
    return engine;
}
