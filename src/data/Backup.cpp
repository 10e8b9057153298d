// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Backup.h"

#include "data/DataFiles.h"
#include "data/DatabaseSetup.h"
#include "data/SqliteFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Backup {

namespace {
// Pages a step of a copy made beside the program's work: 4 MB of 4 KB pages.
constexpr int StepPages = 1024;
} // namespace

QString besidePath(const QString& path, const QString& what) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = QString("%1.%2-%3").arg(path, what, stamp);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QString("%1.%2-%3-%4").arg(path, what, stamp).arg(n);
    return candidate;
}

void removeDatabaseFiles(const QString& path) {
    SqliteFile::remove(path);
}

namespace {
// Copies the pages of 'from' into 'to': a new, empty file the caller created (left
// a single file with a rollback journal), or with 'intoExisting' a database whose
// pages are replaced in place. Messages name 'toName', the file the user knows.
// The source is opened for writing, so that the connection can fold and remove the
// write-ahead log when it is the last one to close; a file given by the user is
// copied byte for byte first (restore), so that it never changes.
// With 'stop', the pages go in steps (see SqliteFile::copyPagesInto), given up when
// '*stop' turns true.
bool copyPages(const QString& from, const QString& to, const QString& toName, bool intoExisting,
               QString* error, const std::atomic<bool>* stop = nullptr) {
    if (!QFileInfo(from).isFile()) {
        *error = QString("文件不存在：%1").arg(from);
        return false;
    }
    SqliteFile src;
    if (!src.open(from, SqliteFile::ReadWrite, from, error) || !src.readable(error))
        return false;
    SqliteFile dst;
    if (!dst.open(to, SqliteFile::ReadWrite, toName, error)) {
        error->replace(to, toName);
        return false;
    }
    bool ok = false;
    if (intoExisting && src.pageSize() != dst.pageSize()) {
        // A database in write-ahead-log mode only takes pages of its own size.
        *error = QString("页面大小不同（%1 / %2 字节），无法复制")
                     .arg(src.pageSize())
                     .arg(dst.pageSize());
    } else if (stop) {
        // Each step's pages go to the disk before the next: a save's own flush then
        // never waits behind hundreds of megabytes of the copy's.
        const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY | O_CLOEXEC);
        ok = src.copyPagesInto(dst, error, StepPages, [stop, fd](int, int) {
            if (fd >= 0)
                ::fdatasync(fd);
            return !stop->load();
        });
        if (fd >= 0)
            ::close(fd);
    } else {
        ok = src.copyPagesInto(dst, error);
    }
    if (ok && !intoExisting) {
        // A stand-alone copy: one file, no write-ahead log beside it.
        ok = dst.useRollbackJournal(error);
    }
    if (ok && intoExisting) {
        QString ignored;
        dst.checkpoint(&ignored);
    }
    dst.close();
    src.close();
    return ok;
}

// A new file 'to' holding a copy of 'from', built under a scratch name and put in
// place once complete (and, with 'check', once it passed the check).
bool copyToNewFile(const QString& from, const QString& to, bool check, QString* error,
                   const std::atomic<bool>* stop = nullptr) {
    if (QFileInfo::exists(to)) {
        *error = QString("文件已经存在，不会覆盖：%1").arg(to);
        return false;
    }
    DataFiles::Scratch scratch(to, QStringLiteral("partial"));
    if (!scratch.create(error) || !copyPages(from, scratch.path(), to, false, error, stop))
        return false;
    if (check) {
        QString report;
        if (!DatabaseSetup::check(scratch.path(), &report, stop)) {
            *error = QString("备份的副本没有通过检查：\n%1").arg(report);
            return false;
        }
    }
    // The check opened the copy in write-ahead-log mode; make it a single file again.
    return scratch.putDatabaseInPlace(DataFiles::Journal::Rollback, error);
}
} // namespace

bool copy(const QString& from, const QString& to, bool intoExisting, QString* error) {
    if (intoExisting)
        return copyPages(from, to, to, true, error);
    return copyToNewFile(from, to, false, error);
}

bool backup(const QString& dbPath, const QString& file, QString* error) {
    return backup(dbPath, file, error, nullptr);
}

bool backup(const QString& dbPath, const QString& file, QString* error,
            const std::atomic<bool>* stop) {
    if (!QFileInfo(dbPath).isFile()) {
        *error = QString("数据库文件不存在：%1").arg(dbPath);
        return false;
    }
    const QFileInfo target(file);
    if (target.exists()) {
        *error = QString("文件已经存在，不会覆盖：%1").arg(file);
        return false;
    }
    if (!target.absoluteDir().exists()) {
        *error = QString("文件夹不存在：%1").arg(target.absolutePath());
        return false;
    }
    // Written under a scratch name and given its name only when complete and
    // checked, so that a failed backup leaves no half file and an existing file is
    // never replaced (even one made meanwhile).
    return copyToNewFile(dbPath, target.absoluteFilePath(), true, error, stop);
}

