// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Recordset.h"

#include "data/ChangeFeed.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {
constexpr int PageSize = 256;
constexpr int MaxPages = 64;
constexpr int IdleChunk = 65536; // keys read per idle moment: a few milliseconds
// Keys asked about in one statement (the engines bind a few tens of thousands).
constexpr int KeysPerQuestion = 500;
// Changes held back beyond this many: the keys are read again instead.
constexpr int MostWaiting = 5000;

QString shorten(const QString& s) {
    return s.size() > 20 ? s.left(20) + QStringLiteral("…") : s;
}

// What a number column says when it cannot take a value; empty for other columns.
QString numberRefusal(const Schema::Column& c, const QVariant& typed) {
    const QString shown = shorten(typed.toString());
    if (c.kind == Schema::Kind::Price)
        return QStringLiteral("“%1”必须填写数字，“%2”不能保存。").arg(c.name, shown);
    if (c.kind == Schema::Kind::Integer)
        return QStringLiteral("“%1”必须填写整数，“%2”不能保存。").arg(c.name, shown);
    return {};
}

// Typed text becomes a number here, by one rule for both engines: a count is an
// optional sign and ASCII digits, a price a plain decimal number (sign, digits, and a
// point with digits after it). Each engine alone would take more and differ: the
// file reads "1e3" as 1000, both take " 12 ". Text that is no such number stays
// text, and the save refuses it before anything is written.
QVariant typedNumber(Schema::Kind kind, const QString& text) {
    auto digits = [&text](qsizetype from, qsizetype to) {
        if (from >= to)
            return false;
        for (qsizetype i = from; i < to; ++i)
            if (text.at(i) < u'0' || text.at(i) > u'9')
                return false;
        return true;
    };
    const qsizetype start = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (kind == Schema::Kind::Integer) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (digits(start, text.size()) && ok)
            return n;
        return text;
    }
    const qsizetype point = text.indexOf(u'.');
    const bool plain = point < 0 ? digits(start, text.size())
                                 : digits(start, point) && digits(point + 1, text.size());
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (plain && ok && std::isfinite(d))
        return d;
    return text;
}

