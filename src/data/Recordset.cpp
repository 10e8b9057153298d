/*
 * Runs a cursor over a list of row keys, a bounded cache of value pages and a set of unsaved
 * edits. load() obtains the keys, at once for a narrowed source and in parts for a whole table;
 * fetchPage() later reads values by key. valueAt() lays the edits in m_pending over the cached
 * pages, until UpdateBatch() writes them or CancelBatch() drops them. Edits are held by key
 * because positions shift when a row goes; pages are held by position and are cleared then. A row
 * being added sits one past the last key.
 */
#include "data/Recordset.h"

#include "data/SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int PageSize = 256;
// At most 64 pages of 256 rows, 16384 rows in all, stay cached.
constexpr int MaxPages = 64;
constexpr int IdleChunk = 65536; // keys read per idle moment: a few milliseconds

QString shorten(const QString& s) {
    return s.size() > 20 ? s.left(20) + QStringLiteral("…") : s;
}
} // namespace

// A Field is only a pointer and a column index, so it must not outlive its Recordset. An index
// outside the table reads as an empty value and name, and setting it does nothing.
QVariant Field::Value() const { return m_rs->value(m_column); }
void Field::setValue(const QVariant& value) { m_rs->setValue(m_column, value); }
QString Field::Name() const { return m_rs->FieldName(m_column); }

Recordset::Recordset(const QString& connStr, const RecordSource& source)
    : m_connStr(connStr), m_source(source), m_table(source.schemaTable()) {}

Recordset::~Recordset() = default;

std::shared_ptr<Recordset> Recordset::open(const QString& connStr, const RecordSource& source) {
    RecordSource src = source;
    // m_table must not be null, as FieldCount() and FieldName() dereference it even on a set that
    // failed to open. The validity check below looks at the caller's source, because this
    // replacement would pass it.
    if (!src.schemaTable())
        src = RecordSource::table(Schema::Orders); // never used: keeps the shape defined
    // The constructor is private, so std::make_shared could not reach it.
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
        const QString key = SqlDialect::quote(m_table->keyName());
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                .arg(key, SqlDialect::quote(m_table->name), where) +
                            SqlDialect::orderByKeyOfFiltered(m_table->keyName());
        QVector<qint64> keys;
        if (!SqlDialect::selectKeys(m_db, sql, m_source.binds(), &keys, &error)) {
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
    const QString sql =
        QStringLiteral("SELECT count(*) FROM %1").arg(SqlDialect::quote(m_table->name));
    // selectKeys() reads a column of integers, so it serves for the count too: the single result
    // row is the first element.
    QVector<qint64> count;
    if (!SqlDialect::selectKeys(m_db, sql, {}, &count, &error) || count.isEmpty()) {
        setError(error);
        return false;
    }
    // Capturing this is sound because the list that keeps the lambda is a member and goes away
    // with the object.
    m_keys.reset(int(count.front()),
                 [this](std::optional<qint64> bound, bool forward, int limit, QVector<qint64>* out) {
                     return fetchKeys(bound, forward, limit, out);
                 });
    // reset() returns nothing, so a failed read of the first keys shows only in lastError, where
    // fetchKeys() puts its message. It is copied out before clear(), and m_open stays false.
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
        // With interval 0 the timer fires whenever the event loop has dealt with its waiting
        // events, so the user interface keeps working between chunks. A million rows take about 16
        // passes of 65536 keys.
        m_idleLoader->setInterval(0);
        connect(m_idleLoader, &QTimer::timeout, this, &Recordset::loadIdleChunk);
        m_idleLoader->start();
    }
    return true;
}

