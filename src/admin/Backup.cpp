#include "admin/Backup.h"

#include "data/DatabaseSetup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <sqlite3.h>
#include <unistd.h>

namespace Backup {

namespace {
constexpr int BusyTimeoutMs = 5000;
constexpr int BackupRetryMs = 30000;

QString sqliteWords(int rc, sqlite3* db) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("这个文件不是数据库，或者已经损坏");
    case SQLITE_CORRUPT:
        return QStringLiteral("数据库文件已损坏");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库正被其他程序锁定，请稍后再试");
    case SQLITE_READONLY:
        return QStringLiteral("数据库文件是只读的，无法写入");
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间已满");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开文件");
    default:
        return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
}

// Opens an existing file (never creates one unless 'create').
sqlite3* openFile(const QString& path, int flags, QString* error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString("%1：%2").arg(sqliteWords(rc, db), path);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

bool exec(sqlite3* db, const char* sql, QString* error) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) {
        *error = sqliteWords(rc, db);
        return false;
    }
    return true;
}

int pageSize(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        size = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return size;
}
} // namespace

QString besidePath(const QString& path, const QString& what) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = QString("%1.%2-%3").arg(path, what, stamp);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QString("%1.%2-%3-%4").arg(path, what, stamp).arg(n);
    return candidate;
}

void removeDatabaseFiles(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(path + QStringLiteral("-journal"));
}

namespace {
// 'readOnlySource': a file given by the user, which must not change. The live
// database is opened for writing instead, so that the connection can fold and
// remove the write-ahead log when it is the last one to close.
bool copyPages(const QString& from, const QString& to, bool intoExisting, bool readOnlySource,
               QString* error) {
    if (!QFileInfo(from).isFile()) {
        *error = QString("文件不存在：%1").arg(from);
        return false;
    }
    if (!intoExisting && QFileInfo::exists(to)) {
        *error = QString("文件已经存在，不会覆盖：%1").arg(to);
        return false;
    }
    // A file in write-ahead-log mode may need write access to its shared-memory
    // index to be read, so fall back to opening it for writing.
    sqlite3* src =
        openFile(from, readOnlySource ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, error);
    if (src && !exec(src, "SELECT count(*) FROM sqlite_schema", error)) {
        const int rc = sqlite3_extended_errcode(src);
        sqlite3_close(src);
        src = nullptr;
        if ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT) {
            *error = QString("%1：%2").arg(*error, from);
            return false;
        }
        src = openFile(from, SQLITE_OPEN_READWRITE, error);
    }
    if (!src)
        return false;
    sqlite3* dst =
        openFile(to, SQLITE_OPEN_READWRITE | (intoExisting ? 0 : SQLITE_OPEN_CREATE), error);
    if (!dst) {
        sqlite3_close(src);
        return false;
    }
    bool ok = false;
    if (intoExisting && pageSize(src) != pageSize(dst)) {
        // A database in write-ahead-log mode only takes pages of its own size.
        *error =
            QString("页面大小不同（%1 / %2 字节），无法复制").arg(pageSize(src)).arg(pageSize(dst));
    } else if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main")) {
        // One step copies every page inside one read transaction of the source:
        // a snapshot of the last commit, whatever other connections write meanwhile.
        int rc;
        int waited = 0;
        while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waited >= BackupRetryMs)
                break;
            QThread::msleep(50);
            waited += 50;
        }
        const int finish = sqlite3_backup_finish(b);
        ok = rc == SQLITE_DONE && finish == SQLITE_OK;
        if (!ok)
            *error = QString("复制失败：%1").arg(sqliteWords(rc == SQLITE_DONE ? finish : rc, dst));
    } else {
        *error = QString("复制失败：%1").arg(sqliteWords(sqlite3_extended_errcode(dst), dst));
    }
    if (ok && !intoExisting) {
        // A stand-alone copy: one file, no write-ahead log beside it.
        ok = exec(dst, "PRAGMA journal_mode = DELETE", error);
    }
    if (ok && intoExisting) {
        QString ignored;
        exec(dst, "PRAGMA wal_checkpoint(TRUNCATE)", &ignored);
    }
    sqlite3_close(dst);
    sqlite3_close(src);
    if (!ok && !intoExisting)
        removeDatabaseFiles(to);
    return ok;
}
} // namespace

bool copy(const QString& from, const QString& to, bool intoExisting, QString* error) {
    return copyPages(from, to, intoExisting, false, error);
}

