// SPDX-License-Identifier: GPL-3.0-or-later
// Every window without the mouse and without the eyes: each control the focus can
// reach has a name that assistive technology reads (the label beside it, a grid
// its caption), none twice in a window; where the focus is shows from the moment a
// window opens, a grid's focus by a frame; the menu key opens a grid's menu at the
// current row's cell.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "shell/DataGrid.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>

namespace {

void fill(TestDb& db, int hotels = 5) {
    db.addUser("admin", "pw");
    QVERIFY(db.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) WITH RECURSIVE n(i) AS (SELECT 1 "
                    "UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT '酒店' || i, 3, '某路' || i "
                    "|| '号' FROM n",
                    {hotels}));
    for (int i = 1; i <= 5; ++i) {
        db.insert(Schema::RoomTypes, {"酒店1", QString("房型%1").arg(i), 300, 250, 400});
        db.insert(Schema::Salespersons, {QString("员工%1").arg(i), "男", "1980-05-01",
                                         "13800000000", "010-1234", "191", "北京"});
        db.insert(Schema::Orders, {QString("客户%1").arg(i), "酒店1", "admin", "房型1", 2, 1,
                                   "2024-03-0" + QString::number(i)});
    }
}

const QStringList AllWindows{"frmLogin", "frmMain", "frmMMXG", "frmJDXX", "frmFJXX",
                             "frmDDXX",  "frmYGBJ", "frmYHGL", "frmCX",   "frmYJTJ"};

// A window as the program opens it, for the logged-in admin.
std::unique_ptr<QWidget> open(const QString& name, TestDb& db) {
    Session& s = db.session();
    s.CurUserName = QStringLiteral("admin");
    s.CurUserPwd = QStringLiteral("pw");
    std::unique_ptr<QWidget> w;
    if (name == "frmLogin") {
        w = std::make_unique<frmLogin>(s);
    } else if (name == "frmMain") {
        auto main = std::make_unique<frmMain>(s);
        main->setRights(true, true, true, true);
        w = std::move(main);
    } else {
        w.reset(WindowRegistry::create(name, s));
    }
    if (!w)
        return w;
    w->resize(w->size().expandedTo(QSize(760, 540)).boundedTo(QSize(800, 580)));
    w->move(0, 0);
    w->show();
    w->activateWindow();
    return w;
}

// The controls of a window the focus can reach; the parts that hand the focus on
// to their control (a combo box's text, a date picker's) are the control.
QList<QWidget*> focusable(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy() && !w->isWindow() &&
            w->isVisibleTo(window))
            out << w;
    return out;
}

QString accessibleName(QObject* o) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// The label beside a control: in the same frame, on its line, the nearest to its
// left.
QLabel* labelBeside(QWidget* control) {
    QLabel* best = nullptr;
    const QRect c = control->geometry();
    for (QLabel* l : control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const QRect r = l->geometry();
        const bool sameLine = r.center().y() >= c.top() && r.center().y() <= c.bottom();
        if (!l->isVisibleTo(control->window()) || !sameLine || r.left() >= c.left())
            continue;
        if (!best || r.left() > best->geometry().left())
            best = l;
    }
    return best;
}

QColor highlight(QWidget* w) {
    return w->palette().color(QPalette::Active, QPalette::Highlight);
}

// The colour the table is drawn in at the middle of its left edge.
QColor leftEdge(QTableView* view) {
    const QImage picture = view->grab().toImage();
    return picture.pixelColor(0, picture.height() / 2);
}

} // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void init() {
        MessageBox::reset();
        MessageBox::setScripted(true);
    }
    void cleanup() { MessageBox::reset(); }
    void everyControlHasItsOwnName_data();
    void everyControlHasItsOwnName();
    void theFocusShowsFromTheStart_data();
    void theFocusShowsFromTheStart();
    void aFocusedGridHasAFrame_data();
    void aFocusedGridHasAFrame();
    void theMenuKeyOpensAtTheCurrentCell_data();
    void theMenuKeyOpensAtTheCurrentCell();
};

