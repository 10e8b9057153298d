// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DataFiles.h"

#include "data/Engine.h"
#include "data/SqliteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QVariant>

#include <cerrno>
#include <csignal>
#include <cstdio> // renameat2
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFiles {

namespace {
QString& notesFolder() {
    static QString folder;
    return folder;
}

QString full(const QString& path) {
    return QString("磁盘空间已满，无法写入 %1。请腾出磁盘空间后再试。").arg(path);
}
QString readOnly(const QString& path) {
    return QString("无法写入 %1：文件或它所在的文件夹是只读的（没有写入权限）。").arg(path);
}
QString locked(const QString& path) {
    return QString("数据库 %1 正被其他程序锁定，请稍后再试。").arg(path);
}

// Words for the errno of a failed write, or empty when it is none of the usual.
QString writeErrno(int errnum, const QString& path) {
    switch (errnum) {
    case ENOSPC:
        return full(path);
    case EDQUOT:
        return QString("超出了磁盘配额，无法写入 %1。请腾出空间后再试。").arg(path);
    case EFBIG:
        return QString("文件超出了系统对文件大小的限制，无法写入 %1。").arg(path);
    case EACCES:
    case EPERM:
    case EROFS:
        return readOnly(path);
    default:
        return {};
    }
}

QString systemWords(int errnum) {
    return QString::fromLocal8Bit(std::strerror(errnum));
}

bool syncPath(const QString& path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool processRunning(qint64 pid) {
    if (pid == qint64(::getpid()))
        return true;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// <final>.<what>-<pid>, and the files SQLite keeps beside it.
const QRegularExpression& scratchName() {
    static const QRegularExpression re(QStringLiteral(
        "^.+\\.(?:partial|restore|import|source|repair)-([0-9]{1,9})(?:-wal|-shm|-journal)?$"));
    return re;
}
const QRegularExpression& noteName() {
    static const QRegularExpression re(QStringLiteral("^\\.velmora-scratch-([0-9]{1,9})-[0-9]+$"));
    return re;
}
} // namespace

bool makePrivateFolder(const QString& path, QString* error) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(target).isDir())
        return true;
    // Every level that is missing, outermost first: each one made here is the
    // owner's only, as a user's data folders should be, so that no folder on the
    // way to the data is made open to others.
    QStringList missing;
    for (QString p = target; !QFileInfo::exists(p) && p != QFileInfo(p).absolutePath();
         p = QFileInfo(p).absolutePath())
        missing.prepend(p);
    for (const QString& level : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(level);
        if (::mkdir(name.constData(), 0700) != 0) {
            const int e = errno;
            if (e == EEXIST && QFileInfo(level).isDir())
                continue;
            if (error) {
                const QString words = writeErrno(e, QFileInfo(level).absolutePath());
                *error = !words.isEmpty()
                             ? words
                             : QString("无法创建文件夹 %1：%2").arg(level, systemWords(e));
            }
            return false;
        }
        // The umask may have taken bits away from the owner too.
        ::chmod(name.constData(), 0700);
    }
    return true;
}

bool createPrivateFile(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = fileFault(errno, path);
        return false;
    }
    // Exactly owner read and write, whatever the umask took away.
    const bool ok = ::fchmod(fd, 0600) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        if (error)
            *error = fileFault(e, path);
    }
    return ok;
}

Scratch::Scratch(const QString& finalPath, const QString& what)
    : m_final(QFileInfo(finalPath).absoluteFilePath()),
      m_path(QString("%1.%2-%3").arg(m_final, what).arg(::getpid())) {}

Scratch::~Scratch() {
    if (!m_placed)
        removeDatabaseFiles(m_path);
    if (!m_note.isEmpty())
        QFile::remove(m_note);
}

bool Scratch::create(QString* error) {
    removeDatabaseFiles(m_path);
    const QString notes = notesFolder();
    if (m_note.isEmpty() && !notes.isEmpty() && QFileInfo(notes).isDir() &&
        QDir(notes).absolutePath() != QFileInfo(m_path).absolutePath()) {
        // Built outside the folder a later run looks into: leave a note there first.
        static int counter = 0;
        const QString note =
            QString("%1/.velmora-scratch-%2-%3").arg(notes).arg(::getpid()).arg(++counter);
        if (createPrivateFile(note, nullptr)) {
            QFile f(note);
            if (f.open(QIODevice::WriteOnly))
                f.write(QFile::encodeName(m_path));
            m_note = note;
        }
    }
    if (!createPrivateFile(m_path, error)) {
        // Name the file the user asked for, not the scratch name beside it.
        if (error)
            error->replace(m_path, m_final);
        return false;
    }
    return true;
}

bool Scratch::putInPlace(QString* error) {
    for (const char* beside : {"-wal", "-journal"}) {
        if (QFileInfo(m_path + QLatin1String(beside)).size() > 0) {
            if (error)
                *error = QString("文件还没有完全写好，没有放到位置上：%1").arg(m_final);
            return false;
        }
    }
    if (!syncPath(m_path, false)) {
        const int e = errno;
        if (error)
            *error = fileFault(e, m_final);
        return false;
    }
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(m_final);
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without an atomic rename that refuses an existing name: a
        // second link refuses it just as well; the scratch name then goes.
        rc = ::link(from.constData(), to.constData());
        if (rc == 0)
            ::unlink(from.constData());
    }
    if (rc != 0) {
        const int e = errno;
        if (error)
            *error = fileFault(e, m_final);
        return false;
    }
    m_placed = true;
    QFile::remove(m_path + QStringLiteral("-shm"));
    syncPath(QFileInfo(m_final).absolutePath(), true);
    return true;
}

