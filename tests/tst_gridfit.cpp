// SPDX-License-Identifier: GPL-3.0-or-later
// Lists that fit what they show: a grid's columns take the width of their header
// and of the rows a screen shows (a very long text bounded, the rows beyond never
// read for it), and widen when wider rows are shown later: rows arriving in a
// window opened on an empty table, from another desk or saved here, record numbers
// past a million, rows scrolled into view; the query window fits each result
// afresh; the user's own widths stay. In print the table spans the page, long
// texts wrap within their column and every page repeats the header.
#include "RecordWindows.h"
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "queries/frmCX.h"
#include "records/RecordEditor.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/GridPrint.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"

#include <QBuffer>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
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

// The width a grid's cell needs to show its text whole; the line of the model.
int cellNeeds(const DataGrid* grid, int line, int column) {
    QTableView* v = grid->view();
    return v->sizeHintForIndex(grid->model()->index(line, column)).width() +
           (v->showGrid() ? 1 : 0);
}

// Every column as wide as its header and every row the grid holds needs, within
// the bound; 'exactly' when no wider either; but the column 'except'. Empty when
// so, else what is not.
QString fitsItsRows(const DataGrid* grid, bool exactly, int except = -1) {
    QHeaderView* header = grid->view()->horizontalHeader();
    const RecordsetModel* m = grid->model();
    QStringList wrong;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (c == except)
            continue;
        int widest = header->sectionSizeHint(c);
        for (int line = 0; line < m->rowCount(); ++line)
            widest = std::max(widest, cellNeeds(grid, line, c));
        widest = std::min(widest, grid->maxFitWidth());
        const int width = header->sectionSize(c);
        if (width < widest || (exactly && width != widest))
            wrong << QString("%1: %2 for %3")
                         .arg(m->headerData(c, Qt::Horizontal).toString())
                         .arg(width)
                         .arg(widest);
    }
    return wrong.join("; ");
}

// A record window on the test's database, as the user opens it.
std::unique_ptr<RecordEditor> openEditor(TestDb& db, const QString& name) {
    db.session().CurUserName = QStringLiteral("admin");
    std::unique_ptr<RecordEditor> w(
        qobject_cast<RecordEditor*>(WindowRegistry::create(name, db.session())));
    if (w) {
        w->resize(1000, 640);
        w->show();
    }
    return w;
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
    void columnsWidenForRowsShownLater_data();
    void columnsWidenForRowsShownLater();
    void recordNumbersPastAMillion_data();
    void recordNumbersPastAMillion();
    void eachQueryResultIsFittedAfresh();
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
    // Scrolled into view, it widens the column; scrolled away again, the column
    // keeps its width.
    g.grid.rowScrollBar()->setValue(2500);
    QCOMPARE(g.grid.topRow(), 2500);
    QTRY_COMPARE(g.width(1), g.needs(2500, 1));
    const int widened = g.width(1);
    g.grid.rowScrollBar()->setValue(0);
    QCOMPARE(g.grid.topRow(), 0);
    QTest::qWait(1);
    QCOMPARE(g.width(1), widened);
}

void TestGridFit::columnsWidenForRowsShownLater_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("rows");     // at first, numbered 酒店1, 酒店2, ... or 员工1, ...
    QTest::addColumn<int>("row");      // the row that comes or changes
    QTest::addColumn<QString>("how");  // added or renamed at another desk, saved here
    QTest::addColumn<bool>("dragged"); // the name column dragged narrower before
    QTest::newRow("hotels, empty, another desk adds") << "frmJDXX" << 0 << 0 << "added" << false;
    QTest::newRow("hotels, empty, another desk adds three")
        << "frmJDXX" << 0 << 2 << "added" << false;
    QTest::newRow("hotels, the first of 5 renamed at another desk")
        << "frmJDXX" << 5 << 0 << "renamed" << false;
    QTest::newRow("hotels, the middle of 5 renamed at another desk")
        << "frmJDXX" << 5 << 2 << "renamed" << false;
    QTest::newRow("hotels, the last of 5 renamed at another desk")
        << "frmJDXX" << 5 << 4 << "renamed" << false;
    QTest::newRow("hotels, a long name saved here") << "frmJDXX" << 5 << 2 << "saved" << false;
    QTest::newRow("hotels, a width the user dragged stays")
        << "frmJDXX" << 5 << 4 << "renamed" << true;
    QTest::newRow("hotels, a width the user dragged stays, empty at first")
        << "frmJDXX" << 0 << 0 << "added" << true;
    QTest::newRow("salespersons, empty, another desk adds")
        << "frmYGBJ" << 0 << 1 << "added" << false;
    QTest::newRow("salespersons, the last of 5 renamed at another desk")
        << "frmYGBJ" << 5 << 4 << "renamed" << false;
}

