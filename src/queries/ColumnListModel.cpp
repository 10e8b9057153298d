// SPDX-License-Identifier: GPL-3.0-or-later
#include "queries/ColumnListModel.h"

#include "data/Recordset.h"
#include "data/RecordsetModel.h"

#include <QComboBox>
#include <QListView>
#include <algorithm>

ColumnListModel::ColumnListModel(QObject* parent) : QAbstractListModel(parent) {}

ColumnListModel* ColumnListModel::listOf(QComboBox* box) {
    auto* model = new ColumnListModel(box);
    box->setModel(model);
    if (auto* list = qobject_cast<QListView*>(box->view()))
        list->setUniformItemSizes(true);
    return model;
}

// m_rs and m_column change together: either both are usable or they are null and -1, so the other
// methods need to test m_rs only. For a record set of 3 fields, column 3 gives an empty list.
void ColumnListModel::setColumn(std::shared_ptr<Recordset> rs, int column, const QString& connStr) {
    beginResetModel();
    const bool usable = rs && column >= 0 && column < rs->FieldCount();
    m_rs = usable ? std::move(rs) : nullptr;
    m_column = usable ? column : -1;
    m_connStr = connStr;
    endResetModel();
}

void ColumnListModel::clear() {
    setColumn(nullptr, -1, QString());
}

int ColumnListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_rs)
        return 0;
    return m_rs->RecordCount();
}

// The caller must have checked m_rs and the row, since neither is tested here.
QString ColumnListModel::textAt(int row) const {
    return RecordsetModel::displayText(m_rs->valueAt(row, m_column));
}

QVariant ColumnListModel::data(const QModelIndex& index, int role) const {
    if (!m_rs || !index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return textAt(index.row());
    return {};
}

Qt::ItemFlags ColumnListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QModelIndexList ColumnListModel::matchExactly(int startRow, const QString& text, int hits,
                                              bool wrap) const {
    QModelIndexList out;
    // The rows of the whole table whose value equals the text, compared by the
    // database (an index on the column serves), then kept to this list's rows.
    RecordSource source = RecordSource::table(m_rs->table().name);
    source.where(m_rs->FieldName(m_column), RecordSource::Op::Eq, text);
    const std::shared_ptr<Recordset> found = Recordset::open(m_connStr, source);
    // A query that cannot be opened gives the same empty result as a text that is not found.
    if (!found->isOpen())
        return out;
    // Both sets are in key order, so the rows found come in the list's order.
    auto take = [&](int from, int to) {
        // The limit counts entries from both passes, as out is shared between them; a negative
        // hits means no limit.
        for (int i = 0; i < found->RecordCount(); ++i) {
            if (hits >= 0 && out.size() >= hits)
                return;
            found->setAbsolutePosition(i);
            const int row = m_rs->indexOfKey(found->Bookmark());
            if (row < from || row >= to)
                continue;
            // The database compares numbers as numbers ("03" equals 3); the
            // list's texts must be the same.
            if (textAt(row) == text)
                out << index(row, 0);
        }
    };
    // Starting at row 5 of 8, the first pass takes rows 5 to 7 and the wrapped one rows 0 to 4, so
    // no row is taken twice.
    take(startRow, rowCount());
    if (wrap)
        take(0, startRow);
    return out;
}

QModelIndexList ColumnListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                       int hits, Qt::MatchFlags flags) const {
    if (!m_rs || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int n = rowCount();
    const int startRow = start.isValid() ? start.row() : 0;
    const bool wrap = flags.testFlag(Qt::MatchWrap);
    const Qt::MatchFlags how = flags & Qt::MatchTypeMask;
    const QString text = value.toString();
    // An empty text goes to the scan below, because a null is shown as an empty entry and an
    // equality test in the database would not find it.
    if ((how == Qt::MatchExactly || how == Qt::MatchFixedString) &&
        flags.testFlag(Qt::MatchCaseSensitive) && !text.isEmpty())
        return matchExactly(startRow, text, hits, wrap);

    const Qt::CaseSensitivity cs =
        flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QModelIndexList out;
    const int limit = std::min(n, ScanLimit);
    for (int i = 0; i < limit; ++i) {
        int row = startRow + i;
        if (row >= n) {
            if (!wrap)
                break;
            // With 10 rows and a start at row 8, i = 2 gives 10, which becomes row 0. One
            // subtraction is enough because i stays below n.
            row -= n;
        }
        const QString t = textAt(row);
        bool hit = false;
        switch (how) {
        case Qt::MatchStartsWith:
            hit = t.startsWith(text, cs);
            break;
        case Qt::MatchEndsWith:
            hit = t.endsWith(text, cs);
            break;
        case Qt::MatchContains:
            hit = t.contains(text, cs);
            break;
        default:
            hit = t.compare(text, cs) == 0;
            break;
        }
        if (hit) {
            out << index(row, 0);
            if (hits >= 0 && out.size() >= hits)
                break;
        }
    }
    return out;
}
