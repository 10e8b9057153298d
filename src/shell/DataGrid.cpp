// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DataGrid.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "shell/FileDialog.h"
#include "shell/GridExport.h"
#include "shell/GridPrint.h"
#include "shell/MessageBox.h"
#include "shell/PageRangeDialog.h"
#include "shell/ProgressDialog.h"
#include "shell/frmChart.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Counts one of the user's events while the table handles it: a move of the
// current row made meanwhile is the user's.
class UserInput {
public:
    explicit UserInput(int& depth) : m_depth(depth) { ++m_depth; }
    ~UserInput() { --m_depth; }
    UserInput(const UserInput&) = delete;
    UserInput& operator=(const UserInput&) = delete;

private:
    int& m_depth;
};

// The rows' area. A left press and release inside it is a click, on a row or on
// the blank area under the last one.
class GridTable : public QTableView {
public:
    GridTable(int& userInput, std::function<void()> clicked, QWidget* parent)
        : QTableView(parent), m_userInput(userInput), m_clicked(std::move(clicked)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        m_pressed = e->button() == Qt::LeftButton;
        QTableView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        QTableView::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        {
            UserInput in(m_userInput);
            QTableView::mouseReleaseEvent(e);
        }
        const bool click = m_pressed && e->button() == Qt::LeftButton &&
                           viewport()->rect().contains(e->position().toPoint());
        m_pressed = false;
        if (click)
            m_clicked();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        m_pressed = false; // the first press of the pair was the click
        QTableView::mouseDoubleClickEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        UserInput in(m_userInput);
        QTableView::keyPressEvent(e);
    }

public:
    void layoutNow() { updateGeometries(); }

private:
    int& m_userInput;
    std::function<void()> m_clicked;
    bool m_pressed = false;
};

// The row headers: pressing one makes its row current, as a press on the row does.
class RowHeader : public QHeaderView {
public:
    RowHeader(int& userInput, QWidget* parent)
        : QHeaderView(Qt::Vertical, parent), m_userInput(userInput) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        QHeaderView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        QHeaderView::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        QHeaderView::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        UserInput in(m_userInput);
        QHeaderView::mouseDoubleClickEvent(e);
    }

private:
    int& m_userInput;
};

// Finds where the pages of the rows begin on this printer; a long list shows how
// far it is and can be stopped (false).
bool countPages(QWidget* parent, QPrinter* printer, const Recordset& rs,
                const QList<GridPrint::Column>& columns, GridPrint::Pagination* pagination) {
    std::unique_ptr<ProgressDialog> progress;
    GridPrint::Progress step;
    if (rs.RecordCount() >= GridPrint::ProgressFromRows) {
        progress = std::make_unique<ProgressDialog>(
            parent, QStringLiteral("PageCountProgress"), QStringLiteral("打印"),
            QStringLiteral("正在计算页数：已排 %1 / %2 行"), rs.RecordCount(), 500);
        step = [&progress](qint64 done) { return progress->advance(done); };
    }
    return GridPrint::paginate(printer, rs, columns, pagination, std::numeric_limits<int>::max(),
                               step);
}