bool Scratch::putDatabaseInPlace(Journal journal, QString* error) {
    if (!finishDatabase(m_path, journal, error)) {
        if (error)
            error->replace(m_path, m_final);
        return false;
    }
    return putInPlace(error);
}

void setNotesFolder(const QString& folder) {
    notesFolder() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

void removeStale(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        QRegularExpressionMatch m = noteName().match(name);
        if (m.hasMatch()) {
            const qint64 pid = m.captured(1).toLongLong();
            if (processRunning(pid))
                continue;
            QFile note(dir.filePath(name));
            QString noted;
            if (note.open(QIODevice::ReadOnly))
                noted = QFile::decodeName(note.read(4096));
            note.close();
            // Only ever a scratch name of that very process.
            const QRegularExpressionMatch s = scratchName().match(QFileInfo(noted).fileName());
            if (QFileInfo(noted).isAbsolute() && s.hasMatch() && s.captured(1).toLongLong() == pid)
                removeDatabaseFiles(noted);
            note.remove();
            continue;
        }
        m = scratchName().match(name);
        if (m.hasMatch() && !processRunning(m.captured(1).toLongLong()))
            QFile::remove(dir.filePath(name));
    }
}

void removeDatabaseFiles(const QString& path) {
    SqliteFile::remove(path);
}

bool isScratch(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return scratchName().match(name).hasMatch() && !name.endsWith(QLatin1String("-wal")) &&
           !name.endsWith(QLatin1String("-shm")) && !name.endsWith(QLatin1String("-journal"));
}

bool finishDatabase(const QString& path, Journal journal, QString* error) {
    SqliteFile db;
    const bool ok = db.open(path, SQLITE_OPEN_READWRITE, path, error) &&
                    db.exec(journal == Journal::WriteAheadLog
                                ? "PRAGMA journal_mode = WAL; PRAGMA wal_checkpoint(TRUNCATE)"
                                : "PRAGMA journal_mode = DELETE",
                            error);
    // The last connection to close folds the log into the file and removes it.
    db.close();
    if (ok && QFileInfo::exists(path + QStringLiteral("-wal"))) {
        if (error)
            *error = QString("数据库的日志没能并入文件：%1").arg(path);
        return false;
    }
    return ok;
}

QString fileFault(int errnum, const QString& path) {
    if (errnum == EEXIST)
        return QString("文件已经存在，不会覆盖：%1").arg(path);
    if (errnum == ENOENT)
        return QString("文件或文件夹不存在：%1").arg(path);
    const QString words = writeErrno(errnum, path);
    return !words.isEmpty() ? words : QString("无法写入 %1：%2").arg(path, systemWords(errnum));
}

QString sqliteFault(sqlite3* handle, int rc, const QString& path) {
    const int sys = handle ? sqlite3_system_errno(handle) : 0;
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return full(path);
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return readOnly(path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return locked(path);
    case SQLITE_CORRUPT:
        return QString("数据库文件已损坏：%1").arg(path);
    case SQLITE_NOTADB:
        return QString("这个文件不是数据库，或者已经损坏：%1").arg(path);
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
        // The write-ahead log and shared memory live beside the file: a folder
        // without write permission shows as a file that cannot be opened.
        const QString words = writeErrno(sys, path);
        if (!words.isEmpty())
            return words;
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            return QString("无法打开文件：%1").arg(path);
        if (sys == EIO)
            return QString("读写 %1 时磁盘出错：%2").arg(path, systemWords(sys));
        // The system's error is not always kept until here; a write that failed
        // otherwise than by a disk fault is a full disk, a quota or a size limit.
        switch (rc) {
        case SQLITE_IOERR_WRITE:
        case SQLITE_IOERR_FSYNC:
        case SQLITE_IOERR_DIR_FSYNC:
        case SQLITE_IOERR_TRUNCATE:
        case SQLITE_IOERR_SHMSIZE:
            return QString("无法写入 %1：磁盘空间可能已满，或者超出了磁盘配额、文件大小的限制。")
                .arg(path);
        default:
            break;
        }
        return sys ? QString("读写 %1 时出错：%2").arg(path, systemWords(sys))
                   : QString("读写 %1 时出错。").arg(path);
    }
    default:
        break;
    }
    const QString words = QString::fromUtf8(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    return QString("数据库 %1 出错：%2").arg(path, words);
}

QString sqlFault(const QSqlDatabase& db, const QSqlError& error, const QString& path) {
    return Engine::of(db).fault(db, error, path);
}

QString textFault(const QString& text, const QString& path, sqlite3* handle) {
    // SQLite's own words for its result codes, as its messages begin.
    for (const int rc : {SQLITE_FULL, SQLITE_READONLY, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_CORRUPT,
                         SQLITE_NOTADB, SQLITE_CANTOPEN, SQLITE_IOERR})
        if (text.contains(QString::fromUtf8(sqlite3_errstr(rc))))
            return sqliteFault(handle, rc, path);
    return QString("数据库 %1 出错：%2").arg(path, text);
}

} // namespace DataFiles
