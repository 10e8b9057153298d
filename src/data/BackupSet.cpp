// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/BackupSet.h"

#include "data/Backup.h"
#include "data/DataFiles.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/SqliteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sqlite3.h>
#include <sys/statvfs.h>

namespace BackupSet {

namespace {
const char* const SettingsName = "backups.conf";
const char* const DefaultFolder = "backups";
const char* const CheckedSuffix = ".checked";

const QRegularExpression& copyName() {
    static const QRegularExpression re(
        QStringLiteral("^Velmora-([0-9]{4}-[0-9]{2}-[0-9]{2})\\.db$"));
    return re;
}

QString folderFor(const QString& databasesFolder, const QString& given) {
    const QString folder = given.isEmpty() ? QString::fromLatin1(DefaultFolder) : given;
    return QDir::cleanPath(QDir(databasesFolder).absoluteFilePath(folder));
}

// The record beside a copy that it passed the check: its size and order count.
struct CheckRecord {
    qint64 bytes = -1;
    qint64 orders = -1;
};
CheckRecord readRecord(const QString& copy) {
    CheckRecord r;
    QFile f(copy + QLatin1String(CheckedSuffix));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray& line : f.read(4096).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        bool ok = false;
        const qint64 v = line.mid(eq + 1).trimmed().toLongLong(&ok);
        if (ok && key == "bytes")
            r.bytes = v;
        else if (ok && key == "orders")
            r.orders = v;
    }
    return r;
}

// The orders a copy holds: the count the tables keep, else counted.
qint64 ordersIn(const QString& path) {
    SqliteFile f;
    QString ignored;
    if (!f.open(path, SqliteFile::ReadOnly, path, &ignored))
        return -1;
    const QByteArray stored =
        QString("SELECT n FROM %1 WHERE tbl = '%2'")
            .arg(SqlDialect::quote(QString::fromLatin1(Schema::Counts)), Schema::Orders)
            .toUtf8();
    qint64 n = f.integer(stored.constData(), -1);
    if (n < 0) {
        const QByteArray counted =
            QString("SELECT count(*) FROM %1").arg(SqlDialect::quote(Schema::Orders)).toUtf8();
        n = f.integer(counted.constData(), -1);
    }
    return n;
}

bool writeRecord(const QString& copy, qint64 orders, QString* error) {
    const QString path = copy + QLatin1String(CheckedSuffix);
    QFile::remove(path); // a record left by a run that never placed its copy
    DataFiles::Scratch scratch(path, QStringLiteral("partial"));
    if (!scratch.create(error))
        return false;
    QFile f(scratch.path());
    const QByteArray text = QString("checked=%1\nbytes=%2\norders=%3\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                                .arg(QFileInfo(copy).size())
                                .arg(orders)
                                .toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.flush()) {
        *error = DataFiles::fileFault(errno ? errno : EIO, path);
        return false;
    }
    f.close();
    return scratch.putInPlace(error);
}
} // namespace

QString settingsPath(const QString& databasesFolder) {
    return QDir(databasesFolder).filePath(QString::fromLatin1(SettingsName));
}

bool readSettings(const QString& databasesFolder, Settings* settings, QString* error) {
    *settings = Settings();
    settings->folder = folderFor(databasesFolder, QString());
    const QString path = settingsPath(databasesFolder);
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QString("无法读取备份的设置：%1").arg(path);
        return false;
    }
    Settings read = *settings;
    int lineNo = 0;
    for (const QByteArray& raw : f.read(65536).split('\n')) {
        ++lineNo;
        QString line = QString::fromUtf8(raw);
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        const QString key = line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        bool ok = eq > 0;
        if (ok && (key == QLatin1String("daily") || key == QLatin1String("weekly"))) {
            const int n = value.toInt(&ok);
            ok = ok && n >= 0 && n <= MaxKept;
            if (ok)
                (key == QLatin1String("daily") ? read.daily : read.weekly) = n;
        } else if (ok && key == QLatin1String("folder")) {
            ok = !value.isEmpty();
            if (ok)
                read.folder = folderFor(databasesFolder, value);
        } else {
            ok = false;
        }
        if (!ok) {
            *error = QString("备份的设置 %1 第 %2 行看不懂（应为 daily=天数、weekly=周数"
                             "或 folder=文件夹）")
                         .arg(path)
                         .arg(lineNo);
            return false;
        }
    }
    *settings = read;
    return true;
}

