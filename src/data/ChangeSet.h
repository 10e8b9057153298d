// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlError;

// What an operation of a record set refused or could not do: the fault, the column
// when one is known, and the words the user reads. The set's own refusals are
// worded in one place (words()), the engine's by SqlDialect.
struct RecordError {
    enum class Conflict {
        None,
        Changed, // another program changed the row since it was read
        Deleted, // another program deleted it
    };
    // What the set itself refuses or reports.
    enum class Reason {
        Engine,            // the engine's refusal, in SqlDialect's words
        BadCondition,      // the source's condition cannot be asked
        NoSuchColumn,      // a search on a column the table lacks
        NotOpen,           // the database is not open
        NoCurrentRow,      // a delete with no current row
        NotNumber,         // text in a price column
        NotInteger,        // text in a count column
        NotDate,           // a date the engine refused
        ChangedElsewhere,  // a save found the row changed by another program
        DeletedBeforeSave, // a save found the row deleted
        DeletedElsewhere,  // a delete found the row deleted already
        SaveLost,          // the connection dropped at COMMIT: checked, nothing saved
        SaveLostUnknown,   // the connection dropped at COMMIT: not known whether saved
        SaveLostWritten,   // the connection dropped at COMMIT: checked, saved (a notice)
        DeleteLost,        // the connection dropped: nothing deleted, it is back
        DeleteLostDown,    // the connection dropped: nothing deleted, still down
        DeleteLostKept,    // dropped at COMMIT: checked, nothing deleted
        DeleteLostUnknown, // dropped at COMMIT: not known whether deleted
    };

    // What the engine reported; Constraint also for a value refused before the
    // engine saw it, Other for the set's own refusals.
    SqlDialect::Fault fault = SqlDialect::Fault::None;
    Reason reason = Reason::Engine;
    Conflict conflict = Conflict::None;
    QString column;  // the column refused, when one is known
    QString message; // what the user reads; empty when nothing went wrong

    bool isError() const { return !message.isEmpty(); }
    // The engine's error, in SqlDialect::describe's words.
    static RecordError of(const QSqlDatabase& db, const QSqlError& error);
    // An error the engine's layer has worded already (SqlDialect).
    static RecordError engine(SqlDialect::Fault fault, const QString& message);
    // The set's own refusal; 'value' is the text refused, where the words name it.
    static RecordError refused(SqlDialect::Fault fault, Reason reason, const QString& column = {},
                               const QString& value = {});
    // The words for a reason of the set's own.
    static QString words(Reason reason, const QString& column = {}, const QString& value = {});
};

// The slots every statement on a table's rows shares: its name and its key, quoted.
Statements::Slots tableSlots(const Schema::Table& table);

// The changes a record set holds until they are written: at most one new row, and
// the modified columns of rows it holds, each row with the values it had when the
// set read it, taken at its first change. Writing sends them all in one write
// transaction, where each modification writes only while the row still holds the
// values it was read with; the rows are the record set's, this keeps only their
// keys and values.
class ChangeSet {
public:
    explicit ChangeSet(const Schema::Table& table) : m_table(table) {}

    // A typed value as its column keeps it: text for dates and texts, a number for
    // number columns when the text is one (otherwise the text, refused at writing).
    static QVariant stored(const Schema::Column& column, const QVariant& typed);

    bool isEmpty() const { return !m_adding && m_pending.isEmpty(); }

    bool isAdding() const { return m_adding; }
    // A new row with every column empty (emptied again when there is one).
    void beginNew();
    QVariant newValue(int column) const { return m_newRow.value(column); }
    void setNewValue(int column, const QVariant& typed);
    void dropNew();

    // The values a row had when read are still to be taken.
    bool needsOriginal(qint64 key) const { return !m_original.contains(key); }
    // 'asRead' is the row as the set read it (nullptr when it could not be read),
    // kept when this is the row's first change.
    void change(qint64 key, int column, const QVariant& typed, const QVector<QVariant>* asRead);
    // The pending value of a column of a row, or nullptr.
    const QVariant* changed(qint64 key, int column) const;
    // The rows modified, in key order.
    QList<qint64> changedKeys() const;
    // Drops every modification; the new row stays.
    void dropModified();
    // A row that no longer exists.
    void forget(qint64 key);

    struct Written {
        RecordError error; // nothing when written
        // What the user should know of a write that succeeded (the connection dropped
        // at its commit and the server was asked), or empty.
        QString notice;
        QList<qint64> modified; // the rows written, in key order
        qint64 newKey = 0;      // the key the new row was given
        qint64 conflictKey = 0; // the row whose conflict stopped the write
        bool ok() const { return !error.isError(); }
    };
    // Writes every change, all or nothing. On a refusal nothing is written and the
    // changes stay pending; on a conflict the row's originals are dropped (the row
    // is read again), and a deleted row's changes go with it. Once written the
    // changes are still held: the record set drops them as it takes in the rows.
    Written write(QSqlDatabase& db);
    // Deletes a row at once, in a write transaction of its own; its changes go
    // once it is gone, also when another program deleted it first (a conflict).
    Written remove(QSqlDatabase& db, qint64 key);

private:
    // Text in a number column where the typed text was no number.
    RecordError refusedTyped() const;
    // How the engine's refusal of these values reads, naming the column when known.
    RecordError refusal(QSqlDatabase& db, const QSqlError& error,
                        const QHash<int, QVariant>& values) const;

    const Schema::Table& m_table;
    bool m_adding = false;
    QVector<QVariant> m_newRow;
    QHash<qint64, QHash<int, QVariant>> m_pending;
    QHash<qint64, QVector<QVariant>> m_original;
};
