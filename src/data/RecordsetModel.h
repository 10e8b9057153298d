// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QVector>
#include <memory>

class Recordset;

// Shows a record set in a grid: one column per record-set column (some may be
// left out), headed by the column names, one line per row. Values are asked of the
// record set only for the lines painted.
//
// A set of more rows than windowLimit() is shown through a window: the model holds
// windowLimit() lines, line i being row firstRow() + i of the set, so that what the
// view keeps for each line (its header sections, its selection) stays small however
// many rows the set has. The grid moves the window as the user scrolls
// (setFirstRow). Rows that come, go or change under a window leave the number of
// lines as it is: the lines are shown afresh (dataChanged) and rowsShifted() tells
// where the set changed. A set of windowLimit() rows or fewer is shown whole, each
// row its own line, and rows come and go as lines inserted and removed.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(QObject* parent = nullptr);

    // The most lines a model holds; taken by a model when it is given a record set.
    static constexpr int DefaultWindowLimit = 500;
    static int windowLimit();
    // For tests, which show the window with small tables; 0 restores the default.
    static void setWindowLimit(int rows);

    void setRecordset(std::shared_ptr<Recordset> rs);
    Recordset* recordset() const { return m_rs.get(); }
    // Record-set columns not shown (the users' passwords).
    void setHiddenColumns(const QVector<int>& columns);
    int sourceColumn(int viewColumn) const;
    int viewColumn(int sourceColumn) const;

    // The set has more rows than the model holds lines.
    bool isWindowed() const;
    // The row of the set on line 0 (0 when the set is shown whole).
    int firstRow() const { return m_first; }
    // The set's row on a line, and the line of a row of the set (-1 when the row is
    // outside the window).
    int recordRow(int line) const { return m_first + line; }
    int line(int recordRow) const;
    // Moves the window so that its first line shows this row of the set (kept within
    // the set's rows).
    void setFirstRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    static QString displayText(const QVariant& value);

signals:
    // Under a window: 'count' rows of the set are about to come (more than 0) or go
    // (less than 0) at 'row'.
    void rowsAboutToShift(int row, int count);
    // Under a window: 'count' rows came (more than 0) or went (less than 0) at
    // 'row' of the set, and the lines were shown afresh.
    void rowsShifted(int row, int count);

private:
    void rebuildColumns();
    int records() const;
    int lines() const;
    void clampFirst();
    void refreshLines();
    void aboutToInsert(int row);
    void inserted(int row);
    void aboutToRemove(int row);
    void removed(int row);

    std::shared_ptr<Recordset> m_rs;
    QVector<int> m_hidden;
    QVector<int> m_columns; // view column -> record-set column
    int m_limit = DefaultWindowLimit;
    int m_first = 0;
    bool m_inserting = false; // a line is being inserted for a row that comes
    bool m_removing = false;  // a line is being removed for a row that goes
};
