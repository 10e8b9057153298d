// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// Every statement the record set sends to the engine, written once as a template.
// The record set fills the templates to make its statements; checks (the tests and
// the fuzz harness) turn the same templates into patterns, so that a statement of
// a new shape cannot be added in one place and forgotten in the other.
//
// A template holds literal SQL and slots in braces:
//   {table} {key} {column}  one quoted identifier
//   {columns}               quoted identifiers separated by ", "
//   {where}                 conditions "<id> <op> ?" joined by AND, each alone or an
//                           OR group in parentheses
//   {marks}                 placeholders "?" separated by ", "
//   {sets}                  "<id> = ?" separated by ", "
//   {same}                  zero or more " AND <id> IS NOT DISTINCT FROM ?"
//   {limit}                 a number
namespace Statements {

enum class Shape {
    StoredCount,    // the size of a whole table, as the counts table keeps it
    KeysFirst,      // keys from the start of a whole table
    KeysLast,       // keys from its end
    KeysAfter,      // keys after a known key
    KeysBefore,     // keys before a known key
    KeysWhere,      // every key of a narrowed set, through the condition's index
    CountBetween,   // how many keys lie between two known keys
    PageByRange,    // a page of rows of a whole table, by key range
    PageByKeys,     // a page of rows of a narrowed set, by its keys
    FindFrom,       // a search forward in a narrowed set
    FindFirstFrom,  // a search forward in a whole table
    RowExists,      // whether a row is still there
    UpdateRow,      // a modification, checked against the values read
    InsertRow,      // an addition, returning the new key
    DeleteRow,      // a deletion
    KeysAmong,      // which of some keys a whole table still holds
    KeysAmongWhere, // which of some keys meet a narrowed set's condition
    ChangesAfter,   // the change log's entries after a known one
    LastChange,     // the change log's last entry
    DataVersion,    // whether another connection committed (the file)
};

struct Template {
    Shape shape;
    const char* text;
    bool writes;
};

// Every template, in the order of the enumeration.
const QVector<Template>& all();

// The values for a template's slots; only those the template names are used.
struct Slots {
    QString table;
    QString key;
    QString equal;       // one column equal to '?', as SqlDialect::equalTo() makes it
    QStringList columns; // quoted
    QString where;       // as RecordSource::whereSql() makes it
    int marks = 0;
    QStringList sets; // quoted columns, each "= ?"
    QStringList same; // quoted columns, each "IS NOT DISTINCT FROM ?"
    int limit = 0;
};

// The statement of a shape with its slots filled.
QString make(Shape shape, const Slots& values);

// The pattern that matches every statement make() can produce for a template,
// after normalise(). Identifiers are matched as any quoted name.
QRegularExpression pattern(Shape shape);

// A statement as the engine saw it, with every placeholder written as "?"
// (drivers rewrite "?" as ":0", ":1"..., "?1" or "$1").
QString normalise(const QString& sql);

// The shape of a statement, after normalise(); empty when it has none of them.
std::optional<Shape> shapeOf(const QString& sql);

// The statements of a write transaction around a record set's writes.
bool isTransactionControl(const QString& sql);

} // namespace Statements
