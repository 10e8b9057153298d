// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the query window's query building and the record set's search: whatever
// the column, operator and value typed, the statements that reach the engine are
// the program's fixed shapes, naming only the schema's tables and columns, and
// nothing is ever written.
#include "data/DatabaseSetup.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"
#include "queries/QueryBuilder.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

namespace {

// The initializer sets up this state once for all runs; traced is the exception and is emptied in
// each run.
QTemporaryDir* dir = nullptr;
QString connStr;
QStringList traced;
QSet<QString> names;

// Called by SQLite as a statement starts; for this event p is the prepared statement. sqlite3_sql
// gives the text as prepared, with its ? marks, so a value shows up in it just when it was pasted
// into the statement instead of bound.
int trace(unsigned, void*, void* p, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    traced << QString::fromUtf8(sql ? sql : "");
    return 0;
}

// A statement the record set makes for reading (its list of shapes, the same the
// record set builds from), naming only the schema's tables and columns.
bool allowedShape(const QString& sql) {
    const std::optional<Statements::Shape> shape = Statements::shapeOf(sql);
    if (!shape || Statements::all()[int(*shape)].writes)
        return false;
    static const QRegularExpression ident(QStringLiteral("\"((?:[^\"]|\"\")+)\""));
    for (auto it = ident.globalMatch(sql); it.hasNext();)
        if (!names.contains(
                it.next().captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""))))
            return false;
    return true;
}

// Adds up the rows of all schema tables, to be compared before and after a run. An update leaves
// this sum alone, but the shape check stops it, since each shape is a SELECT.
qint64 totalRows(QSqlDatabase& db) {
    qint64 n = 0;
    for (const Schema::Table& t : Schema::tables()) {
        QSqlQuery q(db);
        q.exec("SELECT count(*) FROM " + SqlDialect::quote(t.name));
        // A count that fails lowers the sum by a million, so a table that becomes unreadable
        // during a run shows as a change.
        n += q.next() ? q.value(0).toLongLong() : -1000000;
    }
    return n;
}

void fail(const QString& why) {
    std::fprintf(stderr, "fuzz_query: %s\n", qPrintable(why));
    // The abort is what makes the fuzzer report the input as a failure.
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    dir = new QTemporaryDir;
    QString error;
    if (!DatabaseSetup::create(dir->path(), "pw", &error))
        fail(error);
    connStr = "Engine=SQLite;Data Source=" + dir->path() + "/databases/Velmora.db";
    names.insert(QString::fromUtf8(Schema::Counts)); // where a whole table's size is read
    for (const Schema::Table& t : Schema::tables()) {
        names.insert(t.name);
        for (const auto& c : t.columns)
            names.insert(c.name);
    }
    QSqlDatabase db = SqlDialect::connection(connStr);
    QSqlQuery q(db);
    q.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) VALUES ('甲', 3, '路'), ('O''x', 10, '%')");
    q.exec(
        "INSERT INTO 订单表 (客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, 预定间数, 预定时间)"
        " VALUES ('张', '甲', 'u', '房', 1, 1, '2024-01-02 10:00:00')");
    q.exec("INSERT INTO 业务员表 (姓名, 性别, 出生日期) VALUES ('李', '男', '1990-01-01')");
    const QVariant h = db.driver()->handle();
    sqlite3* handle = *static_cast<sqlite3* const*>(h.data());
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, trace, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // object digit, then column, operator and value separated by NUL bytes
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    const int object = parts.value(0).isEmpty() ? 1 : (uchar(parts[0][0]) % 3) + 1;
    const QString column = QString::fromUtf8(parts.value(1));
    const QString op = QString::fromUtf8(parts.value(2));
    const QString value = QString::fromUtf8(parts.value(3));
    const QueryBuilder::Object* obj = QueryBuilder::object(object);
    if (!obj)
        fail("no object");

    QSqlDatabase db = SqlDialect::connection(connStr);
    const qint64 before = totalRows(db);
    traced.clear();

    const QueryBuilder::Built built = QueryBuilder::build(obj->table, column, op, value);
    if (built.source) {
        auto rs = Recordset::open(connStr, *built.source);
        for (int r = 0; r < std::min(3, rs->RecordCount()); ++r)
            (void)rs->valueAt(r, 1);
    }
    // The record set's search, with any column name and value.
    auto whole = Recordset::open(connStr, RecordSource::table(obj->table));
    whole->MoveFirst();
    whole->Find(column, value);
    whole->MoveFirst();
    whole->Find(obj->columns.value(int(size % size_t(obj->columns.size()))), value);

    for (const QString& sql : traced)
        if (!allowedShape(sql))
            fail("statement of another shape: " + sql);
    if (totalRows(db) != before)
        fail("rows changed");
    return 0;
}
