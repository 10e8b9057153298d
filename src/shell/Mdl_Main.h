// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/Connection.h"

#include <QPointer>
#include <QString>
#include <memory>

class frmFlash;
class frmLogin;
class frmMain;

// The startup procedure and the session, held for the whole run.
//
// Nothing here owns a window or a connection past the end of the run: release()
// empties DBConn and unloads the windows while the application object still
// exists (run() sees to it), so no destructor of a global reaches into Qt after
// Qt's own globals are gone.
namespace Mdl_Main {

inline QString ConnStr;
inline std::unique_ptr<Connection> DBConn;

inline QString CurUserID;
inline QString CurUserName;
inline QString CurUserPwd;
inline bool RightJDGL = false;
inline bool RightDDGL = false;
inline bool RightYWGL = false;
inline bool RightYHGL = false;

// The windows Main loads. Weak references: the windows are unloaded by quit()
// and, at the latest, by release().
inline QPointer<frmFlash> Flash;
inline QPointer<frmLogin> Login;
inline QPointer<frmMain> MainWindow;

// Empties the session (every text empty, every right false).
void resetSession();

// The whole program: the application object, Main, the event loop until the
// user ends the program, then release() before the application object goes.
// Returns the exit status.
int run(int& argc, char** argv);

// Shows the splash, builds ConnStr, loads the login and main windows hidden,
// checks the database and returns; the splash's timer shows the login.
void Main();

// Shows the login modally, once the database check's message (when there is
// one) has been answered: the login is modal and would leave the message
// unanswerable beneath it.
void showLogin();

// Ends the program: unloads every window and leaves the event loop.
void quit();

// Unloads every window still there, then closes DBConn and every shared
// connection. Run while the application object exists.
void release();

} // namespace Mdl_Main
