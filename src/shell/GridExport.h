// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/Schema.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class DataGrid;
class QIODevice;
class Recordset;

// Writing a grid's rows out as CSV: UTF-8 with a byte-order mark (so that
// spreadsheet programs set to a Chinese locale read it as UTF-8), one header
// line with the column headings as the grid shows them, then every row of the
// record set. Fields are quoted as RFC 4180 asks (a field holding a comma, a
// quote, a CR or an LF is put in quotes, its quotes doubled); lines end in CRLF.
// A text a spreadsheet would take for a formula is written with a leading
// apostrophe, so that opening the file shows it and runs nothing (cellText).
// Rows are read one after the other through the record set's page cache, so
// the memory used does not grow with the number of rows.
namespace GridExport {

// From this many rows on an export shows its progress and can be stopped.
constexpr int ProgressFromRows = 10000;

struct Column {
    int source;     // the record-set column
    QString header; // the heading shown
};

// The columns the grid shows, in the order shown; the columns the grid hides
// (the users' passwords) are never among them.
QList<Column> shownColumns(const DataGrid* grid);

// One field, quoted when it must be.
QByteArray csvField(const QString& text);

// The text written for one value of a column of this kind. A spreadsheet runs a
// cell that starts with '=', '+', '-' or '@' as a formula (a TAB or CR in front
// of one as well); such a text gets a leading apostrophe, which the spreadsheet
// takes as "this cell is text" and does not show. Numbers of the number columns
// (record numbers, whole numbers, prices) are written as they are, negative ones
// too, so that they stay numbers; dates never start with those characters.
QString cellText(const QVariant& value, Schema::Kind kind);

// Told the rows written so far after each row; returning false stops the export.
using Progress = std::function<bool(qint64 rowsWritten)>;

// Writes the header line and every row. Returns false with a message in user
// words when the device refuses to take the data, and false with no message when
// progress stopped it.
bool writeCsv(const Recordset& rs, const QList<Column>& columns, QIODevice* out,
              qint64* rowsWritten = nullptr, QString* error = nullptr,
              const Progress& progress = {});

// Writes the file in full or not at all: the rows go to a temporary file in the
// same folder, which takes the name only once every row is written. A stopped or
// failed export leaves no file behind and a file already at path as it was.
bool saveCsv(const Recordset& rs, const QList<Column>& columns, const QString& path,
             qint64* rowsWritten = nullptr, QString* error = nullptr,
             const Progress& progress = {});

} // namespace GridExport