// Draws pages from to to of the rows on the printer, for the preview or for the
// printer itself; a long run shows its progress and can be stopped. A stopped
// print is aborted, and a stopped print to a file leaves no file. The pages are
// counted again when the printer's page is not the one they were counted for.
void printPages(QWidget* parent, QPrinter* printer, const QString& title, const Recordset& rs,
                const QList<GridPrint::Column>& columns, GridPrint::Pagination* pagination,
                int from, int to) {
    // The preview draws on a recording engine of its own.
    const bool preview =
        printer->paintEngine() && printer->paintEngine()->type() == QPaintEngine::Picture;
    if (!pagination->fits(printer) && !countPages(parent, printer, rs, columns, pagination))
        return;
    if (!preview && printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
        from = std::max(from, printer->fromPage());
        to = std::min(to, printer->toPage());
    }
    to = std::min(to, pagination->pages());
    GridPrint::Pages range;
    range.from = from;
    range.to = to;
    range.pagination = pagination;
    std::unique_ptr<ProgressDialog> progress;
    if (to - from + 1 >= GridPrint::ProgressFromPages) {
        progress = std::make_unique<ProgressDialog>(
            parent, QStringLiteral("PrintProgress"), QStringLiteral("打印"),
            preview ? QStringLiteral("正在准备预览：第 %1 / %2 页")
                    : QStringLiteral("正在打印：第 %1 / %2 页"),
            to - from + 1, 5);
        range.progress = [&progress](qint64 drawn) { return progress->advance(drawn); };
    }
    const GridPrint::Result result =
        GridPrint::render(printer, title, rs, columns, std::numeric_limits<int>::max(), range);
    if (result.stopped && !preview) {
        printer->abort();
        if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
            QFile::remove(printer->outputFileName());
    }
}

} // namespace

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
    auto clicked = [this] { emit Click(); };
    m_view = new GridTable(m_userInput, clicked, this);
    m_view->setObjectName(objectName + QStringLiteral("_View"));
    auto* rowHeader = new RowHeader(m_userInput, m_view);
    m_view->setVerticalHeader(rowHeader);
    rowHeader->setSectionsClickable(true);
    rowHeader->setHighlightSections(true);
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
    // Connected before the table is, so that a move the table makes of its own while
    // rows come and go is known as such; once the table is done with the change,
    // the grid shows the record set's current row again.
    auto changing = [this] { m_modelChanging = true; };
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, changing);
    m_view->setModel(m_model);
    auto changed = [this] {
        m_modelChanging = false;
        if (Recordset* rs = m_model->recordset())
            followRecordset(rs->AbsolutePosition());
    };
    // Rows that come or go (another desk's, or this desk's add) leave the rows shown
    // where they were on the screen.
    auto top = [this] { m_topRow = m_view->rowAt(0); };
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, top);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, top);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                keepPlace(m_topRow >= first ? m_topRow + (last - first + 1) : m_topRow);
            });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                keepPlace(m_topRow > last ? m_topRow - (last - first + 1)
                                          : std::min(m_topRow, first));
            });
    connect(m_model, &QAbstractItemModel::modelReset, this, changed);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, changed);

    // Export and print, from the table's context menu or its shortcuts.
    m_exportAction = new QAction(QStringLiteral("导出为CSV文件…"), m_view);
    m_exportAction->setObjectName(objectName + QStringLiteral("_Export"));
    m_exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_exportAction->setShortcutContext(Qt::WidgetShortcut);
    m_printAction = new QAction(QStringLiteral("打印…"), m_view);
    m_printAction->setObjectName(objectName + QStringLiteral("_Print"));
    m_printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_printAction->setShortcutContext(Qt::WidgetShortcut);
    m_view->addAction(m_exportAction);
    m_view->addAction(m_printAction);
    m_chartAction = new QAction(QStringLiteral("图表…"), m_view);
    m_chartAction->setObjectName(objectName + QStringLiteral("_Chart"));
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { keepUserWidth(column, newSize); });
    connect(m_exportAction, &QAction::triggered, this, &DataGrid::exportToCsv);
    connect(m_printAction, &QAction::triggered, this, &DataGrid::printRows);
    connect(m_chartAction, &QAction::triggered, this, &DataGrid::showChart);

    connect(rowHeader, &QHeaderView::sectionClicked, this, [this](int) { emit Click(); });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { viewRowChanged(current); });
    // The selection is the current row; a Ctrl+click that took it away puts it back.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_programmatic || m_modelChanging)
            return;
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && !m_view->selectionModel()->isRowSelected(current.row()))
            if (Recordset* rs = m_model->recordset())
                followRecordset(rs->AbsolutePosition());
    });
}

void DataGrid::viewRowChanged(const QModelIndex& current) {
    // During a change of the rows the table moves its current row itself (off a
    // removed row, say); the grid follows the record set once the change is done.
    if (m_programmatic || m_modelChanging)
        return;
    Recordset* rs = m_model->recordset();
    if (!rs)
        return;
    if (m_userInput == 0 || !current.isValid()) {
        // Not the user's move: the record set's current row stands.
        followRecordset(rs->AbsolutePosition());
        return;
    }
    m_programmatic = true;
    rs->setAbsolutePosition(current.row());
    m_programmatic = false;
    emit RowColChange();
}

