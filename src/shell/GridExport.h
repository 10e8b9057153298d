#pragma once

#include <QList>
#include <QString>

class DataGrid;
class QIODevice;
class Recordset;

// Writing a grid's rows out as CSV: UTF-8 with a byte-order mark (so that
// spreadsheet programs set to a Chinese locale read it as UTF-8), one header
// line with the column headings as the grid shows them, then every row of the
// record set. Fields are quoted as RFC 4180 asks (a field holding a comma, a
// quote, a CR or an LF is put in quotes, its quotes doubled); lines end in CRLF.
// Rows are read one after the other through the record set's page cache, so
// the memory used does not grow with the number of rows.
namespace GridExport {

struct Column {
    int source;     // the record-set column
    QString header; // the heading shown
};

// The columns the grid shows, in the order shown; the columns the grid hides
// (the users' passwords) are never among them.
QList<Column> shownColumns(const DataGrid* grid);

// One field, quoted when it must be.
QByteArray csvField(const QString& text);

// Writes the header line and every row. Returns false with a message in user
// words when the device refuses to take the data.
bool writeCsv(const Recordset& rs, const QList<Column>& columns, QIODevice* out,
              qint64* rowsWritten = nullptr, QString* error = nullptr);

// Writes the file in full or not at all: the file at path is replaced only when
// every row was written.
bool saveCsv(const Recordset& rs, const QList<Column>& columns, const QString& path,
             qint64* rowsWritten = nullptr, QString* error = nullptr);

} // namespace GridExport
