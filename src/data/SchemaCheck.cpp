// SPDX-License-Identifier: GPL-3.0-or-later
// Compares a database's schema with the program's own, by structure: the objects
// it holds, each table's columns (PRAGMA table_xinfo), STRICT, the CHECK clauses,
// AUTOINCREMENT, each index's columns (PRAGMA index_xinfo), and on the server the
// columns' types, identities, named checks, indexes and triggers. Spelling that
// does not change meaning (quotes, case, spaces) does not count; anything else
// the database holds beyond the program's tables and indexes is refused, since a
// trigger or a view could change what a save does.
#include "data/Schema.h"

#include "data/Engine.h"
#include "data/SqlDialect.h"

#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace Schema {

namespace {

// The statement split into tokens: identifiers unquoted, words upper-cased, strings
// kept, spaces and comments gone.
QStringList tokens(const QString& sql) {
    QStringList out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'"' || c == u'`' || c == u'[' || c == u'\'') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            QString t;
            ++i;
            while (i < n) {
                if (sql[i] == close) {
                    if (close != u']' && i + 1 < n && sql[i + 1] == close) {
                        t += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t += sql[i++];
            }
            out << (c == u'\'' ? QStringLiteral("'") + t + u'\'' : t.toUpper());
        } else if (c.isLetterOrNumber() || c == u'_') {
            const qsizetype start = i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'.'))
                ++i;
            out << sql.mid(start, i - start).toUpper();
        } else {
            static const QStringList two = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};
            const QString pair = sql.mid(i, 2);
            if (two.contains(pair)) {
                out << pair;
                i += 2;
            } else {
                out << QString(c);
                ++i;
            }
        }
    }
    return out;
}