void DataGrid::setDataSource(DataControl* control) {
    m_control = control;
}

void DataGrid::setHiddenColumns(const QVector<int>& columns) {
    m_model->setHiddenColumns(columns);
}

void DataGrid::ReBind() {
    std::shared_ptr<Recordset> rs = m_control ? m_control->sharedRecordset() : nullptr;
    if (m_model->recordset() && m_model->recordset() != rs.get())
        disconnect(m_model->recordset(), nullptr, this, nullptr);
    m_programmatic = true;
    m_model->setRecordset(rs);
    m_programmatic = false;
    // Only a grid of orders offers a chart of them.
    if (rs && rs->source().tableName() == Schema::Orders)
        m_view->addAction(m_chartAction);
    else
        m_view->removeAction(m_chartAction);
    if (rs) {
        connect(rs.get(), &Recordset::currentChanged, this, &DataGrid::followRecordset,
                Qt::UniqueConnection);
        followRecordset(rs->AbsolutePosition());
    }
    fitColumns();
}

QString DataGrid::columnKey(int column) const {
    // A column is known by its name within the set of columns it came with: the
    // query window shows one table, then another.
    QStringList names;
    for (int c = 0; c < m_model->columnCount(); ++c)
        names << m_model->headerData(c, Qt::Horizontal).toString();
    return names.join(QChar(0x1f)) + QChar(0x1e) + names.value(column);
}

void DataGrid::keepUserWidth(int column, int newSize) {
    if (m_fitting || column < 0 || column >= m_model->columnCount())
        return;
    m_userWidths.insert(columnKey(column), newSize);
}

int DataGrid::maxFitWidth() const {
    // A third of the screen's width, and no less than MaxFitChars characters.
    const int chars = MaxFitChars * m_view->fontMetrics().horizontalAdvance(QChar(0x4e2d)); // 中
    const int third = screen() ? screen()->availableGeometry().width() / 3 : 0;
    return std::max(chars, third);
}

int DataGrid::fitWidth(int column, int firstRow, int lastRow) const {
    QHeaderView* header = m_view->horizontalHeader();
    int width = header->sectionSizeHint(column);
    // A cell is painted inside the grid line: a text needs its size and that line.
    const int line = m_view->showGrid() ? 1 : 0;
    for (int row = firstRow; row <= lastRow; ++row)
        width =
            std::max(width, m_view->sizeHintForIndex(m_model->index(row, column)).width() + line);
    const int most = maxFitWidth();
    return std::clamp(width, header->minimumSectionSize(),
                      std::max(most, header->minimumSectionSize()));
}

void DataGrid::fitColumns() {
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    // Only the rows that a screen shows are measured, never the whole set: a
    // million orders cost what a screenful does.
    const int rows = m_model->rowCount();
    const int rowHeight = std::max(1, m_view->verticalHeader()->defaultSectionSize());
    const int screenHeight = screen() ? screen()->availableGeometry().height() : 1080;
    const int shown = std::clamp(screenHeight / rowHeight + 1, 1, 200);
    const int first = std::clamp(m_view->rowAt(0), 0, std::max(rows - 1, 0));
    const int last = std::min(rows, first + shown) - 1;

    QHeaderView* header = m_view->horizontalHeader();
    m_fitting = true;
    for (int c = 0; c < columns; ++c) {
        const QString key = columnKey(c);
        int width;
        if (m_userWidths.contains(key)) {
            width = m_userWidths.value(key);
        } else if (m_fittedWidths.contains(key)) {
            width = m_fittedWidths.value(key); // the same columns again: no jumping
        } else {
            width = fitWidth(c, first, last);
            // Fitted to the header alone, a column is measured again once rows come.
            if (rows > 0)
                m_fittedWidths.insert(key, width);
        }
        header->resizeSection(c, width);
    }
    m_fitting = false;
}

