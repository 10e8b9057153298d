// SPDX-License-Identifier: GPL-3.0-or-later
// Charts of the orders a grid holds: the figures behind them against plain SQL over
// the same condition, for the orders window, a narrowed query and the statistics;
// the chart action only on grids of orders; 取消 while counting; a chart drawn with
// its Chinese texts and saved as PNG and SVG.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/OrderChart.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "queries/QueryBuilder.h"
#include "queries/frmCX.h"
#include "queries/frmYJTJ.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/frmChart.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

using OrderChart::Bucket;

class TestChart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void figuresMatchPlainSql_data();
    void figuresMatchPlainSql();
    void actionOnlyOverOrders_data();
    void actionOnlyOverOrders();
    void cancelShowsNoChart();
    void drawnAndSaved();

private:
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScriptedMessages> m_messages;
};

namespace {

const QStringList Hotels = [] {
    QStringList out;
    for (int i = 0; i < 13; ++i)
        out << QStringLiteral("酒店%1").arg(QChar(u'甲' + i));
    return out;
}();
const QStringList People = {"王芳", "李强", "张伟", "刘洋"};

// 320 orders from 2023-12-20 to 2025-01-11, unevenly spread over thirteen hotels and
// four salespersons; some with a time of day, and a few without a date, a hotel,
// a salesperson or a number of days.
void seedOrders(TestDb& db) {
    QSqlDatabase c = db.db();
    QVERIFY(c.transaction());
    const QDate first(2023, 12, 20);
    for (int i = 0; i < 320; ++i) {
        QVariant when = first.addDays((i * 13) % 389).toString(Qt::ISODate);
        if (i % 2)
            when = when.toString() + QStringLiteral(" 10:30:00");
        if (i % 53 == 7)
            when = QVariant();
        QVariant hotel = Hotels[(i * i + i / 3) % 13];
        if (i % 37 == 5)
            hotel = QVariant();
        else if (i % 41 == 3)
            hotel = QString();
        QVariant person = People[(i * 7 / 5) % 4];
        if (i % 43 == 11)
            person = QVariant();
        const QVariant days = i % 29 == 4 ? QVariant() : QVariant(i % 5 + 1);
        db.insert(Schema::Orders, {QStringLiteral("客户%1").arg(i), hotel, person, "标准间", days,
                                   i % 3 + 1, when});
    }
    QVERIFY(c.commit());
}

// Orders and room-nights of the rows that meet 'where' and 'extra', by plain SQL.
Bucket plain(TestDb& db, const QString& where, const QVariantList& binds, const QString& extra,
             const QVariantList& extraBinds) {
    QStringList conds;
    if (!where.isEmpty())
        conds << '(' + where + ')';
    if (!extra.isEmpty())
        conds << extra;
    const QString sql = QStringLiteral("SELECT count(*), sum(预定天数 * 预定间数) FROM 订单表") +
                        (conds.isEmpty() ? QString() : " WHERE " + conds.join(" AND "));
    QSqlQuery q(db.db());
    q.prepare(sql);
    for (const QVariant& v : binds + extraBinds)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return {};
    }
    return {QString(), q.value(0).toLongLong(), q.value(1).toLongLong()};
}

// The first day of the period a label names, and the first day after it.
std::pair<QString, QString> range(const QString& label, int period) {
    if (period == int(OrderChart::Period::Month)) {
        const QDate start = QDate::fromString(label + "-01", Qt::ISODate);
        return {start.toString(Qt::ISODate), start.addMonths(1).toString(Qt::ISODate)};
    }
    const QDate start = QDate::fromString(label, Qt::ISODate);
    return {label,
            start.addDays(period == int(OrderChart::Period::Week) ? 7 : 1).toString(Qt::ISODate)};
}

