#pragma once

#include <QString>
#include <QStringList>
#include <vector>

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

// CREATE TABLE and CREATE INDEX statements, one statement each.
QStringList createStatements();
// The statements for the engine of this connection.
QStringList createStatements(const QSqlDatabase& db);

// Creates every table and index in an empty database, in one transaction.
bool create(QSqlDatabase& db, QString* error);

// The five tables present with every column by position and name.
bool verify(QSqlDatabase& db, QString* error);

} // namespace Schema
