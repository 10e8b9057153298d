// SPDX-License-Identifier: GPL-3.0-or-later
// The program from the keyboard, in the real main window: F10 and Alt reach the
// menus and the arrows walk them; Ctrl+W and Ctrl+F4 close the active working
// window; Enter presses 查询 and 开始统计 outside an open list and only chooses in
// one; Tab walks every window's controls in the order the layout reads.
#include "TestSupport.h"

#include "data/Schema.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmMain.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>

namespace {

void fill(TestDb& db) {
    db.addUser("admin", "pw");
    for (int i = 1; i <= 5; ++i) {
        const QString hotel = QString("酒店%1").arg(i);
        db.insert(Schema::Hotels, {hotel, i, QString("某路%1号").arg(i)});
        db.insert(Schema::RoomTypes, {hotel, "标准间", 300 + i, 250 + i, 400 + i});
        db.insert(Schema::Salespersons, {QString("员工%1").arg(i), "男", "1980-05-01",
                                         "13800000000", "010-1234", "191", "北京"});
        db.insert(Schema::Orders, {QString("客户%1").arg(i), hotel, "员工2", "标准间", 2, 1,
                                   "2024-03-0" + QString::number(i)});
    }
}

// The main window after a login with all four rights (or those given).
struct Desk {
    TestDb db;
    frmMain m{db.session()};
    explicit Desk(QList<bool> rights = {true, true, true, true}) {
        fill(db);
        db.session().CurUserName = QStringLiteral("admin");
        m.setRights(rights[0], rights[1], rights[2], rights[3]);
        m.resize(1200, 800);
        m.show();
        m.activateWindow();
    }
    QString activeChild() const {
        QMdiSubWindow* sub = m.mdiArea()->activeSubWindow();
        return sub && sub->widget() ? sub->widget()->objectName() : QString();
    }
    QWidget* open(const QString& item) {
        QAction* a = m.findChild<QAction*>(item);
        if (!a)
            return nullptr;
        a->trigger();
        QMdiSubWindow* sub = m.mdiArea()->activeSubWindow();
        return sub ? sub->widget() : nullptr;
    }
};

// A key where the user's key goes: into the open menu or list, else to the
// control that has the focus.
void press(QWidget* fallback, int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* to = QApplication::activePopupWidget();
    if (!to)
        to = QApplication::focusWidget();
    if (!to)
        to = fallback;
    QTest::keyClick(to, Qt::Key(key), modifiers);
}

bool takesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Whether Tab reaches w: an option of a group reaches only the ticked option.
bool reachable(const QWidget* w) {
    if (!w->isEnabled())
        return false;
    auto* option = qobject_cast<const QRadioButton*>(w);
    if (!option || !option->autoExclusive() || option->isChecked())
        return true;
    const QList<QRadioButton*> group =
        w->parentWidget()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    return std::none_of(group.begin(), group.end(),
                        [](QRadioButton* o) { return o->isChecked() && o->isEnabled(); });
}

bool holdsControls(const QWidget* w) {
    if (takesTab(w))
        return true;
    const QList<QWidget*> inner = w->findChildren<QWidget*>();
    return std::any_of(inner.begin(), inner.end(), [](QWidget* c) { return takesTab(c); });
}

// The controls Tab reaches in 'container', in the order the layout reads: rows
// from top to bottom (a control whose middle lies within the height of the row's
// first control stands in that row), left to right within a row; the controls of
// a frame where the frame stands.
void readingOrder(QWidget* container, QList<QWidget*>& out) {
    QList<QWidget*> kids;
    for (QObject* o : container->children())
        if (auto* w = qobject_cast<QWidget*>(o);
            w && !w->isWindow() && !w->isHidden() && holdsControls(w))
            kids << w;
    std::stable_sort(kids.begin(), kids.end(), [](QWidget* a, QWidget* b) {
        return a->geometry().top() < b->geometry().top();
    });
    QList<QList<QWidget*>> rows;
    for (QWidget* w : kids) {
        const int middle = w->geometry().center().y();
        if (!rows.isEmpty()) {
            const QRect first = rows.last().first()->geometry();
            if (middle >= first.top() && middle <= first.bottom()) {
                rows.last() << w;
                continue;
            }
        }
        rows << QList<QWidget*>{w};
    }
    for (QList<QWidget*>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) {
            return a->geometry().left() < b->geometry().left();
        });
        for (QWidget* w : row) {
            if (takesTab(w)) {
                if (reachable(w))
                    out << w;
            } else {
                readingOrder(w, out);
            }
        }
    }
}

