// SPDX-License-Identifier: GPL-3.0-or-later
// A record set of more rows than a grid's model holds lines is shown through a
// window of its rows: the model never holds more lines than its limit, and whatever
// the user does with the grid (the scroll bar, the wheel, the keys, clicks on rows)
// and whatever the program or another desk does with the record set comes out as it
// does on a grid that holds every row. The limit is lowered to 20 lines, and every
// script of steps runs on the hotels window twice, over 120 hotels: once shown
// through the window, once shown whole; the two must agree after every step. Runs
// against the file and, with the server's environment, against PostgreSQL.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "records/RecordEditor.h"
#include "shell/DataGrid.h"
#include "shell/FileDialog.h"
#include "shell/GridExport.h"
#include "shell/GridPrint.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QWheelEvent>
#include <memory>

namespace {

constexpr int Limit = 20;
constexpr int Hotels = 120;

QString hotelName(int i) {
    return QString("酒店%1").arg(i, 3, 10, QChar('0'));
}

void seedHotels(TestDb& db, int count = Hotels) {
    for (int i = 0; i < count; ++i)
        QVERIFY(db.insert(Schema::Hotels, {hotelName(i), 3, QString("某路%1号").arg(i)}) > 0);
}

// The model's limit for the grids opened meanwhile.
struct WindowLimit {
    explicit WindowLimit(int rows) { RecordsetModel::setWindowLimit(rows); }
    ~WindowLimit() { RecordsetModel::setWindowLimit(0); }
};

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QStyleOptionSlider barOption(QScrollBar* bar) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    return opt;
}

QRect barPart(QScrollBar* bar, QStyle::SubControl part) {
    const QStyleOptionSlider opt = barOption(bar);
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

// Drags the scroll bar's slider with the mouse until it shows 'value' (or as far as
// it goes).
void dragSlider(QScrollBar* bar, int value) {
    const QRect slider = barPart(bar, QStyle::SC_ScrollBarSlider);
    const QRect groove = barPart(bar, QStyle::SC_ScrollBarGroove);
    const QStyleOptionSlider opt = barOption(bar);
    const int span = groove.height() - slider.height();
    const int y = groove.top() + slider.height() / 2 +
                  QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(),
                                                  std::clamp(value, 0, bar->maximum()), span);
    const QPoint from = slider.center();
    const QPoint to(from.x(), y);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
}

void wheel(QTableView* view, int notches) {
    QWidget* vp = view->viewport();
    const QPointF at = QPointF(vp->rect().center());
    QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
}

