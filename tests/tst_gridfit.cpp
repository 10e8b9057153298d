// SPDX-License-Identifier: GPL-3.0-or-later
// Lists that fit what they show: a grid's columns take the width of their header
// and of the rows a screen shows (a very long text bounded, the rows beyond never
// read for it), the user's own widths stay; in print the table spans the page,
// long texts wrap within their column and every page repeats the header.
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "shell/DataGrid.h"
#include "shell/GridPrint.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"

#include <QBuffer>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTableView>
#include <numeric>

namespace {

const QString LongName = QStringLiteral("北京王府井希尔顿逸林酒店及国际会议中心");
const QString LongAddress = QStringLiteral(
    "北京市朝阳区建国门外大街1号国贸大厦写字楼A座28层2801室（近地铁国贸站C出口，向东步行两百米，"
    "过天桥后右转即到）");

// A grid bound to one table, shown in a window of its own, as a window sets it up.
struct BoundGrid {
    DataControl control{QStringLiteral("Adodc1")};
    DataGrid grid{QStringLiteral("DataGrid1"), QStringLiteral("酒店信息一览表")};
    BoundGrid(TestDb& db, const QString& table) {
        control.ConnectionString = db.connStr();
        grid.resize(1000, 500);
        grid.setDataSource(&control);
        bind(table);
        grid.show();
    }
    void bind(const QString& table) {
        control.setRecordSource(table);
        control.Refresh();
        grid.ReBind();
    }
    int width(int column) const { return grid.view()->horizontalHeader()->sectionSize(column); }
    // The width a cell needs to show its text whole: its size and the grid line. A
    // row the grid's window does not hold is scrolled to first.
    int needs(int row, int column) const {
        QTableView* v = grid.view();
        RecordsetModel* m = grid.model();
        if (m->line(row) < 0)
            grid.rowScrollBar()->setValue(row);
        return v->sizeHintForIndex(m->index(m->line(row), column)).width() +
               (v->showGrid() ? 1 : 0);
    }
};

// Hotels named 酒店1, 酒店2, ..., with 'name' and 'address' in row 'at'.
void hotels(TestDb& db, int count, int at, const QString& name, const QString& address) {
    QVERIFY(db.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) WITH RECURSIVE n(i) AS (SELECT 1 "
                    "UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT '酒店' || i, 3, '某路' || i "
                    "|| '号' FROM n",
                    {count}));
    QVERIFY(
        db.exec("UPDATE 酒店信息 SET 名称 = ?, 地址 = ? WHERE 编号 = ?", {name, address, at + 1}));
}

// Drags the right edge of a column's header by 'by' pixels, as the user does.
void dragColumnEdge(QHeaderView* header, int column, int by) {
    QWidget* vp = header->viewport();
    const QPoint from(header->sectionViewportPosition(column) + header->sectionSize(column) - 1,
                      header->height() / 2);
    const QPoint to = from + QPoint(by, 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
}

struct Pdf {
    QBuffer buffer;
    QPdfWriter writer{&buffer};
    Pdf() { buffer.open(QIODevice::WriteOnly); }
    int pages() const {
        const QByteArray& d = buffer.data();
        return int(d.count("/Type /Page") - d.count("/Type /Pages"));
    }
};

QList<GridPrint::Column> printColumns(const BoundGrid& g) {
    QList<GridPrint::Column> columns;
    for (const GridExport::Column& c : GridExport::shownColumns(&g.grid))
        columns.append({c, g.width(g.grid.model()->viewColumn(c.source))});
    return columns;
}

} // namespace

class TestGridFit : public QObject {
    Q_OBJECT
private slots:
    void init() {
        MessageBox::reset();
        MessageBox::setScripted(true);
    }
    void cleanup() { MessageBox::reset(); }
    void columnsFitTheirTexts_data();
    void columnsFitTheirTexts();
    void onlyTheRowsAScreenShowsAreMeasured();
    void theLastRowIsMeasuredToo_data();
    void theLastRowIsMeasuredToo();
    void otherColumnsAreFittedAfresh();
    void theUsersWidthsStay();
    void printSpansThePageAndWraps_data();
    void printSpansThePageAndWraps();
    void aCellTallerThanAPageEndsAtItsFoot();
};