// A window opened on a table (empty, as a new agency's are) whose rows then come
// or change: the columns widen to show every text of the rows shown.
void TestGridFit::columnsWidenForRowsShownLater() {
    QFETCH(QString, window);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(QString, how);
    QFETCH(bool, dragged);
    TestDb db;
    const bool hotels = window == "frmJDXX";
    auto add = [&](int i, const QString& name) {
        if (hotels)
            db.insert(Schema::Hotels, {name, 3, QString("某路%1号").arg(i)});
        else
            db.insert(Schema::Salespersons,
                      {name, "男", "1980-05-01", "13800000000", "010-1234", "191", "北京"});
    };
    for (int i = 0; i < rows; ++i)
        add(i, QString(hotels ? "酒店%1" : "员工%1").arg(i + 1));
    std::unique_ptr<RecordEditor> w = openEditor(db, window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    DataGrid* grid = w->DataGrid1;
    QHeaderView* header = grid->view()->horizontalHeader();
    QCOMPARE(fitsItsRows(grid, true), QString());
    if (dragged)
        dragColumnEdge(header, 1, -12);
    const int before = header->sectionSize(1);

    const QString longName = hotels ? LongName : QStringLiteral("欧阳·司马·诸葛长名字先生");
    const QString table = hotels ? Schema::Hotels : Schema::Salespersons;
    const int count = how == "added" ? rows + row + 1 : rows;
    if (how == "added") {
        for (int i = rows; i < count; ++i)
            add(i, i == count - 1 ? longName : QString("名字%1").arg(i));
        // Wider texts in every column: the telephone, the address, the date.
        QVERIFY(db.exec(hotels ? "UPDATE 酒店信息 SET 地址 = '北京市朝阳区建国门外大街1号' "
                               : "UPDATE 业务员表 SET 电话 = '010-8888-8888转12345', 出生日期 = "
                                 "'1980-05-01 08:30:00'"));
    } else if (how == "renamed") {
        QVERIFY(db.exec("UPDATE " + table + " SET " + (hotels ? "名称" : "姓名") +
                            " = ? WHERE 编号 = ?",
                        {longName, row + 1}));
    } else {
        clickCell(grid, row, 1);
        QTest::mouseClick(w->Command2, Qt::LeftButton);
        QVERIFY(w->Editing);
        auto* text = w->findChild<QLineEdit*>("Text1");
        text->selectAll();
        typeText(text, longName);
        QTest::mouseClick(w->Command4, Qt::LeftButton);
        QVERIFY(!w->Editing);
        QCOMPARE(takeMessages(), QStringList());
    }
    QTRY_COMPARE(grid->model()->rowCount(), count);
    const int at = how == "added" ? count - 1 : row;
    QTRY_COMPARE(grid->model()->data(grid->model()->index(at, 1)).toString(), longName);
    if (dragged) {
        // The user's width, whatever comes.
        QTest::qWait(1);
        QCOMPARE(header->sectionSize(1), before);
        return;
    }
    QTRY_COMPARE(fitsItsRows(grid, false), QString());
    QVERIFY(header->sectionSize(1) > before);
    QCOMPARE(header->sectionSize(1), std::max(cellNeeds(grid, at, 1), before));
}

void TestGridFit::recordNumbersPastAMillion_data() {
    QTest::addColumn<int>("first"); // the first order's number
    QTest::addColumn<int>("shown"); // orders at first
    QTest::addColumn<int>("added"); // then at another desk
    QTest::newRow("from 999,998 on, five more") << 999998 << 2 << 5;
    QTest::newRow("from 999,995 on, one more") << 999995 << 5 << 1;
    QTest::newRow("a long list, one more past the screen") << 999950 << 50 << 1;
}

// Order numbers fitted while they had six digits get their seventh when the
// numbers pass 1,000,000, wherever the new rows are on the list.
void TestGridFit::recordNumbersPastAMillion() {
    SKIP_ON_SERVER("the numbers are set through the file's own sequence");
    QFETCH(int, first);
    QFETCH(int, shown);
    QFETCH(int, added);
    TestDb db;
    db.insert(Schema::Hotels, {"酒店1", 3, "某路"});
    db.insert(Schema::RoomTypes, {"酒店1", "标准间", 300, 250, 400});
    auto order = [&](int i) {
        QVERIFY(db.exec(
            "INSERT INTO 订单表 (订单编号, 客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, "
            "预定间数, 预定时间) VALUES (?, ?, '酒店1', 'admin', '标准间', 1, 1, "
            "'2024-03-01')",
            {first + i, QString("客%1").arg(i)}));
    };
    for (int i = 0; i < shown; ++i)
        order(i);
    std::unique_ptr<RecordEditor> w = openEditor(db, "frmDDXX");
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    DataGrid* grid = w->DataGrid1;
    QHeaderView* header = grid->view()->horizontalHeader();
    const int fitted = header->sectionSize(0);
    QCOMPARE(fitted, std::max(header->sectionSizeHint(0), cellNeeds(grid, shown - 1, 0)));

    for (int i = shown; i < shown + added; ++i)
        db.insert(Schema::Orders,
                  {QString("客%1").arg(i), "酒店1", "admin", "标准间", 1, 1, "2024-03-01"});
    const int last = shown + added - 1;
    QTRY_COMPARE(grid->model()->rowCount(), shown + added);
    const QString number = grid->model()->data(grid->model()->index(last, 0)).toString();
    QCOMPARE(number, QString::number(first + last));
    QVERIFY(number.size() == 7);
    QTRY_COMPARE(header->sectionSize(0), cellNeeds(grid, last, 0));
    QVERIFY(header->sectionSize(0) > fitted);
}

// The query window's next result fits its own rows, narrower too; the width the
// user dragged stays from one result to the next.
void TestGridFit::eachQueryResultIsFittedAfresh() {
    TestDb db;
    const QString shortName = QStringLiteral("小店");
    for (const QString& name : {LongName, shortName, LongName + "二", QString("小店二")})
        db.insert(Schema::Hotels, {name, 3, "某路"});
    std::unique_ptr<QWidget> w(WindowRegistry::create("frmCX", db.session()));
    w->resize(1000, 640);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* cx = qobject_cast<frmCX*>(w.get());
    QVERIFY(cx);
    QHeaderView* header = cx->DataGrid1->view()->horizontalHeader();
    // 酒店, 名称, the operator and a value typed: 查询.
    auto query = [&](const QString& op, const QString& value) {
        QTest::mouseClick(cx->Option1, Qt::LeftButton);
        QCOMPARE(cx->Combo1->currentText(), QString("名称"));
        const QStringList operators{"=", ">", ">=", "<", "<=", "<>"};
        auto* option =
            w->findChild<QRadioButton*>(QString("Option%1").arg(4 + operators.indexOf(op)));
        QVERIFY(option);
        QTest::mouseClick(option, Qt::LeftButton);
        cx->Combo2->setFocus();
        cx->Combo2->lineEdit()->clear();
        typeText(cx->Combo2->lineEdit(), value);
        QTest::mouseClick(cx->Command1, Qt::LeftButton);
        QCOMPARE(takeMessages(), QStringList());
    };
    query("<", QStringLiteral("小")); // the long names
    QCOMPARE(cx->DataGrid1->model()->rowCount(), 2);
    QCOMPARE(fitsItsRows(cx->DataGrid1, true), QString());
    const int wide = header->sectionSize(1);
    query("=", shortName);
    QCOMPARE(cx->DataGrid1->model()->rowCount(), 1);
    QCOMPARE(fitsItsRows(cx->DataGrid1, true), QString());
    QVERIFY(header->sectionSize(1) < wide);
    // The user widens the address; the next results keep it, and fit the rest.
    dragColumnEdge(header, 3, 40);
    const int address = header->sectionSize(3);
    for (const auto& [op, value] : {std::pair{"<", "小"}, std::pair{"=", "小店"}}) {
        query(op, value);
        QCOMPARE(header->sectionSize(3), address);
        QCOMPARE(fitsItsRows(cx->DataGrid1, true, 3), QString());
    }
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