QStringList names(const QList<QWidget*>& widgets) {
    QStringList out;
    for (QWidget* w : widgets)
        out << w->objectName();
    return out;
}

// The controls the focus visits, pressing Tab from 'first' until it comes back;
// a control that takes several Tabs (a date picker's parts) counts once.
QStringList walkTab(QWidget* window, const QList<QWidget*>& controls) {
    QStringList walked;
    QWidget* first = controls.first();
    first->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 120; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            return walked << "<no focus>";
        QWidget* c = f;
        while (c && c != window && !controls.contains(c))
            c = c->parentWidget();
        const QString name =
            controls.contains(c)
                ? c->objectName()
                : QString("<%1 %2>").arg(f->metaObject()->className(), f->objectName());
        if (walked.isEmpty() || walked.last() != name) {
            if (!walked.isEmpty() && c == first)
                break;
            walked << name;
        }
        QTest::keyClick(f, Qt::Key_Tab);
    }
    return walked;
}

} // namespace

class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menusFromTheKeyboard_data();
    void menusFromTheKeyboard();
    void closeKeysCloseTheActiveChild_data();
    void closeKeysCloseTheActiveChild();
    void enterPressesTheDefaultButton_data();
    void enterPressesTheDefaultButton();
    void enterInAnOpenListOnlyChooses_data();
    void enterInAnOpenListOnlyChooses();
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();
};

void TestNavigation::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
}

void TestNavigation::cleanup() {
    MessageBox::reset();
}

void TestNavigation::menusFromTheKeyboard_data() {
    QTest::addColumn<QList<bool>>("rights");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("opened"); // the working window the keys opened
    const QList<bool> all{true, true, true, true};
    const int alt = Qt::Key_Alt, f10 = Qt::Key_F10, enter = Qt::Key_Return, down = Qt::Key_Down,
              right = Qt::Key_Right, left = Qt::Key_Left, esc = Qt::Key_Escape;
    // F10 opens the first menu with no item highlighted: Down highlights the first.
    QTest::newRow("F10, down to the first item")
        << all << QList<int>{f10, down, enter} << "frmJDXX";
    QTest::newRow("F10, down to the second item")
        << all << QList<int>{f10, down, down, enter} << "frmFJXX";
    QTest::newRow("F10, across to the second menu")
        << all << QList<int>{f10, right, down, enter} << "frmCX";
    QTest::newRow("F10, left to the last menu") << all << QList<int>{f10, left, enter} << "frmYHGL";
    QTest::newRow("F10 skips a menu the user may not open")
        << QList<bool>{false, true, true, true} << QList<int>{f10, down, enter} << "frmDDXX";
    QTest::newRow("Alt alone skips a menu the user may not open")
        << QList<bool>{false, true, true, true} << QList<int>{alt, down, enter} << "frmDDXX";
    QTest::newRow("Alt alone skips two menus the user may not open")
        << QList<bool>{false, false, true, true} << QList<int>{alt, down, enter} << "frmYGBJ";
    QTest::newRow("Alt alone, left past a menu the user may not open")
        << QList<bool>{false, true, true, true} << QList<int>{alt, left, down, enter} << "frmYHGL";
    QTest::newRow("Alt alone, then down into the first menu")
        << all << QList<int>{alt, down, enter} << "frmJDXX";
    QTest::newRow("Alt alone, across the bar")
        << all << QList<int>{alt, right, right, down, down, down, enter} << "frmYJTJ";
    QTest::newRow("Alt alone, Enter opens the highlighted menu")
        << all << QList<int>{alt, right, enter, enter} << "frmDDXX";
    QTest::newRow("Esc leaves the menu without opening anything")
        << all << QList<int>{f10, esc, esc} << "";
    QTest::newRow("Alt twice leaves the bar") << all << QList<int>{alt, alt, down, enter} << "";
}

