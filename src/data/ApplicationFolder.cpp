// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ApplicationFolder.h"

#include "data/ConnectionString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ApplicationFolder {

QString path() {
    return path(QProcessEnvironment::systemEnvironment());
}

QString path(const QProcessEnvironment& env) {
    const QString home = env.value(QStringLiteral("VELMORA_HOME"));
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

namespace {
QString userName(uid_t uid) {
    // getpwuid_r: the program may look names up from more than one thread.
    passwd entry{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// A name as it is typed into a shell command.
QString forShell(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:@%=-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

bool isPrivate(const QString& folder, QString* error) {
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString databases = QFileInfo(ConnectionString::databasePath(root)).absolutePath();
    struct Item {
        QString path;
        const char* what;
        const char* mode;
    };
    const Item items[] = {
        {root, "应用程序文件夹", "700"},
        {databases, "数据库文件夹", "700"},
        {ConnectionString::databasePath(root), "数据库文件", "600"},
        {ConnectionString::serverSettingsPath(root), "数据库服务器的设置文件", "600"},
    };
    const uid_t me = ::geteuid();
    for (const Item& item : items) {
        struct stat st {};
        // Followed through a symbolic link: what counts is what would be opened.
        if (::stat(QFile::encodeName(item.path).constData(), &st) != 0)
            continue; // missing (made private when created), or unreachable (said on opening)
        if (st.st_uid != me && st.st_uid != 0) {
            if (error)
                *error = QString("%1 %2 属于另一个用户（%3）：别人可能换掉或改动了其中的数据，"
                                 "因此不使用它。请查明原因，然后由管理员用 chown %4 %5 "
                                 "交还给你。")
                             .arg(QString::fromUtf8(item.what), item.path, userName(st.st_uid),
                                  userName(me), forShell(item.path));
            return false;
        }
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            if (error)
                *error = QString("其他用户也能写入%1 %2：别人可能换掉或改动了其中的数据，"
                                 "因此不使用它。请查明原因，然后用 chmod %3 %4 "
                                 "改为只有自己能读写。")
                             .arg(QString::fromUtf8(item.what), item.path, QLatin1String(item.mode),
                                  forShell(item.path));
            return false;
        }
    }
    return true;
}

QString ownershipFault(const QString& folder) {
    QString error;
    return isPrivate(folder, &error) ? QString() : error;
}

} // namespace ApplicationFolder
