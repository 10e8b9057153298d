// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class Session;

// The main window: an MDI frame whose menus open every working window, each at
// most once.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(Session& session, QWidget* parent = nullptr);

    // The session the working windows it opens are made for.
    Session& session() const { return m_session; }

    QMdiArea* mdiArea() const { return m_mdi; }

    QMenu* mnuJDGL;
    QMenu* mnuDDGL;
    QMenu* mnuYWGL;
    QMenu* mnuYHGL;
    QAction* mnuJDXX;
    QAction* mnuFJXX;
    QAction* mnusp1;
    QAction* mnuJDCX;
    QAction* mnuDDXX;
    QAction* mnuDDCX;
    QAction* mnuYGBJ;
    QAction* mnuYGCX;
    QAction* mnuYJTJ;
    QAction* mnuBJYH;
    QAction* mnuXGMM;

    void setRights(bool jdgl, bool ddgl, bool ywgl, bool yhgl);

    // Shows the working window of that name, loading it first when it is not
    // open, or brings the open one to the front. nullptr when no such window exists.
    QWidget* openChild(const QString& name);
    // The open working window of that name, or nullptr.
    QWidget* child(const QString& name) const;
    void closeChildren();

    // The three query items: load the query window, disable the other two objects,
    // select this one (1 hotels, 2 orders, 3 salespersons), show it.
    void openQuery(int object);
    void openPasswordDialog();

    // F10: opens the first top menu the user may open, with no item highlighted,
    // as in the desktop's own programs; Down highlights its first item and the
    // arrows walk the menus. (Alt pressed and released alone highlights the first
    // title the user may open without opening its menu; Down then opens it.)
    QAction* menuKeyAction() const { return m_menuKey; }
    // Ctrl+W and Ctrl+F4: close the active working window.
    QAction* closeChildAction() const { return m_closeChild; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMdiSubWindow* subWindow(const QString& name) const;
    QWidget* loadChild(const QString& name);
    void setUpKeyboard();
    void openFirstMenu();
    QAction* firstOpenableMenu() const;
    void handOverCloseKeys(QMdiSubWindow* sub);

    Session& m_session;
    QMdiArea* m_mdi;
    QAction* m_menuKey = nullptr;
    QAction* m_closeChild = nullptr;
};