void TestNavigation::menusFromTheKeyboard() {
    QFETCH(QList<bool>, rights);
    QFETCH(QList<int>, keys);
    QFETCH(QString, opened);
    Desk desk(rights);
    QVERIFY(QTest::qWaitForWindowExposed(&desk.m));
    for (int key : keys) {
        press(&desk.m, key);
        QTest::qWait(1);
    }
    QCOMPARE(desk.activeChild(), opened);
    QVERIFY(!QApplication::activePopupWidget());
    // The captions stay exactly as they are: no mnemonic letters.
    for (QAction* top : desk.m.menuBar()->actions()) {
        QVERIFY2(!top->text().contains('&'), qPrintable(top->text()));
        for (QAction* item : top->menu()->actions())
            QVERIFY2(!item->text().contains('&'), qPrintable(item->text()));
    }
}

void TestNavigation::closeKeysCloseTheActiveChild_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus"); // the control of the active window that has the focus
    QTest::newRow("Ctrl+W in a text box") << int(Qt::Key_W) << "Text1";
    QTest::newRow("Ctrl+F4 in a text box") << int(Qt::Key_F4) << "Text1";
    QTest::newRow("Ctrl+F4 in a combo box") << int(Qt::Key_F4) << "Combo1";
    QTest::newRow("Ctrl+W in the grid") << int(Qt::Key_W) << "DataGrid1_View";
    QTest::newRow("Ctrl+F4 in the grid") << int(Qt::Key_F4) << "DataGrid1_View";
}

void TestNavigation::closeKeysCloseTheActiveChild() {
    QFETCH(int, key);
    QFETCH(QString, focus);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.m));
    const QKeySequence sequence(Qt::CTRL | Qt::Key(key));
    // The main window binds the key itself on every platform (Qt's own close
    // command binds only Ctrl+W under X11), and nothing else binds it, which
    // would make it ambiguous.
    QVERIFY(desk.m.closeChildAction()->shortcuts().contains(sequence));
    QCOMPARE(desk.m.closeChildAction()->shortcutContext(), Qt::WindowShortcut);
    QVERIFY(desk.m.actions().contains(desk.m.closeChildAction()));

    for (const char* item : {"mnuJDXX", "mnuFJXX", "mnuYGBJ"})
        QVERIFY(desk.open(item));
    for (QMdiSubWindow* sub : desk.m.mdiArea()->subWindowList())
        for (QAction* a : sub->systemMenu()->actions())
            QVERIFY2(!a->shortcuts().contains(sequence), qPrintable(a->text()));
    QCOMPARE(desk.activeChild(), QString("frmYGBJ"));

    QStringList left{"frmJDXX", "frmFJXX", "frmYGBJ"};
    for (int round = 0; round < 3; ++round) {
        const QString active = desk.activeChild();
        QWidget* window = desk.m.mdiArea()->activeSubWindow()->widget();
        auto* control = window->findChild<QWidget*>(focus);
        QVERIFY(control);
        control->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        left.removeOne(active);
        QStringList open;
        for (QMdiSubWindow* sub : desk.m.mdiArea()->subWindowList())
            open << sub->widget()->objectName();
        std::sort(open.begin(), open.end());
        QStringList expected = left;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(open, expected);
    }
}

