// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/RecordsetModel.h"

#include "data/Recordset.h"

#include <algorithm>

namespace {
int g_windowLimit = RecordsetModel::DefaultWindowLimit;
}

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

int RecordsetModel::windowLimit() {
    return g_windowLimit;
}

void RecordsetModel::setWindowLimit(int rows) {
    g_windowLimit = rows > 0 ? rows : DefaultWindowLimit;
}

void RecordsetModel::setRecordset(std::shared_ptr<Recordset> rs) {
    beginResetModel();
    if (m_rs)
        disconnect(m_rs.get(), nullptr, this, nullptr);
    m_rs = std::move(rs);
    m_limit = g_windowLimit;
    m_first = 0;
    m_inserting = false;
    m_removing = false;
    rebuildColumns();
    if (m_rs) {
        Recordset* r = m_rs.get();
        connect(r, &Recordset::rowAboutToBeInserted, this, &RecordsetModel::aboutToInsert);
        connect(r, &Recordset::rowInserted, this, &RecordsetModel::inserted);
        connect(r, &Recordset::rowAboutToBeRemoved, this, &RecordsetModel::aboutToRemove);
        connect(r, &Recordset::rowRemoved, this, &RecordsetModel::removed);
        connect(r, &Recordset::rowsReset, this, [this] {
            beginResetModel();
            clampFirst();
            endResetModel();
        });
        connect(r, &Recordset::rowChanged, this, [this](int row) {
            const int at = line(row);
            if (at >= 0 && columnCount() > 0)
                emit dataChanged(index(at, 0), index(at, columnCount() - 1));
        });
    }
    endResetModel();
}

void RecordsetModel::setHiddenColumns(const QVector<int>& columns) {
    beginResetModel();
    m_hidden = columns;
    rebuildColumns();
    endResetModel();
}

void RecordsetModel::rebuildColumns() {
    m_columns.clear();
    if (!m_rs)
        return;
    // With 4 fields and column 2 hidden, m_columns becomes 0, 1, 3, so view column 2 reads
    // record-set column 3.
    for (int c = 0; c < m_rs->FieldCount(); ++c)
        if (!m_hidden.contains(c))
            m_columns.append(c);
}

int RecordsetModel::sourceColumn(int viewColumn) const {
    return viewColumn >= 0 && viewColumn < m_columns.size() ? m_columns[viewColumn] : -1;
}

int RecordsetModel::viewColumn(int sourceColumn) const {
    return int(m_columns.indexOf(sourceColumn));
}

int RecordsetModel::records() const {
    return m_rs ? m_rs->RecordCount() : 0;
}

int RecordsetModel::lines() const {
    return std::min(records(), m_limit);
}

bool RecordsetModel::isWindowed() const {
    return records() > m_limit;
}

int RecordsetModel::line(int recordRow) const {
    const int at = recordRow - m_first;
    return recordRow >= 0 && at >= 0 && at < lines() ? at : -1;
}

void RecordsetModel::clampFirst() {
    m_first = std::clamp(m_first, 0, std::max(0, records() - lines()));
}

void RecordsetModel::refreshLines() {
    const int n = lines();
    if (n == 0)
        return;
    if (columnCount() > 0)
        emit dataChanged(index(0, 0), index(n - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, 0, n - 1);
}

void RecordsetModel::setFirstRow(int row) {
    const int before = m_first;
    m_first = row;
    clampFirst();
    if (m_first != before)
        refreshLines();
}

// While the set has fewer rows than the limit, a row that comes is a line inserted;
// from the limit on, the window keeps its number of lines and shows them afresh, the
// same rows where the row came before them.
void RecordsetModel::aboutToInsert(int row) {
    m_inserting = records() < m_limit;
    if (m_inserting)
        beginInsertRows({}, row, row);
    else
        emit rowsAboutToShift(row, 1);
}

void RecordsetModel::inserted(int row) {
    if (m_inserting) {
        m_inserting = false;
        endInsertRows();
        return;
    }
    if (row <= m_first)
        ++m_first;
    clampFirst();
    refreshLines();
    emit rowsShifted(row, 1);
}

void RecordsetModel::aboutToRemove(int row) {
    m_removing = records() <= m_limit;
    if (m_removing)
        beginRemoveRows({}, row, row);
    else
        emit rowsAboutToShift(row, -1);
}

void RecordsetModel::removed(int row) {
    if (m_removing) {
        m_removing = false;
        endRemoveRows();
        return;
    }
    if (row < m_first)
        --m_first;
    clampFirst();
    refreshLines();
    emit rowsShifted(row, -1);
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : lines();
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString RecordsetModel::displayText(const QVariant& value) {
    if (value.isNull() || !value.isValid())
        return {};
    return value.toString();
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!m_rs || !index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString text =
            displayText(m_rs->valueAt(recordRow(index.row()), sourceColumn(index.column())));
        if (role == Qt::DisplayRole && text.size() > 500)
            text = text.left(500) + QStringLiteral("…"); // keep painting cheap for huge texts
        return text;
    }
    return {};
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || !m_rs)
        return {};
    if (o == Qt::Horizontal)
        return m_rs->FieldName(sourceColumn(section));
    return recordRow(section) + 1;
}
