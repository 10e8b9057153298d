// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DatabaseSetup.h"

#include "data/ConnectionString.h"
#include "data/DataFiles.h"
#include "data/Engine.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sqlite3.h>

namespace DatabaseSetup {

namespace {
QString uniqueName() {
    return QStringLiteral("velmora-setup-") + QUuid::createUuid().toString(QUuid::Id128);
}
} // namespace

namespace {
bool insertAdmin(QSqlDatabase& db, const QString& adminPassword, const QString& where,
                 QString* error) {
    using namespace Schema::UserColumn;
    QStringList cols;
    for (int c : {Name, Password, HotelRight, OrderRight, SalesRight, UserRight})
        cols << SqlDialect::quote(Schema::columnName(Schema::Users, c));
    QSqlQuery q(db);
    q.prepare(QString("INSERT INTO %1 (%2) VALUES (?, ?, 1, 1, 1, 1)")
                  .arg(SqlDialect::quote(Schema::Users), cols.join(", ")));
    q.addBindValue(QStringLiteral("admin"));
    q.addBindValue(PasswordHash::hash(adminPassword));
    const bool ok = q.exec();
    if (!ok && error)
        *error = DataFiles::sqlFault(db, q.lastError(), where);
    return ok;
}

// Looks only for the schema's own tables, so unrelated tables in the same database do not count.
// The names come back in schema order.
QStringList presentTables(QSqlDatabase& db) {
    QStringList found;
    const QStringList all = db.tables(QSql::Tables);
    for (const Schema::Table& t : Schema::tables())
        if (all.contains(t.name))
            found << t.name;
    return found;
}

qint64 countRows(QSqlDatabase& db, const QString& table) {
    QSqlQuery c(db);
    // -1 means the count could not be read, which keeps a failure apart from an empty table's 0.
    if (!c.exec(QStringLiteral("SELECT count(*) FROM ") + SqlDialect::quote(table)) || !c.next())
        return -1;
    return c.value(0).toLongLong();
}
} // namespace

bool createOnServer(const QString& connStr, const QString& adminPassword, QString* error) {
    const QString name = uniqueName();
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, error);
        if (db.isOpen()) {
            const QStringList there = presentTables(db);
            if (!there.isEmpty()) {
                if (error)
                    *error = QString("服务器上的数据库已经有数据表（%1），不会覆盖。")
                                 .arg(there.join("、"));
            } else {
                WriteTransaction tx(db);
                QStringList statements = Schema::createStatements(db);
                ok = tx.isActive();
                for (const QString& stmt : statements) {
                    QSqlQuery q(db);
                    if (ok && !q.exec(stmt)) {
                        ok = false;
                        if (error)
                            *error = q.lastError().text();
                    }
                }
                ok = ok && insertAdmin(db, adminPassword, QStringLiteral("数据库服务器"), error);
                if (ok && !tx.commit()) {
                    ok = false;
                    if (error)
                        *error = SqlDialect::describe(tx.error());
                }
            }
        }
    }
    SqlDialect::release(name);
    return ok;
}

QVariant firstValue(QSqlDatabase& db, const QString& sql, const QVariantList& binds) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

