#pragma once

#include <QMainWindow>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

// The main window: an MDI frame whose menus open every working window, each at
// most once.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiSubWindow* subWindow(const QString& name) const;
    QWidget* loadChild(const QString& name);

    QMdiArea* m_mdi;
};
