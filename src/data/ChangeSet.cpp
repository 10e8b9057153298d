// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ChangeSet.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <optional>

using SqlDialect::Fault;

namespace {

QString shorten(const QString& s) {
    return s.size() > 20 ? s.left(20) + QStringLiteral("…") : s;
}

// Why a number column cannot take a value; nothing for other columns.
std::optional<RecordError::Reason> numberRefusal(const Schema::Column& c) {
    if (c.kind == Schema::Kind::Price)
        return RecordError::Reason::NotNumber;
    if (c.kind == Schema::Kind::Integer)
        return RecordError::Reason::NotInteger;
    return std::nullopt;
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

bool connected(QSqlDatabase& db) {
    return db.isOpen() || SqlDialect::reconnect(db);
}

} // namespace

RecordError RecordError::of(const QSqlDatabase& db, const QSqlError& error) {
    return engine(SqlDialect::classify(error), SqlDialect::describe(db, error));
}

RecordError RecordError::engine(Fault fault, const QString& message) {
    RecordError e;
    e.fault = fault;
    e.message = message;
    return e;
}

RecordError RecordError::refused(Fault fault, Reason reason, const QString& column,
                                 const QString& value) {
    RecordError e;
    e.fault = fault;
    e.reason = reason;
    e.column = column;
    e.message = words(reason, column, value);
    if (reason == Reason::ChangedElsewhere)
        e.conflict = Conflict::Changed;
    else if (reason == Reason::DeletedBeforeSave || reason == Reason::DeletedElsewhere)
        e.conflict = Conflict::Deleted;
    return e;
}

QString RecordError::words(Reason reason, const QString& column, const QString& value) {
    switch (reason) {
    case Reason::Engine:
        return {};
    case Reason::BadCondition:
        return QStringLiteral("查询条件无效。");
    case Reason::NoSuchColumn:
        return QStringLiteral("无法查找：没有这一列。");
    case Reason::NotOpen:
        return QStringLiteral("数据库没有打开。");
    case Reason::NoCurrentRow:
        return QStringLiteral("没有当前记录，无法删除。");
    case Reason::NotNumber:
        return QStringLiteral("“%1”必须填写数字，“%2”不能保存。").arg(column, shorten(value));
    case Reason::NotInteger:
        return QStringLiteral("“%1”必须填写整数，“%2”不能保存。").arg(column, shorten(value));
    case Reason::NotDate:
        return QStringLiteral("“%1”不是有效的日期，“%2”不能保存。").arg(column, shorten(value));
    case Reason::ChangedElsewhere:
        return QStringLiteral("这条记录已被其他用户修改，修改没有保存。"
                              "现在显示的是它目前的内容，请核对后重新修改。");
    case Reason::DeletedBeforeSave:
        return QStringLiteral("这条记录已被删除，无法保存修改。");
    case Reason::DeletedElsewhere:
        return QStringLiteral("这条记录已被其他用户删除。");
    case Reason::SaveLost:
        return QStringLiteral("保存时与数据库服务器的连接断开了。重新连接后核对过：这次没有保存，"
                              "填写的内容仍在编辑框中，请再按一次“保存”。");
    case Reason::SaveLostUnknown:
        return QStringLiteral("保存时与数据库服务器的连接断开了，无法确认这次是否已经保存。"
                              "请等连接恢复后查看列表：没有这条记录再保存一次。");
    case Reason::SaveLostWritten:
        return QStringLiteral("保存时与数据库服务器的连接断开了。重新连接后核对过：这次已经保存。");
    case Reason::DeleteLost:
        return QStringLiteral("与数据库服务器的连接已断开，这条记录没有删除。"
                              "连接已经恢复，可以再删除一次。");
    case Reason::DeleteLostDown:
        return QStringLiteral("与数据库服务器的连接已断开，这条记录没有删除。"
                              "请检查网络和数据库服务器，稍后再试。");
    case Reason::DeleteLostKept:
        return QStringLiteral("删除时与数据库服务器的连接断开了。重新连接后核对过："
                              "这条记录没有删除。");
    case Reason::DeleteLostUnknown:
        return QStringLiteral("删除时与数据库服务器的连接断开了，无法确认这条记录"
                              "是否已经删除。请等连接恢复后查看列表。");
    }
    return {};
}

Statements::Slots tableSlots(const Schema::Table& table) {
    Statements::Slots s;
    s.table = SqlDialect::quote(table.name);
    s.key = SqlDialect::quote(table.keyName());
    return s;
}

QVariant ChangeSet::stored(const Schema::Column& column, const QVariant& typed) {
    const QVariant value = SqlDialect::storable(typed);
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (column.kind) {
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

void ChangeSet::beginNew() {
    m_adding = true;
    m_newRow = QVector<QVariant>(int(m_table.columns.size()));
}

void ChangeSet::setNewValue(int column, const QVariant& typed) {
    if (column > 0 && column < m_newRow.size())
        m_newRow[column] = stored(m_table.columns[size_t(column)], typed);
}

void ChangeSet::dropNew() {
    m_adding = false;
    m_newRow.clear();
}

void ChangeSet::change(qint64 key, int column, const QVariant& typed,
                       const QVector<QVariant>* asRead) {
    if (column <= 0 || column >= int(m_table.columns.size()))
        return; // column 0 belongs to the database
    if (asRead && needsOriginal(key))
        m_original.insert(key, *asRead);
    m_pending[key][column] = stored(m_table.columns[size_t(column)], typed);
}

const QVariant* ChangeSet::changed(qint64 key, int column) const {
    const auto row = m_pending.constFind(key);
    if (row == m_pending.constEnd())
        return nullptr;
    const auto value = row->constFind(column);
    return value != row->constEnd() ? &*value : nullptr;
}

QList<qint64> ChangeSet::changedKeys() const {
    QList<qint64> keys = m_pending.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

void ChangeSet::dropModified() {
    m_pending.clear();
    m_original.clear();
}

void ChangeSet::forget(qint64 key) {
    m_pending.remove(key);
    m_original.remove(key);
}

RecordError ChangeSet::refusedTyped() const {
    // A number column holds text only where the typed text was no number (stored()).
    auto refused = [this](int column, const QVariant& v, RecordError* out) {
        const Schema::Column& c = m_table.columns[size_t(column)];
        if (v.typeId() != QMetaType::QString)
            return false;
        const auto reason = numberRefusal(c);
        if (!reason)
            return false;
        *out = RecordError::refused(Fault::Constraint, *reason, c.name, v.toString());
        return true;
    };
    RecordError error;
    if (m_adding)
        for (int c = 1; c < m_newRow.size(); ++c)
            if (refused(c, m_newRow[c], &error))
                return error;
    for (qint64 k : changedKeys()) {
        const QHash<int, QVariant>& row = m_pending[k];
        QList<int> cols = row.keys();
        std::sort(cols.begin(), cols.end());
        for (int c : cols)
            if (refused(c, row[c], &error))
                return error;
    }
    return error;
}

RecordError ChangeSet::refusal(QSqlDatabase& db, const QSqlError& err,
                               const QHash<int, QVariant>& values) const {
    const QString col = SqlDialect::refusedColumn(db, err, m_table, values);
    const QVariant typed = values.value(m_table.indexOf(col));
    const Schema::Column* c = m_table.column(col);
    RecordError e = RecordError::of(db, err);
    if (!c)
        return e;
    const auto number = numberRefusal(*c);
    if (number)
        e.reason = *number;
    else if (c->kind == Schema::Kind::Date)
        e.reason = RecordError::Reason::NotDate;
    if (e.reason != RecordError::Reason::Engine)
        e.message = RecordError::words(e.reason, col, typed.toString());
    e.column = col;
    return e;
}

ChangeSet::Written ChangeSet::write(QSqlDatabase& db) {
    Written out;
    if (!connected(db)) {
        out.error = RecordError::engine(Fault::Lost, SqlDialect::lostWrite(false));
        return out;
    }
    out.error = refusedTyped();
    if (out.error.isError())
        return out;
    WriteTransaction tx(db);
    // A lost connection took the transaction with it: nothing was written. The
    // connection is opened again at once, so that the next save finds it.
    auto lost = [&db, &tx]() {
        tx.rollback();
        return RecordError::engine(Fault::Lost, SqlDialect::lostWrite(SqlDialect::reconnect(db)));
    };
    // The failed transaction ends first: the server answers nothing else inside it.
    auto refused = [this, &db, &tx, &lost](const QSqlError& err,
                                           const QHash<int, QVariant>& values) {
        if (SqlDialect::isLost(db, err))
            return lost();
        tx.rollback();
        return refusal(db, err, values);
    };
    if (!tx.isActive()) {
        out.error = SqlDialect::isLost(db, tx.error()) ? lost() : RecordError::of(db, tx.error());
        return out;
    }
    const QList<qint64> modified = changedKeys();
    for (qint64 k : modified) {
        const QHash<int, QVariant>& cols = m_pending[k];
        QList<int> idxs = cols.keys();
        std::sort(idxs.begin(), idxs.end());
        const auto orig = m_original.constFind(k);
        const bool checked = orig != m_original.constEnd();
        Statements::Slots s = tableSlots(m_table);
        for (int c : idxs)
            s.sets << SqlDialect::quote(m_table.columns[size_t(c)].name);
        if (checked)
            s.same = s.sets;
        QSqlQuery q(db);
        q.prepare(Statements::make(Statements::Shape::UpdateRow, s));
        for (int c : idxs)
            q.addBindValue(cols[c]);
        q.addBindValue(k);
        if (checked)
            for (int c : idxs)
                q.addBindValue(orig->at(c));
        if (!q.exec()) {
            out.error = refused(q.lastError(), cols);
            return out;
        }
        if (q.numRowsAffected() == 0) {
            // Another program changed the columns being saved, or deleted the row,
            // since this set read it: nothing is overwritten.
            QVector<qint64> still;
            QString error;
            const bool known = SqlDialect::selectKeys(
                db, Statements::make(Statements::Shape::RowExists, tableSlots(m_table)), {k},
                &still, &error);
            if (!known && !db.isOpen()) {
                out.error = lost();
                return out;
            }
            tx.rollback();
            out.conflictKey = k;
            if (known && !still.isEmpty() && still.front() == 0) {
                out.error =
                    RecordError::refused(Fault::None, RecordError::Reason::DeletedBeforeSave);
                forget(k);
            } else {
                out.error =
                    RecordError::refused(Fault::None, RecordError::Reason::ChangedElsewhere);
                m_original.remove(k);
            }
            return out;
        }
    }
    if (m_adding) {
        Statements::Slots s = tableSlots(m_table);
        QHash<int, QVariant> values;
        for (int c = 1; c < m_newRow.size(); ++c) {
            s.columns << SqlDialect::quote(m_table.columns[size_t(c)].name);
            values.insert(c, m_newRow[c]);
        }
        s.marks = int(s.columns.size());
        QSqlQuery q(db);
        q.prepare(Statements::make(Statements::Shape::InsertRow, s));
        for (int c = 1; c < m_newRow.size(); ++c)
            q.addBindValue(m_newRow[c]);
        if (!q.exec() || !q.next()) {
            out.error = refused(q.lastError(), values);
            return out;
        }
        out.newKey = q.value(0).toLongLong();
        q.finish();
    }
    if (!tx.commit()) {
        switch (tx.outcome()) {
        case WriteTransaction::Outcome::Plain:
            // Lost before COMMIT was sent.
            out.error =
                SqlDialect::isLost(db, tx.error()) ? lost() : RecordError::of(db, tx.error());
            break;
        case WriteTransaction::Outcome::LostRefused:
            out.error = RecordError::refused(Fault::Lost, RecordError::Reason::SaveLost);
            break;
        case WriteTransaction::Outcome::LostWritten: // commit() said true
        case WriteTransaction::Outcome::LostUnknown:
            out.error = RecordError::refused(Fault::Lost, RecordError::Reason::SaveLostUnknown);
            break;
        }
        out.newKey = 0;
        return out;
    }
    if (tx.outcome() == WriteTransaction::Outcome::LostWritten)
        out.notice = RecordError::words(RecordError::Reason::SaveLostWritten);
    out.modified = modified;
    return out;
}

ChangeSet::Written ChangeSet::remove(QSqlDatabase& db, qint64 key) {
    Written out;
    if (!connected(db)) {
        out.error = RecordError::of(
            db, QSqlError({}, {}, QSqlError::ConnectionError, QStringLiteral("08006")));
        return out;
    }
    WriteTransaction tx(db);
    // Nothing was deleted when the connection went before COMMIT; it is opened
    // again at once for the next try.
    auto failed = [&db, &tx](const QSqlError& err) {
        if (!SqlDialect::isLost(db, err))
            return RecordError::of(db, err);
        tx.rollback();
        const bool back = SqlDialect::reconnect(db);
        return RecordError::refused(Fault::Lost, back ? RecordError::Reason::DeleteLost
                                                      : RecordError::Reason::DeleteLostDown);
    };
    if (!tx.isActive()) {
        out.error = failed(tx.error());
        return out;
    }
    QSqlQuery q(db);
    q.prepare(Statements::make(Statements::Shape::DeleteRow, tableSlots(m_table)));
    q.addBindValue(key);
    if (!q.exec()) {
        out.error = failed(q.lastError());
        return out;
    }
    const bool gone = q.numRowsAffected() == 0;
    if (!tx.commit()) {
        if (tx.outcome() == WriteTransaction::Outcome::Plain)
            out.error = failed(tx.error());
        else
            out.error = RecordError::refused(Fault::Lost,
                                             tx.outcome() == WriteTransaction::Outcome::LostRefused
                                                 ? RecordError::Reason::DeleteLostKept
                                                 : RecordError::Reason::DeleteLostUnknown);
        return out;
    }
    if (gone) {
        // Another program deleted it first: the set no longer holds it either.
        out.error = RecordError::refused(Fault::None, RecordError::Reason::DeletedElsewhere);
    }
    forget(key);
    return out;
}