namespace {
// One thing on the server a desk reaches, with the rights it needs there and those
// a grant gives (the sequences' SELECT and UPDATE let an administrator read and move
// them as copy does).
struct DeskObject {
    enum Kind { Table, Sequence, Function } kind;
    QString shown; // how a message names it
    QString name;  // its SQL name, quoted as the server reads it
    QStringList needed;
    QStringList granted;
};

// The functions a desk's statements call: the dates' check, and the comparison
// of texts that their indexes serve.
const std::pair<const char*, const char*> DeskFunctions[] = {
    {"velmora_is_date(text)", "日期检查函数“velmora_is_date”"},
    {"velmora_same_long_text(text, text)", "文本比较函数“velmora_same_long_text”"},
};

QString rightName(const QString& right) {
    static const QHash<QString, QString> names = {{"SELECT", "读取"}, {"INSERT", "添加"},
                                                  {"UPDATE", "修改"}, {"DELETE", "删除"},
                                                  {"USAGE", "使用"},  {"EXECUTE", "执行"}};
    return names.value(right) + "（" + right + "）";
}

// The desk's objects that are there, in the order of the tables.
QList<DeskObject> deskObjects(QSqlDatabase& db) {
    const QStringList rw = {"SELECT", "INSERT", "UPDATE", "DELETE"};
    QList<DeskObject> out;
    auto present = [&db](const QString& quoted) {
        return firstValue(db, QStringLiteral("SELECT to_regclass(?::text) IS NOT NULL"), {quoted})
            .toBool();
    };
    for (const Schema::Table& t : Schema::tables()) {
        const QString q = SqlDialect::quote(t.name);
        if (!present(q))
            continue;
        out << DeskObject{DeskObject::Table, QString("数据表“%1”").arg(t.name), q, rw, rw};
        const QString seq =
            firstValue(db, QStringLiteral("SELECT pg_get_serial_sequence(?::text, ?::text)"),
                       {q, t.keyName()})
                .toString();
        if (!seq.isEmpty())
            out << DeskObject{DeskObject::Sequence,
                              QString("数据表“%1”的编号序列").arg(t.name),
                              seq,
                              {"USAGE"},
                              {"USAGE", "SELECT", "UPDATE"}};
    }
    // The schema's version, the log of changes from which a desk's lists follow the
    // other desks, and the tables' counts (both written by the tables' triggers with
    // their owner's rights).
    for (const char* own : {Schema::VersionTable, Schema::ChangeLog, Schema::Counts}) {
        const QString name = QString::fromUtf8(own);
        if (present(SqlDialect::quote(name)))
            out << DeskObject{DeskObject::Table,
                              QString("数据表“%1”").arg(name),
                              SqlDialect::quote(name),
                              {"SELECT"},
                              {"SELECT"}};
    }
    for (const auto& [function, shown] : DeskFunctions)
        if (firstValue(db, QStringLiteral("SELECT to_regprocedure(?::text) IS NOT NULL"),
                       {QString::fromLatin1(function)})
                .toBool())
            out << DeskObject{DeskObject::Function,
                              QString::fromUtf8(shown),
                              QString::fromLatin1(function),
                              {"EXECUTE"},
                              {"EXECUTE"}};
    return out;
}
} // namespace

QStringList missingRights(QSqlDatabase& db, const QString& role) {
    if (!Engine::of(db).grantsRights())
        return {};
    const QString who =
        role.isEmpty() ? firstValue(db, QStringLiteral("SELECT current_user::text"), {}).toString()
                       : role;
    QStringList lines;
    for (const DeskObject& o : deskObjects(db)) {
        const char* fn = o.kind == DeskObject::Table      ? "has_table_privilege"
                         : o.kind == DeskObject::Sequence ? "has_sequence_privilege"
                                                          : "has_function_privilege";
        QStringList missing;
        for (const QString& right : o.needed) {
            // The right is one of the fixed words above; role and object are bound.
            const QVariant has = firstValue(
                db, QString("SELECT %1(?::name, ?::text, ?::text)").arg(fn), {who, o.name, right});
            if (!has.toBool())
                missing << rightName(right);
        }
        if (!missing.isEmpty())
            lines << QString("数据库角色“%1”没有%2的%3权限。")
                         .arg(who, o.shown, missing.join(QStringLiteral("、")));
    }
    return lines;
}

