// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Recordset.h"

#include "data/ChangeFeed.h"
#include "data/ConnectionString.h"
#include "data/DatabaseThread.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"

#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int PageSize = 256;
constexpr int MaxPages = 64;
constexpr int IdleChunk = 65536; // keys read per idle moment: a few milliseconds
// Keys asked about in one statement (the engines bind a few tens of thousands).
constexpr int KeysPerQuestion = 500;
// Changes held back beyond this many: the keys are read again instead.
constexpr int MostWaiting = 5000;

// The shape of a set whose source names no table: no columns, no rows.
const Schema::Table& noTable() {
    static const Schema::Table none;
    return none;
}
} // namespace

QVariant Field::Value() const {
    return m_rs->value(m_column);
}
void Field::setValue(const QVariant& value) {
    m_rs->setValue(m_column, value);
}
QString Field::Name() const {
    return m_rs->FieldName(m_column);
}

Recordset::Recordset(const QString& connStr, const RecordSource& source)
    : m_connStr(connStr), m_onServer(ConnectionString::parse(connStr).isServer()), m_source(source),
      m_table(source.schemaTable() ? source.schemaTable() : &noTable()), m_changes(*m_table),
      m_cache(PageSize, MaxPages) {
    m_cache.setLoader([this](int first, int count, QVector<PageCache::Row>* rows) {
        return readRows(first, count, rows);
    });
    m_resetTimer = new QTimer(this);
    m_resetTimer->setSingleShot(true);
    m_resetTimer->setInterval(0);
    connect(m_resetTimer, &QTimer::timeout, this, &Recordset::settleShape);
}

Recordset::~Recordset() = default;

bool Recordset::connected() const {
    return m_db.isOpen() || SqlDialect::reconnect(m_db);
}

template <typename Read> bool Recordset::reading(Read&& read) const {
    bool ok = false;
    DatabaseThread::run(
        [&] {
            if (!connected())
                return;
            if ((ok = read()))
                return;
            // The failed read found the connection gone (a server restart, an ended
            // backend): a read changes nothing, so it is run again on a new one.
            if (m_db.isOpen() || !SqlDialect::reconnect(m_db))
                return;
            ok = read();
        },
        waitCall(false));
    return ok;
}

DatabaseThread::Call Recordset::waitCall(bool write) const {
    DatabaseThread::Call c;
    c.server = m_onServer;
    c.write = write;
    return c;
}

bool Recordset::mayRead() const {
    // While the interface waits for another call, what asks now (a paint, a timer)
    // gets nothing and asks again once the wait is over.
    if (DatabaseThread::isCurrent() || !DatabaseThread::isWaiting())
        return true;
    if (!m_askAgain) {
        m_askAgain = true;
        auto* self = const_cast<Recordset*>(this);
        QObject::connect(
            DatabaseThread::events(), &DatabaseThread::Events::idle, self,
            [self] {
                self->m_askAgain = false;
                emit self->rowsMayBeRead();
                self->catchUp();
                if (self->m_open)
                    self->startIdleLoading();
            },
            Qt::SingleShotConnection);
    }
    return false;
}

std::shared_ptr<Recordset> Recordset::open(const QString& connStr, const RecordSource& source) {
    std::shared_ptr<Recordset> rs(new Recordset(connStr, source));
    if (!source.isValid())
        rs->refuse(RecordError::Reason::BadCondition);
    else
        rs->load();
    rs->m_openError = rs->m_error;
    return rs;
}

bool Recordset::load() {
    QString error;
    m_db = SqlDialect::connection(m_connStr, &error);
    if (!m_db.isOpen()) {
        setError(error);
        return false;
    }
    if (!readKeys(&error)) {
        setError(error);
        return false;
    }
    if (!m_keys.lastError.isEmpty()) {
        // The keys at the table's ends could not be read.
        setError(m_keys.lastError);
        m_keys.clear();
        return false;
    }
    m_open = true;
    m_pos = 0;
    startIdleLoading();
    return true;
}

