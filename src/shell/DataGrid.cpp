#include "shell/DataGrid.h"

#include "data/DataControl.h"
#include "data/RecordsetModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

DataGrid::DataGrid(const QString& objectName, const QString& caption, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_caption = new QLabel(caption, this);
    m_caption->setObjectName(objectName + QStringLiteral("_Caption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setAutoFillBackground(true);
    m_caption->setFrameShape(QFrame::Panel);
    m_caption->setFrameShadow(QFrame::Raised);
    m_caption->setVisible(!caption.isEmpty());
    layout->addWidget(m_caption);
    m_view = new QTableView(this);
    m_view->setObjectName(objectName + QStringLiteral("_View"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->verticalHeader()->setMinimumWidth(24);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->horizontalHeader()->setDefaultSectionSize(100);
    m_view->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(m_view, 1);
    m_model = new RecordsetModel(this);
    m_view->setModel(m_model);

    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex&) { emit Click(); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (m_programmatic || !current.isValid())
                    return;
                Recordset* rs = m_model->recordset();
                if (!rs)
                    return;
                m_programmatic = true;
                rs->setAbsolutePosition(current.row());
                m_programmatic = false;
                emit RowColChange();
            });
}

void DataGrid::setDataSource(DataControl* control) { m_control = control; }

void DataGrid::setHiddenColumns(const QVector<int>& columns) { m_model->setHiddenColumns(columns); }

void DataGrid::ReBind() {
    std::shared_ptr<Recordset> rs = m_control ? m_control->sharedRecordset() : nullptr;
    if (m_model->recordset() && m_model->recordset() != rs.get())
        disconnect(m_model->recordset(), nullptr, this, nullptr);
    m_programmatic = true;
    m_model->setRecordset(rs);
    m_programmatic = false;
    if (rs) {
        connect(rs.get(), &Recordset::currentChanged, this, &DataGrid::followRecordset,
                Qt::UniqueConnection);
        connect(rs.get(), &Recordset::rowRemoved, this,
                [this, r = rs.get()](int) { followRecordset(r->AbsolutePosition()); });
        connect(rs.get(), &Recordset::rowInserted, this,
                [this, r = rs.get()](int) { followRecordset(r->AbsolutePosition()); });
        followRecordset(rs->AbsolutePosition());
    }
}

void DataGrid::followRecordset(int row) {
    if (m_programmatic)
        return;
    m_programmatic = true;
    if (row >= 0 && row < m_model->rowCount() && m_model->columnCount() > 0) {
        const QModelIndex idx = m_model->index(row, 0);
        m_view->selectionModel()->setCurrentIndex(
            idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(idx);
    } else {
        m_view->selectionModel()->clearSelection();
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_programmatic = false;
}

int DataGrid::currentRow() const {
    const QModelIndex idx = m_view->currentIndex();
    return idx.isValid() ? idx.row() : -1;
}

QString DataGrid::Columns(int i) const {
    Recordset* rs = m_model->recordset();
    if (!rs || rs->Eof())
        return {};
    return RecordsetModel::displayText(rs->valueAt(rs->AbsolutePosition(), i));
}