void TestAccess::everyControlHasItsOwnName_data() {
    QTest::addColumn<QString>("window");
    // The names that are no label's text: each grid's, and a name a window would
    // otherwise hold twice.
    QTest::addColumn<QStringList>("names"); // objectName=name
    QTest::newRow("login") << "frmLogin" << QStringList{};
    QTest::newRow("main window") << "frmMain" << QStringList{};
    QTest::newRow("password") << "frmMMXG" << QStringList{};
    QTest::newRow("hotels") << "frmJDXX" << QStringList{"DataGrid1_View=酒店信息一览表"};
    QTest::newRow("room types") << "frmFJXX" << QStringList{"DataGrid1_View=房间信息一览表"};
    QTest::newRow("orders") << "frmDDXX"
                            << QStringList{"DataGrid1_View=订单一览表",
                                           "DataGrid2_View=酒店住房信息浏览",
                                           "Combo3=酒店住房信息浏览：酒店名称"};
    QTest::newRow("salespersons") << "frmYGBJ" << QStringList{"DataGrid1_View=员工信息一览表"};
    QTest::newRow("users") << "frmYHGL" << QStringList{"DataGrid1_View=用户列表"};
    QTest::newRow("query") << "frmCX" << QStringList{"DataGrid1_View=查询结果"};
    QTest::newRow("statistics") << "frmYJTJ" << QStringList{"DataGrid1_View=业绩查询列表"};
}

void TestAccess::everyControlHasItsOwnName() {
    QFETCH(QString, window);
    QFETCH(QStringList, names);
    TestDb db;
    fill(db);
    std::unique_ptr<QWidget> w = open(window, db);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QHash<QString, QString> expected;
    for (const QString& n : names)
        expected.insert(n.section('=', 0, 0), n.section('=', 1));

    const QList<QWidget*> controls = focusable(w.get());
    QVERIFY2(!controls.isEmpty() || window == "frmMain", "the window has controls");
    QHash<QString, QString> byName; // name -> objectName
    QStringList problems;
    for (QWidget* c : controls) {
        const QString name = accessibleName(c);
        const QString id =
            c->objectName().isEmpty() ? c->metaObject()->className() : c->objectName();
        if (name.trimmed().isEmpty())
            problems << id + ": no name";
        else if (byName.contains(name))
            problems << id + ": the name of " + byName.value(name) + ", " + name;
        byName.insert(name, id);
        if (expected.contains(c->objectName())) {
            if (name != expected.value(c->objectName()))
                problems << id + ": " + name + " for " + expected.value(c->objectName());
            expected.remove(c->objectName());
            continue;
        }
        // A control with a label beside it is named by that label, and the label is
        // what labels it for a screen reader too.
        if (qobject_cast<QAbstractButton*>(c))
            continue;
        QLabel* label = labelBeside(c);
        if (!label)
            continue;
        if (name != label->text())
            problems << id + ": " + name + " beside " + label->text();
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(c);
        bool labelled = false;
        for (const auto& [other, relation] : i->relations(QAccessible::Label))
            labelled = labelled || other->object() == label;
        if (!labelled)
            problems << id + ": not labelled by " + label->text();
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        problems << it.key() + ": not reached";
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
}

void TestAccess::theFocusShowsFromTheStart_data() {
    QTest::addColumn<QString>("window");
    for (const QString& w : AllWindows)
        if (w != "frmMain")
            QTest::newRow(qPrintable(w)) << w;
}

// The control that has the focus as the window opens (确定 in the login, 取消 in
// the password dialog) is drawn otherwise than the same control without it, before
// any key was pressed in the window.
void TestAccess::theFocusShowsFromTheStart() {
    QFETCH(QString, window);
    TestDb db;
    fill(db);
    std::unique_ptr<QWidget> w = open(window, db);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QVERIFY(w->isAncestorOf(focused));
    if (window == "frmLogin")
        QCOMPARE(focused->objectName(), QString("cmdOK"));
    if (window == "frmMMXG")
        QCOMPARE(focused->objectName(), QString("Command2"));
    const QImage with = focused->grab().toImage();
    focused->clearFocus();
    QVERIFY(!focused->hasFocus());
    const QImage without = focused->grab().toImage();
    QVERIFY2(with != without, qPrintable(focused->objectName()));
}

void TestAccess::aFocusedGridHasAFrame_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("how"); // click (on a cell) or tab
    QTest::newRow("hotels, clicked") << "frmJDXX"
                                     << "DataGrid1"
                                     << "click";
    QTest::newRow("hotels, tabbed to") << "frmJDXX"
                                       << "DataGrid1"
                                       << "tab";
    QTest::newRow("orders, the room browser clicked") << "frmDDXX"
                                                      << "DataGrid2"
                                                      << "click";
    QTest::newRow("statistics, tabbed to") << "frmYJTJ"
                                           << "DataGrid1"
                                           << "tab";
}

