// SPDX-License-Identifier: GPL-3.0-or-later
// The combo boxes' lists as a user works them: a choice from the open list with
// the keyboard (Alt+Down or F4, the arrow keys, Enter) does what a click in the
// list does, in every box whose choice reloads something or is used later; text
// typed into the box chooses nothing; the mouse wheel over a closed box changes
// nothing at all.
#include "ComboChoice.h"
#include "TestSupport.h"

#include "data/Schema.h"
#include "records/RecordEditor.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"
#include "shell/frmLogin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QWheelEvent>
#include <functional>
#include <memory>

namespace {

// Six hotels with five room types each, named after their hotel; six salespersons
// with orders of their own. Every list a case chooses from has five entries or more.
const QStringList Hotels = {"东方酒店", "西湖宾馆", "南山饭店", "北海酒店", "中华大厦", "金陵饭店"};
const QStringList Kinds = {"标准间", "大床房", "双床房", "套房", "家庭房"};
const QStringList Salespersons = {"张三", "李四", "王五", "赵六", "钱七", "孙八"};

QString roomType(int hotel, int kind) {
    return Kinds[kind] + QStringLiteral("·") + Hotels[hotel].left(2);
}

void seed(TestDb& db) {
    for (int h = 0; h < Hotels.size(); ++h) {
        db.insert(Schema::Hotels,
                  {Hotels[h], 1 + h % 5, QString("%1路%2号").arg(Hotels[h]).arg(h)});
        for (int k = 0; k < Kinds.size(); ++k)
            db.insert(Schema::RoomTypes, {Hotels[h], roomType(h, k), 100 * (h + 1) + k,
                                          90 * (h + 1) + k, 120 * (h + 1) + k});
    }
    for (int s = 0; s < Salespersons.size(); ++s) {
        db.insert(Schema::Salespersons,
                  {Salespersons[s], s % 2 ? "女" : "男", QString("198%1-0%2-1%1").arg(s).arg(s + 1),
                   QString("1390000000%1").arg(s), QString("010-5555%1").arg(s),
                   QString("19%1").arg(s), QString("某街%1号").arg(s)});
        for (int o = 0; o <= s; ++o)
            db.insert(Schema::Orders,
                      {QString("客户%1-%2").arg(s).arg(o), Hotels[s], Salespersons[s],
                       roomType(s, o % 5), 1 + o, 1, QString("2024-03-%1").arg(10 + o)});
    }
}

QStringList column(QAbstractItemModel* m, int col) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, col).data().toString();
    return out;
}

