/*
 * Translates connection settings between text and fields, and picks the database for an
 * application folder. A settings file is checked line by line, collected into the same structure
 * and written out with toString, so parse can take it apart again. The semicolon separates the
 * parts and there is no escape for it, which is why it is kept out of settings values and error
 * texts.
 */
#include "data/ConnectionString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString cs;
    // The default engine is cleared so that a text naming no engine does not pass for SQLite.
    cs.engine.clear();
    const QStringList parts = text.split(';', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Only the first '=' splits, so a value may itself contain '='.
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed();
        const QString value = part.mid(eq + 1);
        if (key.compare("Engine", Qt::CaseInsensitive) == 0)
            cs.engine = value.trimmed();
        else if (key.compare("Data Source", Qt::CaseInsensitive) == 0)
            cs.dataSource = value;
        else
            cs.server.append({key, value.trimmed()});
    }
    return cs;
}

QString ConnectionString::toString() const {
    if (isServer()) {
        QString s = QStringLiteral("Engine=") + engine;
        for (const auto& [k, v] : server)
            s += ';' + k + '=' + v;
        return s;
    }
    // The two-argument arg() fills both places in one pass, so a "%1" inside the engine or path is
    // not replaced again.
    return QStringLiteral("Engine=%1;Data Source=%2").arg(engine, dataSource);
}

QString ConnectionString::databasePath(const QString& folder) {
    return QDir::cleanPath(folder + QStringLiteral("/databases/Velmora.db"));
}

QString ConnectionString::serverSettingsPath(const QString& folder) {
    return QDir::cleanPath(folder + QStringLiteral("/databases/Velmora.pg.conf"));
}

QString ConnectionString::readServerSettings(const QString& path, QString* error) {
    static const QStringList allowed = {"service",
                                        "host",
                                        "hostaddr",
                                        "port",
                                        "dbname",
                                        "user",
                                        "sslmode",
                                        "sslrootcert",
                                        "sslcert",
                                        "sslkey",
                                        "connect_timeout",
                                        "application_name",
                                        "target_session_attrs"};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QString("无法读取数据库服务器设置：%1").arg(path);
        return {};
    }
    ConnectionString cs;
    cs.engine = QStringLiteral("PostgreSQL");
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        QString line = QString::fromUtf8(f.readLine());
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        // A line without '=' becomes the key as a whole, so a bare "password" still gets the
        // password message. "Port = 5432 # main" gives the key "port" and the value "5432".
        const QString key = eq < 0 ? line : line.left(eq).trimmed().toLower();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        // Tested before the list of allowed keys, and the message leaves out the line's text so
        // that a password is not repeated in it.
        if (key == QStringLiteral("password") || key == QStringLiteral("passfile")) {
            if (error)
                *error = QString("%1 第%2行：密码不能写在这个文件里，请写在 ~/.pgpass 中。")
                             .arg(path)
                             .arg(lineNo);
            return {};
        }
        if (eq < 0 || !allowed.contains(key) || value.isEmpty() || value.contains(';')) {
            if (error)
                *error = QString("%1 第%2行无法识别：%3").arg(path).arg(lineNo).arg(line);
            return {};
        }
        cs.server.append({key, value});
    }
    return cs.toString();
}

QString ConnectionString::forApplicationFolder(const QString& folder) {
    const QString settings = serverSettingsPath(folder);
    // Once the settings file exists, the embedded file is not used, even if the settings turn out
    // to be unreadable.
    if (QFileInfo::exists(settings)) {
        QString error;
        const QString s = readServerSettings(settings, &error);
        // A settings file that cannot be read names no engine: opening reports why.
        return s.isEmpty() ? QStringLiteral("Engine=PostgreSQL;error=") + error.replace(';', ',')
                           : s;
    }
    ConnectionString cs;
    cs.dataSource = databasePath(folder);
    return cs.toString();
}
