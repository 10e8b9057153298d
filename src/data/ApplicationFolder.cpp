// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ApplicationFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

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

} // namespace ApplicationFolder
