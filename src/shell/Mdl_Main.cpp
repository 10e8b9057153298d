// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Mdl_Main.h"

#include "data/ApplicationFolder.h"
#include "data/ConnectionString.h"
#include "data/SqlDialect.h"
#include "shell/Fonts.h"
#include "shell/MessageBox.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>

namespace Mdl_Main {

namespace {
// The database check's message is waiting for its answer.
bool checkMessageUp = false;
// The splash's time ran out while it waited: the login comes once it is answered.
bool loginDue = false;
// The user has ended the program. QCoreApplication::quit() does nothing before
// the event loop runs, so run() does not start it after such an end.
bool ended = false;
} // namespace

int run(int& argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.svg")));
    // The program ends when the user ends it (login cancelled or closed, main
    // window closed), not when the splash or the login closes.
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::setupApplication(app);

    // Destroyed before 'app', however this function is left.
    struct ReleaseBeforeTheApplication {
        ~ReleaseBeforeTheApplication() { release(); }
    } releaseFirst;
    ended = false;
    Main();
    return ended ? 0 : QApplication::exec();
}

void resetSession() {
    CurUserID.clear();
    CurUserName.clear();
    CurUserPwd.clear();
    RightJDGL = RightDDGL = RightYWGL = RightYHGL = false;
}

void Main() {
    // The splash, placed by its own load step; its timer is running.
    Flash = new frmFlash;
    Flash->show();

    // The connection string every window uses: the server named by
    // databases/Velmora.pg.conf when that file is there, the embedded file otherwise.
    const QString folder = ApplicationFolder::path();
    ConnStr = ConnectionString::forApplicationFolder(folder);

    // The login (which reads the user names) and the main window, hidden.
    Login = new frmLogin;
    MainWindow = new frmMain;

    // The check of the database.
    DBConn = std::make_unique<Connection>();
    DBConn->ConnectionString = ConnStr;
    DBConn->Open();
    if (DBConn->State() != 1) {
        const bool server = ConnectionString::parse(ConnStr).isServer();
        std::fprintf(stderr, "velmora: 数据库连接失败: %s\n  (%s)\n",
                     qUtf8Printable(server ? ConnectionString::serverSettingsPath(folder)
                                           : ConnectionString::databasePath(folder)),
                     qUtf8Printable(DBConn->lastError()));
        checkMessageUp = true;
        MessageBox::info(nullptr, QStringLiteral("数据库连接失败!"), QStringLiteral("错误"));
        checkMessageUp = false;
        // The splash's timer fired while the message waited: the login follows
        // now, from the event loop, as it would have from the timer.
        if (loginDue && Login) {
            loginDue = false;
            QTimer::singleShot(0, Login, [] { showLogin(); });
        }
    }
    // Nothing stops here: the splash's timer goes on to the login.
}

void showLogin() {
    if (checkMessageUp) {
        loginDue = true;
        return;
    }
    if (Login)
        Login->exec();
}

void quit() {
    if (Login)
        Login->deleteLater();
    if (MainWindow) {
        MainWindow->closeChildren();
        MainWindow->hide();
        MainWindow->deleteLater();
    }
    if (Flash)
        Flash->deleteLater();
    ended = true;
    QCoreApplication::quit();
}

void release() {
    // The windows first: their record sets hold the shared connections. Deleting
    // each window that has no parent deletes everything inside it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!w->parent())
            windows << w;
    for (const QPointer<QWidget>& w : windows)
        delete w.data();
    DBConn.reset();
    SqlDialect::closeAll();
}

} // namespace Mdl_Main