// The groups of a column by plain SQL, largest first (ties by name), a missing name
// and an empty one together.
QVector<Bucket> plainGroups(TestDb& db, const QString& column, const QString& where,
                            const QVariantList& binds) {
    QSqlQuery q(db.db());
    q.prepare(QStringLiteral("SELECT %1, count(*), sum(预定天数 * 预定间数) FROM 订单表 %2 "
                             "GROUP BY %1")
                  .arg(column, where.isEmpty() ? QString() : "WHERE " + where));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        qWarning("%s", qPrintable(q.lastError().text()));
    QMap<QString, Bucket> merged;
    while (q.next()) {
        const QString name = q.value(0).toString();
        Bucket& b = merged[name];
        b.label = name.isEmpty() ? OrderChart::blankLabel() : name;
        b.orders += q.value(1).toLongLong();
        b.roomNights += q.value(2).toLongLong();
    }
    QVector<Bucket> all;
    for (auto it = merged.begin(); it != merged.end(); ++it)
        all.append(it.value());
    // The blank group sorts by its empty name.
    std::stable_sort(all.begin(), all.end(), [&](const Bucket& a, const Bucket& b) {
        if (a.orders != b.orders)
            return a.orders > b.orders;
        auto key = [](const Bucket& x) {
            return x.label == OrderChart::blankLabel() ? QByteArray() : x.label.toUtf8();
        };
        return key(a) < key(b);
    });
    if (all.size() <= 10)
        return all;
    Bucket rest{OrderChart::restLabel(), 0, 0};
    for (qsizetype i = 10; i < all.size(); ++i) {
        rest.orders += all[i].orders;
        rest.roomNights += all[i].roomNights;
    }
    all.resize(10);
    all.append(rest);
    return all;
}

QString describe(const QVector<Bucket>& buckets) {
    QStringList out;
    for (const Bucket& b : buckets)
        out << QStringLiteral("%1:%2/%3").arg(b.label).arg(b.orders).arg(b.roomNights);
    return out.join(", ");
}

void chooseObject(frmCX& w, int object) {
    w.offerOnly(object);
}

int objectOf(const QString& table) {
    for (int i = 1; i <= 3; ++i)
        if (QueryBuilder::object(i)->table == table)
            return i;
    return 0;
}

void clickOperator(frmCX& w, const QString& op) {
    for (int i = 4; i <= 9; ++i)
        if (auto* o = w.findChild<QRadioButton*>(QString("Option%1").arg(i)); o && o->text() == op)
            QTest::mouseClick(o, Qt::LeftButton, {}, QPoint(6, o->height() / 2));
}

bool offersChart(DataGrid* grid) {
    return grid->view()->actions().contains(grid->chartAction());
}

// The chart the grid's "图表…" opens, once counted.
frmChart* chartOf(DataGrid* grid) {
    if (!grid->view()->actions().contains(grid->chartAction())) {
        qWarning("no chart action in %s", qPrintable(grid->objectName()));
        return nullptr;
    }
    grid->chartAction()->trigger();
    QWidget* owner = grid->window();
    QDeadlineTimer deadline(60000);
    while (!owner->findChild<frmChart*>() && !deadline.hasExpired())
        QTest::qWait(5);
    return owner->findChild<frmChart*>();
}

} // namespace

void TestChart::init() {
    m_db = std::make_unique<TestDb>();
    QVERIFY(m_db->isValid());
    m_messages = std::make_unique<ScriptedMessages>();
    seedOrders(*m_db);
}

void TestChart::cleanup() {
    QTRY_COMPARE_WITH_TIMEOUT(OrderChart::runningJobs(), 0, 60000);
    m_messages.reset();
    m_db.reset();
}

void TestChart::figuresMatchPlainSql_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("where"); // the grid's condition in plain SQL
    QTest::addColumn<QVariantList>("binds");
    QTest::addColumn<int>("period"); // the period chosen by the span
    QTest::newRow("orders window, every order")
        << "frmDDXX" << QString() << QVariantList() << int(OrderChart::Period::Month);
    QTest::newRow("query, 预定时间 >= 2024-10-01")
        << "frmCX"
        << "预定时间 >= ?" << QVariantList{"2024-10-01"} << int(OrderChart::Period::Week);
    QTest::newRow("statistics, 王芳 in May")
        << "frmYJTJ"
        << "业务人员 = ? AND 预定时间 >= ? AND 预定时间 <= ?"
        << QVariantList{"王芳", "2024-05-01", "2024-05-31 00:00:00"}
        << int(OrderChart::Period::Day);
}

