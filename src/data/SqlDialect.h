#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <QHash>

class QSqlError;
namespace Schema {
struct Table;
}

// Everything particular to the database engine: opening connections and their
// settings, identifier quoting, write transactions, error codes and the fast
// key scan. Nothing outside src/data talks to the engine directly.
namespace SqlDialect {

QString quote(const QString& identifier);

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

// Settings applied to every connection: write-ahead log, full sync, busy timeout,
// secure delete.
bool configure(QSqlDatabase& db, QString* error);

// Row keys of a query "SELECT <key> FROM ... ORDER BY <key>", read straight from
// the engine (a million keys in a few tens of milliseconds).
bool selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                QVector<qint64>* keys, QString* error);

// "ORDER BY <key>" for the keys of rows found through a condition: read the
// matching rows through the condition's index and sort those, rather than walk
// the whole table in key order testing each row.
QString orderByKeyOfFiltered(const QString& keyColumn);

// Inserts and returns the new row's key.
QString insertReturningKeySuffix(const QString& keyColumn);

// The engine's error in words a user can act on. 'columnHint' names the column
// concerned when the engine does not.
QString describe(const QSqlError& error);
// The column the engine named in a refused value, or empty.
QString refusedColumn(const QSqlError& error);
// The same, trying the typed values one by one where the engine named no column.
// Call after the failed transaction has been rolled back.
QString refusedColumn(QSqlDatabase& db, const QSqlError& error, const Schema::Table& table,
                      const QHash<int, QVariant>& values);

enum class Fault { None, Busy, ReadOnly, Full, Corrupt, NotADatabase, Constraint, Other };
Fault classify(const QSqlError& error);

// The last record number the table has handed out (0 when none), and moving it on
// so that rows copied in with their own numbers are never given one again.
bool lastKeyGiven(QSqlDatabase& db, const QString& table, qint64* value, QString* error);
bool setLastKeyGiven(QSqlDatabase& db, const QString& table, qint64 value, QString* error);

// Begins a transaction that reads one consistent state of every table.
bool beginSnapshot(QSqlDatabase& db, QString* error);

// Removes the traces of replaced values: checkpoints the write-ahead log into the
// file and truncates it.
void checkpoint(QSqlDatabase& db);

} // namespace SqlDialect

// Write transaction guard: begins a transaction that takes the write lock at once
// (so a busy database is reported before anything is written), rolls back in its
// destructor unless commit() succeeded.
class WriteTransaction {
public:
    explicit WriteTransaction(QSqlDatabase& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool isActive() const { return m_active; }
    const QSqlError& error() const;
    bool commit();
    void rollback();

private:
    QSqlDatabase& m_db;
    bool m_active = false;
    QSqlError* m_error;
};
