#include "data/ConnectionString.h"

#include <QDir>
#include <QStringList>

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString cs;
    cs.engine.clear();
    const QStringList parts = text.split(';', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed();
        const QString value = part.mid(eq + 1);
        if (key.compare("Engine", Qt::CaseInsensitive) == 0)
            cs.engine = value.trimmed();
        else if (key.compare("Data Source", Qt::CaseInsensitive) == 0)
            cs.dataSource = value;
    }
    return cs;
}

QString ConnectionString::toString() const {
    return QStringLiteral("Engine=%1;Data Source=%2").arg(engine, dataSource);
}

QString ConnectionString::databasePath(const QString& folder) {
    return QDir::cleanPath(folder + QStringLiteral("/databases/Velmora.db"));
}

QString ConnectionString::forApplicationFolder(const QString& folder) {
    ConnectionString cs;
    cs.dataSource = databasePath(folder);
    return cs.toString();
}
