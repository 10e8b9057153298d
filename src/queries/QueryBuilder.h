// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/RecordSource.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The ad-hoc query: which tables and columns may be asked about, how each column
// compares, and the record source for one column, one operator and one value. The
// table and the column come only from the lists below, the operator only from the
// six captions, and the value is always bound.
namespace QueryBuilder {

// The three objects of the query window, 1 hotels, 2 orders, 3 salespersons.
struct Object {
    QString table;
    QStringList columns; // the columns offered, in the order offered
};
// nullptr for a number other than 1, 2 or 3.
const Object* object(int option);
// The object of a table name, nullptr when the table cannot be queried.
const Object* objectOf(const QString& table);

// Position in its table of an offered column; -1 when the column is not offered.
int columnPosition(const QString& table, const QString& column);

enum class Compare {
    Text,   // the value as typed, compared as text
    Number, // a whole number, compared as a number
    Date,   // a calendar day: the stored day is compared with the value's day
};
Compare compareKind(const QString& table, const QString& column);

// Reads a typed date: yyyy-MM-dd (as the value list shows stored dates), with or
// without a time of day, also with '/' or '.' between the parts or as 年月日.
// Only the day is kept. Invalid when the text is no date.
QDate readDate(const QString& text);

struct Built {
    std::optional<RecordSource> source;
    QString error; // why no query was built, in the user's words
};

// The record source for the rows of the table whose column compares with the value
// by the operator. A date compares by whole days: "=" is the day's range, so that a
// stored time of day does not hide a row and an index on the column serves.
Built build(const QString& table, const QString& column, const QString& op, const QString& value);

} // namespace QueryBuilder