QString grantHint(const QString& role) {
    // Quoted for a shell where the name needs it, so the line can be pasted.
    bool plain = !role.isEmpty();
    for (const QChar c : role)
        plain = plain && (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.');
    QString arg = role;
    if (!plain)
        arg = "'" + arg.replace('\'', QStringLiteral("'\\''")) + "'";
    return QString("请数据表的所有者（执行 velmora-admin init 或 copy --to-server 的角色）"
                   "执行：velmora-admin grant %1")
        .arg(arg);
}

bool grantOnServer(const QString& connStr, const QString& role, QStringList* done, QString* error) {
    const QString name = uniqueName();
    bool ok = false;
    QString why;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, &why);
        if (!db.isOpen()) {
        } else if (!firstValue(db,
                               QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?"),
                               {role})
                        .toLongLong()) {
            why = QString("数据库服务器上没有角色“%1”：请先创建它（createuser -P），再授予权限。")
                      .arg(role);
        } else if (presentTables(db).isEmpty()) {
            why = QStringLiteral("服务器上的数据库还没有数据表：请先执行 velmora-admin init 或 "
                                 "velmora-admin copy --to-server。");
        } else if (const QVariant owner = firstValue(
                       db,
                       QStringLiteral("SELECT CASE WHEN pg_has_role(current_user, relowner, "
                                      "'USAGE') THEN '' ELSE relowner::regrole::text END FROM "
                                      "pg_class WHERE oid = to_regclass(?::text)"),
                       {SqlDialect::quote(Schema::Users)});
                   !owner.toString().isEmpty()) {
            // Anyone else's GRANT is only warned about by the server, and grants nothing.
            why = QString("只有数据表的所有者（数据库角色 %1）或超级用户能授予权限：请在以这个"
                          "角色登录的柜台上执行 velmora-admin grant。")
                      .arg(owner.toString());
        } else {
            const QString to = SqlDialect::quote(role);
            QStringList statements;
            QStringList lines;
            const QString database =
                firstValue(db, QStringLiteral("SELECT current_database()::text"), {}).toString();
            const QString schema =
                firstValue(db,
                           QStringLiteral("SELECT relnamespace::regnamespace::text FROM pg_class "
                                          "WHERE oid = to_regclass(?::text)"),
                           {SqlDialect::quote(Schema::Users)})
                    .toString();
            statements << QString("GRANT CONNECT ON DATABASE %1 TO %2")
                              .arg(SqlDialect::quote(database), to);
            lines << QString("数据库“%1”：CONNECT").arg(database);
            if (!schema.isEmpty()) {
                // regnamespace's text is already quoted where it needs to be.
                statements << QString("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, to);
                lines << QString("模式“%1”：USAGE").arg(schema);
            }
            for (const DeskObject& o : deskObjects(db)) {
                const char* what = o.kind == DeskObject::Table      ? "TABLE"
                                   : o.kind == DeskObject::Sequence ? "SEQUENCE"
                                                                    : "FUNCTION";
                statements << QString("GRANT %1 ON %2 %3 TO %4")
                                  .arg(o.granted.join(", "), what, o.name, to);
                lines << QString("%1：%2").arg(o.shown, o.granted.join(QStringLiteral("、")));
            }
            WriteTransaction tx(db);
            ok = tx.isActive();
            if (!ok)
                why = SqlDialect::describe(tx.error());
            for (const QString& stmt : std::as_const(statements)) {
                QSqlQuery q(db);
                if (ok && !q.exec(stmt)) {
                    ok = false;
                    why = SqlDialect::describe(q.lastError());
                }
            }
            if (ok && !tx.commit()) {
                ok = false;
                why = SqlDialect::describe(tx.error());
            }
            // A role that may not grant gets only a warning from the server and grants
            // nothing: what the role holds afterwards tells.
            const QStringList still = ok ? missingRights(db, role) : QStringList();
            if (!still.isEmpty()) {
                ok = false;
                why = still.join('\n') +
                      QStringLiteral("\n只有数据表的所有者或超级用户能授予这些权限。");
            }
            if (ok && done)
                *done = lines;
        }
    }
    SqlDialect::release(name);
    if (!ok && error)
        *error = why;
    return ok;
}

