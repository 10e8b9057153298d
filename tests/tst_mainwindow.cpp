// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its menu tree, the rights on its top menus, each working
// window at most once, re-loading after a close, the query items' preparation,
// and closing everything with the main window.
#include "ShellTest.h"
#include "TestSupport.h"

#include "shell/ChildWindow.h"
#include "shell/MessageBox.h"
#include "shell/QueryWindow.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"
#include "shell/frmMain.h"

#include <QGroupBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QTableView>

// Working windows of this test only: they count their loads and closes.
class frmTestChild : public ChildWindow {
    Q_OBJECT
public:
    // Inherited statics are shared, so loads and closes of frmTestOther are counted here too.
    // init() sets both to 0 before each case.
    static inline int loads = 0;
    static inline int closes = 0;
    // The name is a parameter so that a derived window can pass its own to ChildWindow.
    explicit frmTestChild(QWidget* parent, const QString& name = QStringLiteral("frmTestChild"))
        : ChildWindow(name, QStringLiteral("测试窗口"), 6000, 4500, parent) {
        ++loads;
        auto* frame = new QGroupBox(this);
        frame->setObjectName(QStringLiteral("Frame1"));
        auto* grid = new QTableView(this);
        grid->setObjectName(QStringLiteral("DataGrid1"));
        auto* control = new DataControl(QStringLiteral("Adodc1"), this);
        // Gives ChildWindow's layout the frame, grid and data control it arranges.
        setLayoutControls(frame, 4500, 1500, grid, control);
    }
    // Tells one instance from another: text put here survives when the same window is shown again
    // and is empty in a newly loaded one.
    QString contents; // what the user left in the window

protected:
    // Counts first and then leaves the decision to the base class, so closing behaves as in any
    // other ChildWindow.
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        ChildWindow::closeEvent(event);
    }
};

class frmTestOther : public frmTestChild {
    Q_OBJECT
public:
    // A second kind of window, needed to take the front from the first; it adds nothing but
    // another name.
    explicit frmTestOther(QWidget* parent) : frmTestChild(parent, QStringLiteral("frmTestOther")) {}
};

VELMORA_REGISTER_WINDOW(frmTestChild)
VELMORA_REGISTER_WINDOW(frmTestOther)

// The query window's three object options, standing in for the real window
// while it is not built into the program: it records which option handler ran.
class FakeQueryWindow : public ChildWindow, public QueryWindow {
    Q_OBJECT
public:
    static inline QStringList clicks;
    explicit FakeQueryWindow(QWidget* parent)
        : ChildWindow(QStringLiteral("frmCX"), QStringLiteral("查询"), 9135, 6990, parent) {
        for (int i = 1; i <= 3; ++i) {
            auto* o = new QRadioButton(this);
            o->setObjectName(QStringLiteral("Option%1").arg(i));
        }
    }
    void offerOnly(int object) override {
        for (int i = 1; i <= 3; ++i) {
            auto* o = findChild<QRadioButton*>(QStringLiteral("Option%1").arg(i));
            o->setEnabled(i == object && o->isEnabled());
            o->setChecked(i == object);
        }
        clicks << QString::number(object);
    }
};

