// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QSqlError;
class QSqlQuery;
struct ConnectionString;

// What one database engine does its own way: the SQLite file (SqliteEngine.cpp) or
// the PostgreSQL server (PostgresEngine.cpp). This base holds what both share; each
// engine overrides only what differs. A connection's engine is chosen once, from its
// driver, by of(). Nothing outside src/data talks to the engine: the rest of the
// program goes through SqlDialect, Schema and the data controls.
class Engine {
public:
    enum class Kind { File, Server };

    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine of an open (or only added) connection, by its driver.
    static const Engine& of(const QSqlDatabase& db);
    static const Engine& file();
    static const Engine& server();
    // The engine whose error this is, by the form of its code (the server's SQLSTATE,
    // the file's result number); the file's for an error with neither.
    static const Engine& ofError(const QSqlError& error);

    virtual Kind kind() const = 0;

    // --- Connections -------------------------------------------------------------

    // Adds the connection 'name' for a connection string of this engine and opens it
    // with its settings applied; on failure it is removed again and *error says why.
    virtual QSqlDatabase open(const ConnectionString& cs, const QString& name, bool create,
                              QString* error) const = 0;
    // The settings every session gets (applied again after a reconnect).
    virtual bool configure(QSqlDatabase& db, QString* error) const = 0;
    // Settings applied again to a session opened anew, and the notifications it
    // listened for asked for again (the driver dropped them with the old session).
    bool resume(QSqlDatabase& db, QString* error) const;

    // --- Change notifications ------------------------------------------------------

    // True when the engine tells a connection of another's commit as it happens.
    virtual bool notifiesChanges() const { return false; }
    // Listens for a channel on this connection; kept across resume().
    virtual bool subscribe(QSqlDatabase& db, const QString& channel) const;
    // Forgets the channels a connection listened on (it is being removed).
    static void forgetChannels(const QString& connectionName);
    // A number that changes when another connection has committed; -1 where the
    // engine has none (it notifies instead) or on failure.
    virtual qint64 dataVersion(QSqlDatabase& db) const;

    // --- Reading -------------------------------------------------------------------

