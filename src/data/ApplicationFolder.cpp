// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ApplicationFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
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

QString ownershipFault(const QString& folder) {
    for (const QString& f : {folder, folder + QStringLiteral("/databases")}) {
        struct stat st {};
        if (::stat(QFile::encodeName(f).constData(), &st) != 0)
            continue; // not there yet: whoever creates it makes it private
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 不是文件夹。").arg(f);
        if (st.st_uid != ::getuid())
            return QStringLiteral("文件夹 %1 不属于当前用户。").arg(f);
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return QStringLiteral(
                       "其他用户也能写入文件夹 %1；可以用 chmod go-w %1 改为只有自己能写入。")
                .arg(f);
    }
    return QString();
}

} // namespace ApplicationFolder
