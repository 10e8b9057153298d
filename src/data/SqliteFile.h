// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// A database file opened through SQLite's own interface, for what Qt's driver does
// not offer (online backup, bulk writes, rewriting a file in place). Opened with
// the busy timeout every connection has and extended result codes; every failure
// in the words of DataFiles::sqliteFault(), naming the file as the user knows it.
// Closed, its statements finalized, when it goes (an unfinished transaction rolls
// back on close).
class SqliteFile {
public:
    static constexpr int BusyTimeoutMs = 5000;
    // open()'s flags for the usual cases (sqlite3_open_v2's own may be given too).
    static constexpr int ReadOnly = 0x01;  // SQLITE_OPEN_READONLY
    static constexpr int ReadWrite = 0x02; // SQLITE_OPEN_READWRITE

    SqliteFile() = default;
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // Opens an existing file ('flags' as sqlite3_open_v2's, never creating one unless
    // they say so); messages name 'shownAs'.
    bool open(const QString& path, int flags, const QString& shownAs, QString* error);
    void close();
    bool isOpen() const { return m_h != nullptr; }
    sqlite3* handle() const { return m_h; }
    const QString& shownAs() const { return m_shownAs; }

    // The failure of the last call (or of result code 'rc'), in words.
    QString fault() const;
    QString fault(int rc) const;

    // Runs statements returning no rows; false with *error on failure.
    bool exec(const char* sql, QString* error);
    // A statement to run with step(); null with *error on failure.
    sqlite3_stmt* prepare(const QString& sql, QString* error);
    // Binds 'value' as the statement's parameter 'index' (from 1): null, a whole
    // number, a real number or text.
    static void bind(sqlite3_stmt* st, int index, const QVariant& value);
    static void bindAll(sqlite3_stmt* st, const QVariantList& values);
    // The first column of a one-value statement, 'otherwise' when it gives none.
    qint64 integer(const char* sql, qint64 otherwise = -1);
    // Reading the schema: fails on a file that is not a database.
    bool readable(QString* error);
    int pageSize();
    // Rebuilds the file with pages of 'bytes' (left with a rollback journal).
    bool setPageSize(int bytes, QString* error);
    // The file alone, with a rollback journal instead of a write-ahead log.
    bool useRollbackJournal(QString* error);
    // Folds the write-ahead log into the file and truncates it.
    bool checkpoint(QString* error);
    // Freed pages are overwritten, so that deleted values leave no trace.
    bool secureDelete(QString* error);
    // Every page of this database into 'target' (SQLite's online backup): one
    // snapshot of the last commit, whatever other connections write meanwhile; a
    // lock on 'target' is waited for as long as a save waits. A damaged page is
    // told as this file's fault, anything else as the target's.
    bool copyPagesInto(SqliteFile& target, QString* error);
    // The same in steps of 'pagesPerStep' pages, for a copy made beside the
    // program's own work: a read transaction of this database is held across the
    // steps, so that the copy is still one snapshot and never starts over when
    // another connection commits meanwhile (in write-ahead-log mode that never
    // holds up their saves). 'between' runs after each step with the pages copied
    // and the pages in all; the copy stops, failing, when it returns false.
    bool copyPagesInto(SqliteFile& target, QString* error, int pagesPerStep,
                       const std::function<bool(int done, int total)>& between);

    // Ends an unfinished transaction (after a full disk SQLite already did).
    void rollback();
    // Makes 'value' the last record number the table has handed out, so that new
    // rows continue after it (rows written with their own numbers).
    bool setLastKeyGiven(const QString& table, qint64 value, QString* error);

    // Removes a database file with its write-ahead log, shared memory and journal.
    static void remove(const QString& path);

private:
    // Why a copy into 'target' ended with 'rc', in words.
    void copyFault(const SqliteFile& target, int rc, QString* error) const;

    sqlite3* m_h = nullptr;
    QString m_shownAs;
    QString m_taken; // the database taken for this process while open (DatabaseLock)
};