    // Row keys of "SELECT <key> FROM ... ORDER BY <key>"; through the driver here,
    // straight from the engine where it allows.
    virtual bool selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                            QVector<qint64>* keys, QString* error) const;
    // The statement that begins a transaction reading one consistent state.
    virtual QString beginSnapshot() const = 0;

    // --- Writing -------------------------------------------------------------------

    // The statement that begins a write transaction, taking the write lock as early
    // as the engine allows.
    virtual QString beginWrite() const = 0;
    // True when a COMMIT whose answer was lost can be settled by asking the engine
    // afterwards (see commitId() and commitStatus()).
    virtual bool settlesLostCommits() const { return false; }
    // The number of the open transaction, taken before COMMIT; empty where not kept.
    virtual bool commitId(QSqlDatabase& db, QString* id, QSqlError* error) const;
    // How the transaction 'id' ended: "committed", "aborted", "in progress", or empty
    // when it cannot be known (the question failed, or it is too old).
    virtual QString commitStatus(QSqlDatabase& db, const QString& id) const;
    // The last record number the table has handed out (0 when none), and moving it on.
    bool lastKeyGiven(QSqlDatabase& db, const QString& table, qint64* value, QString* error) const {
        return lastKeyGivenIn(db, {}, table, value, error);
    }
    bool setLastKeyGiven(QSqlDatabase& db, const QString& table, qint64 value,
                         QString* error) const {
        return value <= 0 || moveLastKey(db, table, value, error);
    }
    // Another database opened read-only beside this connection's under 'alias' (the
    // file being rebuilt from, say), and its last record numbers; false where the
    // engine cannot.
    virtual bool attachReadOnly(QSqlDatabase& db, const QString& path, const QString& alias,
                                QString* error) const;
    virtual void detach(QSqlDatabase&, const QString&) const {}
    bool lastKeyGivenIn(QSqlDatabase& db, const QString& alias, const QString& table, qint64* value,
                        QString* error) const;
    // Folds the engine's own log into the database, leaving no trace of replaced
    // values in it; nothing where the engine keeps its log itself.
    virtual void checkpoint(QSqlDatabase&) const {}
    // After rows were copied in and committed: what lets the engine read them well
    // at once (the server's map of pages whose rows every transaction sees, which
    // searches of the indexes alone need, and the planner's statistics).
    virtual void settleCopiedRows(QSqlDatabase&) const {}
    // Turns off or on again the triggers that write the change log and keep the
    // counts of rows, inside a transaction that copies rows in; a no-op where the
    // triggers need no pause. *turned is set when any table's triggers were turned.
    virtual bool pauseChangeLog(QSqlDatabase&, bool /*paused*/, QString*, bool* /*turned*/) const {
        return true;
    }

    // --- Errors --------------------------------------------------------------------

    virtual SqlDialect::Fault classify(const QSqlError& error) const;
    // The column the engine named in a refused value, or empty.
    virtual QString refusedColumn(const QSqlError& error) const = 0;
    // The same, trying the typed values where the engine named no column (after the
    // failed transaction was rolled back).
    virtual QString refusedColumn(QSqlDatabase& db, const QSqlError& error,
                                  const Schema::Table& table,
                                  const QHash<int, QVariant>& values) const;
    // A failed statement in words naming 'path' (the file, or "the server").
    virtual QString fault(const QSqlDatabase& db, const QSqlError& error,
                          const QString& path) const = 0;
    // Rights are granted per role (a desk's role may lack some).
    virtual bool grantsRights() const { return false; }
    // The database answers a first read (a file that is not a database opens, and
    // only its first read tells); *error says why not.
    virtual bool answers(QSqlDatabase&, QString*) const { return true; }

    // --- The schema's statements ---------------------------------------------------

    // The engine's type for a column kind.
    QString typeName(Schema::Kind kind) const;
    // What follows the type of the record number: handed out by the database and
    // never reused. 'always': the database's numbers only (the change log).
    virtual QString keyClause(bool always) const = 0;
    // What follows the type of any other column: collation, checks.
    virtual QString columnClause(Schema::Kind kind, const QString& quotedName) const = 0;
    // What follows a CREATE TABLE's column list.
    virtual QString tableOptions() const { return {}; }
    // Statements the tables' checks need first (functions they call).
    virtual QStringList schemaPrelude() const { return {}; }
    // The statements that make the index 'name' of 'table' over 'columns' (the
    // first one leading).
    virtual QStringList indexStatements(const QString& name, const Schema::Table& table,
                                        const QStringList& columns) const;
    // The condition "the column (quoted) equals 'value', bound at '?'", written so
    // that the column's index serves it.
    virtual QString equalTo(Schema::Kind, const QString& quoted, const QVariant& value) const;
    // The record of the schema's version: 'from' -1 for a new database.
    virtual QStringList versionStatements(int from, int to) const = 0;
    virtual int schemaVersion(QSqlDatabase& db) const = 0;
    // What the change log's triggers need besides the log ('log' quoted), and each
    // table's triggers.
    virtual QStringList changeLogSetup(const QString& log) const = 0;
    virtual QStringList changeTriggers(const Schema::Table& table, const QString& log) const = 0;
    // What the triggers keeping the counts of rows need besides the counts' table
    // ('counts' quoted), and each table's triggers.
    virtual QStringList countSetup(const QString&) const { return {}; }
    virtual QStringList countTriggers(const Schema::Table& table, const QString& counts) const = 0;
    // Statements run, inside the caller's transaction, before the counts are taken
    // again from the rows.
    virtual QStringList recountFirst() const { return {}; }
    // The first difference between the database's schema and the program's, in
    // words; empty when none.
    virtual QString schemaDifference(QSqlDatabase& db) const = 0;

protected:
    // The engine's names of the types the columns are stored as.
    struct Types {
        const char* integer;
        const char* real;
        const char* text;
    };
    explicit Engine(const Types& types) : m_types(types) {}
    // Prepares 'sql' on 'q', binds 'binds' and runs it; false with the error described.
    static bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* error);
    // Runs a statement returning one value (or none), its error described.
    static bool scalar(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                       QVariant* value, QString* error);
    // Classifies an error known only by its words.
    static SqlDialect::Fault classifyText(const QSqlError& error);
    // Opens the connection added under 'name' and configures it; on failure removes
    // it and says why after 'what' ('databaseWords': the engine's own words only).
    QSqlDatabase openAdded(const QString& name, const QString& what, bool databaseWords,
                           QString* error) const;
    static void rememberChannel(const QString& connectionName, const QString& channel);
    // The table's last record number as the engine keeps it, in the attached
    // database 'alias' or (empty) the connection's own; and moving it on to 'value'.
    virtual bool readLastKey(QSqlDatabase& db, const QString& alias, const QString& table,
                             QVariant* value, QString* error) const = 0;
    virtual bool moveLastKey(QSqlDatabase& db, const QString& table, qint64 value,
                             QString* error) const = 0;

private:
    Types m_types;
};

// The structural comparisons of a database's schema with the program's, one per
// engine (SchemaCheck.cpp).
namespace Schema {
QString fileDifference(QSqlDatabase& db);
QString serverDifference(QSqlDatabase& db);
} // namespace Schema
