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
#include <QContextMenuEvent>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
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
        // The menu key and Shift+F10 open the context menu where the user is.
        const bool menuKey = e->key() == Qt::Key_Menu ||
                             (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
        if (menuKey && menuHook) {
            menuHook();
            e->accept();
            return;
        }
        if (keyHook && keyHook(e)) {
            e->accept();
            return;
        }
        QTableView::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        if (wheelHook && wheelHook(e))
            return;
        QTableView::wheelEvent(e);
    }

    void updateGeometries() override {
        QTableView::updateGeometries();
        if (geometryHook)
            geometryHook();
    }

    bool event(QEvent* e) override {
        // A context menu asked for from the keyboard other than by a key the table
        // sees (the window system's own request) opens where the menu key does.
        if (e->type() == QEvent::ContextMenu && menuHook &&
            static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard) {
            menuHook();
            e->accept();
            return true;
        }
        return QTableView::event(e);
    }

public:
    void layoutNow() { updateGeometries(); }
    // After the table laid out its headers and scroll bars.
    std::function<void()> geometryHook;
    // Keys and the wheel the grid handles itself while it shows a window.
    std::function<bool(QKeyEvent*)> keyHook;
    std::function<bool(QWheelEvent*)> wheelHook;
    // The context menu opened from the keyboard.
    std::function<void()> menuHook;

private:
    int& m_userInput;
    std::function<void()> m_clicked;
    bool m_pressed = false;
};

// The row headers: pressing one makes its row current, as a press on the row does.
// Over a window they are as wide as the set's last row number needs, as they are
// when the set is shown whole, so that they keep their width while the user scrolls.
class RowHeader : public QHeaderView {
public:
    RowHeader(int& userInput, QWidget* parent)
        : QHeaderView(Qt::Vertical, parent), m_userInput(userInput) {}

    std::function<int()> lastNumber; // 0 when the set is shown whole

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        const int last = lastNumber ? lastNumber() : 0;
        if (last <= 0)
            return size;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.section = logicalIndex;
        QFont bold = font();
        bold.setBold(true);
        opt.fontMetrics = QFontMetrics(bold);
        opt.text = QString::number(last);
        return size.expandedTo(
            style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this));
    }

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

// A frame in the highlight colour round the table while it has the focus: the
// table's own frame is drawn the same whether it has the focus or not. It lies
// over the table's edges, lets every mouse event through to what lies below, and
// stays while a menu opened from the table is up.
class FocusMark : public QWidget {
public:
    static constexpr int Width = 2;

    explicit FocusMark(QAbstractScrollArea* table) : QWidget(table), m_table(table) {
        setObjectName(table->objectName() + QStringLiteral("_Focus"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        table->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_table) {
            switch (e->type()) {
            case QEvent::FocusIn:
                setGeometry(m_table->rect());
                raise();
                show();
                break;
            case QEvent::FocusOut:
                if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
                    hide();
                break;
            case QEvent::Resize:
                setGeometry(m_table->rect());
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, e);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
        const int w = width(), h = height();
        p.fillRect(0, 0, w, Width, colour);
        p.fillRect(0, h - Width, w, Width, colour);
        p.fillRect(0, 0, Width, h, colour);
        p.fillRect(w - Width, 0, Width, h, colour);
    }

private:
    QAbstractScrollArea* m_table;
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
    // The scroll bar over the whole set, in the place of the table's own one while
    // the set is shown through a window.
    m_rowBar = new QScrollBar(Qt::Vertical, m_view);
    m_rowBar->setObjectName(objectName + QStringLiteral("_Rows"));
    m_view->addScrollBarWidget(m_rowBar, Qt::AlignTop);
    m_rowBar->hide();
    m_smallScrollMode = int(m_view->verticalScrollMode());
    auto* table = static_cast<GridTable*>(m_view);
    table->keyHook = [this](QKeyEvent* e) { return windowedKey(e); };
    table->menuHook = [this] { contextMenuAtCurrent(); };
    table->wheelHook = [this](QWheelEvent* e) { return windowedWheel(e); };
    rowHeader->lastNumber = [this] { return m_windowed ? records() : 0; };
    table->geometryHook = [this] {
        if (!m_syncing && m_windowed)
            syncRowBar();
        growColumnsSoon(); // the rows' area may show more rows now
    };
    connect(m_rowBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_syncing && m_windowed)
            showTop(value);
    });
    QScrollBar* own = m_view->verticalScrollBar();
    connect(own, &QScrollBar::valueChanged, this, &DataGrid::growColumnsSoon);
    connect(own, &QScrollBar::rangeChanged, this, [this] {
        if (!m_syncing && m_windowed)
            syncRowBar();
    });
    connect(own, &QScrollBar::valueChanged, this, [this] {
        if (m_syncing || !m_windowed)
            return;
        // The table scrolled within the window (to a row clicked, say): the grid's
        // bar follows; at the window's edge the window moves once the event is done.
        syncRowBar();
        if (!m_reWindow) {
            m_reWindow = true;
            QTimer::singleShot(0, this, [this] {
                m_reWindow = false;
                if (m_windowed)
                    showTop(m_rowBar->value());
            });
        }
    });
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
    connect(m_model, &RecordsetModel::rowsAboutToShift, this, &DataGrid::windowAboutToShift);
    connect(m_model, &RecordsetModel::rowsShifted, this, &DataGrid::windowShifted);
    // Rows that came, went or changed, here or at another desk, may be wider than
    // their columns: the record numbers past a power of ten, a longer name saved.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &DataGrid::growColumnsSoon);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DataGrid::growColumnsSoon);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::growColumnsSoon);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &DataGrid::growColumnsSoon);
    connect(m_model, &RecordsetModel::rowsShifted, this, &DataGrid::growColumnsSoon);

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
    // Assistive technology names the table by its caption.
    m_view->setAccessibleName(caption);
    new FocusMark(m_view);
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
    rs->setAbsolutePosition(m_model->recordRow(current.row()));
    m_programmatic = false;
    emit RowColChange();
}