QStringList entries(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

QStringList stored(TestDb& db, const QString& sql, const QVariantList& binds = {}) {
    QStringList out;
    QSqlQuery q(db.db());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        qWarning("%s", qPrintable(q.lastError().text()));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList roomTypesOf(TestDb& db, const QString& hotel) {
    return stored(db, "SELECT 房间类型 FROM 房间类型表 WHERE 酒店名称 = ? ORDER BY 编号", {hotel});
}

// One box of one window: how to open the window with the box ready, what to put
// out of date before the choice (so that only a reload brings it back), what the
// window shows that follows the choice, and what it should show for an entry.
struct BoxCase {
    const char* window;
    const char* box;
    // True when a choice runs a reload (its Click handler); false when the chosen
    // text is only used later (then typing it does the same).
    bool reloads;
    std::function<void(QWidget*, TestDb&)> ready = {};
    std::function<void(QWidget*, TestDb&, int target)> staleBefore = {};
    std::function<QStringList(QWidget*, TestDb&)> shown = {};
    std::function<QStringList(QWidget*, TestDb&, int target)> expected = {};
};

template <typename T> T* get(QWidget* w, const char* name) {
    return child<T>(w, QString::fromLatin1(name));
}

QStringList gridColumn(QWidget* w, const char* grid, int col) {
    auto* g = get<DataGrid>(w, grid);
    return g ? column(g->view()->model(), col) : QStringList{"<no grid>"};
}

// Another desk adds a room type to the hotel that will be chosen: only a reload
// of that hotel's room types shows it.
void roomTypeAddedMeanwhile(QWidget*, TestDb& db, int hotel) {
    db.insert(Schema::RoomTypes, {Hotels[hotel], "后加的房型", 1, 2, 3});
}

// The orders window after a hotel is chosen in either list: the room-type browser,
// the room-type list, and the hotel in both boxes.
QStringList ordersHotelShown(QWidget* w, TestDb&) {
    return QStringList{
        gridColumn(w, "DataGrid2", 2).join(','), entries(get<ComboBox>(w, "Combo2")).join(','),
        get<ComboBox>(w, "Combo1")->currentText(), get<ComboBox>(w, "Combo3")->currentText()};
}

QStringList ordersHotelExpected(QWidget*, TestDb& db, int hotel) {
    const QStringList types = roomTypesOf(db, Hotels[hotel]);
    return QStringList{types.join(','), types.join(','), Hotels[hotel], Hotels[hotel]};
}

const QList<BoxCase>& cases() {
    static const QList<BoxCase> all = {
        // The room types follow the chosen hotel: grid, list, editor.
        {"frmFJXX",
         "Combo1",
         true,
         {},
         roomTypeAddedMeanwhile,
         [](QWidget* w, TestDb&) {
             return QStringList{gridColumn(w, "DataGrid1", 2).join(','),
                                entries(get<ComboBox>(w, "Combo2")).join(','),
                                get<ComboBox>(w, "Combo2")->currentText()};
         },
         [](QWidget*, TestDb& db, int target) {
             const QStringList types = roomTypesOf(db, Hotels[target]);
             return QStringList{types.join(','), types.join(','), types.value(0)};
         }},
        // A room type chosen moves the grid and the editor to its row.
        {"frmFJXX",
         "Combo2",
         true,
         {},
         [](QWidget* w, TestDb&, int target) {
             // Stand on another row first, chosen by a click in the grid.
             QTableView* view = get<DataGrid>(w, "DataGrid1")->view();
             const QRect r = view->visualRect(view->model()->index((target + 2) % 5, 2));
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
         },
         [](QWidget* w, TestDb&) {
             QTableView* view = get<DataGrid>(w, "DataGrid1")->view();
             return QStringList{view->currentIndex().siblingAtColumn(2).data().toString(),
                                get<ComboBox>(w, "Combo2")->currentText(),
                                get<QLineEdit>(w, "Text1")->text(),
                                get<QLineEdit>(w, "Text3")->text()};
         },
         [](QWidget*, TestDb& db, int target) {
             const QString type = roomType(0, target);
             return QStringList{
                 type, type,
                 stored(db, "SELECT 会员价 FROM 房间类型表 WHERE 房间类型 = ?", {type}).value(0),
                 stored(db, "SELECT 门市价 FROM 房间类型表 WHERE 房间类型 = ?", {type}).value(0)};
         }},
        {"frmDDXX",
         "Combo1",
         true,
         {},
         roomTypeAddedMeanwhile,
         ordersHotelShown,
         ordersHotelExpected},
        {"frmDDXX",
         "Combo3",
         true,
         {},
         roomTypeAddedMeanwhile,
         ordersHotelShown,
         ordersHotelExpected},
        // The room type chosen is the one an add then saves.
        {"frmDDXX",
         "Combo2",
         false,
         [](QWidget* w, TestDb&) { get<ComboBox>(w, "Combo3")->choose(3); },
         {},
         [](QWidget* w, TestDb& db) {
             get<QLineEdit>(w, "Text1")->setText("新客户");
             qobject_cast<RecordEditor*>(w)->Command4->click();
             return QStringList{get<ComboBox>(w, "Combo2")->currentText()} +
                    stored(db, "SELECT 房间类型 FROM 订单表 WHERE 客户名称 = '新客户'") +
                    takeMessages();
         },
         [](QWidget*, TestDb&, int target) {
             return QStringList{roomType(3, target), roomType(3, target)};
         }},
        // The query's value list follows the chosen column.
        {"frmCX", "Combo1", true,
         [](QWidget* w, TestDb&) { get<QRadioButton>(w, "Option3")->click(); },
         [](QWidget*, TestDb& db, int) {
             db.insert(Schema::Salespersons,
                       {"后来的人", "男", "1999-09-09", "137", "022", "188", "后街"});
         },
         [](QWidget* w, TestDb&) {
             auto* values = get<ComboBox>(w, "Combo2");
             return QStringList{entries(values).join(','), values->currentText()};
         },
         [](QWidget* w, TestDb& db, int target) {
             const QString name = get<ComboBox>(w, "Combo1")->itemText(target);
             return QStringList{
                 stored(db, QString("SELECT \"%1\" FROM 业务员表 ORDER BY 编号").arg(name))
                     .join(','),
                 QString()};
         }},
        // The salesperson chosen is the one the statistics then list.
        {"frmYJTJ",
         "Combo1",
         false,
         [](QWidget* w, TestDb&) {
             get<DatePicker>(w, "DTPicker1")->setDate(QDate(2024, 3, 1));
             get<DatePicker>(w, "DTPicker2")->setDate(QDate(2024, 3, 31));
         },
         {},
         [](QWidget* w, TestDb&) {
             get<QPushButton>(w, "Command1")->click();
             return QStringList{gridColumn(w, "DataGrid1", 0).join(',')} + takeMessages();
         },
         [](QWidget*, TestDb& db, int target) {
             return QStringList{
                 stored(db, "SELECT 订单编号 FROM 订单表 WHERE 业务人员 = ? ORDER BY 订单编号",
                        {Salespersons[target]})
                     .join(',')};
         }},
    };
    return all;
}

const BoxCase* findCase(const QString& window, const QString& box) {
    for (const BoxCase& c : cases())
        if (window == QLatin1String(c.window) && box == QLatin1String(c.box))
            return &c;
    return nullptr;
}

struct Opened {
    std::unique_ptr<QWidget> w;
    // Opens a window for the database's session, with a user logged in.
    bool open(TestDb& db, const QString& name) {
        db.session().CurUserName = QStringLiteral("张三");
        w.reset(name == "frmLogin" ? new frmLogin(db.session())
                                   : WindowRegistry::create(name, db.session()));
        if (!w)
            return false;
        w->resize(1000, 760);
        w->show();
        return QTest::qWaitForWindowActive(w.get());
    }
};

// Every item and every cell a window shows in its grids and boxes.
QStringList everythingShown(QWidget* w) {
    QStringList out;
    for (auto* g : w->findChildren<DataGrid*>()) {
        QAbstractItemModel* m = g->view()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << g->objectName() + ": " + column(m, c).join(',');
        out << g->objectName() + " at " + QString::number(g->view()->currentIndex().row());
    }
    for (auto* c : w->findChildren<ComboBox*>())
        out << c->objectName() + ": " + c->currentText() + " / " + entries(c).join(',');
    for (auto* e : w->findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(e->parentWidget()))
            out << e->objectName() + ": " + e->text();
    return out;
}

// The row of a box that 'entry' names: its first, middle or last.
int entryRow(const QString& entry, int count) {
    return entry == "first" ? 0 : entry == "last" ? count - 1 : count / 2;
}

// A case's window open on the seeded database and made ready, with its box and the
// row 'entry' names; the case's stale rows are put in before the choice.
struct CaseAtEntry {
    TestDb db;
    Opened o;
    const BoxCase* bc = nullptr;
    QWidget* w = nullptr;
    ComboBox* combo = nullptr;
    int target = -1;

    // Empty when all is there, else what is missing.
    QString open(const QString& window, const QString& box, const QString& entry) {
        bc = findCase(window, box);
        if (!bc)
            return "no case for " + window + " " + box;
        seed(db);
        if (!o.open(db, window))
            return window + " did not open";
        w = o.w.get();
        if (bc->ready)
            bc->ready(w, db);
        combo = get<ComboBox>(w, bc->box);
        if (!combo)
            return "no box " + box;
        if (combo->count() < 5)
            return "too few entries: " + entries(combo).join(',');
        target = entryRow(entry, combo->count());
        if (bc->staleBefore)
            bc->staleBefore(w, db, target);
        return {};
    }
};

} // namespace

class TestCombos : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void choiceFromTheList_data();
    void choiceFromTheList();
    void typedTextChoosesNothing_data();
    void typedTextChoosesNothing();
    void wheelOverAClosedBox_data();
    void wheelOverAClosedBox();
    void wheelStillScrollsAnOpenList();
};

