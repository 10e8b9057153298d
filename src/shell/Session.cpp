// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Session.h"

#include "data/ApplicationFolder.h"
#include "data/ChangeFeed.h"
#include "data/ConnectionString.h"
#include "data/DatabaseThread.h"
#include "data/PasswordHash.h"
#include "data/SqlDialect.h"
#include "shell/AutoBackup.h"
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

Session::~Session() {
    PasswordHash::wipe(CurUserPwd);
}

void Session::resetSession() {
    CurUserID.clear();
    CurUserName.clear();
    PasswordHash::wipe(CurUserPwd);
    RightJDGL = RightDDGL = RightYWGL = RightYHGL = false;
}

void Session::Main() {
    m_ended = false;
    m_inMain = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_inMain};
    // The splash, placed by its own load step; its timer is running.
    Flash = new frmFlash(*this);
    Flash->show();

    // The connection string every window uses: the server named by
    // databases/Velmora.pg.conf when that file is there, the embedded file otherwise.
    ConnStr = ConnectionString::forApplicationFolder(m_folder);
    const bool server = ConnectionString::parse(ConnStr).isServer();
    // A folder or file that others could have changed may hold a database of
    // theirs, with their own users and passwords: nothing opens it. An empty
    // connection string names no database, so no window reads anything.
    QString unsafe;
    if (!ApplicationFolder::isPrivate(m_folder, &unsafe))
        ConnStr.clear();

    // The login (which reads the user names) and the main window, hidden.
    Login = new frmLogin(*this);
    MainWindow = new frmMain(*this);

    // The check of the database.
    DBConn = std::make_unique<Connection>();
    DBConn->ConnectionString = ConnStr;
    if (unsafe.isEmpty())
        DBConn->Open();
    if (!unsafe.isEmpty() || DBConn->State() != 1) {
        const QString why = unsafe.isEmpty() ? DBConn->lastError() : unsafe;
        const QString tried = server ? ConnectionString::serverSettingsPath(m_folder)
                                     : ConnectionString::databasePath(m_folder);
        std::fprintf(stderr, "velmora: 数据库连接失败: %s\n  (%s)\n", qUtf8Printable(tried),
                     qUtf8Printable(why));
        // A program started from the desktop's menu has no visible standard error:
        // the box itself names the file and the reason.
        const QString informative = (server ? QStringLiteral("数据库服务器的设置：%1\n原因：%2")
                                            : QStringLiteral("数据库文件：%1\n原因：%2"))
                                        .arg(tried, why);
        m_checkMessageUp = true;
        MessageBox::info(nullptr, QStringLiteral("数据库连接失败!"), QStringLiteral("错误"),
                         informative);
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
        if (Login)
            QTimer::singleShot(20, Login, [this] { showLogin(); });
        return;
    }
    if (Login)
        Login->exec();
}

void Session::startAutoBackup() {
    const ConnectionString cs = ConnectionString::parse(ConnStr);
    if (cs.isServer() || cs.dataSource.isEmpty())
        return;
    if (!m_backup)
        m_backup = std::make_unique<AutoBackup>();
    m_backup->start(cs.dataSource, MainWindow);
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
    // The copy in the background stops first, leaving nothing of itself behind.
    if (m_backup)
        m_backup->stop();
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