int DataGrid::records() const {
    Recordset* rs = m_model->recordset();
    return rs ? rs->RecordCount() : 0;
}

void DataGrid::updateWindowing() {
    const bool windowed = m_model->isWindowed();
    if (windowed == m_windowed)
        return;
    m_windowed = windowed;
    QScrollBar* own = m_view->verticalScrollBar();
    if (windowed) {
        // Rows are scrolled a whole row at a time, which the window's place counts in.
        m_smallScrollMode = int(m_view->verticalScrollMode());
        m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        own->hide();
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_rowBar->show();
    } else {
        m_rowBar->hide();
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        own->show();
        m_view->setVerticalScrollMode(QAbstractItemView::ScrollMode(m_smallScrollMode));
    }
    // The row headers' width counts the set's last number, or no longer does.
    if (const int lines = m_model->rowCount(); lines > 0)
        m_view->verticalHeader()->headerDataChanged(Qt::Vertical, 0, lines - 1);
}

void DataGrid::syncRowBar() {
    if (!m_windowed)
        return;
    QScrollBar* own = m_view->verticalScrollBar();
    const int lines = m_model->rowCount();
    m_syncing = true;
    m_rowBar->setRange(0, std::max(0, records() - lines + own->maximum()));
    m_rowBar->setPageStep(own->pageStep());
    m_rowBar->setSingleStep(own->singleStep());
    m_rowBar->setValue(m_model->firstRow() + own->value());
    m_syncing = false;
}

void DataGrid::showTop(int top) {
    QScrollBar* own = m_view->verticalScrollBar();
    const int lines = m_model->rowCount();
    const int records = this->records();
    const int most = own->maximum(); // the window's last rows shown from this line on
    top = std::clamp(top, 0, std::max(0, records - lines + most));
    int at = top - m_model->firstRow();
    const bool windowAtEnd = m_model->firstRow() + lines >= records;
    // At the window's end, below its last line the rows' area would stay blank where
    // the set has rows still: the window moves on before.
    if (at < 0 || at > most || (at == most && most > 0 && !windowAtEnd)) {
        m_model->setFirstRow(top - most / 2);
        at = top - m_model->firstRow();
        // Wider row numbers widen the row headers.
        QHeaderView* header = m_view->verticalHeader();
        if (header->sizeHint().width() != header->width())
            static_cast<GridTable*>(m_view)->layoutNow();
        selectCurrent();
    }
    m_syncing = true;
    own->setValue(at);
    m_syncing = false;
    syncRowBar();
}

void DataGrid::ensureShown(int row) {
    const int shown = std::max(1, m_view->verticalScrollBar()->pageStep());
    int top = m_rowBar->value();
    if (row < top)
        top = row;
    else if (row > top + shown - 1)
        top = row - shown + 1;
    showTop(top);
}

