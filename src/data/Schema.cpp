// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Schema.h"

#include "data/SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Schema {

int Table::indexOf(const QString& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name)
            return int(i);
    return -1;
}

const Column* Table::column(const QString& name) const {
    const int i = indexOf(name);
    return i < 0 ? nullptr : &columns[size_t(i)];
}

const std::vector<Table>& tables() {
    using K = Kind;
    static const std::vector<Table> all = {
        {Users,
         {{"编号", K::Key},
          {"用户名称", K::Text},
          {"密码", K::Text},
          {"酒店管理", K::Integer},
          {"订单管理", K::Integer},
          {"业务管理", K::Integer},
          {"用户管理", K::Integer}}},
        {Hotels, {{"编号", K::Key}, {"名称", K::Text}, {"星级", K::Integer}, {"地址", K::Text}}},
        {RoomTypes,
         {{"编号", K::Key},
          {"酒店名称", K::Text},
          {"房间类型", K::Text},
          {"会员价", K::Price},
          {"内部价", K::Price},
          {"门市价", K::Price}}},
        {Orders,
         {{"订单编号", K::Key},
          {"客户名称", K::Text},
          {"酒店名称", K::Text},
          {"业务人员", K::Text},
          {"房间类型", K::Text},
          {"预定天数", K::Integer},
          {"预定间数", K::Integer},
          {"预定时间", K::Date}}},
        {Salespersons,
         {{"编号", K::Key},
          {"姓名", K::Text},
          {"性别", K::Text},
          {"出生日期", K::Date},
          {"手机", K::Text},
          {"电话", K::Text},
          {"传呼", K::Text},
          {"住址", K::Text}}},
    };
    return all;
}

const Table* table(const QString& name) {
    for (const Table& t : tables())
        if (t.name == name)
            return &t;
    return nullptr;
}

namespace {
struct IndexDef {
    const char* name;
    QString table;
    QStringList columns;
};

const std::vector<IndexDef>& indexes() {
    static const std::vector<IndexDef> all = {
        {"用户表_用户名称", Users, {"用户名称"}},
        {"酒店信息_名称", Hotels, {"名称"}},
        {"房间类型表_酒店名称", RoomTypes, {"酒店名称", "房间类型"}},
        {"订单表_业务人员", Orders, {"业务人员", "预定时间"}},
        {"订单表_客户名称", Orders, {"客户名称"}},
        {"订单表_预定时间", Orders, {"预定时间"}},
        {"业务员表_姓名", Salespersons, {"姓名"}},
    };
    return all;
}
} // namespace

QString changeTrigger(const QString& table, const QString& kind) {
    return table + QStringLiteral("_changes") + (kind.isEmpty() ? QString() : '_' + kind);
}

QString countTrigger(const QString& table, const QString& kind) {
    return table + QStringLiteral("_counts") + (kind.isEmpty() ? QString() : '_' + kind);
}