// One run of a script on the hotels window.
class Run {
public:
    Run(int limit, int hotels) : m_limit(limit) {
        seedHotels(m_db, hotels);
        m_window.w = openWindow("frmJDXX", m_db.session());
        m_window.w->resize(m_window.w->size()); // as opened
        QVERIFY(QTest::qWaitForWindowExposed(m_window.w));
        m_grid = m_window.w->DataGrid1;
        m_view = m_grid->view();
        if (limit > 0)
            m_tester = std::make_unique<QAbstractItemModelTester>(
                m_grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        settle();
    }

    RecordEditor* window() const { return m_window.w; }
    DataGrid* grid() const { return m_grid; }
    Recordset* rs() const { return m_window.w->recordset(); }
    TestDb& db() { return m_db; }

    // The rows the rows' area shows whole, and the record set's row on its first line.
    int shown() const { return std::max(1, m_grid->rowScrollBar()->pageStep()); }

    void step(const QString& what) {
        const QStringList w = what.split(' ');
        const QString verb = w[0];
        const int n = w.size() > 1 ? w[1].toInt() : 0;
        QScrollBar* bar = m_grid->rowScrollBar();
        if (verb == "click") {
            // A row of those shown: first, middle or last whole one.
            const int offset = w[1] == "first" ? 0 : w[1] == "middle" ? shown() / 2 : shown() - 1;
            clickCell(m_grid, m_grid->topRow() + offset);
        } else if (verb == "header") {
            clickRowHeader(m_grid, m_grid->topRow() + shown() / 2);
        } else if (verb == "drag") {
            dragSlider(bar, w[1] == "end" ? bar->maximum() : n);
        } else if (verb == "pagedown" || verb == "pageup") {
            // A click on the groove below or above the slider.
            const QRect slider = barPart(bar, QStyle::SC_ScrollBarSlider);
            const QRect groove = barPart(bar, QStyle::SC_ScrollBarGroove);
            const QPoint at(slider.center().x(), verb == "pagedown"
                                                     ? (slider.bottom() + groove.bottom()) / 2
                                                     : (slider.top() + groove.top()) / 2);
            QTest::mouseClick(bar, Qt::LeftButton, {}, at);
        } else if (verb == "arrowdown" || verb == "arrowup") {
            const QRect arrow = barPart(bar, verb == "arrowdown" ? QStyle::SC_ScrollBarAddLine
                                                                 : QStyle::SC_ScrollBarSubLine);
            QTest::mouseClick(bar, Qt::LeftButton, {}, arrow.center());
        } else if (verb == "wheel") {
            wheel(m_view, n);
        } else if (verb == "key") {
            static const QHash<QString, Qt::Key> keys{
                {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
                {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
                {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
                {"Right", Qt::Key_Right}};
            m_view->setFocus();
            QTest::keyClick(m_view, keys.value(w[1]),
                            w.size() > 2 ? Qt::ControlModifier : Qt::NoModifier);
        } else if (verb == "movelast") {
            rs()->MoveLast();
        } else if (verb == "movefirst") {
            rs()->MoveFirst();
        } else if (verb == "row") {
            rs()->setAbsolutePosition(n);
        } else if (verb == "bookmark") {
            QVERIFY(rs()->setBookmark(
                m_db.scalar("SELECT 编号 FROM 酒店信息 WHERE 名称 = ?", {hotelName(n)})
                    .toLongLong()));
        } else if (verb == "find") {
            rs()->MoveFirst();
            QVERIFY(rs()->Find("名称", hotelName(n)));
        } else if (verb == "delete") {
            MessageBox::queueAnswer(MessageBox::Answer::Yes);
            QTest::mouseClick(m_window.w->Command3, Qt::LeftButton);
        } else if (verb == "modify") {
            QTest::mouseClick(m_window.w->Command2, Qt::LeftButton);
            setText(m_window.w, "Text2", "改过的地址");
            QTest::mouseClick(m_window.w->Command4, Qt::LeftButton);
        } else if (verb == "add") {
            QTest::mouseClick(m_window.w->Command1, Qt::LeftButton);
            setText(m_window.w, "Text1", "新来的酒店");
            setText(m_window.w, "Text2", "新路1号");
            QTest::mouseClick(m_window.w->Command4, Qt::LeftButton);
        } else if (verb == "otherdelete" || verb == "otherinsert") {
            // Another desk: the list follows once this desk has read the change.
            const int before = rs()->RecordCount();
            if (verb == "otherdelete")
                QVERIFY(m_db.exec("DELETE FROM 酒店信息 WHERE 名称 = ?", {hotelName(n)}));
            else
                m_db.insert(Schema::Hotels, {"另一台的酒店", 2, "别的路"});
            QTRY_COMPARE(rs()->RecordCount(), before + (verb == "otherdelete" ? -1 : 1));
        } else {
            QFAIL(qPrintable("no such step: " + what));
        }
        settle();
        check();
    }

    // What the user sees after a step: the first row shown and the scroll bar, the
    // rows shown selected and the grid's current one, the record set's row and
    // whether it is shown whole, the editor's name, the number of rows.
    QString state() const {
        RecordsetModel* m = m_grid->model();
        QScrollBar* bar = m_grid->rowScrollBar();
        const int first = std::max(0, m_view->rowAt(0));
        const int last = std::min(m->rowCount(), first + shown() + 1);
        QStringList selected;
        for (int l = first; l < last; ++l)
            if (m_view->selectionModel()->isRowSelected(l))
                selected << QString::number(m->recordRow(l));
        const int current = rs()->AbsolutePosition();
        const int line = m->line(current);
        bool whole = false;
        if (line >= 0) {
            const QRect r = m_view->visualRect(m->index(line, 1));
            whole = r.top() >= 0 && r.bottom() < m_view->viewport()->height();
        }
        return QString("top %1, bar %2/%3, selected [%4], grid %5, set %6 %7, editor %8, rows %9")
            .arg(m_grid->topRow())
            .arg(bar->value())
            .arg(bar->maximum())
            .arg(selected.join(','))
            .arg(m_grid->currentRow())
            .arg(current)
            .arg(whole ? "shown" : "not shown")
            .arg(m_window.w->findChild<QLineEdit*>("Text1")->text())
            .arg(rs()->RecordCount());
    }

private:
    // The window's lines show the rows the grid says, numbered as the set counts them.
    void check() {
        RecordsetModel* m = m_grid->model();
        QVERIFY2(m->rowCount() <= std::max(m_limit, 0) || m_limit == 0,
                 qPrintable(QString::number(m->rowCount())));
        const int first = m_view->rowAt(0);
        QVERIFY(first >= 0);
        QCOMPARE(m->recordRow(first), m_grid->topRow());
        for (int l = first; l < std::min(m->rowCount(), first + shown()); ++l) {
            const int row = m->recordRow(l);
            QCOMPARE(m->headerData(l, Qt::Vertical).toInt(), row + 1);
            QCOMPARE(m->data(m->index(l, 1)).toString(), rs()->valueAt(row, 1).toString());
        }
    }

    int m_limit;
    TestDb m_db;
    Open m_window;
    DataGrid* m_grid = nullptr;
    QTableView* m_view = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QStringList repeated(const QString& step, int times) {
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << step;
    return out;
}

// The states after each step of a script over so many hotels, on a grid shown
// through a window of 'limit' lines (or whole, 0).
QStringList play(const QStringList& script, int hotels, int limit) {
    WindowLimit lowered(limit);
    ScriptedMessages msgs;
    Run run(limit, hotels);
    if (QTest::currentTestFailed())
        return {};
    QStringList out;
    if (run.grid()->model()->isWindowed() != (limit > 0 && hotels > limit))
        return {"windowed or not, wrongly"};
    out << run.state();
    for (const QString& s : script) {
        run.step(s);
        if (QTest::currentTestFailed())
            return out;
        out << s + ": " + run.state() + " " + takeMessages().join('|');
    }
    return out;
}

} // namespace

class TestGridWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        RecordsetModel::setWindowLimit(0);
        MessageBox::reset();
        FileDialog::reset();
    }
    void asOnAWholeGrid_data();
    void asOnAWholeGrid();
    void deletedRowsLeaveTheNextCurrent_data();
    void deletedRowsLeaveTheNextCurrent();
    void exportAndPrintTakeEveryRow();
};

void TestGridWindow::asOnAWholeGrid_data() {
    QTest::addColumn<int>("hotels");
    QTest::addColumn<QStringList>("script");
    QTest::newRow("scroll bar") << Hotels
                                << (QStringList{"drag end", "click last", "drag 0", "pagedown",
                                                "pagedown", "pagedown", "arrowdown", "arrowdown",
                                                "click middle", "drag 60", "pageup", "click first",
                                                "arrowup", "drag end", "pageup", "header", "drag 0",
                                                "click first"});
    QTest::newRow("wheel") << Hotels
                           << (QStringList{"click first"} + repeated("wheel -1", 6) +
                               QStringList{"click middle", "wheel -30", "click last", "wheel 2",
                                           "click first", "wheel 40", "click middle"});
    QTest::newRow("keys across the window's edge")
        << Hotels
        << (QStringList{"click first"} + repeated("key Down", 25) + repeated("key PageDown", 5) +
            repeated("key PageUp", 3) + repeated("key Up", 12) +
            QStringList{"key End ctrl", "key Up", "key PageUp", "key Home ctrl", "key PageDown",
                        "key End", "key Home", "key Right"});
    QTest::newRow("keys with the current row scrolled away")
        << Hotels
        << (QStringList{"click middle", "drag end", "key Down", "drag end", "key Up", "drag 0",
                        "key PageDown", "drag 80", "key End", "drag 0", "key End ctrl", "drag 30",
                        "key PageUp", "drag 90", "key Home ctrl"});
    QTest::newRow("the program moves the current row")
        << Hotels << QStringList{"movelast", "movefirst", "bookmark 57", "find 88", "row 30",
                                 "drag end", "row 5",     "drag 0",      "row 119", "movefirst"};
    QTest::newRow("deletes and saves")
        << Hotels
        << QStringList{"click first", "delete",     "drag 60",       "click middle", "delete",
                       "drag end",    "click last", "delete",        "key Up",       "modify",
                       "drag 0",      "add",        "key Home ctrl", "delete",       "add"};
    QTest::newRow("rows come and go at the set's end")
        << Hotels
        << QStringList{
               "drag end",        "click last", "add",          "wheel 1",     "click last",
               "delete",          "click last", "delete",       "otherinsert", "key End ctrl",
               "otherdelete 112", "key Up",     "delete",       "drag end",    "click middle",
               "key PageDown",    "delete",     "click middle", "drag 0",      "delete"};
    QTest::newRow("other desks' changes")
        << Hotels
        << QStringList{"drag 50",         "click middle",    "otherdelete 10", "otherdelete 56",
                       "otherinsert",     "otherdelete 60",  "drag end",       "click last",
                       "otherdelete 118", "otherdelete 119", "otherinsert",    "drag 0",
                       "otherdelete 0"};
    // From the limit on, a set is shown through the window, and whole again below.
    QTest::newRow("rows come and go across the limit")
        << Limit << QStringList{"click last",    "add",           "drag end",     "click first",
                                "delete",        "otherinsert",   "otherinsert",  "drag end",
                                "otherdelete 0", "otherdelete 1", "key End ctrl", "delete",
                                "add",           "key Home ctrl", "delete",       "delete"};
}

void TestGridWindow::asOnAWholeGrid() {
    QFETCH(int, hotels);
    QFETCH(QStringList, script);
    const QStringList windowed = play(script, hotels, Limit);
    QVERIFY(!QTest::currentTestFailed());
    const QStringList whole = play(script, hotels, 0);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(windowed.size(), whole.size());
    for (int i = 0; i < whole.size(); ++i)
        QCOMPARE(windowed[i], whole[i]);
}

void TestGridWindow::deletedRowsLeaveTheNextCurrent_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("next"); // the hotel shown current afterwards
    QTest::newRow("first") << 0 << 1;
    QTest::newRow("middle") << 64 << 65;
    QTest::newRow("last") << Hotels - 1 << Hotels - 2;
}

void TestGridWindow::deletedRowsLeaveTheNextCurrent() {
    QFETCH(int, row);
    QFETCH(int, next);
    WindowLimit lowered(Limit);
    ScriptedMessages msgs;
    TestDb db;
    seedHotels(db);
    Open o;
    o.w = openWindow("frmJDXX", db.session());
    QVERIFY(QTest::qWaitForWindowExposed(o.w));
    DataGrid* grid = o.w->DataGrid1;
    QAbstractItemModelTester tester(grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    int most = 0;
    auto count = [&] { most = std::max(most, grid->model()->rowCount()); };
    connect(grid->model(), &QAbstractItemModel::rowsInserted, this, count);
    connect(grid->model(), &QAbstractItemModel::modelReset, this, count);
    QVERIFY(grid->model()->isWindowed());

    clickCell(grid, row);
    QCOMPARE(o.w->recordset()->AbsolutePosition(), row);
    QCOMPARE(o.w->findChild<QLineEdit*>("Text1")->text(), hotelName(row));
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(o.w->Command3, Qt::LeftButton);
    QCOMPARE(takeMessages(), QStringList{"确定删除当前记录？"});
    QCOMPARE(db.count(Schema::Hotels, "名称 = ?", {hotelName(row)}), 0);

    // The next hotel (the one before, when the last went) is current, in the editor,
    // selected in the grid and shown whole.
    Recordset* rs = o.w->recordset();
    QCOMPARE(rs->RecordCount(), Hotels - 1);
    QCOMPARE(rs->valueAt(rs->AbsolutePosition(), 1).toString(), hotelName(next));
    QCOMPARE(o.w->findChild<QLineEdit*>("Text1")->text(), hotelName(next));
    QCOMPARE(gridCurrent(grid), QString("%1 [%1]").arg(rs->AbsolutePosition()));
    const int line = grid->model()->line(rs->AbsolutePosition());
    QVERIFY(line >= 0);
    const QRect r = grid->view()->visualRect(grid->model()->index(line, 1));
    QVERIFY(r.top() >= 0 && r.bottom() < grid->view()->viewport()->height());
    QCOMPARE(grid->model()->data(grid->model()->index(line, 1)).toString(), hotelName(next));
    QVERIFY(grid->model()->rowCount() <= Limit);
    QVERIFY(most <= Limit);
}

void TestGridWindow::exportAndPrintTakeEveryRow() {
    WindowLimit lowered(Limit);
    ScriptedMessages msgs;
    FileDialog::reset();
    FileDialog::setScripted(true);
    TestDb db;
    seedHotels(db);
    Open o;
    o.w = openWindow("frmJDXX", db.session());
    DataGrid* grid = o.w->DataGrid1;
    QVERIFY(grid->model()->isWindowed());
    grid->rowScrollBar()->setValue(70); // the window somewhere in the middle

    const QString path = db.folder() + "/hotels.csv";
    FileDialog::queueAnswer(path);
    grid->exportAction()->trigger();
    QCOMPARE(takeMessages(), QStringList{QString("已导出 %1 行到 %2。").arg(Hotels).arg(path)});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), Hotels + 2); // the header, the rows, after the last line's end
    for (int i : {0, 70, Hotels - 1})
        QVERIFY2(lines[i + 1].contains(hotelName(i).toUtf8()), lines[i + 1].constData());

    // Print lays out every row of the set, not the window's.
    QList<GridPrint::Column> columns;
    for (const GridExport::Column& c : GridExport::shownColumns(grid))
        columns.append({c, 100});
    QBuffer pdf;
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    QPdfWriter writer(&pdf);
    const GridPrint::Result printed = GridPrint::render(
        &writer, "酒店信息一览表", *o.w->recordset(), columns, std::numeric_limits<int>::max());
    QCOMPARE(printed.rows, Hotels);
}

QTEST_MAIN(TestGridWindow)
#include "tst_gridwindow.moc"
