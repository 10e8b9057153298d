// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/Connection.h"

#include <QPointer>
#include <QString>
#include <memory>

class AutoBackup;
class frmFlash;
class frmLogin;
class frmMain;

// One run of the program against one application folder: the connection string
// every window uses, the user who logged in and the rights, the windows the
// startup loads, and the startup procedure itself.
//
// Mdl_Main::run() holds the session for the real program, for the folder that
// ApplicationFolder finds; every window is given the session it works in. A test
// makes its own for a temporary folder. Nothing here is static: two sessions do
// not share anything but the connections SqlDialect pools by connection string.
//
// The session owns no window: release() unloads the windows and closes DBConn
// while the application object still exists (run() sees to it), so nothing
// reaches into Qt after Qt's own globals are gone.
class Session {
public:
    // 'applicationFolder': where the databases folder is (or is to be); ConnStr is
    // built from what it holds now, and again by Main().
    explicit Session(const QString& applicationFolder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const QString& applicationFolder() const { return m_folder; }

    QString ConnStr;
    std::unique_ptr<Connection> DBConn;

    QString CurUserID;
    QString CurUserName;
    // The logged-in user's password as typed, which the password dialog shows and
    // compares: the program's one copy of it once the login is done (the login
    // box and every text built on the way are written over), itself written over
    // by resetSession() and when the session ends.
    QString CurUserPwd;
    bool RightJDGL = false;
    bool RightDDGL = false;
    bool RightYWGL = false;
    bool RightYHGL = false;

    // The windows Main loads. Weak references: the windows are unloaded by quit()
    // and, at the latest, by release().
    QPointer<frmFlash> Flash;
    QPointer<frmLogin> Login;
    QPointer<frmMain> MainWindow;

    // Empties the user's part (every text empty, every right false).
    void resetSession();

    // Shows the splash, builds ConnStr, loads the login and main windows hidden,
    // checks the database and returns; the splash's timer shows the login.
    void Main();

    // Shows the login modally, once the database check's message (when there is
    // one) has been answered: the login is modal and would leave the message
    // unanswerable beneath it.
    void showLogin();

    // Today's copy of the database file in the background, when there is none yet
    // (BackupSet); a failure is told over the main window once it is up. Nothing on
    // a server, whose backups are the server's own. The program starts it after
    // Main(); tests start it themselves.
    void startAutoBackup();
    AutoBackup* autoBackup() const { return m_backup.get(); }

    // Ends the program: unloads every window and leaves the event loop.
    void quit();
    // The user has ended the program. QCoreApplication::quit() does nothing before
    // the event loop runs, so run() does not start it after such an end.
    bool ended() const { return m_ended; }
    // Main is still loading the windows and checking the database (its message
    // aside): the splash's time is not up before that is done, however long the
    // database takes, as when everything ran on the one thread.
    bool startupBusy() const { return m_inMain && !m_checkMessageUp; }

    // Unloads every window still there, then closes DBConn and every shared
    // connection. Run while the application object exists.
    void release();

private:
    QString m_folder;
    std::unique_ptr<AutoBackup> m_backup;
    // The database check's message is waiting for its answer.
    bool m_checkMessageUp = false;
    bool m_inMain = false;
    // The splash's time ran out while it waited: the login comes once it is answered.
    bool m_loginDue = false;
    bool m_ended = false;
};