void TestGridFit::columnsFitTheirTexts_data() {
    QTest::addColumn<int>("at"); // the row of the long texts, of 7
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("addressWhole");
    QTest::newRow("long name, first row") << 0 << LongName << "某路1号" << true;
    QTest::newRow("long name, middle row") << 3 << LongName << "某路1号" << true;
    QTest::newRow("long name, last row") << 6 << LongName << "某路1号" << true;
    QTest::newRow("very long address, first row") << 0 << "甲" << LongAddress << false;
    QTest::newRow("very long address, last row") << 6 << "甲" << LongAddress << false;
    QTest::newRow("both") << 3 << LongName << LongAddress << false;
}

void TestGridFit::columnsFitTheirTexts() {
    QFETCH(int, at);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(bool, addressWhole);
    TestDb db;
    hotels(db, 7, at, name, address);
    BoundGrid g(db, Schema::Hotels);
    QHeaderView* header = g.grid.view()->horizontalHeader();
    // No column is cut where it has room: every text of the rows shown and every
    // header is whole, but the very long address.
    for (int c = 0; c < 4; ++c) {
        QVERIFY2(g.width(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
        for (int row = 0; row < 7; ++row) {
            if (c == 3 && !addressWhole)
                continue;
            QVERIFY2(g.width(c) >= g.needs(row, c), qPrintable(QString("row %1 column %2: %3 < %4")
                                                                   .arg(row)
                                                                   .arg(c)
                                                                   .arg(g.width(c))
                                                                   .arg(g.needs(row, c))));
        }
    }
    // A long name gets its width, the very long address no more than its bound:
    // the other columns stay in view.
    QVERIFY(g.width(1) >= g.needs(at, 1));
    if (!addressWhole) {
        QVERIFY(g.width(3) < g.needs(at, 3));
        QCOMPARE(g.width(3), g.grid.maxFitWidth());
        QVERIFY(g.width(3) >= DataGrid::MaxFitChars * g.grid.fontMetrics().horizontalAdvance("中"));
    }
    int total = 0;
    for (int c = 0; c < 4; ++c)
        total += g.width(c);
    QVERIFY2(total <= g.grid.view()->viewport()->width(), qPrintable(QString::number(total)));
    // The short columns are no wider than their widest text: 编号 and 星级 leave
    // the room to the names.
    for (int c : {0, 2}) {
        int widest = header->sectionSizeHint(c);
        for (int row = 0; row < 7; ++row)
            widest = std::max(widest, g.needs(row, c));
        QCOMPARE(g.width(c), widest);
    }
}

void TestGridFit::onlyTheRowsAScreenShowsAreMeasured() {
    TestDb db;
    hotels(db, 3000, 2500, LongName, "某路");
    BoundGrid g(db, Schema::Hotels);
    // Row 2500 lies far below what any screen shows: its name was not read for
    // the width, which fits the short names at the top.
    QVERIFY(g.width(1) < g.needs(2500, 1));
    QVERIFY(g.width(1) >= g.needs(0, 1));
    QVERIFY(g.width(1) >= g.needs(20, 1));
    // Scrolling there changes nothing.
    g.grid.rowScrollBar()->setValue(2500);
    QCOMPARE(g.grid.topRow(), 2500);
    QVERIFY(g.width(1) < g.needs(2500, 1));
}

void TestGridFit::theLastRowIsMeasuredToo_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("a list shown whole") << 300;
    QTest::newRow("a list shown through the grid's window") << 3000;
}

// Record numbers grow to the end of a list: its last row is measured with the rows
// the screen shows, so a list of millions does not cut its last numbers.
void TestGridFit::theLastRowIsMeasuredToo() {
    QFETCH(int, count);
    TestDb db;
    hotels(db, count, count - 1, LongName, "某路");
    BoundGrid g(db, Schema::Hotels);
    QCOMPARE(g.grid.model()->isWindowed(), count > RecordsetModel::windowLimit());
    const int fitted = g.width(1);
    QVERIFY(fitted >= g.needs(0, 1));
    QVERIFY2(fitted >= g.needs(count - 1, 1),
             qPrintable(QString("%1 < %2").arg(fitted).arg(g.needs(count - 1, 1))));
    // Measured to the pixel, not more: no wider than the long name needs.
    QCOMPARE(fitted, std::max(g.needs(count - 1, 1), g.needs(0, 1)));
}

void TestGridFit::otherColumnsAreFittedAfresh() {
    TestDb db;
    hotels(db, 5, 2, LongName, "某路");
    db.insert(Schema::Orders,
              {"一位名字很长的客户先生", "酒店1", "admin", "标准间", 2, 1, "2024-03-01"});
    BoundGrid g(db, Schema::Hotels);
    const int nameWidth = g.width(1);
    QVERIFY(nameWidth >= g.needs(2, 1));
    // The query window shows one table, then another: the new columns fit theirs.
    g.bind(Schema::Orders);
    QCOMPARE(g.grid.model()->columnCount(), 8);
    for (int c = 0; c < 8; ++c)
        QVERIFY2(g.width(c) >= g.needs(0, c), qPrintable(QString::number(c)));
    QVERIFY(g.width(1) != nameWidth);
    // And back: the hotels' widths as they were.
    g.bind(Schema::Hotels);
    QCOMPARE(g.width(1), nameWidth);
}

void TestGridFit::theUsersWidthsStay() {
    TestDb db;
    for (const char* hotel : {"某酒店", "别的酒店"}) {
        db.insert(Schema::Hotels, {hotel, 3, "某路"});
        for (int i = 1; i <= 5; ++i)
            db.insert(Schema::RoomTypes, {hotel, QString("房型%1").arg(i), 300, 250, 400});
    }
    std::unique_ptr<QWidget> w(WindowRegistry::create("frmFJXX", db.session()));
    w->resize(900, 600);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    FIND(QTableView, view, w.get(), "DataGrid1_View");
    QHeaderView* header = view->horizontalHeader();
    const int fitted = header->sectionSize(1);
    const int other = header->sectionSize(2);

    dragColumnEdge(header, 1, 60); // 酒店名称 wider
    QCOMPARE(header->sectionSize(1), fitted + 60);
    dragColumnEdge(header, 3, -10); // 会员价 narrower
    const int price = header->sectionSize(3);

    // Another hotel chosen: the grid shows other rows; the widths stay as they were.
    FIND(QComboBox, hotel, w.get(), "Combo1");
    hotel->setFocus();
    QTest::keyClick(hotel, Qt::Key_Down);
    QCOMPARE(hotel->currentText(), QString("别的酒店"));
    QCOMPARE(view->model()->rowCount(), 5);
    QCOMPARE(header->sectionSize(1), fitted + 60);
    QCOMPARE(header->sectionSize(2), other);
    QCOMPARE(header->sectionSize(3), price);
}

void TestGridFit::printSpansThePageAndWraps_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("at"); // the row of the long text
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("addressLines"); // at least
    QTest::newRow("long address, first of 5") << 5 << 0 << LongAddress << 2;
    QTest::newRow("long address, middle of 5") << 5 << 2 << LongAddress << 2;
    QTest::newRow("long address, last of 5") << 5 << 4 << LongAddress << 2;
    QTest::newRow("address with a line break") << 5 << 2 << "第一行\n第二行" << 2;
    QTest::newRow("a long word") << 5 << 1 << QString(120, QLatin1Char('x')) << 2;
    QTest::newRow("several pages, long address on the second") << 400 << 150 << LongAddress << 2;
    QTest::newRow("several pages, long address last") << 400 << 399 << LongAddress << 2;
}

