// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class Engine;
class QSqlDatabase;

// The five tables of the agency's database, each column in its fixed position.
// Windows address columns by position; searches and queries by name. This file
// is the only place that knows the tables' shape.
namespace Schema {

enum class Kind {
    Key,     // column 0: record number handed out by the database, never reused
    Text,    // text exactly as typed
    Integer, // whole number (star rating, right flag, nights, rooms)
    Price,   // amount in yuan
    Date,    // YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS where a time of day is known
};

struct Column {
    QString name;
    Kind kind;
};

struct Table {
    QString name;
    std::vector<Column> columns;

    int indexOf(const QString& column) const;
    const Column* column(const QString& name) const;
    QString keyName() const { return columns.front().name; }
};

inline const QString Users = QStringLiteral("用户表");
inline const QString Hotels = QStringLiteral("酒店信息");
inline const QString RoomTypes = QStringLiteral("房间类型表");
inline const QString Orders = QStringLiteral("订单表");
inline const QString Salespersons = QStringLiteral("业务员表");

const std::vector<Table>& tables();
// nullptr for any name that is not one of the five tables.
const Table* table(const QString& name);

// The positions of the columns, table by table, in the order tables() lists them.
namespace UserColumn {
enum : int { Key, Name, Password, HotelRight, OrderRight, SalesRight, UserRight };
}
namespace HotelColumn {
enum : int { Key, Name, Stars, Address };
}
namespace RoomTypeColumn {
enum : int { Key, Hotel, Type, MemberPrice, InternalPrice, RackPrice };
}
namespace OrderColumn {
enum : int { Key, Customer, Hotel, Salesperson, RoomType, Nights, Rooms, Date };
}
namespace SalespersonColumn {
enum : int { Key, Name, Sex, BirthDate, Mobile, Phone, Pager, Address };
}

// The name of a column of one of the five tables, by its position.
inline const QString& columnName(const QString& tableName, int column) {
    return table(tableName)->columns[size_t(column)].name;
}

// CREATE TABLE and CREATE INDEX statements, one statement each, with the record
// of the version and the change log: one generator for both engines, each engine
// giving its types, checks and trigger syntax.
QStringList createStatements(const Engine& engine);
// The file's statements.
QStringList createStatements();
// The statements for the engine of this connection.
QStringList createStatements(const QSqlDatabase& db);

// What brings a database of an earlier version (its tables otherwise the program's
// own) up to its engine's currentVersion(), the version's record included.
QStringList upgradeStatements(const QSqlDatabase& db, int fromVersion);

// Creates every table and index in an empty database, in one transaction.
bool create(QSqlDatabase& db, QString* error);

// The version of the schema a database holds: PRAGMA user_version on the file, the
// one row of VersionTable on the server; 0 for a database made before versions were
// kept (the same tables as version 1), -1 when it cannot be read. A change to the
// tables raises the version of the engines it changes. Version 2 added the change
// log, version 3 the counts of rows; version 4 changed only the server (its
// indexes led by a text became ordinary indexes of the shorter texts beside one of
// the longer texts' digests, and every index carries the record number), so the
// file's newest version is 3.
inline constexpr int FileVersion = 3;
inline constexpr int ServerVersion = 4;
// The newest version of this connection's engine, or of 'engine'.
int currentVersion(const QSqlDatabase& db);
int currentVersion(const Engine& engine);
inline constexpr char VersionTable[] = "velmora_schema";

// The change log: every insert, update and delete of the five tables leaves a row
// (seq, table name, record number), written by triggers, so that the desks showing
// a table follow another desk's commit at the cost of the rows it changed. Only the
// last ChangeLogKept entries are kept; a desk further behind reads its keys again.
// On the server each committed change also notifies ChangeChannel.
inline constexpr char ChangeLog[] = "velmora_changes";
inline constexpr char ChangeChannel[] = "velmora_changes";
inline constexpr int ChangeLogKept = 10000;
// The name of the trigger (on the server, of the one trigger) a table's changes
// are logged by; on the file 'kind' is "insert", "update" or "delete".
QString changeTrigger(const QString& table, const QString& kind = {});
int version(QSqlDatabase& db);

// The number of rows of each of the five tables, one row (tbl, n) a table, kept by
// triggers as rows are added and deleted, so that a whole table's size is read
// without counting its rows. On the file a trigger per table and kind ("insert",
// "delete") updates the row inside the write; on the server each row added or
// deleted adds to a figure of the transaction, and a trigger deferred to the commit
// writes the sum once, so that desks adding rows at once hold the count's row only
// while committing.
inline constexpr char Counts[] = "velmora_counts";
QString countTrigger(const QString& table, const QString& kind = {});
// The counts table filled with the tables' exact counts, and its triggers.
QStringList countStatements(const QSqlDatabase& db);
// Sets every count to the rows the table holds now, in the caller's transaction if
// there is one: for writers that add rows with the triggers off (a copy to the
// server), or that may have left the counts behind. Tables are locked against
// writes on the server meanwhile, so that the counts match what commits.
bool recount(QSqlDatabase& db, QString* error);
// Whether every count is the number of rows its table holds (counts them all);
// *error names the first that is not.
bool countsExact(QSqlDatabase& db, QString* error);

// The five tables present with every column by position and name (enough to read
// the rows of an older or damaged database).
bool hasTables(QSqlDatabase& db, QString* error);

// The whole schema is the program's own, compared by structure: every table and
// index the program defines and nothing it does not define, each table's columns,
// STRICT, its checks and AUTOINCREMENT, each index's columns, and the schema's
// version. *error names the first difference.
bool verify(QSqlDatabase& db, QString* error);

} // namespace Schema