void TestCombos::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
}

void TestCombos::cleanup() {
    MessageBox::reset();
}

void TestCombos::choiceFromTheList_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("entry"); // first, middle, last
    QTest::addColumn<int>("way");
    const QList<std::pair<const char*, ComboWay>> ways = {
        {"Alt+Down", ComboWay::AltDown}, {"F4", ComboWay::F4}, {"mouse", ComboWay::Mouse}};
    for (const BoxCase& c : cases())
        for (const char* entry : {"first", "middle", "last"})
            for (const auto& [name, way] : ways)
                QTest::addRow("%s %s, %s entry, %s", c.window, c.box, entry, name)
                    << c.window << c.box << entry << int(way);
}

void TestCombos::choiceFromTheList() {
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, entry);
    QFETCH(int, way);
    CaseAtEntry c;
    const QString missing = c.open(window, box, entry);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    ComboBox* combo = c.combo;
    QSignalSpy clicks(combo, &ComboBox::Click);
    const QString failed = chooseFromList(combo, c.target, ComboWay(way));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(c.bc->shown(c.w, c.db), c.bc->expected(c.w, c.db, c.target));
    QCOMPARE(clicks.count(), 1); // one choice, one reload
}

void TestCombos::typedTextChoosesNothing_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("entry");
    for (const BoxCase& c : cases())
        if (c.reloads)
            for (const char* entry : {"first", "middle", "last"})
                QTest::addRow("%s %s, %s entry", c.window, c.box, entry)
                    << c.window << c.box << entry;
}