bool Recordset::readKeys(QString* error) {
    Statements::Slots s = tableSlots(*m_table);
    if (!m_source.isWholeTable()) {
        // A narrowed set: its keys come at once through the condition's index.
        s.where = m_source.whereSql(m_db);
        const QString sql = Statements::make(Statements::Shape::KeysWhere, s);
        QVector<qint64> keys;
        if (!reading(
                [&] { return SqlDialect::selectKeys(m_db, sql, m_source.binds(), &keys, error); }))
            return false;
        m_keys.assign(std::move(keys));
        return true;
    }
    // A whole table: its count and its two ends now, the keys between on demand
    // and while idle.
    const QString sql = Statements::make(Statements::Shape::StoredCount, s);
    QVector<qint64> count;
    if (!reading(
            [&] { return SqlDialect::selectKeys(m_db, sql, {m_table->name}, &count, error); }) ||
        count.isEmpty())
        return false;
    m_keys.lastError.clear();
    // A row deep in the unread middle is reached by counting the keys before it.
    m_keys.setCounter([this](qint64 after, qint64 before, qint64* n) {
        const QString between =
            Statements::make(Statements::Shape::CountBetween, tableSlots(*m_table));
        QVector<qint64> got;
        QString why;
        if (!mayRead())
            return false;
        if (!reading([&] {
                return SqlDialect::selectKeys(m_db, between, {after, before}, &got, &why);
            }) ||
            got.isEmpty()) {
            m_keys.lastError = why;
            return false;
        }
        *n = got.front();
        return true;
    });
    m_keys.reset(int(count.front()),
                 [this](std::optional<qint64> bound, bool forward, int limit,
                        QVector<qint64>* out) { return fetchKeys(bound, forward, limit, out); });
    return true;
}

void Recordset::startIdleLoading() {
    if (m_keys.isComplete())
        return;
    // The keys between the two ends are read while the program is idle.
    if (!m_idleLoader) {
        m_idleLoader = new QTimer(this);
        m_idleLoader->setInterval(0);
        connect(m_idleLoader, &QTimer::timeout, this, &Recordset::loadIdleChunk);
    }
    m_idleLoader->start();
}

bool Recordset::fetchKeys(std::optional<qint64> bound, bool forward, int limit,
                          QVector<qint64>* out) {
    // Only a whole table reads its keys piecemeal; a narrowed set reads them at once.
    using Statements::Shape;
    Statements::Slots s = tableSlots(*m_table);
    s.limit = limit;
    QVariantList binds;
    if (bound)
        binds << *bound;
    const Shape shape = bound ? (forward ? Shape::KeysAfter : Shape::KeysBefore)
                              : (forward ? Shape::KeysFirst : Shape::KeysLast);
    const QString sql = Statements::make(shape, s);
    if (!mayRead())
        return false;
    QString error;
    if (!reading([&] { return SqlDialect::selectKeys(m_db, sql, binds, out, &error); })) {
        m_keys.lastError = error;
        return false;
    }
    return true;
}

void Recordset::loadIdleChunk() {
    if (!mayRead()) {
        m_idleLoader->stop(); // started again when the wait is over
        return;
    }
    if (!m_keys.loadMore(IdleChunk) && m_idleLoader)
        m_idleLoader->stop();
    settleShape();
    // Changes to rows whose place was not known yet are applied now.
    if (m_keys.isComplete() && !m_waiting.isEmpty())
        applyChanges(m_table->name, {});
}

void Recordset::follow(std::function<bool()> hold) {
    m_hold = std::move(hold);
    if (m_feed || !m_open)
        return;
    m_feed = ChangeFeed::of(m_connStr);
    connect(m_feed.get(), &ChangeFeed::changed, this, &Recordset::applyChanges);
    connect(m_feed.get(), &ChangeFeed::lostTrack, this, [this] {
        m_waiting.clear();
        m_reloadWaiting = true;
        catchUp();
    });
}

bool Recordset::held() const {
    return !m_changes.isEmpty() || (m_hold && m_hold());
}