void TestGridFit::printSpansThePageAndWraps() {
    QFETCH(int, rows);
    QFETCH(int, at);
    QFETCH(QString, address);
    QFETCH(int, addressLines);
    TestDb db;
    hotels(db, rows, at, LongName, address);
    BoundGrid g(db, Schema::Hotels);
    const QList<GridPrint::Column> columns = printColumns(g);
    Pdf pdf;
    const GridPrint::Layout l = GridPrint::layout(&pdf.writer, *g.control.recordset(), columns);

    // The table spans the page.
    const double total = std::accumulate(l.widths.begin(), l.widths.end(), 0.0);
    QVERIFY2(qAbs(total - pdf.writer.width()) < 1, qPrintable(QString::number(total)));

    const QStringList headers{"编号", "名称", "星级", "地址"};
    const QFontMetricsF body(l.bodyFont, &pdf.writer);
    const double bottom = pdf.writer.height();
    QList<int> printed;
    for (const GridPrint::Page& page : l.pages) {
        // Every page begins with the header row.
        QVERIFY(!page.rows.isEmpty());
        QCOMPARE(page.rows.first().row, -1);
        QStringList heads;
        for (const QStringList& cell : page.rows.first().cells)
            heads << cell.join("");
        QCOMPARE(heads, headers);
        double y = page.rows.first().top;
        for (const GridPrint::PrintedRow& r : page.rows) {
            QCOMPARE(r.top, y); // one under the other, none overlapping
            y += r.height;
            QVERIFY(y <= bottom);
            if (r.row >= 0)
                printed << r.row;
            for (qsizetype c = 0; c < r.cells.size(); ++c)
                for (const QString& line : r.cells[c])
                    QVERIFY2(body.horizontalAdvance(line) <= l.widths[c] - 2 * l.gap + 0.5,
                             qPrintable(line));
        }
    }
    QList<int> all(rows);
    std::iota(all.begin(), all.end(), 0);
    QCOMPARE(printed, all);

    // The long texts are whole, broken into lines within their column.
    const GridPrint::PrintedRow* row = nullptr;
    for (const GridPrint::Page& page : l.pages)
        for (const GridPrint::PrintedRow& r : page.rows)
            if (r.row == at)
                row = &r;
    QVERIFY(row);
    QVERIFY2(row->cells[3].size() >= addressLines, qPrintable(row->cells[3].join("|")));
    QString expected = address;
    expected.remove('\n');
    QCOMPARE(row->cells[3].join(""), expected);
    QCOMPARE(row->cells[1].join(""), LongName);

    // What is drawn is what was laid out, with the page numbers.
    const GridPrint::Result r =
        GridPrint::render(&pdf.writer, "酒店信息一览表", *g.control.recordset(), columns);
    QCOMPARE(r.pages, int(l.pages.size()));
    QCOMPARE(r.rows, rows);
    pdf.buffer.close();
    QCOMPARE(pdf.pages(), r.pages);
    if (rows > 100)
        QVERIFY(r.pages > 1);
}

void TestGridFit::aCellTallerThanAPageEndsAtItsFoot() {
    TestDb db;
    const QString huge = LongAddress.repeated(200);
    hotels(db, 3, 1, "甲", huge);
    BoundGrid g(db, Schema::Hotels);
    Pdf pdf;
    const GridPrint::Layout l =
        GridPrint::layout(&pdf.writer, *g.control.recordset(), printColumns(g));
    // The row before it, the row itself on a page of its own, the row after it.
    QCOMPARE(l.pages.size(), 3);
    const GridPrint::PrintedRow& row = l.pages[1].rows[1];
    QCOMPARE(row.row, 1);
    QVERIFY(row.top + row.height <= pdf.writer.height());
    QVERIFY(row.cells[3].last().endsWith(QChar(0x2026)));
    QVERIFY(huge.startsWith(row.cells[3].join("").chopped(1)));
    QCOMPARE(l.pages[2].rows[1].row, 2);
}

QTEST_MAIN(TestGridFit)
#include "tst_gridfit.moc"
