#include "shell/Mdl_Main.h"

#include "data/ConnectionString.h"
#include "shell/MessageBox.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>

namespace Mdl_Main {

QString applicationFolder() {
    const QString home = qEnvironmentVariable("VELMORA_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QDir(home).absolutePath());
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && QDir(exeDir + QStringLiteral("/databases")).exists())
        return QDir::cleanPath(exeDir);
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Velmora"));
}

void resetSession() {
    CurUserID.clear();
    CurUserName.clear();
    CurUserPwd.clear();
    RightJDGL = RightDDGL = RightYWGL = RightYHGL = false;
}

void Main() {
    // 1. The splash, placed by its own load step; its timer is running.
    Flash = new frmFlash;
    Flash->show();

    // 2. The connection string every window uses: the server named by
    // databases/Velmora.pg.conf when that file is there, the embedded file otherwise.
    const QString folder = applicationFolder();
    ConnStr = ConnectionString::forApplicationFolder(folder);

    // 3, 4. The login (which reads the user names) and the main window, hidden.
    Login = new frmLogin;
    MainWindow = new frmMain;

    // 5, 6. The check.
    DBConn = std::make_unique<Connection>();
    DBConn->ConnectionString = ConnStr;
    DBConn->Open();
    if (DBConn->State() != 1) {
        const bool server = ConnectionString::parse(ConnStr).isServer();
        std::fprintf(stderr, "velmora: 数据库连接失败: %s\n  (%s)\n",
                     qUtf8Printable(server ? ConnectionString::serverSettingsPath(folder)
                                           : ConnectionString::databasePath(folder)),
                     qUtf8Printable(DBConn->lastError()));
        MessageBox::info(nullptr, QStringLiteral("数据库连接失败!"), QStringLiteral("错误"));
    }
    // 7. Nothing stops here: the splash's timer goes on to the login.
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
    QCoreApplication::quit();
}

} // namespace Mdl_Main
