/*
 * Shows a Recordset in a read-only table and keeps the table's current row and the recordset's
 * position in step. ReBind fetches the recordset from the data control, gives it to the model and
 * listens to it; from then on a row change in the view moves the recordset, and a move of the
 * recordset selects the row. The flag m_programmatic stops each direction from setting off the
 * other. Export and printing work on the same recordset and both take their columns from
 * GridExport::shownColumns.
 */
#include "shell/DataGrid.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "shell/FileDialog.h"
#include "shell/GridExport.h"
#include "shell/GridPrint.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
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
    // One selected row stands for the one current record.
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    // Tab leaves the table for the next control and does not walk through the cells.
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->verticalHeader()->setMinimumWidth(24);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->horizontalHeader()->setDefaultSectionSize(100);
    m_view->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(m_view, 1);
    m_model = new RecordsetModel(this);
    // setModel gives the view a new selection model, so the currentRowChanged connection below has
    // to come after it. Later data changes go through the model's recordset, which leaves that
    // connection intact.
    m_view->setModel(m_model);

    // Export and print, from the table's context menu or its shortcuts.
    m_exportAction = new QAction(QStringLiteral("导出为CSV文件…"), m_view);
    m_exportAction->setObjectName(objectName + QStringLiteral("_Export"));
    m_exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // The shortcut works only while the table itself has the focus, so several grids in one window
    // can use the same keys without ambiguity.
    m_exportAction->setShortcutContext(Qt::WidgetShortcut);
    m_printAction = new QAction(QStringLiteral("打印…"), m_view);
    m_printAction->setObjectName(objectName + QStringLiteral("_Print"));
    m_printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_printAction->setShortcutContext(Qt::WidgetShortcut);
    // Adding the actions to the view serves two purposes: it activates their shortcuts and fills
    // the context menu, which ActionsContextMenu builds from the view's actions.
    m_view->addAction(m_exportAction);
    m_view->addAction(m_printAction);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_exportAction, &QAction::triggered, this, &DataGrid::exportToCsv);
    connect(m_printAction, &QAction::triggered, this, &DataGrid::printRows);

    // Click comes with every click, even on the row that is already current; RowColChange needs a
    // change of row.
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex&) { emit Click(); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // Ignores changes made by followRecordset or ReBind, and the invalid index that
                // arrives when the current row is cleared.
                if (m_programmatic || !current.isValid())
                    return;
                Recordset* rs = m_model->recordset();
                if (!rs)
                    return;
                m_programmatic = true;
                // View row and recordset position are the same number, so the rows must stay in
                // recordset order. The flag around this call keeps currentChanged from coming back
                // through followRecordset.
                rs->setAbsolutePosition(current.row());
                m_programmatic = false;
                emit RowColChange();
            });
}

// Only remembers the control; nothing is shown until ReBind.
void DataGrid::setDataSource(DataControl* control) { m_control = control; }

void DataGrid::setHiddenColumns(const QVector<int>& columns) { m_model->setHiddenColumns(columns); }

// Call again whenever the control gets another recordset. Without a control, the model receives a
// null recordset.
void DataGrid::ReBind() {
    std::shared_ptr<Recordset> rs = m_control ? m_control->sharedRecordset() : nullptr;
    // The old recordset may live on elsewhere, and its moves must no longer select rows here.
    if (m_model->recordset() && m_model->recordset() != rs.get())
        disconnect(m_model->recordset(), nullptr, this, nullptr);
    // Row changes caused by swapping the data are not the user's and must not move the new
    // recordset.
    m_programmatic = true;
    m_model->setRecordset(rs);
    m_programmatic = false;
    if (rs) {
        connect(rs.get(), &Recordset::currentChanged, this, &DataGrid::followRecordset,
                Qt::UniqueConnection);
        // The signal's row number is ignored and the position is read afresh, since the row
        // removed need not be the current one. The lambda holds a plain pointer: a shared one,
        // stored in the recordset's own connection, would keep it alive for good.
        connect(rs.get(), &Recordset::rowRemoved, this,
                [this, r = rs.get()](int) { followRecordset(r->AbsolutePosition()); });
        connect(rs.get(), &Recordset::rowInserted, this,
                [this, r = rs.get()](int) { followRecordset(r->AbsolutePosition()); });
        // Sets the first selection, because changes during the swap were ignored.
        followRecordset(rs->AbsolutePosition());
    }
}