namespace {

QString describeMenus(frmMain* m) {
    QStringList out;
    for (QAction* top : m->menuBar()->actions()) {
        QStringList items;
        for (QAction* a : top->menu()->actions())
            items << (a->isSeparator() ? a->objectName() + " -"
                                       : a->objectName() + " " + a->text());
        out << top->menu()->objectName() + " " + top->text() + ": " + items.join(", ");
    }
    return out.join("\n");
}

// Clicks a top menu's title in the menu bar; true when its list opened.
bool opensWhenClicked(frmMain* m, QMenu* menu) {
    QMenuBar* bar = m->menuBar();
    const QRect r = bar->actionGeometry(menu->menuAction());
    if (!r.isValid())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
    // Gives the event loop a moment to act on the click before the menu's visibility is read.
    QTest::qWait(20);
    const bool open = menu->isVisible();
    // An open popup would catch the next click, so the list is put away before the next menu is
    // tried.
    menu->hide();
    return open;
}

QMdiSubWindow* subOf(QWidget* w) {
    return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before each test function and each data row; the counters are static and would
    // otherwise carry over.
    void init() {
        frmTestChild::loads = frmTestChild::closes = 0;
        FakeQueryWindow::clicks.clear();
    }
    void cleanup() { MessageBox::reset(); }
    void menuTreeAndCaption();
    void rights_data();
    void rights();
    void atMostOnceAndBroughtToFront();
    void closedWindowLoadsAfresh();
    void unknownWindowOpensNothing();
    void queryItemsPrepareTheOneWindow_data();
    void queryItemsPrepareTheOneWindow();
    void closingTheMainWindowClosesEveryChild();

private:
    // True when the recording window was registered here; only then are there clicks to compare.
    bool m_fakeQuery = false;
};

void TestMainWindow::initTestCase() {
    // The real query window is used once the program has one.
    if (!WindowRegistry::contains("frmCX")) {
        WindowRegistry::add(
            "frmCX", [](Session&, QWidget* p) -> QWidget* { return new FakeQueryWindow(p); });
        m_fakeQuery = true;
    }
}

void TestMainWindow::menuTreeAndCaption() {
    FolderSession s;
    frmMain m(s.session);
    QCOMPARE(m.windowTitle(), QString("Velmora"));
    QVERIFY(qobject_cast<QMdiArea*>(m.centralWidget()));
    QCOMPARE(
        describeMenus(&m),
        QString("mnuJDGL 酒店管理: mnuJDXX 酒店信息, mnuFJXX 房间信息, mnusp1 -, mnuJDCX 酒店查询\n"
                "mnuDDGL 订单管理: mnuDDXX 订单信息, mnuDDCX 订单查询\n"
                "mnuYWGL 业务管理: mnuYGBJ 员工编辑, mnuYGCX 员工查询, mnuYJTJ 业绩统计\n"
                "mnuYHGL 用户管理: mnuBJYH 编辑用户, mnuXGMM 修改密码"));
}

void TestMainWindow::rights_data() {
    QTest::addColumn<QList<bool>>("rights");
    QTest::newRow("all") << QList<bool>{true, true, true, true};
    QTest::newRow("none") << QList<bool>{false, false, false, false};
    // This row and the next are exact opposites, so rights handed on one place too far would fail
    // in both.
    QTest::newRow("hotels and business") << QList<bool>{true, false, true, false};
    QTest::newRow("orders and users") << QList<bool>{false, true, false, true};
    QTest::newRow("users only") << QList<bool>{false, false, false, true};
}

void TestMainWindow::rights() {
    QFETCH(QList<bool>, rights);
    FolderSession s;
    frmMain m(s.session);
    m.setRights(rights[0], rights[1], rights[2], rights[3]);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    const QList<QMenu*> menus{m.mnuJDGL, m.mnuDDGL, m.mnuYWGL, m.mnuYHGL};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(menus[i]->menuAction()->isEnabled(), rights[i]);
        // A disabled top menu cannot be opened, so none of its items can be chosen.
        QCOMPARE(opensWhenClicked(&m, menus[i]), rights[i]);
    }
}

void TestMainWindow::atMostOnceAndBroughtToFront() {
    FolderSession s;
    frmMain m(s.session);
    m.show();
    auto* first = qobject_cast<frmTestChild*>(m.openChild("frmTestChild"));
    QVERIFY(first);
    QVERIFY(subOf(first)->isMaximized());
    first->contents = "work under way";
    QWidget* other = m.openChild("frmTestOther");
    QVERIFY(other);
    QCOMPARE(m.mdiArea()->activeSubWindow(), subOf(other));

    QCOMPARE(m.openChild("frmTestChild"), first);
    QCOMPARE(frmTestChild::loads, 2); // frmTestChild once, frmTestOther once
    QCOMPARE(m.mdiArea()->subWindowList().size(), 2);
    QCOMPARE(m.mdiArea()->activeSubWindow(), subOf(first));
    QCOMPARE(first->contents, QString("work under way"));
    QCOMPARE(m.child("frmTestChild"), first);
}

