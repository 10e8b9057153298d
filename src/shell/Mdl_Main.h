#pragma once

#include "data/Connection.h"

#include <QPointer>
#include <QString>
#include <memory>

class frmFlash;
class frmLogin;
class frmMain;

// The startup procedure and the session, held for the whole run.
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

// The windows Main loads.
inline QPointer<frmFlash> Flash;
inline QPointer<frmLogin> Login;
inline QPointer<frmMain> MainWindow;

// The application folder: VELMORA_HOME when set; else the executable's folder
// when it holds a "databases" folder (a portable install); else the user's data
// folder (~/.local/share/Velmora).
QString applicationFolder();

// Empties the session (every text empty, every right false).
void resetSession();

// Shows the splash, builds ConnStr, loads the login and main windows hidden,
// checks the database and returns; the splash's timer shows the login.
void Main();

// Ends the program: closes every window and leaves the event loop.
void quit();

} // namespace Mdl_Main