bool writeSettings(const QString& databasesFolder, const Settings& settings, QString* error) {
    if (!DataFiles::makePrivateFolder(databasesFolder, error))
        return false;
    const QString path = settingsPath(databasesFolder);
    // The folder as the user knows it: relative when it is inside the databases folder.
    QString folder = QDir(databasesFolder).relativeFilePath(settings.folder);
    if (folder.startsWith(QLatin1String("..")))
        folder = settings.folder;
    const QByteArray text =
        QString("# Velmora 自动备份的设置（velmora-admin backups --keep 天数 周数）\n"
                "# daily：保留最近几天的备份；weekly：此外再保留几周、每周第一份备份；"
                "都为 0 时不自动备份\n"
                "daily=%1\nweekly=%2\nfolder=%3\n")
            .arg(settings.daily)
            .arg(settings.weekly)
            .arg(folder)
            .toUtf8();
    DataFiles::Scratch scratch(path, QStringLiteral("partial"));
    if (!scratch.create(error))
        return false;
    {
        QFile f(scratch.path());
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.flush()) {
            *error = DataFiles::fileFault(errno ? errno : EIO, path);
            return false;
        }
    }
    // Replaces the old settings in one step (the scratch name is gone after it).
    if (::rename(QFile::encodeName(scratch.path()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        *error = DataFiles::fileFault(errno, path);
        return false;
    }
    return true;
}

QDate today() {
    const QString forced = qEnvironmentVariable("VELMORA_TODAY");
    if (!forced.isEmpty()) {
        const QDate d = QDate::fromString(forced, Qt::ISODate);
        if (d.isValid())
            return d;
    }
    return QDate::currentDate();
}

QString fileName(const QDate& day) {
    return QStringLiteral("Velmora-") + day.toString(Qt::ISODate) + QStringLiteral(".db");
}

QDate dayOf(const QString& name) {
    const QRegularExpressionMatch m = copyName().match(name);
    return m.hasMatch() ? QDate::fromString(m.captured(1), Qt::ISODate) : QDate();
}

QList<Copy> list(const QString& folder, bool withOrders) {
    QList<Copy> copies;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        const QDate day = dayOf(info.fileName());
        if (!day.isValid())
            continue;
        Copy c;
        c.path = info.absoluteFilePath();
        c.day = day;
        c.made = info.lastModified();
        c.bytes = info.size();
        const CheckRecord record = readRecord(c.path);
        c.checked = record.bytes == c.bytes;
        if (withOrders)
            c.orders = c.checked && record.orders >= 0 ? record.orders : ordersIn(c.path);
        copies << c;
    }
    std::sort(copies.begin(), copies.end(),
              [](const Copy& a, const Copy& b) { return a.day > b.day; });
    return copies;
}

QString find(const QString& folder, const QString& name) {
    QString file = name;
    if (QDate::fromString(name, Qt::ISODate).isValid())
        file = fileName(QDate::fromString(name, Qt::ISODate));
    if (!dayOf(file).isValid())
        return {};
    const QString path = QDir(folder).filePath(file);
    return QFileInfo(path).isFile() ? path : QString();
}

QList<QDate> kept(QList<QDate> days, int daily, int weekly) {
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QSet<QDate> keep;
    for (int i = 0; i < days.size() && i < daily; ++i)
        keep.insert(days[i]);
    if (!days.isEmpty())
        keep.insert(days.front());
    // The first copy of each week (days are newest first: the last one seen wins).
    QList<QDate> firsts;
    QHash<qint64, int> weekAt;
    for (const QDate& d : std::as_const(days)) {
        int year = 0;
        const qint64 week = qint64(d.weekNumber(&year)) + qint64(year) * 100;
        const auto it = weekAt.constFind(week);
        if (it == weekAt.constEnd()) {
            weekAt.insert(week, int(firsts.size()));
            firsts << d;
        } else {
            firsts[*it] = d;
        }
    }
    int weeks = 0;
    for (const QDate& d : std::as_const(firsts)) {
        if (weeks >= weekly)
            break;
        if (keep.contains(d))
            continue;
        keep.insert(d);
        ++weeks;
    }
    QList<QDate> out;
    for (const QDate& d : std::as_const(days))
        if (keep.contains(d))
            out << d;
    return out;
}

