// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <atomic>

// Consistent copies of the database file, taken and put back through SQLite's
// online backup, so that they are safe while the program has the file open and
// may be writing (a plain file copy can catch a half-written page, and misses
// whatever still sits in the write-ahead log).
namespace Backup {

// Copies the database 'from' into 'to'. With 'intoExisting' false, 'to' is a new
// file (it must not exist) left as a single file with a rollback journal; with
// 'intoExisting' true, the pages of the database 'to' are replaced in place,
// under its locks, so that connections that have it open see the new contents.
bool copy(const QString& from, const QString& to, bool intoExisting, QString* error);

// velmora-admin backup: a copy of the database at 'dbPath' into the new file
// 'file'; never overwrites an existing file, and leaves nothing behind on failure.
bool backup(const QString& dbPath, const QString& file, QString* error);
// The same beside the program's own work: copied a few megabytes a step inside one
// snapshot, and given up, leaving nothing behind, as soon as '*stop' turns true.
bool backup(const QString& dbPath, const QString& file, QString* error,
            const std::atomic<bool>* stop);

// velmora-admin restore: checks 'file' (integrity, the five tables, the record-number
// counters), then puts it in place of the database at 'dbPath'. Passwords the file
// keeps in clear are replaced by their hashes in the copy that goes in (*hashed
// says how many; 'file' itself is never changed). The database it replaces is kept
// beside it as <dbPath>.before-restore-<time> (*keptAs; empty when there was none).
// Nothing changes when the check fails. *report gets the check's findings.
bool restore(const QString& dbPath, const QString& file, QString* keptAs, QString* report,
             QString* error, int* hashed = nullptr);

// A file name beside 'path' that does not exist yet: <path>.<what>-<yyyyMMdd-HHmmss>.
QString besidePath(const QString& path, const QString& what);

// Removes a database file with its write-ahead log and shared-memory file.
void removeDatabaseFiles(const QString& path);

} // namespace Backup