bool checkServer(const QString& connStr, const QString& filePath, QString* report) {
    const QString name = uniqueName();
    const QString fileName = uniqueName();
    bool ok = false;
    QStringList lines;
    {
        QString error;
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, &error);
        QSqlDatabase file;
        if (QFileInfo(filePath).isFile())
            file = SqlDialect::openPrivate(ConnectionString::forFile(filePath), fileName, &error);
        QStringList missing;
        if (!db.isOpen()) {
            lines << error;
        } else if (!(missing = missingRights(db)).isEmpty()) {
            // Without its rights the role sees tables as missing or unreadable: say why.
            lines << missing
                  << grantHint(firstValue(db, QStringLiteral("SELECT current_user::text"), {})
                                   .toString());
        } else if (!Schema::verify(db, &error)) {
            lines << error;
        } else if (!Schema::countsExact(db, &error)) {
            lines << error
                  << QStringLiteral("修复：velmora-admin check --repair（把行数改为实际行数）");
        } else {
            ok = true;
            for (const Schema::Table& t : Schema::tables()) {
                const qint64 n = countRows(db, t.name);
                ok = ok && n >= 0;
                QString line = QString("%1：%2 行").arg(t.name).arg(n);
                if (file.isOpen()) {
                    const qint64 m = countRows(file, t.name);
                    line += m == n ? QStringLiteral("（与数据库文件相同）")
                                   : QString("（数据库文件中 %1 行）").arg(m);
                }
                lines << line;
            }
            lines << (ok ? QStringLiteral("数据表检查通过。")
                         : QStringLiteral("有数据表无法读取。"));
        }
    }
    SqlDialect::release(name);
    SqlDialect::release(fileName);
    if (report)
        *report = lines.join('\n');
    return ok;
}

bool createTables(const QString& path, const QString& shownAs, QString* error) {
    return createTables(path, shownAs, nullptr, error);
}

bool createTables(const QString& path, const QString& shownAs, const QString* adminPassword,
                  QString* error) {
    const QString name = uniqueName();
    bool ok = false;
    {
        QString why;
        QSqlDatabase db = SqlDialect::openPrivate(ConnectionString::forFile(path), name, &why);
        if (!db.isOpen()) {
            if (error)
                *error = why.replace(path, shownAs);
        } else if (!Schema::create(db, &why)) {
            // The engine's code is gone with the rolled-back transaction; its words remain.
            if (error)
                *error = DataFiles::sqlFault(db, QSqlError(QString(), why), shownAs);
        } else {
            ok = !adminPassword || insertAdmin(db, *adminPassword, shownAs, error);
        }
    }
    SqlDialect::release(name);
    return ok;
}

namespace {
// Builds a new database at 'path': the tables, and the user "admin" when a password
// is given. It is built under a scratch name beside 'path' and put in place only
// when complete and on disk, so that a process killed at any moment leaves either
// no database or a whole one; the file and its logs are the owner's only.
bool build(const QString& path, const QString* adminPassword, QString* error) {
    const QString target = QFileInfo(path).absoluteFilePath();
    if (QFileInfo::exists(target)) {
        if (error)
            *error = QString("数据库已经存在，不会覆盖：%1").arg(target);
        return false;
    }
    if (!DataFiles::makePrivateFolder(QFileInfo(target).absolutePath(), error))
        return false;
    DataFiles::Scratch scratch(target, QStringLiteral("partial"));
    return scratch.create(error) && createTables(scratch.path(), target, adminPassword, error) &&
           scratch.putDatabaseInPlace(DataFiles::Journal::WriteAheadLog, error);
}
} // namespace

bool createFile(const QString& path, QString* error) {
    return build(path, nullptr, error);
}

bool create(const QString& folder, const QString& adminPassword, QString* error) {
    return build(ConnectionString::databasePath(folder), &adminPassword, error);
}