void Recordset::catchUp() {
    if (!m_feed || held() || !mayRead())
        return;
    if (m_reloadWaiting) {
        reloadKeys();
        return;
    }
    if (!m_waiting.isEmpty())
        applyChanges(m_table->name, {});
}

bool Recordset::keysAmong(bool narrowed, const QVector<qint64>& keys, QSet<qint64>* out) {
    for (qsizetype from = 0; from < keys.size(); from += KeysPerQuestion) {
        const QVector<qint64> part = keys.mid(from, KeysPerQuestion);
        Statements::Slots s = tableSlots(*m_table);
        s.marks = int(part.size());
        QVariantList binds;
        for (qint64 k : part)
            binds << k;
        if (narrowed) {
            s.where = m_source.whereSql(m_db);
            binds += m_source.binds();
        }
        const QString sql = Statements::make(
            narrowed ? Statements::Shape::KeysAmongWhere : Statements::Shape::KeysAmong, s);
        QVector<qint64> found;
        QString error;
        if (!reading([&] { return SqlDialect::selectKeys(m_db, sql, binds, &found, &error); }))
            return false;
        for (qint64 k : found)
            out->insert(k);
    }
    return true;
}

void Recordset::applyChanges(const QString& table, const QVector<qint64>& keys) {
    if (!m_open || table != m_table->name)
        return;
    for (qint64 k : keys)
        m_waiting.insert(k);
    if (m_waiting.size() > MostWaiting) {
        m_waiting.clear();
        m_reloadWaiting = true;
    }
    if (held())
        return; // applied when the edit ends
    if (!mayRead())
        return; // applied when the wait is over
    if (m_reloadWaiting) {
        reloadKeys();
        return;
    }
    // Rows whose place among the keys is not read yet wait until it is.
    QVector<qint64> now;
    for (qint64 k : std::as_const(m_waiting))
        if (!m_keys.inGap(k))
            now << k;
    if (now.isEmpty())
        return;
    std::sort(now.begin(), now.end());
    // Which of them are still there, and which a narrowed set takes in: a row whose
    // change took it outside the condition stays, as a row this desk changed does.
    QSet<qint64> there;
    QSet<qint64> meets;
    if (!keysAmong(false, now, &there))
        return; // tried again with the next change
    if (m_source.isWholeTable())
        meets = there;
    else if (!keysAmong(true, now, &meets))
        return;
    for (qint64 k : std::as_const(now))
        m_waiting.remove(k);

    const bool hadCurrent = !Eof() && !m_onDeleted;
    const qint64 currentKey = hadCurrent ? keyAt(m_pos) : 0;
    bool current = false;
    for (qint64 k : std::as_const(now)) {
        const int idx = indexOfKey(k);
        if (idx >= 0 && !there.contains(k)) {
            // Deleted: the rows after it move up; the next row becomes current.
            emit rowAboutToBeRemoved(idx);
            m_keys.remove(idx);
            m_cache.removeRow(idx);
            if (idx < m_pos)
                --m_pos;
            else if (idx == m_pos && m_pos >= RecordCount() && RecordCount() > 0)
                m_pos = RecordCount() - 1;
            emit rowRemoved(idx);
            current = current || k == currentKey;
        } else if (idx >= 0) {
            m_cache.invalidateRow(idx);
            emit rowChanged(idx);
            current = current || k == currentKey;
        } else if (meets.contains(k)) {
            const int at = m_keys.insertionPoint(k);
            if (at < 0)
                continue;
            emit rowAboutToBeInserted(at);
            m_keys.insertAt(at, k);
            m_cache.insertRow(at);
            // At the end with rows, it stays at the end; an empty set's first row
            // becomes current.
            const bool first = !hadCurrent && RecordCount() == 1;
            if (at <= m_pos && !first)
                ++m_pos;
            emit rowInserted(at);
            current = current || first;
        }
    }
    settleShape();
    emit followed(current);
}