void TestCombos::typedTextChoosesNothing() {
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, entry);
    CaseAtEntry c;
    const QString missing = c.open(window, box, entry);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QWidget* w = c.w;
    ComboBox* combo = c.combo;
    QStringList before = everythingShown(w);
    QSignalSpy clicks(combo, &ComboBox::Click);
    const QString failed = chooseFromList(combo, c.target, ComboWay::Typed);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(clicks.count(), 0);
    // Nothing changed but the text typed.
    QStringList after = everythingShown(w);
    const QString typedLine = box + ": ";
    for (QStringList* l : {&before, &after})
        l->removeIf([&](const QString& s) { return s.startsWith(typedLine); });
    QCOMPARE(after, before);
    // Enter after typing presses a window's default button (the query's and the
    // statistics' run as a click would, and may say so); elsewhere it says nothing.
    const QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
    const bool hasDefault = std::any_of(buttons.cbegin(), buttons.cend(),
                                        [](QPushButton* b) { return b->isDefault(); });
    const QStringList shown = takeMessages();
    if (!hasDefault)
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
}

void TestCombos::wheelOverAClosedBox_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("entry");
    const QList<std::pair<const char*, const char*>> boxes = {
        {"frmJDXX", "Combo1"}, {"frmFJXX", "Combo1"}, {"frmFJXX", "Combo2"}, {"frmDDXX", "Combo1"},
        {"frmDDXX", "Combo2"}, {"frmDDXX", "Combo3"}, {"frmYGBJ", "Combo1"}, {"frmCX", "Combo1"},
        {"frmCX", "Combo2"},   {"frmYJTJ", "Combo1"}, {"frmLogin", "Combo1"}};
    for (const auto& [window, box] : boxes)
        for (const char* entry : {"first", "middle", "last"})
            QTest::addRow("%s %s at its %s entry", window, box, entry) << window << box << entry;
}

void TestCombos::wheelOverAClosedBox() {
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, entry);
    TestDb db;
    seed(db);
    for (const QString& name : Salespersons) // the login's list of users
        db.insert(Schema::Users, {name, "口令", 1, 1, 1, 1});
    Opened o;
    QVERIFY(o.open(db, window));
    QWidget* w = o.w.get();
    if (auto* objects = w->findChild<QRadioButton*>("Option2"))
        objects->click(); // the query window: orders, and their values
    if (window == "frmDDXX")
        get<ComboBox>(w, "Combo3")->choose(1);
    if (window == "frmYGBJ" || window == "frmJDXX") {
        // Stand on a salesperson or hotel whose entry is the one wanted.
        QTableView* view = qobject_cast<RecordEditor*>(w)->DataGrid1->view();
        const int row = entry == "first" ? 0 : entry == "last" ? 4 : 1;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 1)).center());
    }
    auto* combo = get<ComboBox>(w, box.toLatin1().constData());
    QVERIFY(combo);
    QVERIFY(combo->count() >= 2);
    const int at = entryRow(entry, combo->count());
    if (window != "frmYGBJ" && window != "frmJDXX")
        combo->choose(at);
    QVERIFY(!combo->view()->isVisible());
    const QStringList before = everythingShown(w);
    const int indexBefore = combo->currentIndex();
    QSignalSpy clicks(combo, &ComboBox::Click);
    QSignalSpy activated(combo, &QComboBox::activated);
    // Over the box and over its text, each way, one notch and several.
    for (QWidget* target : {static_cast<QWidget*>(combo), static_cast<QWidget*>(combo->lineEdit())})
        for (int delta : {120, -120, 360, -360}) {
            const QPointF pos = QRectF(target->rect()).center();
            QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
    QCOMPARE(combo->currentIndex(), indexBefore);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(activated.count(), 0);
    QCOMPARE(everythingShown(w), before);
    QVERIFY(takeMessages().isEmpty());
}

void TestCombos::wheelStillScrollsAnOpenList() {
    TestDb db;
    for (int i = 0; i < 40; ++i)
        db.insert(Schema::Hotels, {QString("酒店%1").arg(i, 2, 10, QChar('0')), 3, "路"});
    Opened o;
    QVERIFY(o.open(db, "frmFJXX"));
    auto* combo = get<ComboBox>(o.w.get(), "Combo1");
    QVERIFY(combo);
    combo->setFocus();
    QVERIFY(pressKey(Qt::Key_F4));
    QAbstractItemView* view = combo->view();
    QVERIFY(view->isVisible());
    QScrollBar* bar = view->verticalScrollBar();
    QCOMPARE(bar->value(), bar->minimum());
    const QPointF pos = QRectF(view->viewport()->rect()).center();
    QWheelEvent wheel(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QVERIFY(bar->value() > bar->minimum());
    QVERIFY(pressKey(Qt::Key_Escape));
    QVERIFY(!view->isVisible());
    QCOMPARE(combo->currentText(), QString("酒店00"));
}

QTEST_MAIN(TestCombos)
#include "tst_combos.moc"