bool backup(const QString& dbPath, const QString& file, QString* error) {
    if (!QFileInfo(dbPath).isFile()) {
        *error = QString("数据库文件不存在：%1").arg(dbPath);
        return false;
    }
    if (QFileInfo::exists(file)) {
        *error = QString("文件已经存在，不会覆盖：%1").arg(file);
        return false;
    }
    const QFileInfo target(file);
    if (!target.absoluteDir().exists()) {
        *error = QString("文件夹不存在：%1").arg(target.absolutePath());
        return false;
    }
    // Written under a temporary name and linked to its name only when complete,
    // so that a failed backup leaves no half file and an existing file is never
    // replaced (link refuses an existing name, even one made meanwhile).
    const QString partial = QString("%1.partial-%2").arg(target.absoluteFilePath()).arg(getpid());
    removeDatabaseFiles(partial);
    if (!copy(dbPath, partial, false, error))
        return false;
    QString report;
    if (!DatabaseSetup::check(partial, &report)) {
        *error = QString("备份的副本没有通过检查：\n%1").arg(report);
        removeDatabaseFiles(partial);
        return false;
    }
    // The check opened the copy in write-ahead-log mode; make it a single file again.
    {
        QString ignored;
        if (sqlite3* db = openFile(partial, SQLITE_OPEN_READWRITE, &ignored)) {
            exec(db, "PRAGMA journal_mode = DELETE", &ignored);
            sqlite3_close(db);
        }
    }
    const QByteArray from = QFile::encodeName(partial);
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    const int rc = ::link(from.constData(), to.constData());
    const int err = errno;
    removeDatabaseFiles(partial);
    if (rc != 0) {
        *error = err == EEXIST ? QString("文件已经存在，不会覆盖：%1").arg(file)
                               : QString("无法写入文件：%1（%2）")
                                     .arg(file, QString::fromLocal8Bit(strerror(err)));
        return false;
    }
    return true;
}

bool restore(const QString& dbPath, const QString& file, QString* keptAs, QString* report,
             QString* error) {
    keptAs->clear();
    report->clear();
    if (!QFileInfo(file).isFile()) {
        *error = QString("备份文件不存在：%1").arg(file);
        return false;
    }
    const QString folder = QFileInfo(dbPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QString("无法创建文件夹：%1").arg(folder);
        return false;
    }
    // The check runs on a private copy beside the database, so that the backup file
    // itself is never changed and what was checked is exactly what goes in.
    const QString staging = QString("%1.restore-%2").arg(dbPath).arg(getpid());
    removeDatabaseFiles(staging);
    QString why;
    if (!copyPages(file, staging, false, true, &why)) {
        *error = QString("无法读取备份文件，数据库没有改动：%1").arg(why);
        return false;
    }
    if (!DatabaseSetup::check(staging, report)) {
        *error = QString("备份文件没有通过检查，数据库没有改动：%1").arg(file);
        removeDatabaseFiles(staging);
        return false;
    }
    bool ok;
    if (QFileInfo(dbPath).isFile()) {
        const QString kept = besidePath(dbPath, QStringLiteral("before-restore"));
        if (!copy(dbPath, kept, false, &why)) {
            *error = QString("无法保留原来的数据库，数据库没有改动：%1").arg(why);
            removeDatabaseFiles(staging);
            return false;
        }
        *keptAs = kept;
        ok = copy(staging, dbPath, true, &why);
        if (!ok)
            *error = QString("恢复失败：%1（原来的数据库保留在 %2）").arg(why, kept);
        removeDatabaseFiles(staging);
    } else {
        // No database yet: the checked copy becomes it, as one file (leaving
        // write-ahead-log mode folds any log back into it).
        ok = false;
        if (sqlite3* db = openFile(staging, SQLITE_OPEN_READWRITE, &why)) {
            ok = exec(db, "PRAGMA journal_mode = DELETE", &why);
            sqlite3_close(db);
        }
        ok = ok && QFile::rename(staging, dbPath);
        if (!ok) {
            *error = QString("无法写入数据库文件：%1").arg(dbPath);
            removeDatabaseFiles(staging);
        }
    }
    if (ok && !DatabaseSetup::check(dbPath, report)) {
        *error = QString("恢复后的数据库没有通过检查：%1").arg(dbPath);
        ok = false;
    }
    return ok;
}

} // namespace Backup