qint64 freeBytes(const QString& folder) {
    const QString forced = qEnvironmentVariable("VELMORA_FREE_BYTES");
    if (!forced.isEmpty()) {
        bool ok = false;
        const qint64 n = forced.toLongLong(&ok);
        if (ok)
            return n;
    }
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

qint64 bytesNeeded(const QString& dbPath) {
    // The copy holds the file's pages and those still in its log; the check's own
    // log and the record beside it are small.
    return QFileInfo(dbPath).size() + QFileInfo(dbPath + QStringLiteral("-wal")).size() +
           (qint64(1) << 20);
}

QString sizeText(qint64 bytes) {
    const double kb = 1024.0, mb = kb * 1024.0, gb = mb * 1024.0;
    if (bytes >= qint64(gb))
        return QString("%1 GB").arg(double(bytes) / gb, 0, 'f', 1);
    if (bytes >= qint64(mb))
        return QString("%1 MB").arg(double(bytes) / mb, 0, 'f', 1);
    return QString("%1 KB").arg(qMax<qint64>(1, (bytes + 1023) / 1024));
}

Result makeToday(const QString& dbPath, const std::atomic<bool>* stop) {
    Result r;
    if (!QFileInfo(dbPath).isFile())
        return r;
    const QString databases = QFileInfo(dbPath).absolutePath();
    Settings settings;
    QString error;
    if (!readSettings(databases, &settings, &error)) {
        r.outcome = Result::Failed;
        r.error = QString("今天没有自动备份：%1").arg(error);
        return r;
    }
    if (!settings.enabled())
        return r;
    const QString folder = settings.folder;
    auto failed = [&](const QString& why) {
        r.outcome = Result::Failed;
        const QString said = why.endsWith(QStringLiteral("。")) ? why : why + QStringLiteral("。");
        r.error = QString("今天的自动备份没有做成（备份文件夹 %1）：%2已有的备份都还在。")
                      .arg(folder, said);
        return r;
    };
    if (!DataFiles::makePrivateFolder(folder, &error))
        return failed(error);
    DataFiles::removeStale(folder);
    r.file = QDir(folder).filePath(fileName(today()));
    if (QFileInfo::exists(r.file)) {
        r.outcome = Result::Already;
        return r;
    }
    const qint64 need = bytesNeeded(dbPath);
    const qint64 free = freeBytes(folder);
    if (free >= 0 && free < need) {
        r.outcome = Result::Failed;
        r.error = QString("备份文件夹 %1 所在的磁盘只剩 %2 可用，放不下今天的自动备份"
                          "（约需 %3）。今天没有备份；请腾出磁盘空间。已有的备份都还在。")
                      .arg(folder, sizeText(free), sizeText(need));
        return r;
    }
    if (!Backup::backup(dbPath, r.file, &error, stop)) {
        if (stop && stop->load()) {
            r.outcome = Result::Stopped;
            return r;
        }
        if (QFileInfo::exists(r.file)) {
            // Another run of the program made it meanwhile.
            r.outcome = Result::Already;
            return r;
        }
        return failed(error);
    }
    // The record that the copy passed the check; a copy without one is listed as
    // not checked, and is still kept.
    writeRecord(r.file, ordersIn(r.file), &error);
    r.outcome = Result::Made;

    // Only now, with a new good copy in place, do older ones go.
    const QList<Copy> copies = list(folder, false);
    QList<QDate> days;
    for (const Copy& c : copies)
        days << c.day;
    const QList<QDate> keep = kept(days, settings.daily, settings.weekly);
    for (const Copy& c : copies) {
        // The copy just made stays, also when the clock was put back behind others.
        if (keep.contains(c.day) || c.path == r.file)
            continue;
        DataFiles::removeDatabaseFiles(c.path);
        QFile::remove(c.path + QLatin1String(CheckedSuffix));
        r.removed << c.path;
    }
    // Records whose copy is gone.
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("Velmora-*.db.checked")}, QDir::Files)) {
        const QString copy = QDir(folder).filePath(name.chopped(int(qstrlen(CheckedSuffix))));
        if (!QFileInfo::exists(copy))
            QFile::remove(QDir(folder).filePath(name));
    }
    return r;
}

} // namespace BackupSet