// Every CHECK (...) clause of a CREATE TABLE statement, as token texts.
QStringList checkClauses(const QStringList& toks) {
    QStringList out;
    for (qsizetype i = 0; i + 1 < toks.size(); ++i) {
        if (toks[i] != u"CHECK" || toks[i + 1] != u"(")
            continue;
        int depth = 0;
        QStringList clause;
        for (qsizetype j = i + 1; j < toks.size(); ++j) {
            if (toks[j] == u"(")
                ++depth;
            else if (toks[j] == u")")
                --depth;
            clause << toks[j];
            if (depth == 0)
                break;
        }
        out << clause.join(u' ');
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Object {
    QString type;
    QString table;
    QString sql;
};

QString typeWord(const QString& type) {
    if (type == u"table")
        return QStringLiteral("数据表");
    if (type == u"index")
        return QStringLiteral("索引");
    if (type == u"trigger")
        return QStringLiteral("触发器");
    if (type == u"view")
        return QStringLiteral("视图");
    return type;
}

QMap<QString, Object> objectsOf(QSqlDatabase& db, QString* error) {
    QMap<QString, Object> out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema "
                               "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))) {
        *error = SqlDialect::describe(q.lastError());
        return out;
    }
    while (q.next())
        out.insert(q.value(1).toString(),
                   {q.value(0).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

// Rows of a pragma, each as one text, for comparing.
QStringList pragmaRows(QSqlDatabase& db, const QString& pragma, const QString& arg) {
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT * FROM pragma_%1(%2)").arg(pragma, SqlDialect::quote(arg))))
        return {QStringLiteral("?")};
    while (q.next()) {
        QStringList cells;
        const QSqlRecord r = q.record();
        for (int c = 0; c < r.count(); ++c)
            cells << r.fieldName(c) + u'=' +
                         (q.value(c).isNull() ? QStringLiteral("NULL") : q.value(c).toString());
        out << cells.join(u',').toUpper(); // names and types are case-insensitive
    }
    return out;
}

bool strictFlag(QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT strict FROM pragma_table_list WHERE schema = 'main' AND name = ?"));
    q.addBindValue(table);
    return q.exec() && q.next() && q.value(0).toInt() == 1;
}

// The first difference between a file's schema and the reference's, in words.
QString compareFiles(QSqlDatabase& db, QSqlDatabase& ref) {
    QString error;
    const QMap<QString, Object> mine = objectsOf(ref, &error);
    const QMap<QString, Object> theirs = objectsOf(db, &error);
    if (!error.isEmpty())
        return error;
    for (auto it = mine.cbegin(); it != mine.cend(); ++it)
        if (!theirs.contains(it.key()) || theirs[it.key()].type != it->type)
            return QStringLiteral("缺少%1“%2”").arg(typeWord(it->type), it.key());
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        if (!mine.contains(it.key()))
            return it->type == u"table" || it->type == u"view"
                       ? QStringLiteral("多余的%1“%2”").arg(typeWord(it->type), it.key())
                       : QStringLiteral("多余的%1“%2”（数据表“%3”）")
                             .arg(typeWord(it->type), it.key(), it->table);
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        const Object& o = theirs[it.key()];
        if (o.table != it->table)
            return QStringLiteral("%1“%2”属于另一个数据表").arg(typeWord(it->type), it.key());
        if (it->type == u"table") {
            const QStringList a = pragmaRows(ref, QStringLiteral("table_xinfo"), it.key());
            const QStringList b = pragmaRows(db, QStringLiteral("table_xinfo"), it.key());
            for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
                if (a.value(i) != b.value(i))
                    return QStringLiteral("数据表“%1”的第%2列与程序的定义不同")
                        .arg(it.key())
                        .arg(i);
            if (strictFlag(ref, it.key()) != strictFlag(db, it.key()))
                return QStringLiteral("数据表“%1”不是 STRICT 表").arg(it.key());
            const QStringList ta = tokens(it->sql);
            const QStringList tb = tokens(o.sql);
            if (checkClauses(ta) != checkClauses(tb))
                return QStringLiteral("数据表“%1”的检查约束（CHECK）与程序的定义不同")
                    .arg(it.key());
            if (ta.contains(QStringLiteral("AUTOINCREMENT")) !=
                tb.contains(QStringLiteral("AUTOINCREMENT")))
                return QStringLiteral("数据表“%1”的记录编号没有 AUTOINCREMENT（编号会被重复使用）")
                    .arg(it.key());
            if (pragmaRows(ref, QStringLiteral("foreign_key_list"), it.key()) !=
                pragmaRows(db, QStringLiteral("foreign_key_list"), it.key()))
                return QStringLiteral("数据表“%1”的外键与程序的定义不同").arg(it.key());
            // Index rows name the program's indexes; their 'seq' differs by creation order.
            auto indexes = [&](QSqlDatabase& d) {
                QStringList rows;
                QSqlQuery q(d);
                q.prepare(QStringLiteral("SELECT name, \"unique\", origin, partial FROM "
                                         "pragma_index_list(?) ORDER BY name"));
                q.addBindValue(it.key());
                if (q.exec())
                    while (q.next())
                        rows << QStringList{q.value(0).toString(), q.value(1).toString(),
                                            q.value(2).toString(), q.value(3).toString()}
                                    .join(u',');
                return rows;
            };
            if (indexes(ref) != indexes(db))
                return QStringLiteral("数据表“%1”的索引与程序的定义不同").arg(it.key());
        } else if (it->type == u"index") {
            if (pragmaRows(ref, QStringLiteral("index_xinfo"), it.key()) !=
                pragmaRows(db, QStringLiteral("index_xinfo"), it.key()))
                return QStringLiteral("索引“%1”的列与程序的定义不同").arg(it.key());
        } else if (it->type == u"trigger") {
            // The change log's triggers run inside every save: they are the program's
            // own word for word.
            if (tokens(it->sql) != tokens(o.sql))
                return QStringLiteral("触发器“%1”与程序的定义不同").arg(it.key());
        }
    }
    return {};
}

// The two triggers that keep a table's count on the server, as the program makes
// them: the row trigger and the one deferred to the commit, both enabled, both
// calling the counting function with their word.
QString compareCountTriggers(QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT t.tgname, p.proname, t.tgtype, t.tgdeferrable, t.tginitdeferred, t.tgenabled, "
        "encode(t.tgargs, 'escape') FROM pg_trigger t JOIN pg_proc p ON p.oid = t.tgfoid "
        "WHERE t.tgrelid = to_regclass(quote_ident(?)) AND t.tgname IN (?, ?)"));
    q.addBindValue(table);
    q.addBindValue(countTrigger(table));
    q.addBindValue(countTrigger(table, QStringLiteral("commit")));
    if (!q.exec())
        return SqlDialect::describe(q.lastError());
    while (q.next()) {
        const bool commit = q.value(0).toString() != countTrigger(table);
        // After each row, on insert and on delete (the bits of tgtype).
        const bool same = q.value(1).toString() == u"velmora_count_rows" &&
                          q.value(2).toInt() == (1 | 4 | 8) && q.value(3).toBool() == commit &&
                          q.value(4).toBool() == commit && q.value(5).toString() == u"O" &&
                          q.value(6).toString() ==
                              (commit ? QStringLiteral("commit\\000") : QStringLiteral("row\\000"));
        if (!same)
            return QStringLiteral("触发器“%1”与程序的定义不同").arg(q.value(0).toString());
    }
    return {};
}

// The counting function's text and rights are the program's own.
// The server's function 'name' has the body the program gives it, and runs with its
// owner's rights exactly when 'definer'.
QString compareFunction(QSqlDatabase& db, const QString& name, bool definer) {
    QString want;
    const QString made = QStringLiteral("CREATE OR REPLACE FUNCTION %1(").arg(name);
    for (const QString& stmt : createStatements(db))
        if (stmt.startsWith(made))
            want = stmt.section(QStringLiteral("$f$"), 1, 1);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT prosrc, prosecdef FROM pg_proc WHERE proname = ? AND "
                             "pronamespace = current_schema()::regnamespace"));
    q.addBindValue(name);
    if (!q.exec())
        return SqlDialect::describe(q.lastError());
    if (!q.next())
        return QStringLiteral("缺少函数“%1”").arg(name);
    if (q.value(0).toString() != want || q.value(1).toBool() != definer || q.next())
        return QStringLiteral("函数“%1”与程序的定义不同").arg(name);
    return {};
}