void DataGrid::followRecordset(int row) {
    if (m_programmatic)
        return;
    m_programmatic = true;
    if (row >= 0 && row < m_model->rowCount() && m_model->columnCount() > 0) {
        const QModelIndex idx = m_model->index(row, 0);
        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        m_view->scrollTo(idx);
    } else {
        // No current row (the set is at its end): nothing is selected and the grid
        // shows its first rows, the first one whole under the header.
        m_view->selectionModel()->clearSelection();
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        m_view->scrollToTop();
    }
    m_programmatic = false;
}

void DataGrid::keepPlace(int topRow) {
    m_modelChanging = false;
    Recordset* rs = m_model->recordset();
    if (!rs)
        return;
    const int row = rs->AbsolutePosition();
    m_programmatic = true;
    if (row >= 0 && row < m_model->rowCount() && m_model->columnCount() > 0) {
        const QModelIndex idx = m_model->index(row, 0);
        if (m_view->currentIndex() != idx || !m_view->selectionModel()->isRowSelected(row))
            m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    } else {
        m_view->selectionModel()->clearSelection();
        m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_programmatic = false;
    if (topRow < 0)
        return;
    // The scroll bar's range is brought up to the rows' new count first.
    static_cast<GridTable*>(m_view)->layoutNow();
    QScrollBar* bar = m_view->verticalScrollBar();
    const int value = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                          ? topRow
                          : topRow * m_view->verticalHeader()->defaultSectionSize();
    bar->setValue(value);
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
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path =
        FileDialog::saveFileName(this, QStringLiteral("导出为CSV文件"),
                                 name + QStringLiteral(".csv"), QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    qint64 rows = 0;
    QString error;
    // A long list shows how far the export is and can be stopped; a short one
    // is written at once.
    std::unique_ptr<ProgressDialog> progress;
    GridExport::Progress step;
    if (rs->RecordCount() >= GridExport::ProgressFromRows) {
        progress = std::make_unique<ProgressDialog>(
            this, QStringLiteral("ExportProgress"), QStringLiteral("导出为CSV文件"),
            QStringLiteral("已导出 %1 / %2 行"), rs->RecordCount(), 1000);
        step = [&progress](qint64 done) { return progress->advance(done); };
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    const bool ok =
        GridExport::saveCsv(*rs, GridExport::shownColumns(this), path, &rows, &error, step);
    if (!progress)
        QApplication::restoreOverrideCursor();
    const bool stopped = progress && progress->wasCancelled();
    progress.reset();
    if (stopped)
        return; // the user stopped it: nothing was written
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
        const int w = m_view->horizontalHeader()->sectionSize(m_model->viewColumn(c.source));
        columns.append({c, w});
        screenWidth += w;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentTitle());
    // A wide table goes across the page.
    if (screenWidth > 700)
        printer.setPageOrientation(QPageLayout::Landscape);
    const QString title = documentTitle();
    // A long list: the user hears how many pages it makes and may print fewer.
    // Only where each page begins is kept; a page is laid out when it is drawn.
    GridPrint::Pagination pagination;
    if (!countPages(this, &printer, *rs, columns, &pagination))
        return;
    const int pages = pagination.pages();
    int from = 1;
    int to = pages;
    if (pages > GridPrint::AskAbovePages &&
        !PageRangeDialog::ask(this, pages, GridPrint::PreviewPages, &from, &to))
        return;
    if (to - from + 1 > GridPrint::PreviewPages) {
        // More than a preview holds: straight to the printer.
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintDialog"));
        if (dialog.exec() == QDialog::Accepted)
            printPages(this, &printer, title, *rs, columns, &pagination, from, to);
        return;
    }
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("打印预览 - %1").arg(title));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this, rs, columns, title, &pagination, from, to](QPrinter* p) {
                printPages(this, p, title, *rs, columns, &pagination, from, to);
            });
    preview.exec();
}

void DataGrid::showChart() {
    Recordset* rs = m_model->recordset();
    if (!rs || !rs->isOpen() || !m_control) {
        MessageBox::info(this, QStringLiteral("没有可作图的数据。"), QStringLiteral("图表"));
        return;
    }
    frmChart::open(this, m_control->ConnectionString, rs->source(), documentTitle());
}
