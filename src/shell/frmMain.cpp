/*
 * Builds the main window's menus and opens working windows by name inside an MDI area. A menu item
 * calls openChild or openQuery, which go through loadChild: it returns the window already open or
 * has WindowRegistry create one and wraps it in a sub-window. Loading and showing are separate
 * steps, so that openQuery can prepare the query window before it appears. The password dialog
 * takes another path and runs modally outside the MDI area. Closing the main window closes the
 * children and then ends the program.
 */
#include "shell/frmMain.h"

#include "shell/Mdl_Main.h"
#include "shell/WindowRegistry.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRadioButton>

namespace {
QAction* item(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}
} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Velmora"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);
    resize(1024, 720);

    QMenuBar* bar = menuBar();
    mnuJDGL = bar->addMenu(QStringLiteral("酒店管理"));
    mnuJDGL->setObjectName(QStringLiteral("mnuJDGL"));
    // The menu and its action in the bar are two objects, so the action gets a name of its own to
    // be found by.
    mnuJDGL->menuAction()->setObjectName(QStringLiteral("mnuJDGL_Action"));
    mnuJDXX = item(mnuJDGL, "mnuJDXX", QStringLiteral("酒店信息"));
    mnuFJXX = item(mnuJDGL, "mnuFJXX", QStringLiteral("房间信息"));
    mnusp1 = mnuJDGL->addSeparator();
    mnusp1->setObjectName(QStringLiteral("mnusp1"));
    mnuJDCX = item(mnuJDGL, "mnuJDCX", QStringLiteral("酒店查询"));

    mnuDDGL = bar->addMenu(QStringLiteral("订单管理"));
    mnuDDGL->setObjectName(QStringLiteral("mnuDDGL"));
    mnuDDXX = item(mnuDDGL, "mnuDDXX", QStringLiteral("订单信息"));
    mnuDDCX = item(mnuDDGL, "mnuDDCX", QStringLiteral("订单查询"));

    mnuYWGL = bar->addMenu(QStringLiteral("业务管理"));
    mnuYWGL->setObjectName(QStringLiteral("mnuYWGL"));
    mnuYGBJ = item(mnuYWGL, "mnuYGBJ", QStringLiteral("员工编辑"));
    mnuYGCX = item(mnuYWGL, "mnuYGCX", QStringLiteral("员工查询"));
    mnuYJTJ = item(mnuYWGL, "mnuYJTJ", QStringLiteral("业绩统计"));

    mnuYHGL = bar->addMenu(QStringLiteral("用户管理"));
    mnuYHGL->setObjectName(QStringLiteral("mnuYHGL"));
    mnuBJYH = item(mnuYHGL, "mnuBJYH", QStringLiteral("编辑用户"));
    mnuXGMM = item(mnuYHGL, "mnuXGMM", QStringLiteral("修改密码"));

    // The string is the key under which the window was registered, and also the object name by
    // which an open one is found.
    connect(mnuJDXX, &QAction::triggered, this, [this] { openChild(QStringLiteral("frmJDXX")); });
    connect(mnuFJXX, &QAction::triggered, this, [this] { openChild(QStringLiteral("frmFJXX")); });
    connect(mnuJDCX, &QAction::triggered, this, [this] { openQuery(1); });
    connect(mnuDDXX, &QAction::triggered, this, [this] { openChild(QStringLiteral("frmDDXX")); });
    connect(mnuDDCX, &QAction::triggered, this, [this] { openQuery(2); });
    connect(mnuYGBJ, &QAction::triggered, this, [this] { openChild(QStringLiteral("frmYGBJ")); });
    connect(mnuYGCX, &QAction::triggered, this, [this] { openQuery(3); });
    connect(mnuYJTJ, &QAction::triggered, this, [this] { openChild(QStringLiteral("frmYJTJ")); });
    connect(mnuBJYH, &QAction::triggered, this, [this] { openChild(QStringLiteral("frmYHGL")); });
    connect(mnuXGMM, &QAction::triggered, this, &frmMain::openPasswordDialog);
}