void TestNavigation::enterPressesTheDefaultButton_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("where"); // the control Enter is pressed in
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("rows"); // rows the grid shows afterwards
    const int ret = Qt::Key_Return, enter = Qt::Key_Enter;
    QTest::newRow("查询: in the value") << "mnuJDCX"
                                        << "Combo2" << ret << 1;
    QTest::newRow("查询: keypad Enter in the value") << "mnuJDCX"
                                                     << "Combo2" << enter << 1;
    QTest::newRow("查询: in the column") << "mnuJDCX"
                                         << "Combo1" << ret << 1;
    QTest::newRow("查询: on an operator") << "mnuJDCX"
                                          << "Option6" << ret << 3;
    QTest::newRow("查询: on the button") << "mnuJDCX"
                                         << "Command1" << ret << 1;
    QTest::newRow("开始统计: in the name") << "mnuYJTJ"
                                           << "Combo1" << ret << 4;
    QTest::newRow("开始统计: in the start date") << "mnuYJTJ"
                                                 << "DTPicker1" << ret << 4;
    QTest::newRow("开始统计: keypad Enter in the end date") << "mnuYJTJ"
                                                            << "DTPicker2" << enter << 4;
}

void TestNavigation::enterPressesTheDefaultButton() {
    QFETCH(QString, item);
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(int, rows);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.m));
    QWidget* w = desk.open(item);
    QVERIFY(w);
    FIND(QPushButton, button, w, "Command1");
    QVERIFY(button->isDefault());
    if (item == "mnuJDCX") {
        // 名称 is chosen; the value: 酒店3, or for >= 酒店3 to 酒店5.
        FIND(QComboBox, value, w, "Combo2");
        value->setEditText("酒店3");
        if (where == "Option6")
            child<QRadioButton>(w, "Option6")->setChecked(true);
    } else {
        FIND(QComboBox, name, w, "Combo1");
        name->setEditText("员工2");
        child<QDateEdit>(w, "DTPicker1")->setDate(QDate(2024, 3, 1));
        child<QDateEdit>(w, "DTPicker2")->setDate(QDate(2024, 3, 4));
    }
    auto* control = child<QWidget>(w, where);
    QVERIFY(control);
    control->setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(takeMessages(), QStringList());
    FIND(QTableView, grid, w, "DataGrid1_View");
    QCOMPARE(grid->model()->rowCount(), rows);
}

void TestNavigation::enterInAnOpenListOnlyChooses_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("list");   // the control whose list is open
    QTest::addColumn<QString>("chosen"); // its text after the choice
    QTest::newRow("查询: the column list") << "mnuDDCX"
                                           << "Combo1"
                                           << "客户名称";
    QTest::newRow("查询: the value list") << "mnuDDCX"
                                          << "Combo2"
                                          << "2";
    QTest::newRow("开始统计: the name list") << "mnuYJTJ"
                                             << "Combo1"
                                             << "员工2";
    QTest::newRow("开始统计: the start date's calendar") << "mnuYJTJ"
                                                         << "DTPicker1"
                                                         << "2002-05-19";
}

void TestNavigation::enterInAnOpenListOnlyChooses() {
    QFETCH(QString, item);
    QFETCH(QString, list);
    QFETCH(QString, chosen);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.m));
    QWidget* w = desk.open(item);
    QVERIFY(w);
    FIND(QPushButton, button, w, "Command1");
    auto* control = child<QWidget>(w, list);
    QVERIFY(control);
    control->setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(button, &QPushButton::clicked);

    // F4 opens a combo box's list, a click on its arrow a date picker's calendar;
    // the arrows move in it, Enter chooses.
    auto* combo = qobject_cast<QComboBox*>(control);
    if (combo)
        QTest::keyClick(control, Qt::Key_F4);
    else
        QTest::mouseClick(control, Qt::LeftButton, {},
                          QPoint(control->width() - 4, control->height() / 2));
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY2(popup, "the list opened");
    if (combo) {
        // From the first entry to the second (the column list starts on its first).
        if (combo->view()->currentIndex().row() < 0)
            QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
    } else {
        auto* calendar = popup->findChild<QCalendarWidget*>();
        QVERIFY(calendar);
        QWidget* days = calendar->focusWidget() ? calendar->focusWidget() : calendar;
        QTest::keyClick(days, Qt::Key_Right);
        QTest::keyClick(days, Qt::Key_Return);
    }
    QTRY_VERIFY(!QApplication::activePopupWidget());
    const QString text = combo ? combo->currentText()
                               : qobject_cast<QDateEdit*>(control)->date().toString("yyyy-MM-dd");
    QCOMPARE(text, chosen);
    QCOMPARE(clicked.count(), 0);

    // With the list closed, Enter presses the button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
}

