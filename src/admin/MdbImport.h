// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <functional>

// Moves the agency's data from its old Jet 4 (.mdb) file into a new database:
// the five tables, every live row, record numbers kept, passwords stored as
// hashes. Everything is read and checked before anything is created; the new
// database is built under a temporary name and put in place only when complete.
namespace MdbImport {

struct TableSummary {
    QString table;
    qint64 read = 0;     // live rows read from the old file
    qint64 imported = 0; // rows written to the new database
    qint64 deleted = 0;  // rows the old file marks deleted (not imported)
    qint64 moved = 0;    // live rows whose data lay on another page of the file
    qint64 defined = 0;  // the row count the table's definition keeps
    qint64 distinct = 0; // rows read once their record numbers' repeats are dropped
    QStringList skipped; // one reason for each row read but not imported

    // Rows the definition counts that could not be read (a data page lost, or
    // overwritten by a copy of another page): 0 when every row was read.
    qint64 missing() const { return std::max<qint64>(0, defined - distinct); }
};

struct Result {
    bool ok = false;
    QString error;  // why nothing was imported
    QString keptAs; // the database replaced by --replace, kept beside it
    QVector<TableSummary> tables;
};

// Imports 'mdbPath' into the database at 'dbPath'. An existing database is refused
// unless 'replace'; then it is first copied to <dbPath>.before-import-<time>.
// A table whose rows, counted once per record number, are not the row count its
// definition keeps has rows that could not be read: the import is refused, naming
// each such table and how many rows it lacks, unless 'keepGoing', which imports
// the rows that were read and tells the shortfall in the summary.
// 'progress' (may be empty) gets a line of text now and then for long imports.
Result importFile(const QString& mdbPath, const QString& dbPath, bool replace,
                  const std::function<void(const QString&)>& progress = {}, bool keepGoing = false);

// The per-table summary as printed at the end of an import.
QStringList summaryLines(const Result& result);

} // namespace MdbImport