// The bound is exclusive, so chunks that follow each other share no key. With bound 500, backward
// and limit 256 the query ends in key < ? ORDER BY key DESC LIMIT 256, and the keys come out in
// descending order.
bool Recordset::fetchKeys(std::optional<qint64> bound, bool forward, int limit,
                          QVector<qint64>* out) {
    const QString key = SqlDialect::quote(m_table->keyName());
    QStringList conds;
    const QString where = m_source.whereSql();
    if (!where.isEmpty())
        conds << where;
    QVariantList binds = m_source.binds();
    if (bound) {
        conds << key + (forward ? QStringLiteral(" > ?") : QStringLiteral(" < ?"));
        // Appended after the source's own values because its condition also comes last in the
        // WHERE text.
        binds << *bound;
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(key, SqlDialect::quote(m_table->name));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + key + (forward ? QString() : QStringLiteral(" DESC"));
    sql += QStringLiteral(" LIMIT ") + QString::number(limit);
    QString error;
    if (!SqlDialect::selectKeys(m_db, sql, binds, out, &error)) {
        m_keys.lastError = error;
        return false;
    }
    return true;
}

void Recordset::loadIdleChunk() {
    // The timer stops at the first false. checkShape() still follows, as this read may have
    // shortened the list.
    if (!m_keys.loadMore(IdleChunk) && m_idleLoader)
        m_idleLoader->stop();
    checkShape();
}

// Called after operations that may read keys. If the list was shortened, pages no longer match
// their positions, so the whole cache goes and the cursor is pulled back into range before
// rowsReset is sent. It is const because plain reads such as valueAt() get here too, which means
// that connected slots can run in the middle of a read.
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

// With 10 keys and a row being added the count is 11: the new row is at position 10 and Eof()
// begins at 11.
int Recordset::RecordCount() const { return int(m_keys.size()) + (m_adding ? 1 : 0); }

bool Recordset::Eof() const { return m_pos >= RecordCount(); }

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
    if (m_pos > 0)
        setPos(m_pos - 1);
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

// The current row counts as a candidate, so a caller looking for the next match has to call
// MoveNext() first. The search runs in the database and does not see pending edits, and a null
// value matches nothing because SQL's = is not true for NULL.
bool Recordset::Find(const QString& column, const QVariant& value) {
    const int col = m_table->indexOf(column);
    if (!m_open || col < 0) {
        setError(QStringLiteral("无法查找：没有这一列。"));
        setPos(RecordCount());
        return false;
    }
    // Neither the end nor a row being added has a stored key to search from.
    if (Eof() || isAddRow(m_pos)) {
        setPos(RecordCount());
        return false;
    }
    const QString key = SqlDialect::quote(m_table->keyName());
    // Searched over the whole table and then kept to this set's rows, so that a row
    // whose change took it outside the source's condition is still found, as it is
    // still in the set.
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? AND %1 >= ? ORDER BY %1")
                      .arg(key, SqlDialect::quote(m_table->name), SqlDialect::quote(column));
    // In a narrowed set the first match may lie outside the set, so all matches are fetched and
    // tried in key order.
    if (m_source.isWholeTable())
        sql += QStringLiteral(" LIMIT 1");
    QVector<qint64> found;
    QString error;
    if (!SqlDialect::selectKeys(m_db, sql, {value, m_keys.at(m_pos)}, &found, &error)) {
        setError(error);
        setPos(RecordCount());
        return false;
    }
    for (qint64 k : found) {
        const int idx = indexOfKey(k);
        // indexOfKey() gives -1 for a row outside this set, which fails here because m_pos is not
        // negative.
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
    // Only one row can be added at a time: a second call empties the row already begun and makes
    // it current again.
    if (m_adding) {
        m_newRow = QVector<QVariant>(FieldCount());
        emit rowChanged(int(m_keys.size()));
        setPos(int(m_keys.size()));
        return;
    }
    m_posBeforeAdd = m_pos;
    const int row = int(m_keys.size());
    // Sent while RecordCount() still has the old value; m_adding raises it by one, and rowInserted
    // follows when the row can be read.
    emit rowAboutToBeInserted(row);
    m_adding = true;
    m_newRow = QVector<QVariant>(FieldCount());
    emit rowInserted(row);
    m_onDeleted = false;
    setPos(row);
}

// Row 600 is offset 88 of page 2. The pointer leads into m_pages, so it holds only until the cache
// next changes; use or copy the values at once.
const QVector<QVariant>* Recordset::rowValues(int row) const {
    const int page = row / PageSize;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        fetchPage(page);
        it = m_pages.find(page);
        if (it == m_pages.end())
            return nullptr;
    } else if (m_pageOrder.back() != page) {
        // Moves the page to the end of the order, since eviction takes from the front.
        m_pageOrder.removeOne(page);
        m_pageOrder.append(page);
    }
    const auto& rows = it->rows;
    const int offset = row - page * PageSize;
    // An empty row vector marks a key whose row the page query did not return, for example one
    // deleted since the keys were read.
    if (offset < 0 || offset >= rows.size() || rows[offset].isEmpty())
        return nullptr;
    return &rows[offset];
}

void Recordset::fetchPage(int page) const {
    if (!m_open)
        return;
    const int start = page * PageSize;
    const int end = std::min<int>(start + PageSize, int(m_keys.size()));
    // Makes the keys of the page known in one request, before they are taken one by one below.
    if (start >= end || !m_keys.ensure(start, end))
        return;
    checkShape();
    QVector<qint64> keys(end - start);
    for (int i = start; i < end; ++i)
        keys[i - start] = m_keys.at(i);
    QStringList cols;
    for (const auto& c : m_table->columns)
        cols << SqlDialect::quote(c.name);
    const QString key = SqlDialect::quote(m_table->keyName());
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // In a whole table the page's keys are neighbours, so a range with two values is enough. A
    // narrowed set has gaps, and a range would also bring rows it does not hold, so each key is
    // listed. The source's condition is not repeated: a row that stopped meeting it after an edit
    // stays readable.
    if (m_source.isWholeTable()) {
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 BETWEEN ? AND ? ORDER BY %3")
                      .arg(cols.join(", "), SqlDialect::quote(m_table->name), key));
        q.addBindValue(keys.front());
        q.addBindValue(keys.back());
    } else {
        QStringList marks;
        for (int i = start; i < end; ++i)
            marks << QStringLiteral("?");
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4) ORDER BY %3")
                      .arg(cols.join(", "), SqlDialect::quote(m_table->name), key, marks.join(',')));
        for (qint64 k : keys)
            q.addBindValue(k);
    }
    // Nothing is cached on failure, so the next request for a row on this page tries again.
    if (!q.exec())
        return;
    Page p;
    // There is one slot for each key, filled by matching keys and not by counting results, so a
    // missing row leaves its slot empty and the others keep their places.
    p.rows.resize(end - start);
    const int n = FieldCount();
    const auto first = keys.cbegin();
    const auto last = keys.cend();
    while (q.next()) {
        const qint64 k = q.value(0).toLongLong();
        // Needs the keys in ascending order. With keys 3, 7, 9 a row with key 7 goes to slot 1,
        // while key 8 lands on 9, differs and is skipped.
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

// Drops the whole page of up to 256 rows, from the cache and from its order list together; the two
// must name the same pages.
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
    // A pending edit wins over the cached page, column by column; columns without an edit fall
    // through to the page.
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

// Brings a value into the form in which it is written. Text that is no valid number or date passes
// through unchanged, so the database can refuse it and the message can quote what was typed.
QVariant Recordset::toStored(int column, const QVariant& value) const {
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (m_table->columns[size_t(column)].kind) {
    case Schema::Kind::Date:
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (value.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = value.toDateTime();
            // A time of midnight is taken as a date alone; 14:30 would be kept and written as
            // 14:30:00 after the date.
            if (dt.time() == QTime(0, 0))
                return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        return value.toString();
    case Schema::Kind::Integer:
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? 1 : 0;
        return value;
    case Schema::Kind::Text:
        return value.toString();
    case Schema::Kind::Key:
    case Schema::Kind::Price:
        return value;
    }
    return value;
}

void Recordset::setValue(int column, const QVariant& value) {
    // The test also catches -1, the index given for an unknown column name.
    if (column <= 0 || column >= FieldCount() || Eof() || m_onDeleted)
        return; // column 0 belongs to the database
    const QVariant stored = toStored(column, value);
    if (isAddRow(m_pos)) {
        m_newRow[column] = stored;
    } else {
        const qint64 k = m_keys.at(m_pos);
        // Taken only at the first edit, before m_pending changes, so later edits of the row do not
        // replace the values that UpdateBatch() compares with. The whole row is copied because any
        // of its columns may be edited next.
        if (!m_original.contains(k))
            if (const QVector<QVariant>* values = rowValues(m_pos))
                m_original.insert(k, *values);
        m_pending[k][column] = stored;
    }
    emit rowChanged(m_pos);
}

bool Recordset::UpdateBatch() {
    m_lastError.clear();
    m_lastErrorColumn.clear();
    m_conflict = false;
    // With nothing to save this succeeds without starting a transaction, even on a set that did
    // not open.
    if (!hasPendingChanges())
        return true;
    if (!m_open) {
        setError(m_lastError.isEmpty() ? QStringLiteral("数据库没有打开。") : m_lastError);
        return false;
    }
    const QString tableName = SqlDialect::quote(m_table->name);
    const QString key = SqlDialect::quote(m_table->keyName());

    WriteTransaction tx(m_db);
    // The failed transaction ends first: the server answers nothing else inside it.
    auto refusal = [this, &tx](const QSqlError& err, const QHash<int, QVariant>& values) {
        tx.rollback();
        const QString col = SqlDialect::refusedColumn(m_db, err, *m_table, values);
        // The values being written are passed in by column index, so the message can quote the
        // refused one. When no column can be named, c is null and the engine's own description is
        // shown.
        const QVariant typed = values.value(m_table->indexOf(col));
        const Schema::Column* c = m_table->column(col);
        const QString shown = shorten(typed.toString());
        QString msg;
        if (c && c->kind == Schema::Kind::Price)
            msg = QStringLiteral("“%1”必须填写数字，“%2”不能保存。").arg(col, shown);
        else if (c && c->kind == Schema::Kind::Integer)
            msg = QStringLiteral("“%1”必须填写整数，“%2”不能保存。").arg(col, shown);
        else if (c && c->kind == Schema::Kind::Date)
            msg = QStringLiteral("“%1”不是有效的日期，“%2”不能保存。").arg(col, shown);
        else
            msg = SqlDialect::describe(err);
        setError(msg, c ? col : QString());
    };
    if (!tx.isActive()) {
        setError(SqlDialect::describe(tx.error()));
        return false;
    }
    QList<qint64> changed = m_pending.keys();
    // QHash gives its keys in no fixed order; sorted, the updates go out by ascending key, so two
    // programs saving the same rows do not lock them in opposite orders.
    std::sort(changed.begin(), changed.end());
    for (qint64 k : changed) {
        // A reference into m_pending: it must not be used once the entry for k is removed.
        const QHash<int, QVariant>& cols = m_pending[k];
        QList<int> idxs = cols.keys();
        std::sort(idxs.begin(), idxs.end());
        QStringList sets, same;
        const auto orig = m_original.constFind(k);
        const bool checked = orig != m_original.constEnd();
        for (int c : idxs) {
            const QString name = SqlDialect::quote(m_table->columns[size_t(c)].name);
            sets << name + QStringLiteral(" = ?");
            // Only the edited columns are compared, so another program's change to a different
            // column is no conflict. IS NOT DISTINCT FROM treats two NULLs as equal, where = would
            // make every edit of an empty field look like one.
            same << QStringLiteral(" AND ") + name + QStringLiteral(" IS NOT DISTINCT FROM ?");
        }
        QSqlQuery q(m_db);
        q.prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(tableName, sets.join(", "), key) +
            (checked ? same.join(QString()) : QString()));
        // The order of values must follow the SQL text. Editing columns 2 and 4 of key 17 binds
        // new 2, new 4, 17, old 2, old 4.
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
            // Tells the two cases apart: a count of 0 means the row is gone, while 1, or a failed
            // count, is handled as changed by someone else.
            const bool known = SqlDialect::selectKeys(
                m_db, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?").arg(tableName, key),
                {k}, &still, &error);
            // Also undoes the updates already made for earlier keys in this batch; their edits are
            // still in m_pending.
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
        QStringList cols, marks;
        QHash<int, QVariant> values;
        // Starts at 1 because the database assigns the key. Columns that were not filled in are
        // sent as explicit NULLs, so a column default does not apply to them.
        for (int c = 1; c < FieldCount(); ++c) {
            cols << SqlDialect::quote(m_table->columns[size_t(c)].name);
            marks << QStringLiteral("?");
            values.insert(c, m_newRow[c]);
        }
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(tableName, cols.join(", "), marks.join(", ")) +
                  SqlDialect::insertReturningKeySuffix(m_table->keyName()));
        for (int c = 1; c < FieldCount(); ++c)
            q.addBindValue(m_newRow[c]);
        // The statement hands back the new key as a result row, so an insert without such a row
        // counts as refused too.
        if (!q.exec() || !q.next()) {
            refusal(q.lastError(), values);
            return false;
        }
        newKey = q.value(0).toLongLong();
        // Closes the result before the commit, so that no statement is still being read when the
        // transaction ends.
        q.finish();
    }
    if (!tx.commit()) {
        setError(SqlDialect::describe(tx.error()));
        return false;
    }

    // Written: the cache reads the stored values again.
    for (qint64 k : changed) {
        const int idx = indexOfKey(k);
        if (idx >= 0)
            invalidateRow(idx);
    }
    // Has to come before the signals: valueAt() prefers pending values, and slots that read the
    // row on rowChanged should get the stored ones.
    m_pending.clear();
    m_original.clear();
    for (qint64 k : changed) {
        const int idx = indexOfKey(k);
        if (idx >= 0)
            emit rowChanged(idx);
    }
    if (m_adding) {
        // The new key takes the very position the added row had, so the count ends as it was and
        // rowChanged is enough; no insertion is announced.
        const int row = int(m_keys.size());
        m_adding = false;
        m_newRow.clear();
        m_keys.append(newKey);
        // The last page may be cached without this row. With 300 keys, page 1 holds offsets 0 to
        // 43, and new row 300 needs offset 44.
        invalidateRow(row);
        emit rowChanged(row);
    }
    return true;
}

