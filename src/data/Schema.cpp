// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Schema.h"

#include "data/Engine.h"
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

// The pointer leads into the columns vector, so it holds as long as that vector is not changed.
const Column* Table::column(const QString& name) const {
    const int i = indexOf(name);
    return i < 0 ? nullptr : &columns[size_t(i)];
}

const std::vector<Table>& tables() {
    using K = Kind;
    // The order of the entries is the column position that verify() checks, so a column put in the
    // middle makes existing databases fail the check. The key must stay first, because keyName()
    // takes the front column.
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

// The result points into the static list and stays valid until the program ends.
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

// Column order counts in an index of two columns: the one on 业务人员 and 预定时间 helps a search by the
// first, alone or with the second, but a search by 预定时间 alone needs the index of its own further
// down.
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

// The change log and its triggers ('engine' writes the triggers its own way).
QStringList changeLogStatements(const Engine& engine) {
    const QString log = SqlDialect::quote(QString::fromUtf8(ChangeLog));
    QStringList out;
    out << QString("CREATE TABLE %1 (seq %2%3, tbl %4 NOT NULL, row_key %5 NOT NULL)%6")
               .arg(log, engine.typeName(Kind::Key), engine.keyClause(true),
                    engine.typeName(Kind::Text), engine.typeName(Kind::Integer),
                    engine.tableOptions());
    out << engine.changeLogSetup(log);
    for (const Table& t : tables())
        out << engine.changeTriggers(t, log);
    return out;
}

// The counts of rows and their triggers (version 3; 'engine' writes the triggers its
// own way). The triggers come before the counts are taken: on the server creating a
// trigger locks its table against writes until the commit, so that no row is added
// between counting and counting along.
QStringList countTableStatements(const Engine& engine) {
    const QString counts = SqlDialect::quote(QString::fromUtf8(Counts));
    QStringList out;
    out << QString("CREATE TABLE %1 (tbl %2%3 PRIMARY KEY, n %4 NOT NULL)%5")
               .arg(counts, engine.typeName(Kind::Text),
                    engine.columnClause(Kind::Text, QStringLiteral("tbl")),
                    engine.typeName(Kind::Integer), engine.tableOptions());
    out << engine.countSetup(counts);
    for (const Table& t : tables())
        out << engine.countTriggers(t, counts);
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

QStringList countStatements(const Engine& engine) {
    return countTableStatements(engine) + countFillStatements();
}

QStringList indexStatements(const Engine& engine) {
    QStringList out;
    for (const IndexDef& ix : indexes())
        out << engine.indexStatements(QString::fromUtf8(ix.name), *table(ix.table), ix.columns);
    return out;
}

// Every index dropped and made again (version 4 on the server: the indexes led by
// a text were hashes of it, and none carried the record number).
QStringList indexRebuild(const Engine& engine) {
    QStringList out;
    const QStringList made = indexStatements(engine);
    for (const QString& stmt : made)
        out << QString("DROP INDEX IF EXISTS %1").arg(stmt.section(u' ', 2, 2));
    return out + made;
}
} // namespace

QStringList createStatements(const Engine& engine) {
    QStringList out = engine.schemaPrelude();
    for (const Table& t : tables()) {
        QStringList cols;
        for (const Column& c : t.columns) {
            const QString q = SqlDialect::quote(c.name);
            cols << q + ' ' + engine.typeName(c.kind) +
                        (c.kind == Kind::Key ? engine.keyClause(false)
                                             : engine.columnClause(c.kind, q));
        }
        out << QString("CREATE TABLE %1 (%2)%3")
                   .arg(SqlDialect::quote(t.name), cols.join(", "), engine.tableOptions());
    }
    return out + engine.versionStatements(-1, currentVersion(engine)) + indexStatements(engine) +
           changeLogStatements(engine) + countStatements(engine);
}

QStringList createStatements() {
    return createStatements(Engine::file());
}

QStringList createStatements(const QSqlDatabase& db) {
    return createStatements(Engine::of(db));
}

QStringList upgradeStatements(const QSqlDatabase& db, int fromVersion) {
    const Engine& engine = Engine::of(db);
    QStringList out;
    if (fromVersion < 2) // version 2: the change log
        out << changeLogStatements(engine);
    if (fromVersion < 3) // version 3: the counts of rows
        out << countStatements(engine);
    if (fromVersion < 4 && currentVersion(engine) >= 4) // version 4: the server's text indexes
        out << engine.schemaPrelude() << indexRebuild(engine);
    return out + engine.versionStatements(fromVersion, currentVersion(engine));
}

int currentVersion(const Engine& engine) {
    return engine.kind() == Engine::Kind::Server ? ServerVersion : FileVersion;
}

int currentVersion(const QSqlDatabase& db) {
    return currentVersion(Engine::of(db));
}

int version(QSqlDatabase& db) {
    return Engine::of(db).schemaVersion(db);
}

QStringList countStatements(const QSqlDatabase& db) {
    return countStatements(Engine::of(db));
}

bool recount(QSqlDatabase& db, QString* error) {
    const QStringList statements = Engine::of(db).recountFirst() + countFillStatements();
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