void DataGrid::followRecordset(int row) {
    if (m_programmatic)
        return;
    m_programmatic = true;
    // With 5 rows, positions 0 to 4 select a row, while -1 or 5 clears the selection. The column
    // test is there because index(row, 0) needs at least one column.
    if (row >= 0 && row < m_model->rowCount() && m_model->columnCount() > 0) {
        const QModelIndex idx = m_model->index(row, 0);
        m_view->selectionModel()->setCurrentIndex(
            idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(idx);
    } else {
        m_view->selectionModel()->clearSelection();
        // clearSelection removes the highlight but keeps the current index, so it is reset
        // separately; currentRow then returns -1.
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_programmatic = false;
}

int DataGrid::currentRow() const {
    const QModelIndex idx = m_view->currentIndex();
    return idx.isValid() ? idx.row() : -1;
}

// Reads column i of the recordset's current record, not of the view's row, and gives an empty
// string if there is no such record.
QString DataGrid::Columns(int i) const {
    Recordset* rs = m_model->recordset();
    if (!rs || rs->Eof())
        return {};
    return RecordsetModel::displayText(rs->valueAt(rs->AbsolutePosition(), i));
}

// Takes the first text that is not empty: caption, window title, object name.
QString DataGrid::documentTitle() const {
    QString title = m_caption->text();
    if (title.isEmpty() && window())
        title = window()->windowTitle();
    if (title.isEmpty())
        title = objectName();
    return title;
}

void DataGrid::exportToCsv() {
    Recordset* rs = m_model->recordset();
    if (!rs || !rs->isOpen()) {
        MessageBox::info(this, QStringLiteral("没有可导出的数据。"),
                         QStringLiteral("导出为CSV文件"));
        return;
    }
    QString name = documentTitle();
    // A slash would be read as a folder separator, so a title like "A/B" becomes "A_B".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = FileDialog::saveFileName(this, QStringLiteral("导出为CSV文件"),
                                                  name + QStringLiteral(".csv"),
                                                  QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    qint64 rows = 0;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = GridExport::saveCsv(*rs, GridExport::shownColumns(this), path, &rows, &error);
    // Restored before the message box opens, so that the box does not show the wait cursor; each
    // override needs exactly one restore.
    QApplication::restoreOverrideCursor();
    if (ok)
        MessageBox::info(this, QStringLiteral("已导出 %1 行到 %2。").arg(rows).arg(path),
                         QStringLiteral("导出为CSV文件"));
    else
        MessageBox::info(this, error, QStringLiteral("导出为CSV文件"));
}

void DataGrid::printRows() {
    Recordset* rs = m_model->recordset();
    if (!rs || !rs->isOpen()) {
        MessageBox::info(this, QStringLiteral("没有可打印的数据。"), QStringLiteral("打印"));
        return;
    }
    QList<GridPrint::Column> columns;
    int screenWidth = 0;
    for (const GridExport::Column& c : GridExport::shownColumns(this)) {
        // Header sections are numbered by view column and c.source by recordset column, so the
        // number is translated before the width is read.
        const int w = m_view->horizontalHeader()->sectionSize(m_model->viewColumn(c.source));
        columns.append({c, w});
        screenWidth += w;
    }
    // The widths are added up in screen pixels. Seven columns at the default 100 make 700 and stay
    // upright; eight make 800 and turn the page.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentTitle());
    // A wide table goes across the page.
    if (screenWidth > 700)
        printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("打印预览 - %1").arg(documentTitle()));
    const QString title = documentTitle();
    // The preview asks for painting again whenever the page setup changes, so this slot can run
    // several times before exec returns.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [rs, columns, title](QPrinter* p) { GridPrint::render(p, title, *rs, columns); });
    preview.exec();
}
