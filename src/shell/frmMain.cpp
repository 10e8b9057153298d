// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmMain.h"

#include "shell/QueryWindow.h"

#include "shell/Controls.h"

#include "shell/Session.h"
#include "shell/WindowRegistry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {
QAction* item(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// The keys that close the active working window, on every desktop: Ctrl+W as in
// KDE and GNOME programs, Ctrl+F4 as in the classic MDI programs. (Qt's own
// binding of the close command follows the platform: only Ctrl+W under X11.)
QList<QKeySequence> closeKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)};
}
} // namespace

frmMain::frmMain(Session& session, QWidget* parent) : QMainWindow(parent), m_session(session) {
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
    setUpKeyboard();
    Controls::showFocusAlways();
}

// The captions stay as they are, with no mnemonic letters: the menus are reached by
// F10 or Alt and walked with the arrows. The two actions belong to the window and
// to no menu, so the menu tree is unchanged.
void frmMain::setUpKeyboard() {
    m_menuKey = new QAction(this);
    m_menuKey->setObjectName(QStringLiteral("actMenuKey"));
    m_menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    m_menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(m_menuKey);
    connect(m_menuKey, &QAction::triggered, this, &frmMain::openFirstMenu);
    menuBar()->installEventFilter(this);

    m_closeChild = new QAction(this);
    m_closeChild->setObjectName(QStringLiteral("actCloseChild"));
    m_closeChild->setShortcuts(closeKeys());
    m_closeChild->setShortcutContext(Qt::WindowShortcut);
    addAction(m_closeChild);
    connect(m_closeChild, &QAction::triggered, m_mdi, &QMdiArea::closeActiveSubWindow);
}

QAction* frmMain::firstOpenableMenu() const {
    for (QAction* top : menuBar()->actions())
        if (top->menu() && top->isVisible() && top->isEnabled())
            return top;
    return nullptr;
}

void frmMain::openFirstMenu() {
    // Opened with no item highlighted, as in the desktop's own programs: Down
    // highlights the first item, Enter the one highlighted.
    if (QAction* top = firstOpenableMenu())
        menuBar()->setActiveAction(top);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // Alt alone gives the bar the focus with its first title highlighted, even a
    // greyed-out one the user may not open: the highlight moves on to the first
    // title the user may open, as the arrows would move it.
    if (watched == menuBar() && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
        QAction* active = menuBar()->activeAction();
        if (active && !active->isEnabled() && firstOpenableMenu()) {
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(menuBar(), &right);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// A working window's own close command binds the platform's close keys; two
// bindings of one key would make it ambiguous, so the main window's action holds
// them all and the command only shows Ctrl+W beside its caption.
void frmMain::handOverCloseKeys(QMdiSubWindow* sub) {
    QMenu* menu = sub->systemMenu();
    if (!menu)
        return;
    const QList<QKeySequence> ours = closeKeys();
    for (QAction* a : menu->actions()) {
        const QList<QKeySequence> keys = a->shortcuts();
        const bool clashes = std::any_of(keys.begin(), keys.end(),
                                         [&](const QKeySequence& k) { return ours.contains(k); });
        if (!clashes)
            continue;
        a->setShortcuts({});
        a->setText(a->text() + QLatin1Char('\t') + ours.first().toString(QKeySequence::NativeText));
    }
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

QWidget* frmMain::loadChild(const QString& name) {
    if (QMdiSubWindow* sub = subWindow(name))
        return sub->widget();
    QWidget* w = WindowRegistry::create(name, m_session);
    if (!w)
        return nullptr;
    QMdiSubWindow* sub = m_mdi->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(w->windowTitle());
    sub->setWindowIcon(windowIcon());
    handOverCloseKeys(sub);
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
    if (auto* query = dynamic_cast<QueryWindow*>(cx))
        query->offerOnly(object);
    openChild(QStringLiteral("frmCX"));
}

void frmMain::openPasswordDialog() {
    QWidget* w = WindowRegistry::create(QStringLiteral("frmMMXG"), m_session, this);
    auto* dlg = qobject_cast<QDialog*>(w);
    if (!dlg) {
        delete w;
        return;
    }
    dlg->setAttribute(Qt::WA_DeleteOnClose);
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
    event->accept();
    m_session.quit();
}