void DataGrid::selectCurrent() {
    Recordset* rs = m_model->recordset();
    const int at = rs ? m_model->line(rs->AbsolutePosition()) : -1;
    const bool programmatic = m_programmatic;
    m_programmatic = true;
    // Selecting a row does not scroll to it: the rows shown stay.
    const bool autoScroll = m_view->hasAutoScroll();
    m_view->setAutoScroll(false);
    QItemSelectionModel* selection = m_view->selectionModel();
    if (at >= 0 && m_model->columnCount() > 0) {
        const QModelIndex current = m_view->currentIndex();
        const QModelIndex idx =
            m_model->index(at, current.isValid() && current.row() == at ? current.column() : 0);
        if (current != idx || !selection->isRowSelected(at))
            selection->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
    } else {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_view->setAutoScroll(autoScroll);
    m_programmatic = programmatic;
}

void DataGrid::windowAboutToShift(int row, int count) {
    m_topRow = topRow();
    // As the table does with a line it holds: when the current row goes, the row
    // after it (before it, when it was the last) becomes the table's current one and
    // is scrolled to, before the rows shown are kept in place.
    if (count >= 0 || row != currentRow())
        return;
    const int next = row + 1 < records() ? row + 1 : row - 1;
    if (next < 0 || !m_view->hasAutoScroll())
        return;
    const int shown = std::max(1, m_view->verticalScrollBar()->pageStep());
    if (next < m_topRow)
        m_topRow = next;
    else if (next > m_topRow + shown - 1)
        m_topRow = next - shown + 1;
}

void DataGrid::windowShifted(int row, int count) {
    // As keepPlace counts it: the row at the top of the rows' area before the
    // change, even when only its lower part showed (at the end of the set).
    const int top = m_topRow;
    int newTop = top;
    if ((count > 0 && row <= top) || (count < 0 && row < top))
        newTop = std::max(0, top + count);
    updateWindowing();
    if (!m_windowed) {
        keepPlace(newTop);
        return;
    }
    static_cast<GridTable*>(m_view)->layoutNow();
    syncRowBar();
    showTop(newTop);
    selectCurrent();
}

bool DataGrid::windowedKey(QKeyEvent* e) {
    Recordset* rs = m_model->recordset();
    if (!m_windowed || !rs)
        return false;
    const int records = this->records();
    const int current = rs->AbsolutePosition();
    const bool hasCurrent = current >= 0 && current < records;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Moves as the table makes them over rows of one height: a page is the rows'
    // area's height.
    const int rowHeight = std::max(1, m_view->verticalHeader()->defaultSectionSize());
    const int height = m_view->viewport()->height();
    int target;
    switch (e->key()) {
    case Qt::Key_Up:
        target = current - 1;
        break;
    case Qt::Key_Down:
        target = current + 1;
        break;
    case Qt::Key_PageDown:
        target = current + height / rowHeight;
        break;
    case Qt::Key_PageUp: {
        const int up = rowHeight - 1 - height; // the row the current row's bottom leaves
        target = current + (up >= 0 ? up / rowHeight : -((-up + rowHeight - 1) / rowHeight));
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        if (ctrl) {
            target = e->key() == Qt::Key_Home ? 0 : records - 1;
            break;
        }
        [[fallthrough]];
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Along the current row: the table moves within it once it is in the window.
        if (hasCurrent && m_model->line(current) < 0)
            followRecordset(current);
        return false;
    default:
        return false;
    }
    if (records == 0)
        return true;
    if (!hasCurrent)
        target = 0; // with no current row, every move goes to the first row
    target = std::clamp(target, 0, records - 1);
    if (hasCurrent && target == current && m_model->line(current) >= 0)
        return true;
    ensureShown(target);
    const QModelIndex now = m_view->currentIndex();
    const QModelIndex idx = m_model->index(m_model->line(target), now.isValid() ? now.column() : 0);
    // The user's move: the record set follows it (viewRowChanged).
    m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    return true;
}

bool DataGrid::windowedWheel(QWheelEvent* e) {
    if (!m_windowed || std::abs(e->angleDelta().x()) > std::abs(e->angleDelta().y()))
        return false;
    QCoreApplication::sendEvent(m_rowBar, e);
    return true;
}

void DataGrid::setDataSource(DataControl* control) {
    m_control = control;
}

void DataGrid::setHiddenColumns(const QVector<int>& columns) {
    m_model->setHiddenColumns(columns);
}

void DataGrid::setAccessibleCaption(const QString& name) {
    m_view->setAccessibleName(name);
}

void DataGrid::contextMenuAtCurrent() {
    QWidget* rows = m_view->viewport();
    QPoint at(0, 0);
    if (Recordset* rs = m_model->recordset(); rs && currentRow() >= 0) {
        // Outside the rows shown, the current row is brought into view first.
        followRecordset(rs->AbsolutePosition());
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid()) {
            m_view->scrollTo(current);
            const QRect cell = m_view->visualRect(current).intersected(rows->rect());
            if (!cell.isEmpty())
                at = cell.center();
        }
    }
    auto* menu = new QMenu(m_view);
    menu->setObjectName(objectName() + QStringLiteral("_Menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(m_view->actions());
    menu->popup(rows->mapToGlobal(at));
}

void DataGrid::ReBind(Widths widths) {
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
    fitColumns(widths);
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
    // The set's last row too, wherever the grid shows it: record numbers grow to
    // the end, and a list of millions would otherwise cut them there. A row the
    // model's window does not hold is measured by its text against a cell shown.
    const Recordset* rs = m_model->recordset();
    const int lastRecord = rs ? records() - 1 : -1;
    if (lastRecord >= 0 && firstRow <= lastRow) {
        const int lastLine = m_model->line(lastRecord);
        if (lastLine >= 0 && (lastLine < firstRow || lastLine > lastRow)) {
            width = std::max(
                width, m_view->sizeHintForIndex(m_model->index(lastLine, column)).width() + line);
        } else if (lastLine < 0) {
            const QModelIndex shown = m_model->index(firstRow, column);
            const QFontMetrics fm(m_view->font());
            const int padding = m_view->sizeHintForIndex(shown).width() -
                                fm.horizontalAdvance(shown.data().toString());
            const QString text =
                RecordsetModel::displayText(rs->valueAt(lastRecord, m_model->sourceColumn(column)));
            width = std::max(width, padding + fm.horizontalAdvance(text) + line);
        }
    }
    const int most = maxFitWidth();
    return std::clamp(width, header->minimumSectionSize(),
                      std::max(most, header->minimumSectionSize()));
}

void DataGrid::fitColumns(Widths widths) {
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
        } else {
            width = fitWidth(c, first, last);
            // The same columns again: as wide as before, wider where the rows need
            // it, so that nothing jumps.
            if (widths == Widths::Kept && m_fittedWidths.contains(key))
                width = std::max(width, m_fittedWidths.value(key));
            m_fittedWidths.insert(key, width);
        }
        header->resizeSection(c, width);
    }
    m_fitting = false;
}

void DataGrid::growColumnsSoon() {
    if (m_growPending)
        return;
    m_growPending = true;
    QTimer::singleShot(0, this, &DataGrid::growColumns);
}

void DataGrid::growColumns() {
    m_growPending = false;
    const int columns = m_model->columnCount();
    const int rows = m_model->rowCount();
    if (columns == 0 || rows == 0 || m_modelChanging)
        return;
    // The rows the rows' area shows now, the one cut at its foot included.
    const int first = std::max(0, m_view->rowAt(0));
    const int foot = m_view->rowAt(std::max(0, m_view->viewport()->height() - 1));
    const int last = foot < 0 ? rows - 1 : foot;
    QHeaderView* header = m_view->horizontalHeader();
    m_fitting = true;
    for (int c = 0; c < columns; ++c) {
        const QString key = columnKey(c);
        if (m_userWidths.contains(key))
            continue;
        const int width = fitWidth(c, first, last);
        if (width <= header->sectionSize(c))
            continue;
        header->resizeSection(c, width);
        m_fittedWidths.insert(key, width);
    }
    m_fitting = false;
}

void DataGrid::followRecordset(int row) {
    if (m_programmatic)
        return;
    updateWindowing();
    m_programmatic = true;
    if (m_windowed) {
        static_cast<GridTable*>(m_view)->layoutNow();
        syncRowBar();
        if (row >= 0 && row < records() && m_model->columnCount() > 0)
            ensureShown(row);
        else
            showTop(0);
        selectCurrent();
    } else if (row >= 0 && row < m_model->rowCount() && m_model->columnCount() > 0) {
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
    if (idx.isValid())
        return m_model->recordRow(idx.row());
    // Outside the window the set's current row is still the grid's.
    Recordset* rs = m_model->recordset();
    if (m_windowed && rs && !rs->Eof() && m_model->line(rs->AbsolutePosition()) < 0)
        return rs->AbsolutePosition();
    return -1;
}

int DataGrid::topRow() const {
    return m_model->recordRow(std::max(0, m_view->rowAt(0)));
}

QScrollBar* DataGrid::rowScrollBar() const {
    return m_windowed ? m_rowBar : m_view->verticalScrollBar();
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