void TestMainWindow::closedWindowLoadsAfresh() {
    FolderSession s;
    frmMain m(s.session);
    m.show();
    QPointer<QWidget> first = m.openChild("frmTestChild");
    subOf(first)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QCOMPARE(m.child("frmTestChild"), nullptr);

    QWidget* second = m.openChild("frmTestChild");
    QVERIFY(second);
    QCOMPARE(frmTestChild::loads, 2);
    QCOMPARE(static_cast<frmTestChild*>(second)->contents, QString());
    QVERIFY(subOf(second)->isMaximized());
    QCOMPARE(m.mdiArea()->subWindowList().size(), 1);
}

void TestMainWindow::unknownWindowOpensNothing() {
    FolderSession s;
    frmMain m(s.session);
    m.show();
    QCOMPARE(m.openChild("frmNoSuchWindow"), nullptr);
    QVERIFY(m.mdiArea()->subWindowList().isEmpty());
}

void TestMainWindow::queryItemsPrepareTheOneWindow_data() {
    QTest::addColumn<QString>("items");   // menu items chosen in turn: 1 酒店, 2 订单, 3 员工
    QTest::addColumn<QString>("enabled"); // Option1..3: + enabled, - disabled
    QTest::addColumn<int>("selected");
    QTest::newRow("酒店查询") << "1"
                              << "+--" << 1;
    QTest::newRow("订单查询") << "2"
                              << "-+-" << 2;
    QTest::newRow("员工查询") << "3"
                              << "--+" << 3;
    QTest::newRow("订单查询 then 酒店查询") << "21"
                                            << "---" << 1;
    QTest::newRow("酒店查询 twice") << "11"
                                    << "+--" << 1;
    QTest::newRow("员工查询 then 订单查询") << "32"
                                            << "---" << 2;
}

void TestMainWindow::queryItemsPrepareTheOneWindow() {
    QFETCH(QString, items);
    QFETCH(QString, enabled);
    QFETCH(int, selected);
    TestDb db; // the real query window reads the database
    ScriptedMessages scripted;
    FolderSession s;
    frmMain m(s.session);
    m.show();
    for (const QChar c : items) {
        QAction* item = c == '1' ? m.mnuJDCX : c == '2' ? m.mnuDDCX : m.mnuYGCX;
        item->trigger();
    }
    QWidget* cx = m.child("frmCX");
    QVERIFY(cx);
    QCOMPARE(m.mdiArea()->subWindowList().size(), 1);
    QCOMPARE(m.mdiArea()->activeSubWindow(), subOf(cx));
    QString seen;
    for (int i = 1; i <= 3; ++i) {
        auto* o = child<QRadioButton>(cx, QString("Option%1").arg(i));
        QVERIFY(o);
        seen += o->isEnabled() ? '+' : '-';
        QCOMPARE(o->isChecked(), i == selected);
    }
    QCOMPARE(seen, enabled);
    if (m_fakeQuery) // each item runs the option's handler as a click would
        QCOMPARE(FakeQueryWindow::clicks.join(""), items);
}

void TestMainWindow::closingTheMainWindowClosesEveryChild() {
    ScriptedMessages scripted;
    FolderSession s;
    QPointer<frmMain> m = new frmMain(s.session);
    s.session.MainWindow = m;
    m->show();
    QPointer<QWidget> a = m->openChild("frmTestChild");
    QPointer<QWidget> b = m->openChild("frmTestOther");
    m->close();
    QCOMPARE(frmTestChild::closes, 2);
    QCOMPARE(MessageBox::takeShown().size(), 0); // nothing asked
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!a);
    QVERIFY(!b);
    QVERIFY(!m); // the main window is unloaded too: the program ends
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