// The slots every statement of a table shares.
Statements::Slots slotsOf(const Schema::Table& table) {
    Statements::Slots s;
    s.table = SqlDialect::quote(table.name);
    s.key = SqlDialect::quote(table.keyName());
    return s;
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
    : m_connStr(connStr), m_source(source), m_table(source.schemaTable()) {}

Recordset::~Recordset() = default;

bool Recordset::connected() const {
    return m_db.isOpen() || SqlDialect::reconnect(m_db);
}

template <typename Read> bool Recordset::reading(Read&& read) const {
    if (!connected())
        return false;
    if (read())
        return true;
    // The failed read found the connection gone (a server restart, an ended
    // backend): a read changes nothing, so it is run again on a new connection.
    if (m_db.isOpen() || !SqlDialect::reconnect(m_db))
        return false;
    return read();
}

std::shared_ptr<Recordset> Recordset::open(const QString& connStr, const RecordSource& source) {
    RecordSource src = source;
    if (!src.schemaTable())
        src = RecordSource::table(Schema::Orders); // never used: keeps the shape defined
    std::shared_ptr<Recordset> rs(new Recordset(connStr, src));
    if (!source.isValid()) {
        rs->setError(QStringLiteral("查询条件无效。"));
        return rs;
    }
    rs->load();
    return rs;
}

bool Recordset::load() {
    QString error;
    m_db = SqlDialect::connection(m_connStr, &error);
    if (!m_db.isOpen()) {
        setError(error);
        return false;
    }
    const QString where = m_source.whereSql();
    if (!where.isEmpty()) {
        // A narrowed set: its keys come at once through the condition's index.
        Statements::Slots s = slotsOf(*m_table);
        s.where = where;
        const QString sql = Statements::make(Statements::Shape::KeysWhere, s);
        QVector<qint64> keys;
        if (!reading([&] {
                return SqlDialect::selectKeys(m_db, sql, m_source.binds(), &keys, &error);
            })) {
            setError(error);
            return false;
        }
        m_keys.assign(std::move(keys));
        m_open = true;
        m_pos = 0;
        return true;
    }
    // A whole table: its count and its two ends now, the keys between on demand
    // and while idle.
    const QString sql = Statements::make(Statements::Shape::CountRows, slotsOf(*m_table));
    QVector<qint64> count;
    if (!reading([&] { return SqlDialect::selectKeys(m_db, sql, {}, &count, &error); }) ||
        count.isEmpty()) {
        setError(error);
        return false;
    }
    // A row deep in the unread middle is reached by counting the keys before it.
    m_keys.setCounter([this](qint64 after, qint64 before, qint64* n) {
        const QString between =
            Statements::make(Statements::Shape::CountBetween, slotsOf(*m_table));
        QVector<qint64> got;
        QString why;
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
    if (!m_keys.lastError.isEmpty()) {
        setError(m_keys.lastError);
        m_keys.clear();
        return false;
    }
    m_open = true;
    m_pos = 0;
    if (!m_keys.isComplete()) {
        // The keys between the two ends are read while the program is idle.
        m_idleLoader = new QTimer(this);
        m_idleLoader->setInterval(0);
        connect(m_idleLoader, &QTimer::timeout, this, &Recordset::loadIdleChunk);
        m_idleLoader->start();
    }
    return true;
}

bool Recordset::fetchKeys(std::optional<qint64> bound, bool forward, int limit,
                          QVector<qint64>* out) {
    // Only a whole table reads its keys piecemeal; a narrowed set reads them at once.
    using Statements::Shape;
    Statements::Slots s = slotsOf(*m_table);
    s.limit = limit;
    QVariantList binds;
    if (bound)
        binds << *bound;
    const Shape shape = bound ? (forward ? Shape::KeysAfter : Shape::KeysBefore)
                              : (forward ? Shape::KeysFirst : Shape::KeysLast);
    const QString sql = Statements::make(shape, s);
    QString error;
    if (!reading([&] { return SqlDialect::selectKeys(m_db, sql, binds, out, &error); })) {
        m_keys.lastError = error;
        return false;
    }
    return true;
}

void Recordset::loadIdleChunk() {
    if (!m_keys.loadMore(IdleChunk) && m_idleLoader)
        m_idleLoader->stop();
    checkShape();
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
    return m_adding || !m_pending.isEmpty() || (m_hold && m_hold());
}

void Recordset::catchUp() {
    if (!m_feed || held())
        return;
    if (m_reloadWaiting) {
        reloadKeys();
        return;
    }
    if (!m_waiting.isEmpty())
        applyChanges(m_table->name, {});
}

void Recordset::dropPagesFrom(int row) {
    const int first = row / PageSize;
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it.key() >= first) {
            m_pageOrder.removeOne(it.key());
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
}

bool Recordset::keysAmong(bool narrowed, const QVector<qint64>& keys, QSet<qint64>* out) {
    for (qsizetype from = 0; from < keys.size(); from += KeysPerQuestion) {
        const QVector<qint64> part = keys.mid(from, KeysPerQuestion);
        Statements::Slots s = slotsOf(*m_table);
        s.marks = int(part.size());
        QVariantList binds;
        for (qint64 k : part)
            binds << k;
        if (narrowed) {
            s.where = m_source.whereSql();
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
    const qint64 currentKey = hadCurrent ? m_keys.at(m_pos) : 0;
    bool current = false;
    for (qint64 k : std::as_const(now)) {
        const int idx = m_keys.indexOf(k);
        if (idx >= 0 && !there.contains(k)) {
            // Deleted: the rows after it move up; the next row becomes current.
            emit rowAboutToBeRemoved(idx);
            m_keys.remove(idx);
            dropPagesFrom(idx);
            if (idx < m_pos)
                --m_pos;
            else if (idx == m_pos && m_pos >= RecordCount() && RecordCount() > 0)
                m_pos = RecordCount() - 1;
            emit rowRemoved(idx);
            current = current || k == currentKey;
        } else if (idx >= 0) {
            invalidateRow(idx);
            emit rowChanged(idx);
            current = current || k == currentKey;
        } else if (meets.contains(k)) {
            const int at = m_keys.insertionPoint(k);
            if (at < 0)
                continue;
            emit rowAboutToBeInserted(at);
            m_keys.insertAt(at, k);
            dropPagesFrom(at);
            // At the end with rows, it stays at the end; an empty set's first row
            // becomes current.
            const bool first = !hadCurrent && RecordCount() == 1;
            if (at <= m_pos && !first)
                ++m_pos;
            emit rowInserted(at);
            current = current || first;
        }
    }
    checkShape();
    emit followed(current);
}

void Recordset::reloadKeys() {
    m_reloadWaiting = false;
    m_waiting.clear();
    const qint64 currentKey = !Eof() && !m_onDeleted ? m_keys.at(m_pos) : 0;
    QString error;
    if (!m_source.isWholeTable()) {
        Statements::Slots s = slotsOf(*m_table);
        s.where = m_source.whereSql();
        const QString sql = Statements::make(Statements::Shape::KeysWhere, s);
        QVector<qint64> keys;
        if (!reading([&] {
                return SqlDialect::selectKeys(m_db, sql, m_source.binds(), &keys, &error);
            })) {
            m_reloadWaiting = true;
            return;
        }
        m_keys.assign(std::move(keys));
    } else {
        const QString sql = Statements::make(Statements::Shape::CountRows, slotsOf(*m_table));
        QVector<qint64> count;
        if (!reading([&] { return SqlDialect::selectKeys(m_db, sql, {}, &count, &error); }) ||
            count.isEmpty()) {
            m_reloadWaiting = true;
            return;
        }
        m_keys.reset(int(count.front()), [this](std::optional<qint64> bound, bool forward,
                                                int limit, QVector<qint64>* out) {
            return fetchKeys(bound, forward, limit, out);
        });
        if (!m_keys.isComplete()) {
            if (!m_idleLoader) {
                m_idleLoader = new QTimer(this);
                m_idleLoader->setInterval(0);
                connect(m_idleLoader, &QTimer::timeout, this, &Recordset::loadIdleChunk);
            }
            m_idleLoader->start();
        }
    }
    m_pages.clear();
    m_pageOrder.clear();
    m_keys.takeShrunk();
    m_onDeleted = false;
    const int idx = currentKey != 0 ? m_keys.indexOf(currentKey) : -1;
    m_pos = idx >= 0 ? idx : std::min(m_pos, std::max(0, RecordCount() - 1));
    emit rowsReset();
    emit followed(true);
}

void Recordset::checkShape() const {
    if (!m_keys.takeShrunk())
        return;
    auto* self = const_cast<Recordset*>(this);
    self->m_pages.clear();
    self->m_pageOrder.clear();
    self->m_pos = std::min(self->m_pos, self->RecordCount());
    emit self->rowsReset();
}

void Recordset::setError(const QString& message, const QString& column) {
    m_lastError = message;
    m_lastErrorColumn = column;
}

QString Recordset::FieldName(int column) const {
    if (column < 0 || column >= FieldCount())
        return {};
    return m_table->columns[size_t(column)].name;
}

int Recordset::RecordCount() const {
    return int(m_keys.size()) + (m_adding ? 1 : 0);
}

bool Recordset::Eof() const {
    return m_pos >= RecordCount();
}

void Recordset::setPos(int pos) {
    pos = std::clamp(pos, 0, RecordCount());
    const bool changed = pos != m_pos;
    m_pos = pos;
    if (changed || !m_onDeleted)
        emit currentChanged(m_pos);
}

void Recordset::MoveFirst() {
    m_onDeleted = false;
    setPos(0);
}

void Recordset::MoveNext() {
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
    if (m_pos > 0)
        setPos(m_pos - 1);
}

void Recordset::MoveLast() {
    m_onDeleted = false;
    setPos(std::max(0, RecordCount() - 1));
}

void Recordset::setAbsolutePosition(int row) {
    m_onDeleted = false;
    setPos(row);
}

qint64 Recordset::Bookmark() const {
    if (Eof() || m_onDeleted || isAddRow(m_pos))
        return 0;
    const qint64 k = m_keys.at(m_pos);
    checkShape();
    return k;
}

int Recordset::indexOfKey(qint64 key) const {
    const int i = m_keys.indexOf(key);
    checkShape();
    return i;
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
        setError(QStringLiteral("无法查找：没有这一列。"));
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
    Statements::Slots s = slotsOf(*m_table);
    s.column = SqlDialect::quote(column);
    const QString sql = Statements::make(m_source.isWholeTable() ? Statements::Shape::FindFirstFrom
                                                                 : Statements::Shape::FindFrom,
                                         s);
    QVector<qint64> found;
    QString error;
    const QVariantList binds{SqlDialect::storable(value), m_keys.at(m_pos)};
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
    if (m_adding) {
        m_newRow = QVector<QVariant>(FieldCount());
        emit rowChanged(int(m_keys.size()));
        setPos(int(m_keys.size()));
        return;
    }
    m_posBeforeAdd = m_pos;
    const int row = int(m_keys.size());
    emit rowAboutToBeInserted(row);
    m_adding = true;
    m_newRow = QVector<QVariant>(FieldCount());
    emit rowInserted(row);
    m_onDeleted = false;
    setPos(row);
}

const QVector<QVariant>* Recordset::rowValues(int row) const {
    const int page = row / PageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        fetchPage(page);
        it = m_pages.find(page);
        if (it == m_pages.end())
            return nullptr;
    } else if (m_pageOrder.back() != page) {
        m_pageOrder.removeOne(page);
        m_pageOrder.append(page);
    }
    const auto& rows = it->rows;
    const int offset = row - page * PageSize;
    if (offset < 0 || offset >= rows.size() || rows[offset].isEmpty())
        return nullptr;
    return &rows[offset];
}

void Recordset::fetchPage(int page) const {
    if (!m_open)
        return;
    const int start = page * PageSize;
    const int end = std::min<int>(start + PageSize, int(m_keys.size()));
    if (start >= end || !m_keys.ensure(start, end))
        return;
    checkShape();
    QVector<qint64> keys(end - start);
    for (int i = start; i < end; ++i)
        keys[i - start] = m_keys.at(i);
    Statements::Slots s = slotsOf(*m_table);
    for (const auto& c : m_table->columns)
        s.columns << SqlDialect::quote(c.name);
    if (!m_source.isWholeTable())
        s.marks = int(keys.size());
    const QString sql = Statements::make(m_source.isWholeTable() ? Statements::Shape::PageByRange
                                                                 : Statements::Shape::PageByKeys,
                                         s);
    QSqlQuery q;
    const bool read = reading([&] {
        q = QSqlQuery(m_db);
        q.setForwardOnly(true);
        q.prepare(sql);
        if (m_source.isWholeTable()) {
            q.addBindValue(keys.front());
            q.addBindValue(keys.back());
        } else {
            for (qint64 k : keys)
                q.addBindValue(k);
        }
        return q.exec();
    });
    if (!read)
        return;
    Page p;
    p.rows.resize(end - start);
    const int n = FieldCount();
    const auto first = keys.cbegin();
    const auto last = keys.cend();
    while (q.next()) {
        const qint64 k = q.value(0).toLongLong();
        const auto it = std::lower_bound(first, last, k);
        if (it == last || *it != k)
            continue; // a row another program added meanwhile: not in this set
        QVector<QVariant> values(n);
        for (int c = 0; c < n; ++c)
            values[c] = q.value(c);
        p.rows[int(it - first)] = std::move(values);
    }
    if (m_pages.size() >= MaxPages && !m_pageOrder.isEmpty())
        m_pages.remove(m_pageOrder.takeFirst());
    m_pages.insert(page, std::move(p));
    m_pageOrder.append(page);
}

void Recordset::invalidateRow(int row) {
    const int page = row / PageSize;
    m_pages.remove(page);
    m_pageOrder.removeOne(page);
}

QVariant Recordset::valueAt(int row, int column) const {
    if (row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount())
        return {};
    if (isAddRow(row))
        return m_newRow[column];
    const qint64 key = m_keys.at(row);
    const auto pend = m_pending.constFind(key);
    if (pend != m_pending.constEnd()) {
        const auto v = pend->constFind(column);
        if (v != pend->constEnd())
            return *v;
    }
    const QVector<QVariant>* values = rowValues(row);
    return values ? values->at(column) : QVariant();
}

QVariant Recordset::value(int column) const {
    if (Eof() || m_onDeleted)
        return {};
    return valueAt(m_pos, column);
}

QVariant Recordset::toStored(int column, const QVariant& typed) const {
    const QVariant value = SqlDialect::storable(typed);
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (m_table->columns[size_t(column)].kind) {
    case Schema::Kind::Date:
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            if (dt.time() == QTime(0, 0))
                return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        return value.toString();
    case Schema::Kind::Integer:
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? 1 : 0;
        if (value.typeId() == QMetaType::QString)
            return typedNumber(Schema::Kind::Integer, value.toString());
        return value;
    case Schema::Kind::Text:
        return value.toString();
    case Schema::Kind::Price:
        if (value.typeId() == QMetaType::QString)
            return typedNumber(Schema::Kind::Price, value.toString());
        return value;
    case Schema::Kind::Key:
        return value;
    }
    return value;
}

bool Recordset::refuseTextInNumbers() {
    // A number column holds text only where the typed text was no number (toStored).
    auto refused = [this](int column, const QVariant& v) {
        const Schema::Column& c = m_table->columns[size_t(column)];
        if (v.typeId() != QMetaType::QString || numberRefusal(c, v).isEmpty())
            return false;
        setError(numberRefusal(c, v), c.name);
        return true;
    };
    if (m_adding)
        for (int c = 1; c < m_newRow.size(); ++c)
            if (refused(c, m_newRow[c]))
                return true;
    QList<qint64> keys = m_pending.keys();
    std::sort(keys.begin(), keys.end());
    for (qint64 k : keys) {
        QList<int> cols = m_pending[k].keys();
        std::sort(cols.begin(), cols.end());
        for (int c : cols)
            if (refused(c, m_pending[k][c]))
                return true;
    }
    return false;
}

void Recordset::setValue(int column, const QVariant& value) {
    if (column <= 0 || column >= FieldCount() || Eof() || m_onDeleted)
        return; // column 0 belongs to the database
    const QVariant stored = toStored(column, value);
    if (isAddRow(m_pos)) {
        m_newRow[column] = stored;
    } else {
        const qint64 k = m_keys.at(m_pos);
        if (!m_original.contains(k))
            if (const QVector<QVariant>* values = rowValues(m_pos))
                m_original.insert(k, *values);
        m_pending[k][column] = stored;
    }
    emit rowChanged(m_pos);
}

bool Recordset::UpdateBatch() {
    const QString openError = m_lastError;
    m_lastError.clear();
    m_lastErrorColumn.clear();
    m_lastNotice.clear();
    m_conflict = false;
    if (!hasPendingChanges())
        return true;
    if (!m_open) {
        setError(openError.isEmpty() ? QStringLiteral("数据库没有打开。") : openError);
        return false;
    }
    if (!connected()) {
        setError(SqlDialect::lostWrite(false));
        return false;
    }
    if (refuseTextInNumbers())
        return false;
    WriteTransaction tx(m_db);
    // A lost connection took the transaction with it: nothing was written. The
    // connection is opened again at once, so that the next save finds it.
    auto lost = [this, &tx]() {
        tx.rollback();
        setError(SqlDialect::lostWrite(SqlDialect::reconnect(m_db)));
    };
    // The failed transaction ends first: the server answers nothing else inside it.
    auto refusal = [this, &tx, &lost](const QSqlError& err, const QHash<int, QVariant>& values) {
        if (SqlDialect::isLost(m_db, err)) {
            lost();
            return;
        }
        tx.rollback();
        const QString col = SqlDialect::refusedColumn(m_db, err, *m_table, values);
        const QVariant typed = values.value(m_table->indexOf(col));
        const Schema::Column* c = m_table->column(col);
        const QString shown = shorten(typed.toString());
        QString msg = c ? numberRefusal(*c, typed) : QString();
        if (msg.isEmpty() && c && c->kind == Schema::Kind::Date)
            msg = QStringLiteral("“%1”不是有效的日期，“%2”不能保存。").arg(col, shown);
        else if (msg.isEmpty())
            msg = SqlDialect::describe(err);
        setError(msg, c ? col : QString());
    };
    if (!tx.isActive()) {
        if (SqlDialect::isLost(m_db, tx.error()))
            lost();
        else
            setError(SqlDialect::describe(tx.error()));
        return false;
    }
    QList<qint64> changed = m_pending.keys();
    std::sort(changed.begin(), changed.end());
    for (qint64 k : changed) {
        const QHash<int, QVariant>& cols = m_pending[k];
        QList<int> idxs = cols.keys();
        std::sort(idxs.begin(), idxs.end());
        const auto orig = m_original.constFind(k);
        const bool checked = orig != m_original.constEnd();
        Statements::Slots s = slotsOf(*m_table);
        for (int c : idxs)
            s.sets << SqlDialect::quote(m_table->columns[size_t(c)].name);
        if (checked)
            s.same = s.sets;
        QSqlQuery q(m_db);
        q.prepare(Statements::make(Statements::Shape::UpdateRow, s));
        for (int c : idxs)
            q.addBindValue(cols[c]);
        q.addBindValue(k);
        if (checked)
            for (int c : idxs)
                q.addBindValue(orig->at(c));
        if (!q.exec()) {
            refusal(q.lastError(), cols);
            return false;
        }
        if (q.numRowsAffected() == 0) {
            // Another program changed the columns being saved, or deleted the row,
            // since this set read it: nothing is overwritten.
            QVector<qint64> still;
            QString error;
            const bool known = SqlDialect::selectKeys(
                m_db, Statements::make(Statements::Shape::RowExists, slotsOf(*m_table)), {k},
                &still, &error);
            if (!known && !m_db.isOpen()) {
                lost();
                return false;
            }
            tx.rollback();
            m_conflict = true;
            const int row = indexOfKey(k);
            if (known && !still.isEmpty() && still.front() == 0) {
                setError(QStringLiteral("这条记录已被删除，无法保存修改。"));
                m_pending.remove(k);
                m_original.remove(k);
                if (row >= 0)
                    dropVanishedRow(row);
            } else {
                setError(QStringLiteral("这条记录已被其他用户修改，修改没有保存。"
                                        "现在显示的是它目前的内容，请核对后重新修改。"));
                m_original.remove(k);
                if (row >= 0) {
                    invalidateRow(row);
                    emit rowChanged(row);
                }
            }
            return false;
        }
    }
    qint64 newKey = 0;
    if (m_adding) {
        Statements::Slots s = slotsOf(*m_table);
        QHash<int, QVariant> values;
        for (int c = 1; c < FieldCount(); ++c) {
            s.columns << SqlDialect::quote(m_table->columns[size_t(c)].name);
            values.insert(c, m_newRow[c]);
        }
        s.marks = int(s.columns.size());
        QSqlQuery q(m_db);
        q.prepare(Statements::make(Statements::Shape::InsertRow, s));
        for (int c = 1; c < FieldCount(); ++c)
            q.addBindValue(m_newRow[c]);
        if (!q.exec() || !q.next()) {
            refusal(q.lastError(), values);
            return false;
        }
        newKey = q.value(0).toLongLong();
        q.finish();
    }
    if (!tx.commit()) {
        switch (tx.outcome()) {
        case WriteTransaction::Outcome::Plain:
            if (SqlDialect::isLost(m_db, tx.error()))
                lost(); // before COMMIT was sent
            else
                setError(SqlDialect::describe(tx.error()));
            break;
        case WriteTransaction::Outcome::LostRefused:
            setError(
                QStringLiteral("保存时与数据库服务器的连接断开了。重新连接后核对过：这次没有保存，"
                               "填写的内容仍在编辑框中，请再按一次“保存”。"));
            break;
        case WriteTransaction::Outcome::LostWritten: // commit() said true
        case WriteTransaction::Outcome::LostUnknown:
            setError(QStringLiteral("保存时与数据库服务器的连接断开了，无法确认这次是否已经保存。"
                                    "请等连接恢复后查看列表：没有这条记录再保存一次。"));
            break;
        }
        return false;
    }
    if (tx.outcome() == WriteTransaction::Outcome::LostWritten)
        m_lastNotice =
            QStringLiteral("保存时与数据库服务器的连接断开了。重新连接后核对过：这次已经保存。");

    // Written: the cache reads the stored values again.
    for (qint64 k : changed) {
        const int idx = indexOfKey(k);
        if (idx >= 0)
            invalidateRow(idx);
    }
    m_pending.clear();
    m_original.clear();
    for (qint64 k : changed) {
        const int idx = indexOfKey(k);
        if (idx >= 0)
            emit rowChanged(idx);
    }
    if (m_adding) {
        const int row = int(m_keys.size());
        m_adding = false;
        m_newRow.clear();
        m_keys.append(newKey);
        invalidateRow(row);
        emit rowChanged(row);
    }
    return true;
}

void Recordset::CancelBatch() {
    const QList<qint64> changed = m_pending.keys();
    m_pending.clear();
    m_original.clear();
    m_original.clear();
    for (qint64 k : changed) {
        const int idx = indexOfKey(k);
        if (idx >= 0)
            emit rowChanged(idx);
    }
    if (m_adding) {
        const int row = int(m_keys.size());
        emit rowAboutToBeRemoved(row);
        m_adding = false;
        m_newRow.clear();
        emit rowRemoved(row);
        m_onDeleted = false;
        setPos(std::min(m_posBeforeAdd, RecordCount()));
    }
}

void Recordset::dropVanishedRow(int row) {
    const bool current = row == m_pos;
    emit rowAboutToBeRemoved(row);
    m_keys.remove(row);
    m_pages.clear(); // positions after the row have shifted
    m_pageOrder.clear();
    if (current)
        m_onDeleted = true;
    else if (row < m_pos)
        --m_pos;
    emit rowRemoved(row);
}

bool Recordset::Delete() {
    m_lastError.clear();
    m_lastErrorColumn.clear();
    m_lastNotice.clear();
    m_conflict = false;
    if (Eof() || m_onDeleted) {
        setError(QStringLiteral("没有当前记录，无法删除。"));
        return false;
    }
    if (isAddRow(m_pos)) {
        CancelBatch();
        return true;
    }
    if (!m_open) {
        setError(QStringLiteral("数据库没有打开。"));
        return false;
    }
    const qint64 k = m_keys.at(m_pos);
    if (!connected()) {
        setError(SqlDialect::describe(
            QSqlError({}, {}, QSqlError::ConnectionError, QStringLiteral("08006"))));
        return false;
    }
    {
        WriteTransaction tx(m_db);
        // Nothing was deleted when the connection went before COMMIT; it is opened
        // again at once for the next try.
        auto failed = [this, &tx](const QSqlError& err) {
            if (!SqlDialect::isLost(m_db, err)) {
                setError(SqlDialect::describe(err));
                return false;
            }
            tx.rollback();
            const bool back = SqlDialect::reconnect(m_db);
            setError(QStringLiteral("与数据库服务器的连接已断开，这条记录没有删除。") +
                     (back ? QStringLiteral("连接已经恢复，可以再删除一次。")
                           : QStringLiteral("请检查网络和数据库服务器，稍后再试。")));
            return false;
        };
        if (!tx.isActive())
            return failed(tx.error());
        QSqlQuery q(m_db);
        q.prepare(Statements::make(Statements::Shape::DeleteRow, slotsOf(*m_table)));
        q.addBindValue(k);
        if (!q.exec())
            return failed(q.lastError());
        const bool gone = q.numRowsAffected() == 0;
        if (!tx.commit()) {
            if (tx.outcome() == WriteTransaction::Outcome::Plain)
                return failed(tx.error());
            setError(tx.outcome() == WriteTransaction::Outcome::LostRefused
                         ? QStringLiteral("删除时与数据库服务器的连接断开了。重新连接后核对过："
                                          "这条记录没有删除。")
                         : QStringLiteral("删除时与数据库服务器的连接断开了，无法确认这条记录"
                                          "是否已经删除。请等连接恢复后查看列表。"));
            return false;
        }
        if (gone) {
            // Another program deleted it first: the set no longer holds it either.
            setError(QStringLiteral("这条记录已被其他用户删除。"));
            m_conflict = true;
            m_pending.remove(k);
            m_original.remove(k);
            dropVanishedRow(m_pos);
            return false;
        }
    }
    m_pending.remove(k);
    m_original.remove(k);
    dropVanishedRow(m_pos);
    return true;
}