void Recordset::reloadKeys() {
    m_reloadWaiting = false;
    m_waiting.clear();
    const qint64 currentKey = !Eof() && !m_onDeleted ? keyAt(m_pos) : 0;
    QString error;
    if (!readKeys(&error)) {
        m_reloadWaiting = true;
        return;
    }
    startIdleLoading();
    const int idx = currentKey != 0 ? indexOfKey(currentKey) : -1;
    m_cache.clear();
    m_keys.takeShrunk();
    // This reset stands for any that was due.
    m_resetDue = false;
    m_resetTimer->stop();
    m_onDeleted = false;
    m_pos = idx >= 0 ? idx : std::min(m_pos, std::max(0, RecordCount() - 1));
    emit rowsReset();
    emit followed(true);
}

qint64 Recordset::keyAt(int row) const {
    const qint64 key = m_keys.at(row);
    noteShrunk();
    return key;
}

int Recordset::indexOfKey(qint64 key) const {
    const int i = m_keys.indexOf(key);
    noteShrunk();
    return i;
}

void Recordset::noteShrunk() const {
    if (!m_keys.takeShrunk())
        return;
    // The rows after the hole moved up: what the cache holds of them is at the
    // wrong places now. A view may be painting from inside this read, so the reset
    // that tells it waits for the event loop.
    m_cache.clear();
    m_resetDue = true;
    if (!m_resetTimer->isActive())
        m_resetTimer->start();
}

void Recordset::settleShape() {
    noteShrunk();
    m_resetTimer->stop();
    if (!m_resetDue)
        return;
    m_resetDue = false;
    // Until now a position past the new end read as the end (Eof).
    m_pos = std::min(m_pos, RecordCount());
    emit rowsReset();
}

void Recordset::setError(const QString& message) {
    m_error = RecordError::engine(SqlDialect::Fault::Other, message);
}

void Recordset::refuse(RecordError::Reason reason) {
    m_error = RecordError::refused(SqlDialect::Fault::Other, reason);
}

void Recordset::clearError() {
    m_error = {};
    m_notice.clear();
}

QString Recordset::FieldName(int column) const {
    if (column < 0 || column >= FieldCount())
        return {};
    return m_table->columns[size_t(column)].name;
}

int Recordset::RecordCount() const {
    return int(m_keys.size()) + (m_changes.isAdding() ? 1 : 0);
}

bool Recordset::Eof() const {
    return m_pos >= RecordCount();
}

void Recordset::setPos(int pos) {
    // RecordCount() itself is allowed, as the end position. Nothing below 0 is, so moving back
    // from the first row stays there.
    pos = std::clamp(pos, 0, RecordCount());
    const bool changed = pos != m_pos;
    m_pos = pos;
    // After a deletion the same number stands for another row. Callers that clear m_onDeleted
    // first therefore get the signal even when the position has not changed.
    if (changed || !m_onDeleted)
        emit currentChanged(m_pos);
}

void Recordset::MoveFirst() {
    m_onDeleted = false;
    setPos(0);
}

void Recordset::MoveNext() {
    // The row after the deleted one has already slid into m_pos, so adding 1 would skip it. In a
    // loop that deletes row 3 and calls MoveNext(), the former row 4 is now current at position 3.
    if (m_onDeleted) {
        m_onDeleted = false;
        setPos(m_pos);
        return;
    }
    if (m_pos < RecordCount())
        setPos(m_pos + 1);
}

void Recordset::MovePrevious() {
    m_onDeleted = false;
    const int pos = AbsolutePosition();
    if (pos > 0)
        setPos(pos - 1);
}

void Recordset::MoveLast() {
    m_onDeleted = false;
    // On an empty set this gives 0, which is also the end, so Eof() is true.
    setPos(std::max(0, RecordCount() - 1));
}

void Recordset::setAbsolutePosition(int row) {
    m_onDeleted = false;
    setPos(row);
}

qint64 Recordset::Bookmark() const {
    if (Eof() || m_onDeleted || isAddRow(m_pos))
        return 0;
    return keyAt(m_pos);
}