void TestChart::figuresMatchPlainSql() {
    QFETCH(QString, window);
    QFETCH(QString, where);
    QFETCH(QVariantList, binds);
    QFETCH(int, period);

    std::unique_ptr<QWidget> owner;
    DataGrid* grid = nullptr;
    if (window == "frmDDXX") {
        owner.reset(openWindow(window, m_db->session()));
        QVERIFY(owner);
        grid = child<DataGrid>(owner.get(), "DataGrid1");
    } else if (window == "frmCX") {
        auto* w = new frmCX(m_db->session());
        owner.reset(w);
        w->show();
        chooseObject(*w, objectOf(Schema::Orders));
        w->Combo1->chooseText("预定时间");
        clickOperator(*w, ">=");
        w->Combo2->setEditText("2024-10-01");
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        grid = w->DataGrid1;
    } else {
        for (const QString& p : People)
            m_db->insert(Schema::Salespersons, {p, "女", "1980-01-01", "", "", "", ""});
        auto* w = new frmYJTJ(m_db->session());
        owner.reset(w);
        w->show();
        w->Combo1->setEditText("王芳");
        w->DTPicker1->setDate(QDate(2024, 5, 1));
        w->DTPicker2->setDate(QDate(2024, 5, 31));
        QTest::mouseClick(w->Command1, Qt::LeftButton);
        grid = w->DataGrid1;
    }
    QVERIFY(grid);
    QCOMPARE(takeMessages(), QStringList());
    // The grid holds what the condition selects.
    const Bucket all = plain(*m_db, where, binds, {}, {});
    QVERIFY(all.orders > 5);
    QCOMPARE(qint64(grid->model()->rowCount()), all.orders);

    frmChart* chart = chartOf(grid);
    QVERIFY(chart);
    const OrderChart::Figures& f = chart->figures();
    QCOMPARE(f.orders, all.orders);
    QCOMPARE(f.roomNights, all.roomNights);
    QCOMPARE(f.undated, plain(*m_db, where, binds, "预定时间 IS NULL", {}).orders);

    // Each period's figures are those of its range of days, in every period the user
    // can choose; the one chosen first fits the span.
    QCOMPARE(int(chart->period()), period);
    QComboBox* periods = chart->PeriodCombo;
    periods->setFocus();
    for (int choice = 0; choice < 3; ++choice) {
        while (periods->currentIndex() != choice)
            QTest::keyClick(periods, periods->currentIndex() < choice ? Qt::Key_Down : Qt::Key_Up);
        const QVector<Bucket>& shown = chart->periods();
        QVERIFY(!shown.isEmpty());
        qint64 dated = 0;
        for (const Bucket& b : shown) {
            // A week is Monday to Sunday, named by its Monday.
            if (choice == int(OrderChart::Period::Week))
                QCOMPARE(QDate::fromString(b.label, Qt::ISODate).dayOfWeek(), 1);
            const auto [from, to] = range(b.label, choice);
            const Bucket expected =
                plain(*m_db, where, binds, "预定时间 >= ? AND 预定时间 < ?", {from, to});
            QVERIFY2(b.orders == expected.orders && b.roomNights == expected.roomNights,
                     qPrintable(QStringLiteral("%1: %2/%3, plain SQL %4/%5")
                                    .arg(b.label)
                                    .arg(b.orders)
                                    .arg(b.roomNights)
                                    .arg(expected.orders)
                                    .arg(expected.roomNights)));
            dated += b.orders;
        }
        QCOMPARE(dated, all.orders - f.undated);
        // The first and last periods hold the first and last order.
        QVERIFY(shown.front().orders > 0);
        QVERIFY(shown.back().orders > 0);
    }

    QCOMPARE(describe(f.hotels), describe(plainGroups(*m_db, "酒店名称", where, binds)));
    QCOMPARE(describe(f.salespersons), describe(plainGroups(*m_db, "业务人员", where, binds)));
    if (window == "frmDDXX")
        QCOMPARE(f.hotels.back().label, OrderChart::restLabel()); // thirteen hotels
}

void TestChart::actionOnlyOverOrders_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<bool>("offered");
    QTest::newRow("orders") << "frmDDXX"
                            << "DataGrid1" << true;
    QTest::newRow("orders' room types") << "frmDDXX"
                                        << "DataGrid2" << false;
    QTest::newRow("hotels") << "frmJDXX"
                            << "DataGrid1" << false;
    QTest::newRow("salespersons") << "frmYGBJ"
                                  << "DataGrid1" << false;
}