void TestAccess::aFocusedGridHasAFrame() {
    QFETCH(QString, window);
    QFETCH(QString, grid);
    QFETCH(QString, how);
    TestDb db;
    fill(db);
    std::unique_ptr<QWidget> w = open(window, db);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    if (window == "frmDDXX") {
        auto* hotel = w->findChild<QComboBox*>("Combo3");
        QVERIFY(hotel);
        hotel->setFocus();
        QTest::keyClick(hotel, Qt::Key_Down); // 酒店1: its room types in the browser
    }
    auto* g = w->findChild<DataGrid*>(grid);
    QVERIFY(g);
    QTableView* view = g->view();
    QVERIFY(!view->hasFocus());
    QVERIFY(leftEdge(view) != highlight(view));
    if (how == "click") {
        QVERIFY(view->model()->rowCount() > 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(0, 1)).center());
    } else {
        QWidget* before = view->previousInFocusChain();
        while (!(before->focusPolicy() & Qt::TabFocus) || !before->isEnabled() ||
               !before->isVisible() || before->focusProxy())
            before = before->previousInFocusChain();
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QVERIFY(view->hasFocus());
    QCOMPARE(leftEdge(view), highlight(view));
    // Gone with the focus.
    QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(!view->hasFocus());
    QVERIFY(leftEdge(view) != highlight(view));
}

void TestAccess::theMenuKeyOpensAtTheCurrentCell_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");      // made current by a click
    QTest::addColumn<int>("scrollTo"); // then the list scrolled there, or -1
    QTest::addColumn<int>("key"); // Qt::Key_Menu, Qt::Key_F10 with Shift, 0: a context menu event
    const int menu = Qt::Key_Menu, f10 = Qt::Key_F10;
    QTest::newRow("hotels, first of 5") << "frmJDXX" << 5 << 0 << -1 << menu;
    QTest::newRow("hotels, middle of 5, Shift+F10") << "frmJDXX" << 5 << 2 << -1 << f10;
    QTest::newRow("hotels, last of 5") << "frmJDXX" << 5 << 4 << -1 << menu;
    QTest::newRow("hotels, the current row scrolled away") << "frmJDXX" << 120 << 1 << 70 << menu;
    QTest::newRow("hotels through the grid's window, the current row scrolled away")
        << "frmJDXX" << 3000 << 2 << 2500 << f10;
    QTest::newRow("orders, middle of 5") << "frmDDXX" << 5 << 2 << -1 << menu;
    // The window system's own request, as it sends one for the menu key it sees.
    QTest::newRow("hotels, last of 5, asked by the window system")
        << "frmJDXX" << 5 << 4 << -1 << 0;
}

void TestAccess::theMenuKeyOpensAtTheCurrentCell() {
    QFETCH(QString, window);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(int, scrollTo);
    QFETCH(int, key);
    TestDb db;
    fill(db, rows);
    std::unique_ptr<QWidget> w = open(window, db);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* g = w->findChild<DataGrid*>("DataGrid1");
    QVERIFY(g);
    QCOMPARE(g->model()->isWindowed(), rows > RecordsetModel::windowLimit());
    clickCell(g, row, 1);
    QCOMPARE(g->currentRow(), row);
    QVERIFY(g->view()->hasFocus());
    if (scrollTo >= 0) {
        g->rowScrollBar()->setValue(scrollTo);
        QCOMPARE(g->topRow(), scrollTo);
    }

    if (key == 0) {
        QContextMenuEvent asked(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                QApplication::focusWidget()->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(QApplication::focusWidget(), &asked);
    } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY2(menu, "the grid's menu opened");
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    QVERIFY(items.contains("导出为CSV文件…"));
    QVERIFY(items.contains("打印…"));
    QCOMPARE(items.contains("图表…"), window == "frmDDXX");
    // Where the current row's cell is now, in view again.
    QCOMPARE(g->currentRow(), row);
    QTableView* view = g->view();
    const QModelIndex current = view->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(g->model()->recordRow(current.row()), row);
    const QRect cell(view->viewport()->mapToGlobal(view->visualRect(current).topLeft()),
                     view->visualRect(current).size());
    QVERIFY(view->viewport()->rect().contains(view->visualRect(current).center()));
    QVERIFY2(cell.contains(menu->pos()), qPrintable(QString("menu at %1,%2; the cell %3,%4 %5x%6")
                                                        .arg(menu->pos().x())
                                                        .arg(menu->pos().y())
                                                        .arg(cell.x())
                                                        .arg(cell.y())
                                                        .arg(cell.width())
                                                        .arg(cell.height())));
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_VERIFY(view->hasFocus());
    QCOMPARE(g->currentRow(), row);
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