bool Recordset::setBookmark(qint64 key) {
    const int idx = indexOfKey(key);
    if (idx < 0)
        return false;
    setAbsolutePosition(idx);
    return true;
}

bool Recordset::Find(const QString& column, const QVariant& value) {
    const int col = m_table->indexOf(column);
    if (!m_open || col < 0) {
        refuse(RecordError::Reason::NoSuchColumn);
        setPos(RecordCount());
        return false;
    }
    if (Eof() || isAddRow(m_pos)) {
        setPos(RecordCount());
        return false;
    }
    // Searched over the whole table and then kept to this set's rows, so that a row
    // whose change took it outside the source's condition is still found, as it is
    // still in the set.
    Statements::Slots s = tableSlots(*m_table);
    s.equal = SqlDialect::equalTo(m_db, m_table->columns[size_t(col)].kind,
                                  SqlDialect::quote(column), value);
    const QString sql = Statements::make(m_source.isWholeTable() ? Statements::Shape::FindFirstFrom
                                                                 : Statements::Shape::FindFrom,
                                         s);
    QVector<qint64> found;
    QString error;
    const QVariantList binds{SqlDialect::storable(value), keyAt(m_pos)};
    if (!reading([&] { return SqlDialect::selectKeys(m_db, sql, binds, &found, &error); })) {
        setError(error);
        setPos(RecordCount());
        return false;
    }
    for (qint64 k : found) {
        const int idx = indexOfKey(k);
        if (idx >= m_pos) {
            m_onDeleted = false;
            setPos(idx);
            return true;
        }
    }
    m_onDeleted = false;
    setPos(RecordCount());
    return false;
}

void Recordset::AddNew() {
    const int row = int(m_keys.size());
    if (m_changes.isAdding()) {
        m_changes.beginNew();
        emit rowChanged(row);
        setPos(row);
        return;
    }
    m_posBeforeAdd = m_pos;
    emit rowAboutToBeInserted(row);
    m_changes.beginNew();
    emit rowInserted(row);
    m_onDeleted = false;
    setPos(row);
}

bool Recordset::readRows(int first, int count, QVector<PageCache::Row>* rows) const {
    if (!m_open || first >= m_keys.size() || !mayRead() || !m_keys.ensure(first, first + count))
        return false;
    noteShrunk();
    const int end = std::min<int>(first + count, int(m_keys.size()));
    if (first >= end)
        return false;
    QVector<qint64> keys(end - first);
    for (int i = first; i < end; ++i)
        keys[i - first] = m_keys.at(i);
    Statements::Slots s = tableSlots(*m_table);
    for (const auto& c : m_table->columns)
        s.columns << SqlDialect::quote(c.name);
    if (!m_source.isWholeTable())
        s.marks = int(keys.size());
    const QString sql = Statements::make(m_source.isWholeTable() ? Statements::Shape::PageByRange
                                                                 : Statements::Shape::PageByKeys,
                                         s);
    rows->resize(end - first);
    const int n = FieldCount();
    const auto firstKey = keys.cbegin();
    const auto lastKey = keys.cend();
    return reading([&] {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(sql);
        if (m_source.isWholeTable()) {
            q.addBindValue(keys.front());
            q.addBindValue(keys.back());
        } else {
            for (qint64 k : keys)
                q.addBindValue(k);
        }
        if (!q.exec())
            return false;
        while (q.next()) {
            const qint64 k = q.value(0).toLongLong();
            const auto it = std::lower_bound(firstKey, lastKey, k);
            if (it == lastKey || *it != k)
                continue; // a row another program added meanwhile: not in this set
            QVector<QVariant> values(n);
            for (int c = 0; c < n; ++c)
                values[c] = q.value(c);
            (*rows)[int(it - firstKey)] = std::move(values);
        }
        return true;
    });
}

QVariant Recordset::valueAt(int row, int column) const {
    if (row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount())
        return {};
    if (isAddRow(row))
        return m_changes.newValue(column);
    if (const QVariant* pending = m_changes.changed(keyAt(row), column))
        return *pending;
    const QVector<QVariant>* values = m_cache.row(row);
    return values ? values->at(column) : QVariant();
}