void Recordset::CancelBatch() {
    // The keys are copied first because they are needed for the signals, which go out only after
    // the edits are gone and the stored values show again.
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
        // Sent while the row still counts, and rowRemoved after it no longer does.
        emit rowAboutToBeRemoved(row);
        m_adding = false;
        m_newRow.clear();
        emit rowRemoved(row);
        m_onDeleted = false;
        // Returns to where AddNew() was called, or to the end if the set has become shorter since.
        setPos(std::min(m_posBeforeAdd, RecordCount()));
    }
}

// Takes a row out of the set in memory only; the database row is already gone, and callers remove
// its pending entries themselves.
void Recordset::dropVanishedRow(int row) {
    const bool current = row == m_pos;
    emit rowAboutToBeRemoved(row);
    m_keys.remove(row);
    m_pages.clear(); // positions after the row have shifted
    m_pageOrder.clear();
    // If the current row goes, m_pos stays and m_onDeleted marks that it now points at the
    // following row. If an earlier row goes, the cursor moves with its record: at row 5, removing
    // row 3 makes it row 4.
    if (current)
        m_onDeleted = true;
    else if (row < m_pos)
        --m_pos;
    emit rowRemoved(row);
}

bool Recordset::Delete() {
    m_lastError.clear();
    m_lastErrorColumn.clear();
    m_conflict = false;
    if (Eof() || m_onDeleted) {
        setError(QStringLiteral("没有当前记录，无法删除。"));
        return false;
    }
    // A row being added is not in the database yet, so cancelling it is all there is to do.
    if (isAddRow(m_pos)) {
        CancelBatch();
        return true;
    }
    if (!m_open) {
        setError(QStringLiteral("数据库没有打开。"));
        return false;
    }
    const qint64 k = m_keys.at(m_pos);
    {
        // The inner block ends the transaction object before the row is dropped below and its
        // signals reach other code.
        WriteTransaction tx(m_db);
        if (!tx.isActive()) {
            setError(SqlDialect::describe(tx.error()));
            return false;
        }
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                      .arg(SqlDialect::quote(m_table->name), SqlDialect::quote(m_table->keyName())));
        q.addBindValue(k);
        if (!q.exec()) {
            setError(SqlDialect::describe(q.lastError()));
            return false;
        }
        const bool gone = q.numRowsAffected() == 0;
        // The set changes only after the commit has succeeded; if it fails, the row and its
        // pending edits stay as they were.
        if (!tx.commit()) {
            setError(SqlDialect::describe(tx.error()));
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