void TestChart::actionOnlyOverOrders() {
    QFETCH(QString, window);
    QFETCH(QString, grid);
    QFETCH(bool, offered);
    m_db->insert(Schema::Hotels, {"北京饭店", 5, "北京"});
    Open w{openWindow(window, m_db->session())};
    QVERIFY(w.w);
    auto* g = child<DataGrid>(w.w, grid);
    QVERIFY(g);
    // What the context menu lists: the table's actions.
    QStringList menu;
    for (QAction* a : g->view()->actions())
        menu << a->text();
    QStringList expected = {"导出为CSV文件…", "打印…"};
    if (offered)
        expected << "图表…";
    QCOMPARE(menu, expected);
}

void TestChart::cancelShowsNoChart() {
    // The query window's grid offers a chart while it shows orders.
    frmCX w(m_db->session());
    w.show();
    chooseObject(w, objectOf(Schema::Orders));
    w.Combo1->chooseText("预定天数");
    clickOperator(w, ">");
    w.Combo2->setEditText("1");
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QVERIFY(offersChart(w.DataGrid1));

    w.DataGrid1->chartAction()->trigger();
    auto* progress = w.findChild<QProgressDialog*>("ChartProgress");
    QVERIFY(progress);
    QVERIFY(progress->isVisible());
    QPushButton* cancel = nullptr;
    for (QPushButton* b : progress->findChildren<QPushButton*>())
        if (b->text() == "取消")
            cancel = b;
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OrderChart::runningJobs(), 0, 60000);
    QTest::qWait(50); // anything the stopped work might still post
    QVERIFY(!w.findChild<frmChart*>());
    QVERIFY(!w.findChild<QProgressDialog*>("ChartProgress") ||
            !w.findChild<QProgressDialog*>("ChartProgress")->isVisible());
    QCOMPARE(takeMessages(), QStringList());

    // Turned to the hotels, the grid shows them and offers no chart.
    chooseObject(w, objectOf(Schema::Hotels));
    QVERIFY(!offersChart(w.DataGrid1));
}

void TestChart::drawnAndSaved() {
    Open w{openWindow("frmDDXX", m_db->session())};
    QVERIFY(w.w);
    frmChart* chart = chartOf(child<DataGrid>(w.w, "DataGrid1"));
    QVERIFY(chart);
    chart->resize(1000, 640);
    QCOMPARE(chart->PeriodCombo->currentText(), "按月");

    struct View {
        QChartView* view;
        QString title;
    };
    const QList<View> views = {{chart->timeView(), "订单数与间夜数（按月）"},
                               {chart->groupView(), "按酒店（前十名及其他）"}};
    for (const View& v : views) {
        chart->Tabs->setCurrentWidget(v.view);
        QVERIFY2(v.view->chart()->title().endsWith(v.title), qPrintable(v.view->chart()->title()));
        // The title's face has the Chinese glyphs it draws.
        const QRawFont raw = QRawFont::fromFont(v.view->chart()->titleFont());
        for (QChar c : v.title)
            QVERIFY2(raw.supportsCharacter(c), qPrintable(raw.familyName() + ": " + QString(c)));
        const QImage image = v.view->grab().toImage();
        const QRgb background = image.pixel(2, 2);
        qint64 drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixel(x, y) != background;
        QVERIFY2(
            drawn > image.width() * image.height() / 50,
            qPrintable(
                QString("%1 of %2 pixels drawn").arg(drawn).arg(image.width() * image.height())));
    }

    // 保存图片… as PNG and as SVG.
    FileDialog::setScripted(true);
    const QString png = m_db->folder() + "/chart.png";
    const QString svg = m_db->folder() + "/chart.svg";
    FileDialog::queueAnswer(png);
    FileDialog::queueAnswer(svg);
    QTest::mouseClick(chart->SaveButton, Qt::LeftButton);
    QTest::mouseClick(chart->SaveButton, Qt::LeftButton);
    FileDialog::reset();
    FileDialog::setScripted(false);
    QCOMPARE(takeMessages(), QStringList());
    QImage saved(png);
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), chart->groupView()->size() * chart->groupView()->devicePixelRatio());
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains("<svg"));
    QVERIFY(text.contains("按酒店（前十名及其他）"));

    // The user's period choice redraws the time chart with its title.
    chart->Tabs->setCurrentWidget(chart->timeView());
    chart->PeriodCombo->setFocus();
    QTest::keyClick(chart->PeriodCombo, Qt::Key_Up);
    QVERIFY(chart->timeView()->chart()->title().endsWith("订单数与间夜数（按周）"));
}

QTEST_MAIN(TestChart)
#include "tst_chart.moc"