bool loweredCounters(QSqlDatabase& db, QList<LoweredCounter>* found, QString* error) {
    found->clear();
    for (const Schema::Table& t : Schema::tables()) {
        qint64 counter = 0;
        if (!SqlDialect::lastKeyGiven(db, t.name, &counter, error))
            return false;
        QSqlQuery q(db);
        if (!q.exec(QString("SELECT max(%1) FROM %2")
                        .arg(SqlDialect::quote(t.keyName()), SqlDialect::quote(t.name))) ||
            !q.next()) {
            *error = SqlDialect::describe(q.lastError());
            return false;
        }
        const qint64 largest = q.value(0).toLongLong();
        if (counter < largest)
            found->append({t.name, counter, largest});
    }
    return true;
}

bool raiseLoweredCounters(QSqlDatabase& db, QStringList* done, QString* error) {
    QList<LoweredCounter> lowered;
    if (!loweredCounters(db, &lowered, error))
        return false;
    for (const LoweredCounter& c : std::as_const(lowered)) {
        if (!SqlDialect::setLastKeyGiven(db, c.table, c.largest, error))
            return false;
        done->append(QString("已把数据表“%1”的记录编号计数器从 %2 改为 %3（最大的记录编号），"
                             "新记录的编号从 %4 起。")
                         .arg(c.table)
                         .arg(c.counter)
                         .arg(c.largest)
                         .arg(c.largest + 1));
    }
    return true;
}

namespace {
// The names of 'names' for a note: the first few, then how many more.
QString someNames(const QStringList& names) {
    constexpr int Shown = 10;
    QStringList quoted;
    for (qsizetype i = 0; i < names.size() && i < Shown; ++i)
        quoted << QString("“%1”").arg(names[i]);
    QString s = quoted.join(QStringLiteral("、"));
    if (names.size() > Shown)
        s += QString("等 %1 个").arg(names.size());
    return s;
}
} // namespace

QStringList userNotes(QSqlDatabase& db) {
    using namespace Schema::UserColumn;
    const Schema::Table& users = *Schema::table(Schema::Users);
    QStringList cols;
    for (const Schema::Column& c : users.columns)
        cols << SqlDialect::quote(c.name);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QString("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(cols.join(", "), SqlDialect::quote(Schema::Users),
                         SqlDialect::quote(users.keyName()))))
        return {SqlDialect::describe(q.lastError())};
    QStringList clear;
    QStringList nameOrder;              // each name shared by several users, once
    QHash<QString, QStringList> keysOf; // a name's users' record numbers, in order
    QStringList rights;
    while (q.next()) {
        const QString key = q.value(Key).toString();
        const QString name = q.value(Name).toString();
        const QVariant password = q.value(Password);
        if (!password.isNull() && !PasswordHash::isHash(password.toString()))
            clear << name;
        if (!q.value(Name).isNull()) {
            QStringList& keys = keysOf[name];
            keys << key;
            if (keys.size() == 2)
                nameOrder << name;
        }
        QStringList odd;
        for (int c : {HotelRight, OrderRight, SalesRight, UserRight}) {
            const QVariant v = q.value(c);
            if (v.isNull())
                odd << QString("“%1”是空值").arg(users.columns[size_t(c)].name);
            else if (v.toLongLong() != 0 && v.toLongLong() != 1)
                odd << QString("“%1”是 %2").arg(users.columns[size_t(c)].name, v.toString());
        }
        if (!odd.isEmpty())
            rights << QString("提示：用户“%1”（编号 %2）的权限不是 0 或 1：%3；程序把不是 0 "
                              "的值当作有这项权限，空值当作没有。")
                          .arg(name, key, odd.join(QStringLiteral("，")));
    }
    QStringList notes;
    if (!clear.isEmpty())
        notes << QString("提示：用户表中有 %1 个用户的密码没有散列，是明文：%2。用户下次登录时"
                         "会换成散列值；用 velmora-admin restore 恢复的数据库在恢复时就换成"
                         "散列值。")
                     .arg(clear.size())
                     .arg(someNames(clear));
    for (const QString& name : std::as_const(nameOrder)) {
        const QStringList& keys = keysOf[name];
        notes << QString("提示：有 %1 个用户都叫“%2”（编号 %3）；登录时用的是编号最小的那个。")
                     .arg(keys.size())
                     .arg(name, keys.join(QStringLiteral("、")));
    }
    notes << rights;
    return notes;
}