// Sets all four menus on each call, on or off, so a later call fully replaces the rights of an
// earlier one.
void frmMain::setRights(bool jdgl, bool ddgl, bool ywgl, bool yhgl) {
    mnuJDGL->menuAction()->setEnabled(jdgl);
    mnuDDGL->menuAction()->setEnabled(ddgl);
    mnuYWGL->menuAction()->setEnabled(ywgl);
    mnuYHGL->menuAction()->setEnabled(yhgl);
    // A disabled top menu keeps its items out of reach, shortcuts included.
    const QList<QPair<QMenu*, bool>> menus = {
        {mnuJDGL, jdgl}, {mnuDDGL, ddgl}, {mnuYWGL, ywgl}, {mnuYHGL, yhgl}};
    for (const auto& [menu, on] : menus)
        menu->setEnabled(on);
}

// Compares the object name of the inner widget, not of the frame around it. A working window must
// therefore set its object name to its registered name: openChild relies on finding it again right
// after loading. Sub-windows without a widget are skipped.
QMdiSubWindow* frmMain::subWindow(const QString& name) const {
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (sub->widget() && sub->widget()->objectName() == name)
            return sub;
    return nullptr;
}

QWidget* frmMain::child(const QString& name) const {
    QMdiSubWindow* sub = subWindow(name);
    return sub ? sub->widget() : nullptr;
}

// Returns the open window or creates it without showing it; nullptr means the name is not
// registered.
QWidget* frmMain::loadChild(const QString& name) {
    if (QMdiSubWindow* sub = subWindow(name))
        return sub->widget();
    QWidget* w = WindowRegistry::create(name);
    if (!w)
        return nullptr;
    // The window was created without a parent; from here on the sub-window owns it.
    QMdiSubWindow* sub = m_mdi->addSubWindow(w);
    // Closing deletes the sub-window together with its content, so the next opening builds a fresh
    // window.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(w->windowTitle());
    sub->setWindowIcon(windowIcon());
    return w;
}

QWidget* frmMain::openChild(const QString& name) {
    QWidget* w = loadChild(name);
    if (!w)
        return nullptr;
    QMdiSubWindow* sub = subWindow(name);
    // A sub-window just loaded is still hidden and opens maximized; one already on screen keeps
    // its size and is brought forward.
    if (!sub->isVisible())
        sub->showMaximized();
    m_mdi->setActiveSubWindow(sub);
    sub->raise();
    return w;
}

void frmMain::openQuery(int object) {
    QWidget* cx = loadChild(QStringLiteral("frmCX"));
    if (!cx)
        return;
    // Finds the button by object name, for example Option2 for 2. The result is nullptr when there
    // is none, and both helpers below then do nothing.
    auto option = [cx](int i) {
        return cx->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(i));
    };
    auto disable = [&](int i) {
        if (QRadioButton* o = option(i))
            o->setEnabled(false);
    };
    auto select = [&](int i) {
        QRadioButton* o = option(i);
        if (!o)
            return;
        o->setChecked(true);
        // setChecked does not emit clicked, so the handler is called by name, Option2_Click for 2.
        // It must be a slot or otherwise invokable in the query window. The temporary Latin-1 name
        // lives until the call ends.
        QMetaObject::invokeMethod(cx, QStringLiteral("Option%1_Click").arg(i).toLatin1().constData());
    };
    switch (object) {
    case 1:
        disable(2);
        disable(3);
        select(1);
        break;
    case 2:
        disable(1);
        select(2);
        disable(3);
        break;
    // Any number other than 1 and 2 is treated as the third object.
    default:
        disable(1);
        disable(2);
        select(3);
        break;
    }
    // Shown last, with the option already chosen; loadChild finds the window loaded above and
    // makes no second one.
    openChild(QStringLiteral("frmCX"));
}

void frmMain::openPasswordDialog() {
    QWidget* w = WindowRegistry::create(QStringLiteral("frmMMXG"), this);
    auto* dlg = qobject_cast<QDialog*>(w);
    // Covers both an unregistered name, where w is null and delete does nothing, and a window that
    // is not a dialog and must be freed here.
    if (!dlg) {
        delete w;
        return;
    }
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // With WA_DeleteOnClose set, the dialog is deleted as exec finishes, so dlg must not be used
    // afterwards.
    dlg->exec();
}

void frmMain::closeChildren() {
    // subWindowList returns a list of its own, so sub-windows that go away while closing do not
    // disturb the loop.
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        sub->close();
}

void frmMain::closeEvent(QCloseEvent* event) {
    closeChildren();
    // The results of closing the children are not looked at: a child that refuses to close does
    // not keep the main window open.
    event->accept();
    Mdl_Main::quit();
}