QVariant Recordset::value(int column) const {
    if (Eof() || m_onDeleted)
        return {};
    return valueAt(m_pos, column);
}

void Recordset::setValue(int column, const QVariant& value) {
    if (column <= 0 || column >= FieldCount() || Eof() || m_onDeleted)
        return; // column 0 belongs to the database
    if (isAddRow(m_pos)) {
        m_changes.setNewValue(column, value);
    } else {
        const qint64 k = keyAt(m_pos);
        m_changes.change(k, column, value,
                         m_changes.needsOriginal(k) ? m_cache.row(m_pos) : nullptr);
    }
    emit rowChanged(m_pos);
}

bool Recordset::UpdateBatch() {
    clearError();
    if (!hasPendingChanges())
        return true;
    if (!m_open) {
        m_error = m_openError.isError() ? m_openError
                                        : RecordError::refused(SqlDialect::Fault::Other,
                                                               RecordError::Reason::NotOpen);
        return false;
    }
    ChangeSet::Written written;
    DatabaseThread::run([&] { written = m_changes.write(m_db); }, waitCall(true));
    m_error = written.error;
    m_notice = written.notice;
    if (!written.ok()) {
        const int row = written.conflictKey != 0 ? indexOfKey(written.conflictKey) : -1;
        if (row >= 0 && m_error.conflict == RecordError::Conflict::Deleted) {
            dropVanishedRow(row);
        } else if (row >= 0 && m_error.conflict == RecordError::Conflict::Changed) {
            // Shown as it is now.
            m_cache.invalidateRow(row);
            emit rowChanged(row);
        }
        return false;
    }
    // Written: the cache reads the stored values again.
    QVector<int> rows;
    for (qint64 k : written.modified) {
        const int idx = indexOfKey(k);
        if (idx >= 0) {
            m_cache.invalidateRow(idx);
            rows << idx;
        }
    }
    m_changes.dropModified();
    for (int idx : std::as_const(rows))
        emit rowChanged(idx);
    if (m_changes.isAdding()) {
        const int row = int(m_keys.size());
        m_changes.dropNew();
        m_keys.append(written.newKey);
        m_cache.insertRow(row);
        emit rowChanged(row);
    }
    return true;
}

void Recordset::CancelBatch() {
    const QList<qint64> changed = m_changes.changedKeys();
    m_changes.dropModified();
    for (qint64 k : changed) {
        const int idx = indexOfKey(k);
        if (idx >= 0)
            emit rowChanged(idx);
    }
    if (m_changes.isAdding()) {
        const int row = int(m_keys.size());
        emit rowAboutToBeRemoved(row);
        m_changes.dropNew();
        emit rowRemoved(row);
        m_onDeleted = false;
        setPos(std::min(m_posBeforeAdd, RecordCount()));
    }
}

void Recordset::dropVanishedRow(int row) {
    const bool current = row == m_pos;
    emit rowAboutToBeRemoved(row);
    m_keys.remove(row);
    m_cache.removeRow(row);
    if (current)
        m_onDeleted = true;
    else if (row < m_pos)
        --m_pos;
    emit rowRemoved(row);
}

bool Recordset::Delete() {
    clearError();
    if (Eof() || m_onDeleted) {
        refuse(RecordError::Reason::NoCurrentRow);
        return false;
    }
    if (isAddRow(m_pos)) {
        CancelBatch();
        return true;
    }
    if (!m_open) {
        refuse(RecordError::Reason::NotOpen);
        return false;
    }
    const qint64 key = keyAt(m_pos);
    ChangeSet::Written deleted;
    DatabaseThread::run([&] { deleted = m_changes.remove(m_db, key); }, waitCall(true));
    m_error = deleted.error;
    if (deleted.ok() || m_error.conflict == RecordError::Conflict::Deleted)
        dropVanishedRow(m_pos);
    return deleted.ok();
}