// Each of the five tables has its row in the counts table, and nothing else has.
QString compareCountRows(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("SELECT tbl FROM %1").arg(SqlDialect::quote(QString::fromUtf8(Counts)))))
        return SqlDialect::describe(q.lastError());
    QStringList held;
    while (q.next())
        held << q.value(0).toString();
    for (const Table& t : tables())
        if (!held.contains(t.name))
            return QStringLiteral("行数表“%1”缺少数据表“%2”的行数")
                .arg(QString::fromUtf8(Counts), t.name);
    if (held.size() != qsizetype(tables().size()))
        return QStringLiteral("行数表“%1”有多余的行").arg(QString::fromUtf8(Counts));
    return {};
}

} // namespace

QString serverDifference(QSqlDatabase& db) {
    auto rows = [&db](const QString& sql, const QVariantList& binds) {
        QStringList out;
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        if (!q.exec())
            return QStringList{QStringLiteral("?")};
        while (q.next()) {
            QStringList cells;
            for (int c = 0; c < q.record().count(); ++c)
                cells << q.value(c).toString();
            out << cells.join(u',');
        }
        return out;
    };
    QSet<QString> expectedTables{QString::fromUtf8(VersionTable), QString::fromUtf8(ChangeLog),
                                 QString::fromUtf8(Counts)};
    for (const Table& t : tables())
        expectedTables.insert(t.name);
    const QStringList present =
        rows(QStringLiteral("SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON "
                            "n.oid = c.relnamespace WHERE n.nspname = current_schema() AND "
                            "c.relkind IN ('r', 'v', 'm', 'p', 'f')"),
             {});
    QSet<QString> presentNames;
    for (const QString& row : present) {
        const QString name = row.section(u',', 0, -2);
        if (!expectedTables.contains(name))
            return QStringLiteral("多余的数据表或视图“%1”").arg(name);
        presentNames.insert(name);
    }
    if (!presentNames.contains(QString::fromUtf8(Counts)))
        return QStringLiteral("缺少数据表“%1”").arg(QString::fromUtf8(Counts));
    for (const Table& t : tables()) {
        const QStringList cols =
            rows(QStringLiteral(
                     "SELECT column_name, data_type, coalesce(collation_name, ''), is_identity "
                     "FROM information_schema.columns WHERE table_schema = current_schema() "
                     "AND table_name = ? ORDER BY ordinal_position"),
                 {t.name});
        if (cols.size() != qsizetype(t.columns.size()))
            return QStringLiteral("数据表“%1”的列与程序的定义不同").arg(t.name);
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const Column& c = t.columns[i];
            QString want;
            switch (c.kind) {
            case Kind::Key:
                want = "bigint,,YES";
                break;
            case Kind::Text:
            case Kind::Date:
                want = "text,C,NO";
                break;
            case Kind::Integer:
                want = "bigint,,NO";
                break;
            case Kind::Price:
                want = "double precision,,NO";
                break;
            }
            if (cols[qsizetype(i)] != c.name + u',' + want)
                return QStringLiteral("数据表“%1”的第%2列与程序的定义不同").arg(t.name).arg(i);
        }
        QStringList wantChecks;
        for (const Column& c : t.columns)
            if (c.kind == Kind::Price || c.kind == Kind::Date)
                wantChecks << c.name;
        std::sort(wantChecks.begin(), wantChecks.end());
        QStringList checks =
            rows(QStringLiteral("SELECT conname FROM pg_constraint WHERE conrelid = "
                                "to_regclass(quote_ident(?)) AND contype = 'c'"),
                 {t.name});
        std::sort(checks.begin(), checks.end());
        if (checks != wantChecks)
            return QStringLiteral("数据表“%1”的检查约束与程序的定义不同").arg(t.name);
        const QStringList triggers =
            rows(QStringLiteral("SELECT tgname FROM pg_trigger WHERE tgrelid = "
                                "to_regclass(quote_ident(?)) AND NOT tgisinternal"),
                 {t.name});
        const QStringList wantTriggers = {changeTrigger(t.name), countTrigger(t.name),
                                          countTrigger(t.name, QStringLiteral("commit"))};
        for (const QString& trigger : triggers)
            if (!wantTriggers.contains(trigger))
                return QStringLiteral("多余的触发器“%1”（数据表“%2”）").arg(trigger, t.name);
        for (const QString& trigger : wantTriggers)
            if (!triggers.contains(trigger))
                return QStringLiteral("缺少触发器“%1”（数据表“%2”）").arg(trigger, t.name);
        if (const QString why = compareCountTriggers(db, t.name); !why.isEmpty())
            return why;
    }
    if (const QString why = compareFunction(db, QStringLiteral("velmora_count_rows"), true);
        !why.isEmpty())
        return why;
    if (const QString why = compareFunction(db, QStringLiteral("velmora_same_long_text"), false);
        !why.isEmpty())
        return why;
    // Each index by name, kind and what it keeps: the server's own definition read
    // without quotes and from its list of columns on, against the program's
    // statement read the same way.
    auto terms = [](const QString& definition) {
        QString d = definition;
        d.remove(u'"');
        return d.mid(d.indexOf(u'('));
    };
    QStringList wantIndexes;
    for (const QString& stmt : createStatements(db))
        if (stmt.startsWith(QStringLiteral("CREATE INDEX ")))
            wantIndexes << stmt.section(u'"', 1, 1) + QStringLiteral(",btree,") + terms(stmt);
    for (const Table& t : tables())
        wantIndexes << t.name + QStringLiteral("_pkey,btree,(") + t.keyName() + u')';
    std::sort(wantIndexes.begin(), wantIndexes.end());
    QStringList indexes;
    for (const QString& row :
         rows(QStringLiteral("SELECT i.indexname, a.amname, i.indexdef FROM pg_indexes i "
                             "JOIN pg_class c ON c.oid = to_regclass(quote_ident(i.indexname)) "
                             "JOIN pg_am a ON a.oid = c.relam WHERE i.schemaname = "
                             "current_schema() AND i.tablename <> ? AND i.tablename <> ? AND "
                             "i.tablename <> ?"),
              {QString::fromUtf8(VersionTable), QString::fromUtf8(ChangeLog),
               QString::fromUtf8(Counts)})) {
        const QStringList cells = row.split(u',');
        indexes << cells.mid(0, 2).join(u',') + u',' + terms(cells.mid(2).join(u','));
    }
    std::sort(indexes.begin(), indexes.end());
    for (const QString& index : indexes)
        if (!wantIndexes.contains(index))
            return QStringLiteral("数据库的索引“%1”与程序的定义不同")
                .arg(index.section(u',', 0, 0));
    if (indexes != wantIndexes)
        return QStringLiteral("数据库的索引与程序的定义不同");
    return {};
}

