// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/RecordsetModel.h"

#include "data/Recordset.h"

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordsetModel::setRecordset(std::shared_ptr<Recordset> rs) {
    beginResetModel();
    if (m_rs)
        disconnect(m_rs.get(), nullptr, this, nullptr);
    m_rs = std::move(rs);
    rebuildColumns();
    if (m_rs) {
        Recordset* r = m_rs.get();
        connect(r, &Recordset::rowAboutToBeInserted, this,
                [this](int row) { beginInsertRows({}, row, row); });
        connect(r, &Recordset::rowInserted, this, [this](int) { endInsertRows(); });
        connect(r, &Recordset::rowAboutToBeRemoved, this,
                [this](int row) { beginRemoveRows({}, row, row); });
        connect(r, &Recordset::rowRemoved, this, [this](int) { endRemoveRows(); });
        connect(r, &Recordset::rowsReset, this, [this] {
            beginResetModel();
            endResetModel();
        });
        connect(r, &Recordset::rowChanged, this, [this](int row) {
            if (row >= 0 && row < rowCount() && columnCount() > 0)
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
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

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_rs ? 0 : m_rs->RecordCount();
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
        QString text = displayText(m_rs->valueAt(index.row(), sourceColumn(index.column())));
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
    return section + 1;
}
