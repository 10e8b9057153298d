// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <memory>

class QComboBox;
class Recordset;

// The entries of a value list: one per row of a record set, the text of one of its
// columns, in the record set's row order (duplicates kept, a null as an empty
// entry). Values are asked of the record set only for the entries painted, so a
// list over a million rows costs no more than the record set itself.
class ColumnListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ColumnListModel(QObject* parent = nullptr);

    // A model of the combo box's list (owned by the box), whose entries are all of
    // one height, so the list asks for those it paints only.
    static ColumnListModel* listOf(QComboBox* box);

    // A column of the record set; no record set or a column < 0 gives an empty list.
    // connStr serves the search for an entry by its text.
    void setColumn(std::shared_ptr<Recordset> rs, int column, const QString& connStr);
    void clear();
    Recordset* recordset() const { return m_rs.get(); }
    int column() const { return m_column; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Looking up an entry by its exact text (as a combo box does when its typed text
    // is left) asks the database instead of reading every entry; other searches (a
    // key typed in the open list) look at the next few thousand entries only.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                                Qt::MatchWrap)) const override;

    static constexpr int ScanLimit = 4096;

private:
    QString textAt(int row) const;
    QModelIndexList matchExactly(int startRow, const QString& text, int hits, bool wrap) const;

    std::shared_ptr<Recordset> m_rs;
    int m_column = -1;
    QString m_connStr;
};
