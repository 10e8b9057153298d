// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ConnectionString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
// A value that holds ';' or a quote, or begins or ends with white space, is put in
// double quotes, each double quote inside doubled; any other value stands as it is.
QString quoted(const QString& value) {
    const bool plain = !value.contains(';') && !value.contains('"') && !value.contains('\'') &&
                       (value.isEmpty() || (!value.front().isSpace() && !value.back().isSpace()));
    if (plain)
        return value;
    QString q = value;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

// Reads one value from 'at' up to the ';' that ends it (or the end), and moves
// 'at' past that ';'. A value in double or single quotes ends at its closing
// quote, a doubled quote standing for one; unquoted, it is taken as it stands.
QString readValue(const QString& text, qsizetype& at, bool* wasQuoted) {
    const qsizetype n = text.size();
    qsizetype i = at;
    while (i < n && text[i].isSpace())
        ++i;
    *wasQuoted = i < n && (text[i] == '"' || text[i] == '\'');
    if (!*wasQuoted) {
        const qsizetype end = text.indexOf(';', at);
        const QString value = text.mid(at, (end < 0 ? n : end) - at);
        at = end < 0 ? n : end + 1;
        return value;
    }
    const QChar quote = text[i++];
    QString value;
    while (i < n) {
        if (text[i] == quote) {
            if (i + 1 < n && text[i + 1] == quote) {
                value += quote;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        value += text[i++];
    }
    const qsizetype end = text.indexOf(';', i);
    at = end < 0 ? n : end + 1;
    return value;
}
} // namespace

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString cs;
    cs.engine.clear();
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype eq = text.indexOf('=', at);
        const qsizetype semi = text.indexOf(';', at);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A part without a value.
            at = semi < 0 ? text.size() : semi + 1;
            continue;
        }
        const QString key = text.mid(at, eq - at).trimmed();
        at = eq + 1;
        bool wasQuoted = false;
        const QString value = readValue(text, at, &wasQuoted);
        if (key.compare("Engine", Qt::CaseInsensitive) == 0)
            cs.engine = wasQuoted ? value : value.trimmed();
        else if (key.compare("Data Source", Qt::CaseInsensitive) == 0)
            cs.dataSource = value;
        else if (!key.isEmpty())
            cs.server.append({key, wasQuoted ? value : value.trimmed()});
    }
    return cs;
}

QString ConnectionString::toString() const {
    QString s = QStringLiteral("Engine=") + quoted(engine);
    if (isServer()) {
        for (const auto& [k, v] : server)
            s += ';' + k + '=' + quoted(v);
        return s;
    }
    return s + QStringLiteral(";Data Source=") + quoted(dataSource);
}

QString ConnectionString::forFile(const QString& path) {
    ConnectionString cs;
    cs.dataSource = path;
    return cs.toString();
}

QString ConnectionString::databasePath(const QString& folder) {
    return QDir::cleanPath(folder + QStringLiteral("/databases/Velmora.db"));
}

QString ConnectionString::serverSettingsPath(const QString& folder) {
    return QDir::cleanPath(folder + QStringLiteral("/databases/Velmora.pg.conf"));
}

QString ConnectionString::readServerSettings(const QString& path, QString* error) {
    static const QStringList allowed = {"service",          "host",
                                        "hostaddr",         "port",
                                        "dbname",           "user",
                                        "sslmode",          "sslrootcert",
                                        "sslcert",          "sslkey",
                                        "connect_timeout",  "keepalives",
                                        "keepalives_idle",  "keepalives_interval",
                                        "keepalives_count", "tcp_user_timeout",
                                        "application_name", "target_session_attrs"};
    // Settings that are counts of seconds or milliseconds (keepalives: 0 or 1).
    static const QStringList counts = {"connect_timeout",  "keepalives",
                                       "keepalives_idle",  "keepalives_interval",
                                       "keepalives_count", "tcp_user_timeout"};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QString("无法读取数据库服务器设置：%1").arg(path);
        return {};
    }
    // Each line is one setting and nothing else: a control character (a tab, a
    // line break inside the line, ...) or a ';' could split one value into more
    // settings on the way to libpq, so a line holding one is refused. A refused
    // line is never echoed: it may hold a password.
    auto refuse = [&](int lineNo, const QString& why) {
        if (error)
            *error = QString("%1 第%2行无法识别：%3").arg(path).arg(lineNo).arg(why);
        return QString();
    };
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    ConnectionString cs;
    cs.engine = QStringLiteral("PostgreSQL");
    QStringList seen;
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        for (const QChar c : std::as_const(line))
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                return refuse(lineNo, QStringLiteral("含有制表符或其他控制字符"));
        if (line.contains(';'))
            return refuse(lineNo, QStringLiteral("含有“;”"));
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return refuse(lineNo, QStringLiteral("应为“名称=值”的形式"));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("password") || key == QStringLiteral("passfile")) {
            if (error)
                *error = QString("%1 第%2行：密码不能写在这个文件里，请写在 ~/.pgpass 中。")
                             .arg(path)
                             .arg(lineNo);
            return {};
        }
        if (!allowed.contains(key))
            return refuse(lineNo, QString("不认识的设置“%1”").arg(key.left(40)));
        if (value.isEmpty())
            return refuse(lineNo, QString("“%1”没有值").arg(key));
        if (seen.contains(key))
            return refuse(lineNo, QString("“%1”已经在前面设置过").arg(key));
        if (key == QStringLiteral("port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port < 1 || port > 65535 || QString::number(port) != value)
                return refuse(lineNo, QStringLiteral("端口应为 1 到 65535 之间的整数"));
        }
        if (counts.contains(key)) {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0 || n > 2147483647 || QString::number(n) != value ||
                (key == QLatin1String("keepalives") && n > 1))
                return refuse(lineNo, key == QLatin1String("keepalives")
                                          ? QStringLiteral("keepalives 应为 0 或 1")
                                          : QString("“%1”应为不小于 0 的整数").arg(key));
        }
        seen << key;
        cs.server.append({key, value});
    }
    return cs.toString();
}

QString ConnectionString::forApplicationFolder(const QString& folder) {
    const QString settings = serverSettingsPath(folder);
    if (QFileInfo::exists(settings)) {
        QString error;
        const QString s = readServerSettings(settings, &error);
        if (!s.isEmpty())
            return s;
        // A settings file that cannot be read names no server: opening reports why.
        ConnectionString unusable;
        unusable.engine = QStringLiteral("PostgreSQL");
        unusable.server.append({QStringLiteral("error"), error});
        return unusable.toString();
    }
    ConnectionString cs;
    cs.dataSource = databasePath(folder);
    return cs.toString();
}
