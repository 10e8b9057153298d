// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QVector>
#include <memory>

class Recordset;

// Shows a record set in a grid: one column per record-set column (some may be
// left out), headed by the column names, one line per row. Values are asked of the
// record set only for the lines painted.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(QObject* parent = nullptr);

    void setRecordset(std::shared_ptr<Recordset> rs);
    Recordset* recordset() const { return m_rs.get(); }
    // Record-set columns not shown (the users' passwords).
    void setHiddenColumns(const QVector<int>& columns);
    int sourceColumn(int viewColumn) const;
    int viewColumn(int sourceColumn) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    static QString displayText(const QVariant& value);

private:
    void rebuildColumns();

    std::shared_ptr<Recordset> m_rs;
    QVector<int> m_hidden;
    QVector<int> m_columns; // view column -> record-set column
};