QString fileDifference(QSqlDatabase& db) {
    // The program's own schema, built in memory by the same statements, is the
    // reference the file is compared with.
    QString why;
    const QString name =
        QStringLiteral("velmora-reference-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase ref = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        ref.setDatabaseName(QStringLiteral(":memory:"));
        if (!ref.open() || !create(ref, &why))
            why = QStringLiteral("无法建立程序自己的结构：") + why;
        else
            why = compareFiles(db, ref);
        ref.close();
    }
    QSqlDatabase::removeDatabase(name);
    return why;
}

bool verify(QSqlDatabase& db, QString* error) {
    QString why;
    if (!hasTables(db, &why)) {
        if (error)
            *error = why;
        return false;
    }
    const int v = version(db);
    const int current = currentVersion(db);
    if (v > current) {
        if (error)
            *error = QStringLiteral("数据库由更新版本的程序创建（结构版本 %1，本程序为 %2）")
                         .arg(v)
                         .arg(current);
        return false;
    }
    if (v > 0 && v < current) {
        // An earlier version lacks what this one added: said as such, not as the
        // first missing object.
        if (error)
            *error =
                QStringLiteral("数据库是旧版本的结构（版本 %1，本程序为 %2）").arg(v).arg(current);
        return false;
    }
    why = Engine::of(db).schemaDifference(db);
    if (why.isEmpty())
        why = compareCountRows(db);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace Schema
