// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/ChangeSet.h"
#include "data/DatabaseThread.h"
#include "data/KeyList.h"
#include "data/PageCache.h"
#include "data/RecordSource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <functional>
#include <memory>

class ChangeFeed;
class Recordset;

// One column of the current row: Fields(i).Value() reads it, setValue() makes a
// pending change that UpdateBatch writes.
class Field {
public:
    Field(Recordset* rs, int column) : m_rs(rs), m_column(column) {}
    QVariant Value() const;
    void setValue(const QVariant& value);
    QString Name() const;

private:
    Recordset* m_rs;
    int m_column;
};

// A cursor over the rows of one source, in table order (the order of column 0).
// It keeps the row keys and the count; column values are fetched a page at a time
// when asked for (PageCache), so a million-row table costs its keys and a few pages.
// Changes are pending (ChangeSet) until UpdateBatch writes them all in one
// transaction.
class Recordset : public QObject {
    Q_OBJECT
public:
    // Opens the source. On failure returns an empty record set whose lastError()
    // says why; every operation on it is harmless. A set whose source names no
    // table has no columns.
    static std::shared_ptr<Recordset> open(const QString& connStr, const RecordSource& source);
    ~Recordset() override;

    const Schema::Table& table() const { return *m_table; }
    const RecordSource& source() const { return m_source; }
    bool isOpen() const { return m_open; }

    int FieldCount() const { return int(m_table->columns.size()); }
    QString FieldName(int column) const;
    Field Fields(int column) { return Field(this, column); }
    Field Fields(const QString& name) { return Field(this, m_table->indexOf(name)); }

    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();
    bool Eof() const;
    bool Bof() const { return m_pos < 0; }
    int RecordCount() const;

    // Current row, counted from 0; RecordCount() when at the end. Rows found gone
    // inside a read leave the position past the new end until the queued reset
    // comes: it reads as the end meanwhile.
    int AbsolutePosition() const { return std::min(m_pos, RecordCount()); }
    void setAbsolutePosition(int row);
    // Key (column 0) of the current row; 0 for a row not yet written or none.
    qint64 Bookmark() const;
    bool setBookmark(qint64 key);
    int indexOfKey(qint64 key) const;

    // From the current row forward, the first row whose column equals the value;
    // at the end (Eof) when there is none.
    bool Find(const QString& column, const QVariant& value);

    void AddNew();
    QVariant value(int column) const;
    void setValue(int column, const QVariant& value);
    // Any row by position, for the grid; does not move the cursor.
    QVariant valueAt(int row, int column) const;

    // Writes every pending change in one transaction: all or nothing. On refusal
    // nothing is written, the changes stay pending and lastError() says why.
    bool UpdateBatch();
    void CancelBatch();
    bool hasPendingChanges() const { return !m_changes.isEmpty(); }
    // Deletes the current row from the database at once.
    bool Delete();

    // What the last operation refused or could not do (its words are lastError()).
    const RecordError& error() const { return m_error; }
    QString lastError() const { return m_error.message; }
    // What the user should know of the last UpdateBatch or Delete that succeeded
    // (the connection dropped at its commit and the server was asked), or empty.
    QString lastNotice() const { return m_notice; }
    // The column named in the last refusal, when the engine named one.
    QString lastErrorColumn() const { return m_error.column; }
    // The last UpdateBatch or Delete was refused because another program had changed
    // or deleted the row since this set read it; the set shows the row as it is now
    // (or no longer holds it).
    bool lastErrorIsConflict() const { return m_error.conflict != RecordError::Conflict::None; }

    // Follows what other desks commit: rows they add (that meet the set's condition)
    // come in at their place in table order, rows they change are read again, rows
    // they delete go, each at the cost of the rows changed; the current row stays
    // (the next one when it went, the last when it was the last). While 'hold' says
    // so, and while a change of this set's own is pending, the changes wait for
    // catchUp().
    void follow(std::function<bool()> hold = {});
    bool isFollowing() const { return m_feed != nullptr; }
    // Applies the changes that waited, unless still held.
    void catchUp();

signals:
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentChanged(int row);
    // Rows vanished under the set (deleted by another program while its keys were
    // being read): everything shown must be read afresh. Found while a row was read
    // for showing (valueAt, Bookmark, indexOfKey), it comes once control is back in
    // the event loop, never from inside the read.
    void rowsReset();
    // Other desks' changes were applied; 'current' when the current row was among
    // them (changed, or gone and another is current now).
    void followed(bool current);
    // Rows asked for while the program waited for another database call were not
    // read: what shows them asks again.
    void rowsMayBeRead();

private:
    Recordset(const QString& connStr, const RecordSource& source);
    bool load();
    // Reads the keys afresh: a narrowed set's at once, a whole table's count and its
    // two ends. False (and *error) when the database refused.
    bool readKeys(QString* error);
    void startIdleLoading();
    bool isAddRow(int row) const { return m_changes.isAdding() && row == m_keys.size(); }
    bool fetchKeys(std::optional<qint64> bound, bool forward, int limit, QVector<qint64>* out);
    void loadIdleChunk();
    // The key at a position and the position of a key; reading keys there may find
    // rows vanished (noteShrunk).
    qint64 keyAt(int row) const;
    // The cache forgets the positions that moved and the reset is queued.
    void noteShrunk() const;
    // Emits the reset that is due, now.
    void settleShape();
    bool readRows(int first, int count, QVector<PageCache::Row>* rows) const;
    void setPos(int pos);
    // An error the engine's layer worded (SqlDialect).
    void setError(const QString& message);
    // The set's own refusal.
    void refuse(RecordError::Reason reason);
    void clearError();
    void dropVanishedRow(int row);
    void applyChanges(const QString& table, const QVector<qint64>& keys);
    bool keysAmong(bool narrowed, const QVector<qint64>& keys, QSet<qint64>* out);
    void reloadKeys();
    bool held() const;
    // The connection is open, opened again when the server had dropped it.
    bool connected() const;
    // Runs a read on the database thread; when it failed because the connection
    // was lost, once more on a new one.
    template <typename Read> bool reading(Read&& read) const;
    DatabaseThread::Call waitCall(bool write) const;
    // False while the interface waits for another call (then asked again later).
    bool mayRead() const;

    QString m_connStr;
    bool m_onServer = false;
    RecordSource m_source;
    const Schema::Table* m_table;
    QSqlDatabase m_db;
    bool m_open = false;

    mutable KeyList m_keys;
    class QTimer* m_idleLoader = nullptr;
    int m_pos = 0;
    bool m_onDeleted = false; // the current row was deleted; MoveNext stays in place
    int m_posBeforeAdd = 0;

    ChangeSet m_changes;
    mutable PageCache m_cache;
    // A reset found inside a read waits for the event loop.
    class QTimer* m_resetTimer = nullptr;
    mutable bool m_resetDue = false;

    RecordError m_error;
    RecordError m_openError; // why the set did not open
    QString m_notice;

    std::shared_ptr<ChangeFeed> m_feed;
    std::function<bool()> m_hold;
    QSet<qint64> m_waiting;          // changed keys held back, or in the keys' gap
    bool m_reloadWaiting = false;    // too many changes: the keys are read again
    mutable bool m_askAgain = false; // reads were put off until the wait is over
};
