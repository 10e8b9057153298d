#pragma once

#include <QString>

// The connection string every data control is given. Our own form:
//   Engine=SQLite;Data Source=<application folder>/databases/Velmora.db
// Values may not contain ';'. Unknown keys are kept, so later engines can add
// their own settings without changing callers.
struct ConnectionString {
    QString engine = QStringLiteral("SQLite");
    QString dataSource;

    static ConnectionString parse(const QString& text);
    QString toString() const;

    // The string for the database under an application folder.
    static QString forApplicationFolder(const QString& folder);
    static QString databasePath(const QString& folder);
};