bool hashClearTextPasswords(QSqlDatabase& db, int* hashed, QString* error) {
    using namespace Schema::UserColumn;
    *hashed = 0;
    const Schema::Table& users = *Schema::table(Schema::Users);
    const QString key = SqlDialect::quote(users.keyName());
    const QString password = SqlDialect::quote(users.columns[Password].name);
    const QString table = SqlDialect::quote(Schema::Users);
    WriteTransaction tx(db);
    if (!tx.isActive()) {
        *error = SqlDialect::describe(tx.error());
        return false;
    }
    QList<std::pair<qint64, QString>> clear;
    {
        QSqlQuery q(db);
        if (!q.exec(
                QString("SELECT %1, %2 FROM %3 WHERE %2 IS NOT NULL").arg(key, password, table))) {
            *error = SqlDialect::describe(q.lastError());
            return false;
        }
        while (q.next())
            if (!PasswordHash::isHash(q.value(1).toString()))
                clear.append({q.value(0).toLongLong(), q.value(1).toString()});
    }
    for (const auto& [k, text] : std::as_const(clear)) {
        const QString h = PasswordHash::hash(text);
        if (h.isEmpty()) {
            *error = QStringLiteral("无法计算密码的散列值（内存不足？）");
            return false;
        }
        QSqlQuery u(db);
        u.prepare(QString("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(table, password, key));
        u.addBindValue(h);
        u.addBindValue(k);
        if (!u.exec()) {
            *error = SqlDialect::describe(u.lastError());
            return false;
        }
    }
    if (!tx.commit()) {
        *error = SqlDialect::describe(tx.error());
        return false;
    }
    SqlDialect::checkpoint(db);
    *hashed = int(clear.size());
    return true;
}

bool hashClearTextPasswords(const QString& path, int* hashed, QString* error) {
    const QString name = uniqueName();
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(ConnectionString::forFile(path), name, error);
        ok = db.isOpen() && hashClearTextPasswords(db, hashed, error);
    }
    SqlDialect::release(name);
    return ok;
}

bool check(const QString& path, QString* report) {
    return check(path, report, nullptr);
}

namespace {
extern "C" int stopRequested(void* stop) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}
// The SQLite handle behind a connection of Qt's driver.
sqlite3* fileHandle(const QSqlDatabase& db) {
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}
} // namespace

