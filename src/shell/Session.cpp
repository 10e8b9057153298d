// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Session.h"

#include "data/ChangeFeed.h"
#include "data/ConnectionString.h"
#include "data/DatabaseThread.h"
#include "data/SqlDialect.h"
#include "shell/MessageBox.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

Session::Session(const QString& applicationFolder)
    : ConnStr(ConnectionString::forApplicationFolder(applicationFolder)),
      m_folder(applicationFolder) {}

Session::~Session() = default;

void Session::resetSession() {
    CurUserID.clear();
    CurUserName.clear();
    CurUserPwd.clear();
    RightJDGL = RightDDGL = RightYWGL = RightYHGL = false;
}

void Session::Main() {
    m_ended = false;
    // The splash, placed by its own load step; its timer is running.
    Flash = new frmFlash(*this);
    Flash->show();

    // The connection string every window uses: the server named by
    // databases/Velmora.pg.conf when that file is there, the embedded file otherwise.
    ConnStr = ConnectionString::forApplicationFolder(m_folder);

    // The login (which reads the user names) and the main window, hidden.
    Login = new frmLogin(*this);
    MainWindow = new frmMain(*this);

    // The check of the database.
    DBConn = std::make_unique<Connection>();
    DBConn->ConnectionString = ConnStr;
    DBConn->Open();
    if (DBConn->State() != 1) {
        const bool server = ConnectionString::parse(ConnStr).isServer();
        std::fprintf(stderr, "velmora: 数据库连接失败: %s\n  (%s)\n",
                     qUtf8Printable(server ? ConnectionString::serverSettingsPath(m_folder)
                                           : ConnectionString::databasePath(m_folder)),
                     qUtf8Printable(DBConn->lastError()));
        m_checkMessageUp = true;
        MessageBox::info(nullptr, QStringLiteral("数据库连接失败!"), QStringLiteral("错误"));
        m_checkMessageUp = false;
        // The splash's timer fired while the message waited: the login follows
        // now, from the event loop, as it would have from the timer.
        if (m_loginDue && Login) {
            m_loginDue = false;
            QTimer::singleShot(0, Login, [this] { showLogin(); });
        }
    }
    // Nothing stops here: the splash's timer goes on to the login.
}

void Session::showLogin() {
    if (m_checkMessageUp) {
        m_loginDue = true;
        return;
    }
    if (DatabaseThread::isWaiting()) {
        // The check of the database is still waiting for it: the login follows
        // once it is done, as it would have after a check that answered at once.
        QObject::connect(
            DatabaseThread::events(), &DatabaseThread::Events::idle, Login,
            [this] { QTimer::singleShot(0, Login, [this] { showLogin(); }); },
            Qt::SingleShotConnection);
        return;
    }
    if (Login)
        Login->exec();
}

void Session::quit() {
    if (Login)
        Login->deleteLater();
    if (MainWindow) {
        MainWindow->closeChildren();
        MainWindow->hide();
        MainWindow->deleteLater();
    }
    if (Flash)
        Flash->deleteLater();
    m_ended = true;
    QCoreApplication::quit();
}

void Session::release() {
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
    DatabaseThread::stop();
    ChangeFeed::stopReading();
}
