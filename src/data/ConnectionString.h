// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The connection string every data control is given. Our own form:
//   Engine=SQLite;Data Source=<application folder>/databases/Velmora.db
//   Engine=PostgreSQL;host=db.example;port=5432;dbname=velmora;user=desk1
// A value that holds ';' or a quote, or begins or ends with white space, stands in
// double quotes with each double quote inside doubled ("/srv/a;b/x.db"), so any
// folder name names its own file. For a server, every key other than Engine is one
// of libpq's connection settings (service, host, port, dbname, user...), in order.
struct ConnectionString {
    QString engine = QStringLiteral("SQLite");
    QString dataSource;
    QList<QPair<QString, QString>> server;

    static ConnectionString parse(const QString& text);
    QString toString() const;
    bool isServer() const {
        return engine.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0;
    }

    // The string for the database under an application folder: the server named by
    // serverSettingsPath() when that file exists, otherwise the embedded file.
    static QString forApplicationFolder(const QString& folder);
    static QString databasePath(const QString& folder);
    // The string for the embedded file at 'path'.
    static QString forFile(const QString& path);
    static QString serverSettingsPath(const QString& folder);

    // Reads a server settings file: lines "key=value" in libpq's terms, '#' starts a
    // comment. A password is refused (libpq reads it from ~/.pgpass). Returns a
    // connection string, or an empty one with *error set.
    static QString readServerSettings(const QString& path, QString* error);
};