bool check(const QString& path, QString* report, const std::atomic<bool>* stop) {
    if (!QFileInfo(path).isFile()) {
        if (report)
            *report = QString("数据库文件不存在：%1").arg(path);
        return false;
    }
    const QString name = uniqueName();
    bool ok = false;
    QStringList lines;
    {
        QString error;
        QSqlDatabase db = SqlDialect::openPrivate(ConnectionString::forFile(path), name, &error);
        if (!db.isOpen()) {
            lines << error;
        } else {
            if (stop) {
                // Looked at every few thousand steps of the engine: a stop ends the
                // statement running at once.
                if (sqlite3* h = fileHandle(db))
                    sqlite3_progress_handler(h, 4096, stopRequested,
                                             const_cast<std::atomic<bool>*>(stop));
            }
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                lines << SqlDialect::describe(q.lastError());
            } else {
                QStringList found;
                while (q.next())
                    found << q.value(0).toString();
                ok = found == QStringList{QStringLiteral("ok")};
                if (!ok)
                    lines << QStringLiteral("完整性检查发现问题：") << found;
            }
            QString why;
            if (ok && !Schema::verify(db, &why)) {
                ok = false;
                lines << why;
            }
            const bool readable = ok;
            if (ok && !Schema::countsExact(db, &why)) {
                ok = false;
                lines << why
                      << QStringLiteral("修复：velmora-admin check --repair（把行数改为实际行数）");
            }
            QList<LoweredCounter> lowered;
            if (ok && !loweredCounters(db, &lowered, &why)) {
                ok = false;
                lines << why;
            }
            if (ok && !lowered.isEmpty()) {
                ok = false;
                for (const LoweredCounter& c : std::as_const(lowered))
                    lines << QString("数据表“%1”的记录编号计数器是 %2，小于最大的记录编号 %3："
                                     "新记录会用到已经用过的编号。")
                                 .arg(c.table)
                                 .arg(c.counter)
                                 .arg(c.largest);
                lines << QStringLiteral(
                    "修复：velmora-admin check --repair（把计数器改为最大的记录编号）");
            }
            if (ok) {
                for (const Schema::Table& t : Schema::tables()) {
                    QSqlQuery c(db);
                    c.exec(QStringLiteral("SELECT count(*) FROM ") + SqlDialect::quote(t.name));
                    lines << QString("%1：%2 行")
                                 .arg(t.name)
                                 .arg(c.next() ? c.value(0).toLongLong() : -1);
                }
                lines << QStringLiteral("完整性检查通过。");
            }
            // The notes also come with a finding that failed the check, once the
            // tables are sound enough to read.
            if (readable)
                lines << userNotes(db);
        }
    }
    SqlDialect::release(name);
    if (stop && stop->load()) {
        ok = false;
        lines = QStringList{QStringLiteral("检查没有做完（程序已结束）。")};
    }
    if (report)
        *report = lines.join('\n');
    return ok;
}

bool setPassword(const QString& connStr, const QString& user, const QString& password,
                 QString* error) {
    using namespace Schema::UserColumn;
    const QString name = uniqueName();
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, error);
        QString why;
        if (db.isOpen() && !Schema::verify(db, &why)) {
            Engine::of(db).answers(db, &why);
            *error = why;
        } else if (db.isOpen()) {
            const QString table = SqlDialect::quote(Schema::Users);
            const QString key = SqlDialect::quote(Schema::columnName(Schema::Users, Key));
            const QString userName = SqlDialect::quote(Schema::columnName(Schema::Users, Name));
            const QString first =
                QString("SELECT min(%1) FROM %2 WHERE %3 = ?").arg(key, table, userName);
            const QVariant row = firstValue(db, first, {user});
            const QString hash = password.isEmpty() ? QString() : PasswordHash::hash(password);
            if (row.isNull()) {
                *error = QString("没有用户“%1”。").arg(user);
            } else if (password.isEmpty()) {
                ok = true;
            } else if (hash.isEmpty()) {
                *error = QStringLiteral("无法计算密码的散列值，密码没有改。");
            } else {
                WriteTransaction t(db);
                QSqlQuery q(db);
                q.prepare(QString("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                              .arg(table,
                                   SqlDialect::quote(Schema::columnName(Schema::Users, Password)),
                                   key));
                q.addBindValue(hash);
                q.addBindValue(row);
                if (!t.isActive())
                    *error = SqlDialect::describe(t.error());
                else if (!q.exec())
                    *error = DataFiles::sqlFault(db, q.lastError(), Schema::Users);
                else if (!t.commit())
                    *error = SqlDialect::describe(t.error());
                else
                    ok = true;
                q.finish();
                if (ok)
                    SqlDialect::checkpoint(db);
            }
        }
    }
    SqlDialect::release(name);
    return ok;
}

} // namespace DatabaseSetup
