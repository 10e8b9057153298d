// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

// Reads the tables of an old Jet 4 (.mdb) file through the mdbtools library.
//
// The rows are not fetched with mdb_fetch_row: Debian 12's mdbtools 1.0.0 takes
// the row flag 0x4000 for "deleted" and ignores 0x8000, so it returns deleted rows,
// drops rows that were moved to another page and returns the moved copies out of
// place. This reader walks each data page of a table itself and reads the flags
// of every row slot:
//   0x8000  deleted; also set on the moved copy of a row, which is reached only
//           through the pointer left in the row's own slot
//   0x4000  the row was moved: the slot holds the page and row of its data
// and cracks each live row with mdb_crack_row, whose null flags are the row's
// null mask (so a null text and an empty text stay apart). The catalog is read
// the same way, and the pages of a table are found from its usage map here.
//
// Any file may be damaged: every page number is checked against the file's page
// count before libmdb or this reader follows it, each page, moved row and piece
// of a long value is visited once, and a value is never longer than its column
// allows or the file holds. A damaged file ends the reading with a message
// saying what is wrong where.
//
// Values by column type: texts and memos as QString (null as a null QVariant);
// whole numbers as qint64; yes/no as qint64 0 or 1; currency and floating numbers
// as double; dates as text 'YYYY-MM-DD', or 'YYYY-MM-DD HH:MM:SS' when the stored
// value has a time of day; binary and OLE data as QByteArray.
namespace MdbReader {

struct Column {
    QString name;
    int type = 0; // mdbtools' MDB_* type code
    int size = 0;
    bool autoNumber = false;
};

struct TableInfo {
    QString name;
    QVector<Column> columns;
    quint32 definedRows = 0;    // the row count kept in the table's definition
    quint32 lastAutoNumber = 0; // the last record number the file handed out
    int indexOf(const QString& column) const;
};

struct ReadStats {
    qint64 liveRows = 0;     // rows returned
    qint64 deletedSlots = 0; // slots flagged deleted that are not moved copies
    qint64 movedRows = 0;    // live rows whose data lay on another page
    qint64 pages = 0;        // data pages read
};

// Decoders, public so that their edge cases can be tested on their own.
// Days since 1899-12-30; the fraction is the time of day (for a negative count
// the fraction still counts forward from midnight, as Jet does).
QString dateText(double days);
// Jet's currency: a 64-bit count of ten-thousandths.
double currencyValue(qint64 tenThousandths);
// A Jet 4 text value: UTF-16LE, or the compressed form that starts with FF FE.
QString decodeText(const unsigned char* data, int size);

// The message for an old file whose contents are damaged: the file, then what is
// wrong with it.
QString damagedMessage(const QString& path, const QString& detail);

class File {
public:
    // Refuses a file that is not a Jet 4 database, or whose header or catalog is
    // damaged, with a message saying so.
    static std::unique_ptr<File> open(const QString& path, QString* error);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The user tables (not the system tables), in catalog order.
    QStringList tables() const;
    bool table(const QString& name, TableInfo* info, QString* error) const;

    // Calls 'row' with the values of each live row, in the order of the table's
    // pages and slots; 'row' returns false to stop. 'progress' (may be empty) is
    // called now and then with the rows read so far.
    bool readRows(const QString& name, const std::function<bool(const QVariantList&)>& row,
                  ReadStats* stats, QString* error,
                  const std::function<void(qint64)>& progress = {}) const;

private:
    File() = default;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace MdbReader