void TestNavigation::tabFollowsTheLayout_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("state");     // as opened, or during an add or a modification
    QTest::addColumn<QStringList>("order"); // the order spelled out, where it is
    QTest::newRow("酒店信息") << "mnuJDXX"
                              << ""
                              << QStringList{"Text1",    "Combo1",   "Text2",         "Command1",
                                             "Command2", "Command3", "DataGrid1_View"};
    QTest::newRow("房间信息") << "mnuFJXX"
                              << "" << QStringList{"Combo1",   "Combo2",   "Text1",
                                                   "Text2",    "Text3",    "Command1",
                                                   "Command2", "Command3", "DataGrid1_View"};
    QTest::newRow("订单信息") << "mnuDDXX"
                              << "" << QStringList{"Text1",          "Combo1",        "Combo2",
                                                   "DTPicker1",      "Text2",         "Text3",
                                                   "Command1",       "Command4",      "Combo3",
                                                   "DataGrid2_View", "DataGrid1_View"};
    QTest::newRow("员工编辑") << "mnuYGBJ"
                              << ""
                              << QStringList{"Text1",    "Combo1",   "DTPicker1",     "Text2",
                                             "Text3",    "Text4",    "Text5",         "Command1",
                                             "Command2", "Command3", "DataGrid1_View"};
    QTest::newRow("编辑用户") << "mnuBJYH"
                              << ""
                              << QStringList{"Text1",    "Command1",      "Command2", "Text2",
                                             "Command3", "Check1",        "Check2",   "Check3",
                                             "Check4",   "DataGrid1_View"};
    QTest::newRow("酒店查询") << "mnuJDCX"
                              << "" << QStringList{"Option1", "Command1", "Combo1",
                                                   "Option4", "Combo2",   "DataGrid1_View"};
    QTest::newRow("订单查询") << "mnuDDCX"
                              << "" << QStringList{"Option2", "Command1", "Combo1",
                                                   "Option4", "Combo2",   "DataGrid1_View"};
    QTest::newRow("员工查询") << "mnuYGCX"
                              << "" << QStringList{"Option3", "Command1", "Combo1",
                                                   "Option4", "Combo2",   "DataGrid1_View"};
    QTest::newRow("业绩统计") << "mnuYJTJ"
                              << ""
                              << QStringList{"Combo1", "DTPicker1", "DTPicker2", "Command1",
                                             "DataGrid1_View"};
    // The buttons the user may press change with the state: together the three
    // states show each button's place.
    for (const char* item : {"mnuJDXX", "mnuFJXX", "mnuDDXX", "mnuYGBJ", "mnuBJYH"})
        for (const char* state : {"adding", "modifying"})
            QTest::addRow("%s %s", item, state) << item << state << QStringList();
}

void TestNavigation::tabFollowsTheLayout() {
    QFETCH(QString, item);
    QFETCH(QString, state);
    QFETCH(QStringList, order);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.m));
    QWidget* w = desk.open(item);
    QVERIFY(w);
    if (!state.isEmpty()) {
        // A row is current first (the orders window shows none until one is
        // clicked), then the edit begins.
        FIND(QTableView, grid, w, "DataGrid1_View");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(2, 1)).center());
        auto* start = child<QPushButton>(w, state == "adding" ? "Command1" : "Command2");
        QVERIFY(start);
        QVERIFY(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(start->text(), QString("放弃"));
    }
    QList<QWidget*> controls;
    readingOrder(w, controls);
    if (!order.isEmpty())
        QCOMPARE(names(controls), order);
    QCOMPARE(walkTab(w, controls), names(controls));
}

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
