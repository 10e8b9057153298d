// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <QHash>
#include <functional>

class QSqlError;
namespace Schema {
struct Table;
enum class Kind;
} // namespace Schema

// The data layer's word on the database engine: opening and sharing connections,
// identifier quoting, write transactions, errors in words and the fast key scan.
// Each call goes to the connection's Engine (Engine.h: the file's and the server's
// own ways); nothing outside src/data talks to the engine directly.
namespace SqlDialect {

QString quote(const QString& identifier);

// A value as the engines can store it. Both keep text as UTF-8, which has no form
// for half of a surrogate pair: such a lone half (pasted from a broken source)
// becomes U+FFFD, and everything around it stays as it is. Every value a window
// writes, searches for or queries with passes through here.
QVariant storable(const QVariant& value);

// The condition "the column (quoted) of this kind equals 'value'", the value bound
// at its one '?', in the form the engine's index on that column serves.
QString equalTo(const QSqlDatabase& db, Schema::Kind kind, const QString& quotedColumn,
                const QVariant& value);

// True for a connection to a database server (PostgreSQL), false for the file.
bool isServer(const QSqlDatabase& db);

// The connection for a connection string on the calling thread, shared by every
// data control that uses the same string. The file is opened for reading and
// writing only: a missing file is an error, never created.
// Returns an invalid (not open) database and fills *error on failure.
QSqlDatabase connection(const QString& connStr, QString* error = nullptr);

// A connection of its own (not shared), opened like connection(); the caller
// removes it with release(). Used by the startup check and by tools.
QSqlDatabase openPrivate(const QString& connStr, const QString& name, QString* error,
                         bool create = false);
void release(const QString& name);

// Closes every shared connection of this thread (tests, shutdown).
void closeAll();

// Opens again a connection the server dropped (restarted, backend ended, network
// gone): a few tries a short while apart, on the same handle, so that every record
// set holding it works again. The session's settings are applied anew. True when
// the connection is open (also when it never closed).
bool reconnect(QSqlDatabase db, QString* error = nullptr);
// Listens on the server for a notification channel on this connection; kept across
// reconnect() (the driver forgets its channels with the old session). False on the
// file, or when the server refused.
bool subscribe(QSqlDatabase db, const QString& channel);
// The file's data version (PRAGMA data_version): it changes when another connection
// has committed, and costs a few microseconds to read. -1 on the server or failure.
qint64 dataVersion(QSqlDatabase& db);
// The connection was lost: the error says so, or the driver closed the connection
// when the statement failed.
bool isLost(const QSqlDatabase& db, const QSqlError& error);

// Settings applied to every connection: write-ahead log, full sync, busy timeout,
// secure delete.
bool configure(QSqlDatabase& db, QString* error);

// Row keys of a query "SELECT <key> FROM ... ORDER BY <key>", read straight from
// the engine (a million keys in a few tens of milliseconds).
bool selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                QVector<qint64>* keys, QString* error);

// The engine's error in words a user can act on. 'columnHint' names the column
// concerned when the engine does not.
QString describe(const QSqlError& error);
// The same for an error on 'db': a lock or a full disk on the file also names the
// file, as velmora-admin's messages do.
QString describe(const QSqlDatabase& db, const QSqlError& error);
// The column the engine named in a refused value, or empty.
QString refusedColumn(const QSqlError& error);
// The same, trying the typed values one by one where the engine named no column.
// Call after the failed transaction has been rolled back.
QString refusedColumn(QSqlDatabase& db, const QSqlError& error, const Schema::Table& table,
                      const QHash<int, QVariant>& values);

enum class Fault { None, Busy, ReadOnly, Full, Corrupt, NotADatabase, Constraint, Lost, Other };
Fault classify(const QSqlError& error);

// What a write whose connection was lost tells the user: nothing was written, the
// typed values are still there, and whether the connection is back.
QString lostWrite(bool reconnected);

// Tests only: called on the server with false just before COMMIT is sent and with
// true once its answer came; true from the second call makes the answer count as
// lost (a connection that dropped between COMMIT and its answer). Empty: none.
void setCommitProbe(std::function<bool(bool answered)> probe);

// The last record number the table has handed out (0 when none), and moving it on
// so that rows copied in with their own numbers are never given one again.
bool lastKeyGiven(QSqlDatabase& db, const QString& table, qint64* value, QString* error);
bool setLastKeyGiven(QSqlDatabase& db, const QString& table, qint64 value, QString* error);

// Another database file opened read-only beside the connection's as 'alias' (the
// file only); its last record numbers as lastKeyGiven() gives the connection's.
bool attachReadOnly(QSqlDatabase& db, const QString& path, const QString& alias, QString* error);
void detach(QSqlDatabase& db, const QString& alias);
bool lastKeyGivenIn(QSqlDatabase& db, const QString& alias, const QString& table, qint64* value,
                    QString* error);

// Begins a transaction that reads one consistent state of every table.
bool beginSnapshot(QSqlDatabase& db, QString* error);

// Removes the traces of replaced values: checkpoints the write-ahead log into the
// file and truncates it.
void checkpoint(QSqlDatabase& db);

// After rows were copied in and committed: lets the engine read them at full
// speed at once (the server's visibility map and statistics).
void settleCopiedRows(QSqlDatabase& db);
// Inside a transaction that copies rows into empty tables: pauses (or resumes) the
// triggers that write the change log and keep the counts of rows, where writing
// them row by row would be slow. *turned says whether any table's were (the counts
// are then taken again before the commit).
bool pauseChangeLog(QSqlDatabase& db, bool paused, QString* error, bool* turned = nullptr);

} // namespace SqlDialect

// Write transaction guard: begins a transaction that takes the write lock at once
// (so a busy database is reported before anything is written), rolls back in its
// destructor unless commit() succeeded.
// On the server a commit whose answer never came (the connection dropped) may or
// may not have been written: the transaction's number is taken before COMMIT, and
// after reconnecting the server says how it ended.
class WriteTransaction {
public:
    enum class Outcome {
        Plain,       // the commit answered, or failed with an answer
        LostWritten, // the connection dropped at COMMIT; the server has the changes
        LostRefused, // the connection dropped; the server has nothing of it
        LostUnknown, // the connection dropped and the server could not be asked
    };

    explicit WriteTransaction(QSqlDatabase& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool isActive() const { return m_active; }
    const QSqlError& error() const;
    // True when written (also when the answer was lost but the server has it).
    bool commit();
    void rollback();
    Outcome outcome() const { return m_outcome; }

private:
    bool settleLostCommit();

    QSqlDatabase& m_db;
    bool m_active = false;
    QSqlError* m_error;
    QString m_xid; // the server's transaction number, taken before COMMIT
    Outcome m_outcome = Outcome::Plain;
};