namespace {
QString literal(const QString& text) {
    QString s = text;
    s.replace('\'', QStringLiteral("''"));
    return '\'' + s + '\'';
}

// The change log and its triggers on the file. The log keeps its last entries: each
// new one drops the one ChangeLogKept places before it.
QStringList changeLogStatements() {
    const QString log = SqlDialect::quote(QString::fromUtf8(ChangeLog));
    QStringList out;
    out << QString("CREATE TABLE %1 (seq INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT NOT NULL, "
                   "row_key INTEGER NOT NULL) STRICT")
               .arg(log);
    out << QString("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN DELETE FROM %2 WHERE seq <= "
                   "NEW.seq - %3; END")
               .arg(SqlDialect::quote(QString::fromUtf8(ChangeLog) + QStringLiteral("_trim")), log)
               .arg(ChangeLogKept);
    for (const Table& t : tables()) {
        const QString name = literal(t.name);
        const QString key = SqlDialect::quote(t.keyName());
        const QString on = SqlDialect::quote(t.name);
        auto add = [&](const QString& row) {
            return QString("INSERT INTO %1 (tbl, row_key) VALUES (%2, %3.%4);")
                .arg(log, name, row, key);
        };
        out << QString("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                   .arg(SqlDialect::quote(changeTrigger(t.name, "insert")), on, add("NEW"));
        out << QString("CREATE TRIGGER %1 AFTER UPDATE ON %2 BEGIN %3 INSERT INTO %4 (tbl, "
                       "row_key) SELECT %5, OLD.%6 WHERE OLD.%6 IS NOT NEW.%6; END")
                   .arg(SqlDialect::quote(changeTrigger(t.name, "update")), on, add("NEW"), log,
                        name, key);
        out << QString("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                   .arg(SqlDialect::quote(changeTrigger(t.name, "delete")), on, add("OLD"));
    }
    return out;
}

// The same on the server: one trigger function for the five tables (the key's
// name is its argument), run with its owner's rights so that a desk's role needs
// only to read the log. Trimming skips entries another desk's transaction is
// trimming, so that no save waits for another. The notification is sent at commit,
// once per transaction.
QStringList serverChangeLogStatements() {
    const QString log = SqlDialect::quote(QString::fromUtf8(ChangeLog));
    QStringList out;
    out << QString("CREATE TABLE %1 (seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                   "tbl text NOT NULL, row_key bigint NOT NULL)")
               .arg(log);
    out << QString("CREATE OR REPLACE FUNCTION velmora_log_change() RETURNS trigger "
                   "LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$ "
                   "DECLARE s bigint; BEGIN "
                   "IF TG_OP <> 'DELETE' THEN INSERT INTO %1 (tbl, row_key) VALUES "
                   "(TG_TABLE_NAME, (to_jsonb(NEW) ->> TG_ARGV[0])::bigint) RETURNING seq INTO s; "
                   "END IF; "
                   "IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND (to_jsonb(OLD) ->> TG_ARGV[0]) "
                   "IS DISTINCT FROM (to_jsonb(NEW) ->> TG_ARGV[0])) THEN INSERT INTO %1 (tbl, "
                   "row_key) VALUES (TG_TABLE_NAME, (to_jsonb(OLD) ->> TG_ARGV[0])::bigint) "
                   "RETURNING seq INTO s; END IF; "
                   "DELETE FROM %1 WHERE seq IN (SELECT seq FROM %1 WHERE seq <= s - %2 "
                   "FOR UPDATE SKIP LOCKED); "
                   "PERFORM pg_notify(%3, ''); "
                   "RETURN NULL; END $f$")
               .arg(log)
               .arg(ChangeLogKept)
               .arg(literal(QString::fromUtf8(ChangeChannel)));
    for (const Table& t : tables())
        out << QString("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW "
                       "EXECUTE FUNCTION velmora_log_change(%3)")
                   .arg(SqlDialect::quote(changeTrigger(t.name)), SqlDialect::quote(t.name),
                        literal(t.keyName()));
    return out;
}

// The counts of rows and their triggers (version 3). The triggers come before the
// counts are taken: on the server creating a trigger locks its table against writes
// until the commit, so that no row is added between counting and counting along.
QStringList countTableStatements(bool server) {
    const QString counts = SqlDialect::quote(QString::fromUtf8(Counts));
    QStringList out;
    if (server) {
        out << QString("CREATE TABLE %1 (tbl text COLLATE \"C\" PRIMARY KEY, n bigint NOT NULL)")
                   .arg(counts);
        // One function for both triggers of every table. The row trigger adds one or
        // takes one away from the transaction's figure for the table (a setting local
        // to the transaction, undone with it or with a savepoint rolled back); the
        // deferred trigger, queued by the same rows and run at the commit, writes the
        // figure once and clears it, so that the later ones find nothing to write.
        out << QString("CREATE OR REPLACE FUNCTION velmora_count_rows() RETURNS trigger "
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
                   .arg(counts);
        for (const Table& t : tables()) {
            const QString on = SqlDialect::quote(t.name);
            out << QString("CREATE TRIGGER %1 AFTER INSERT OR DELETE ON %2 FOR EACH ROW "
                           "EXECUTE FUNCTION velmora_count_rows('row')")
                       .arg(SqlDialect::quote(countTrigger(t.name)), on);
            out << QString("CREATE CONSTRAINT TRIGGER %1 AFTER INSERT OR DELETE ON %2 "
                           "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                           "EXECUTE FUNCTION velmora_count_rows('commit')")
                       .arg(SqlDialect::quote(countTrigger(t.name, "commit")), on);
        }
    } else {
        out << QString("CREATE TABLE %1 (tbl TEXT PRIMARY KEY, n INTEGER NOT NULL) STRICT")
                   .arg(counts);
        for (const Table& t : tables()) {
            const QString on = SqlDialect::quote(t.name);
            for (const auto& [kind, change] :
                 {std::pair{"insert", "n + 1"}, std::pair{"delete", "n - 1"}})
                out << QString("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN UPDATE %4 SET n = %5 "
                               "WHERE tbl = %6; END")
                           .arg(SqlDialect::quote(countTrigger(t.name, kind)),
                                QString::fromLatin1(kind).toUpper(), on, counts,
                                QString::fromLatin1(change), literal(t.name));
        }
    }
    return out;
}

// Each count set to the rows its table holds (the row made when missing).
QStringList countFillStatements() {
    QStringList out;
    for (const Table& t : tables())
        out << QString("INSERT INTO %1 (tbl, n) SELECT %2, count(*) FROM %3 WHERE true "
                       "ON CONFLICT (tbl) DO UPDATE SET n = excluded.n")
                   .arg(SqlDialect::quote(QString::fromUtf8(Counts)), literal(t.name),
                        SqlDialect::quote(t.name));
    return out;
}

QStringList countStatements(bool server) {
    return countTableStatements(server) + countFillStatements();
}

QStringList indexStatements(bool server = false) {
    QStringList out;
    for (const IndexDef& ix : indexes()) {
        const Table* t = table(ix.table);
        if (server && t->column(ix.columns.front())->kind == Kind::Text) {
            // The server's ordered indexes refuse an entry over about 2,700 bytes, and a
            // name may be as long as typed: texts are found through a hash of the first
            // column (searches on them are for equal values).
            out << QString("CREATE INDEX %1 ON %2 USING hash (%3)")
                       .arg(SqlDialect::quote(QString::fromUtf8(ix.name)),
                            SqlDialect::quote(ix.table), SqlDialect::quote(ix.columns.front()));
            continue;
        }
        QStringList cols;
        for (const QString& c : ix.columns)
            cols << SqlDialect::quote(c);
        out << QString("CREATE INDEX %1 ON %2 (%3)")
                   .arg(SqlDialect::quote(QString::fromUtf8(ix.name)), SqlDialect::quote(ix.table),
                        cols.join(", "));
    }
    return out;
}

// The same tables on PostgreSQL, refusing what the file refuses: numbers that are
// not numbers, impossible dates (kept as the same texts, so that comparing them
// compares the dates), text compared byte by byte. Each check is named after its
// column, so a refusal names the column as SQLite's does.
QStringList serverStatements() {
    QStringList out;
    out << QStringLiteral("CREATE OR REPLACE FUNCTION velmora_is_date(t text) RETURNS boolean "
                          "LANGUAGE plpgsql IMMUTABLE STRICT AS $f$ BEGIN "
                          "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN "
                          "RETURN to_char(t::date, 'YYYY-MM-DD') = t; END IF; "
                          "IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' THEN "
                          "RETURN to_char(t::timestamp, 'YYYY-MM-DD HH24:MI:SS') = t; END IF; "
                          "RETURN false; "
                          "EXCEPTION WHEN others THEN RETURN false; END $f$");
    for (const Table& t : tables()) {
        QStringList cols;
        for (const Column& c : t.columns) {
            const QString q = SqlDialect::quote(c.name);
            switch (c.kind) {
            case Kind::Key:
                // Handed out by the database, never reused (a sequence never goes back).
                cols << q + " bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
                break;
            case Kind::Text:
                cols << q + " text COLLATE \"C\"";
                break;
            case Kind::Integer:
                cols << q + " bigint";
                break;
            case Kind::Price:
                cols << QString("%1 double precision CONSTRAINT %1 CHECK (%1 > '-Infinity' AND "
                                "%1 < 'Infinity')")
                            .arg(q);
                break;
            case Kind::Date:
                cols << QString("%1 text COLLATE \"C\" CONSTRAINT %1 CHECK (velmora_is_date(%1))")
                            .arg(q);
                break;
            }
        }
        out << QString("CREATE TABLE %1 (%2)").arg(SqlDialect::quote(t.name), cols.join(", "));
    }
    const QString version = SqlDialect::quote(QString::fromUtf8(VersionTable));
    out << QString("CREATE TABLE %1 (version integer NOT NULL)").arg(version)
        << QString("INSERT INTO %1 VALUES (%2)").arg(version).arg(CurrentVersion);
    return out + indexStatements(true) + serverChangeLogStatements() + countStatements(true);
}
} // namespace

QStringList createStatements() {
    QStringList out;
    for (const Table& t : tables()) {
        QStringList cols;
        for (const Column& c : t.columns) {
            const QString q = SqlDialect::quote(c.name);
            switch (c.kind) {
            case Kind::Key:
                cols << q + " INTEGER PRIMARY KEY AUTOINCREMENT";
                break;
            case Kind::Text:
                cols << q + " TEXT";
                break;
            case Kind::Integer:
                cols << q + " INTEGER";
                break;
            case Kind::Price:
                cols << q + " REAL";
                break;
            case Kind::Date:
                // Only a calendar day, or a day with a time of day, in the one stored form,
                // so that comparing the texts compares the dates.
                // date(x, '+0 days') normalises an impossible day such as 02-30, so the
                // comparison refuses it.
                cols << QString("%1 TEXT CHECK (%1 IS NULL OR %1 IS date(%1, '+0 days') OR "
                                "%1 IS datetime(%1, '+0 days'))")
                            .arg(q);
                break;
            }
        }
        out << QString("CREATE TABLE %1 (%2) STRICT")
                   .arg(SqlDialect::quote(t.name), cols.join(", "));
    }
    out << QString("PRAGMA user_version = %1").arg(CurrentVersion);
    return out + indexStatements() + changeLogStatements() + countStatements(false);
}

QStringList createStatements(const QSqlDatabase& db) {
    return SqlDialect::isServer(db) ? serverStatements() : createStatements();
}

QStringList upgradeStatements(const QSqlDatabase& db, int fromVersion) {
    const bool server = SqlDialect::isServer(db);
    QStringList out;
    if (fromVersion < 2) // version 2: the change log
        out << (server ? serverChangeLogStatements() : changeLogStatements());
    if (fromVersion < 3) // version 3: the counts of rows
        out << countStatements(server);
    if (server) {
        const QString version = SqlDialect::quote(QString::fromUtf8(VersionTable));
        if (fromVersion == 0)
            out << QString("CREATE TABLE %1 (version integer NOT NULL)").arg(version);
        out << QString("DELETE FROM %1").arg(version)
            << QString("INSERT INTO %1 VALUES (%2)").arg(version).arg(CurrentVersion);
    } else {
        out << QString("PRAGMA user_version = %1").arg(CurrentVersion);
    }
    return out;
}

QStringList countStatements(const QSqlDatabase& db) {
    return countStatements(SqlDialect::isServer(db));
}

bool recount(QSqlDatabase& db, QString* error) {
    const bool server = SqlDialect::isServer(db);
    QStringList statements;
    if (server) {
        for (const Table& t : tables()) {
            // Writers wait until the caller commits; what this transaction added with
            // the triggers on is in the new counts, not to be added again at commit.
            statements << QString("LOCK TABLE %1 IN SHARE MODE").arg(SqlDialect::quote(t.name))
                       << QString("SELECT set_config('velmora.rows_' || %1::regclass::oid, "
                                  "'0', true)")
                              .arg(literal(SqlDialect::quote(t.name)));
        }
    }
    statements << countFillStatements();
    for (const QString& stmt : std::as_const(statements)) {
        QSqlQuery q(db);
        if (!q.exec(stmt)) {
            if (error)
                *error = SqlDialect::describe(q.lastError());
            return false;
        }
    }
    return true;
}

bool countsExact(QSqlDatabase& db, QString* error) {
    for (const Table& t : tables()) {
        QSqlQuery q(db);
        q.prepare(
            QString("SELECT (SELECT count(*) FROM %1), (SELECT n FROM %2 WHERE tbl = ?)")
                .arg(SqlDialect::quote(t.name), SqlDialect::quote(QString::fromUtf8(Counts))));
        q.addBindValue(t.name);
        if (!q.exec() || !q.next()) {
            if (error)
                *error = SqlDialect::describe(q.lastError());
            return false;
        }
        if (q.value(1).isNull() || q.value(0).toLongLong() != q.value(1).toLongLong()) {
            if (error)
                *error = QString("数据表“%1”记下的行数（%2）与实际行数（%3）不符")
                             .arg(t.name, q.value(1).isNull() ? QStringLiteral("没有")
                                                              : q.value(1).toString())
                             .arg(q.value(0).toLongLong());
            return false;
        }
    }
    return true;
}

bool create(QSqlDatabase& db, QString* error) {
    WriteTransaction tx(db);
    if (!tx.isActive()) {
        if (error)
            *error = tx.error().text();
        return false;
    }
    for (const QString& stmt : createStatements(db)) {
        QSqlQuery q(db);
        if (!q.exec(stmt)) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    if (!tx.commit()) {
        if (error)
            *error = tx.error().text();
        return false;
    }
    return true;
}

bool hasTables(QSqlDatabase& db, QString* error) {
    const QStringList present = db.tables(QSql::Tables);
    for (const Table& t : tables()) {
        if (!present.contains(t.name)) {
            if (error)
                *error = QString("缺少数据表“%1”").arg(t.name);
            return false;
        }
        const QSqlRecord rec = db.record(t.name);
        if (rec.count() < int(t.columns.size())) {
            if (error)
                *error = QString("数据表“%1”的列不全").arg(t.name);
            return false;
        }
        for (size_t i = 0; i < t.columns.size(); ++i) {
            if (rec.fieldName(int(i)) != t.columns[i].name) {
                if (error)
                    *error = QString("数据表“%1”第%2列应为“%3”")
                                 .arg(t.name)
                                 .arg(i)
                                 .arg(t.columns[i].name);
                return false;
            }
        }
    }
    return true;
}

} // namespace Schema