namespace {
// The bytes of 'from' into the existing private file 'to'.
bool copyBytes(const QString& from, const QString& to, QString* error) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = DataFiles::fileFault(errno, from);
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        *error = DataFiles::fileFault(errno, to);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            *error = DataFiles::fileFault(errno, from);
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0) {
                *error = DataFiles::fileFault(errno, to);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok)
            break;
    }
    ::close(in);
    ::close(out);
    return ok;
}
} // namespace

bool restore(const QString& dbPath, const QString& file, QString* keptAs, QString* report,
             QString* error, int* hashed) {
    keptAs->clear();
    report->clear();
    if (hashed)
        *hashed = 0;
    if (!QFileInfo(file).isFile()) {
        *error = QString("备份文件不存在：%1").arg(file);
        return false;
    }
    const QString folder = QFileInfo(dbPath).absolutePath();
    if (!DataFiles::makePrivateFolder(folder, error))
        return false;
    // The check runs on a private copy beside the database, so that the backup file
    // itself is never changed and what was checked is exactly what goes in. The
    // file's bytes are copied first, with a journal or log lying beside it: opening
    // the file itself could roll a hot journal back into it.
    DataFiles::Scratch raw(dbPath, QStringLiteral("source"));
    DataFiles::Scratch staging(dbPath, QStringLiteral("restore"));
    QString why;
    bool copied = raw.create(&why) && copyBytes(file, raw.path(), &why);
    for (const char* suffix : {"-journal", "-wal"})
        if (copied && QFileInfo::exists(file + suffix))
            copied = DataFiles::createPrivateFile(raw.path() + suffix, &why) &&
                     copyBytes(file + suffix, raw.path() + suffix, &why);
    if (!copied) {
        *error = QString("数据库没有改动：%1").arg(why.replace(raw.path(), dbPath));
        return false;
    }
    if (!staging.create(&why) || !copyPages(raw.path(), staging.path(), dbPath, false, &why)) {
        *error = QString("数据库没有改动：%1").arg(why.replace(raw.path(), file));
        return false;
    }
    DataFiles::removeDatabaseFiles(raw.path());
    if (!DatabaseSetup::check(staging.path(), report)) {
        *error = QString("备份文件没有通过检查，数据库没有改动：%1").arg(file);
        return false;
    }
    // No password goes in as clear text: the copy keeps only their hashes, with
    // secure deletion on and its log folded in, so no page holds the old values.
    int replaced = 0;
    if (!DatabaseSetup::hashClearTextPasswords(staging.path(), &replaced, &why)) {
        *error = QString("无法把明文密码换成散列值，数据库没有改动：%1")
                     .arg(why.replace(staging.path(), file));
        return false;
    }
    if (hashed)
        *hashed = replaced;
    // A database in write-ahead-log mode takes pages of its own size only: a backup
    // of another page size is rebuilt in the database's first.
    if (QFileInfo(dbPath).isFile()) {
        int want = 0;
        QString ignored;
        if (SqliteFile db; db.open(dbPath, SqliteFile::ReadOnly, dbPath, &ignored))
            want = db.pageSize();
        SqliteFile st;
        bool ok = st.open(staging.path(), SqliteFile::ReadWrite, staging.path(), &why);
        if (ok && want > 0 && st.pageSize() != want)
            ok = st.setPageSize(want, &why) && st.pageSize() == want;
        st.close();
        if (!ok) {
            *error = QString("无法转换备份文件的页面大小，数据库没有改动：%1").arg(why);
            return false;
        }
    }
    bool ok;
    if (QFileInfo(dbPath).isFile()) {
        const QString kept = besidePath(dbPath, QStringLiteral("before-restore"));
        if (!copy(dbPath, kept, false, &why)) {
            *error = QString("无法保留原来的数据库，数据库没有改动：%1").arg(why);
            return false;
        }
        // The pages go in as one transaction: a failure leaves the database as it
        // was, and the copy just kept is not needed.
        ok = copy(staging.path(), dbPath, true, &why);
        if (ok) {
            *keptAs = kept;
        } else {
            *error = QString("恢复失败，数据库没有改动：%1").arg(why);
            report->clear(); // the backup passed its check: nothing to show of it
            DataFiles::removeDatabaseFiles(kept);
        }
    } else {
        // No database yet: the checked copy becomes it, its log folded into it.
        ok = staging.putDatabaseInPlace(DataFiles::Journal::WriteAheadLog, &why);
        if (!ok)
            *error = QString("无法写入数据库文件：%1").arg(why);
    }
    if (ok && !DatabaseSetup::check(dbPath, report)) {
        *error = QString("恢复后的数据库没有通过检查：%1").arg(dbPath);
        ok = false;
    }
    return ok;
}

} // namespace Backup
