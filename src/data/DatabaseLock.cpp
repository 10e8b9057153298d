// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DatabaseLock.h"

#include "data/ConnectionString.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/SqliteFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace DatabaseLock {

namespace {

// One per database file this process uses: its one descriptor of the lock file,
// how many connections (and commands) use the file, and how many of those hold it
// exclusively.
struct Entry {
    int fd = -1;
    int uses = 0;
    int exclusive = 0;
};

struct ConnectionUse {
    QString key;
    QString identity;
};

QRecursiveMutex& mutex() {
    static QRecursiveMutex m;
    return m;
}
QHash<QString, Entry>& entries() {
    static QHash<QString, Entry> e;
    return e;
}
QHash<QString, ConnectionUse>& connections() {
    static QHash<QString, ConnectionUse> c;
    return c;
}

// The file by its folder's real path, so that two spellings of one database share
// one entry (also before the file exists).
QString keyOf(const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

QString inUse(const QString& path) {
    return QString("数据库 %1 正被其他程序使用（订房管理程序或另一个管理命令），已被锁定，"
                   "现在不能替换或重建它。请先关闭其他程序再试。数据库没有改动。")
        .arg(path);
}
QString lockedByOther(const QString& path) {
    return QString("数据库 %1 正被其他程序锁定，现在不能替换或重建它。"
                   "请先关闭其他程序再试。数据库没有改动。")
        .arg(path);
}
QString beingReplaced(const QString& path) {
    return QString("数据库 %1 正在被其他程序替换或重建（恢复、修复或导入），"
                   "请等它结束后再试。")
        .arg(path);
}

// An application folder's database (<folder>/databases/Velmora.db), the file the
// programs keep open and the replacing commands replace. Other files (backups,
// copies) are read once by one command and get no lock file beside them.
bool isApplicationDatabase(const QString& key) {
    const QFileInfo info(key);
    return ConnectionString::databasePath(info.dir().absolutePath() + QStringLiteral("/..")) ==
           QDir::cleanPath(key);
}

// The lock file's descriptor, created 0600 when missing; -1 for another file, or where
// the folder lets nobody create it (nobody can replace the database there either).
int openLockFile(const QString& key) {
    if (!isApplicationDatabase(key))
        return -1;
    const QByteArray name = QFile::encodeName(lockPath(key));
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600); // whatever the umask took away
        return fd;
    }
    fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

// Tries the flock 'how' for up to 'waitMs'. False when another process holds it;
// true also where the file system has no flock (nothing to wait for).
bool takeFlock(int fd, int how, int waitMs) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
        if (waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(20);
    }
}

// Whether another process holds SQLite's locks on the database or its shared
// memory (a program other than these, such as the sqlite3 shell). Read from the
// kernel's list: opening and closing a descriptor of the database here would drop
// the locks SQLite's connections of this process hold on it.
bool othersHoldSqliteLocks(const QString& key) {
    QList<QPair<QByteArray, QByteArray>> files; // device as the list writes it, inode
    for (const QString& p : {key, key + QStringLiteral("-shm")}) {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0)
            continue;
        files << qMakePair(
            QString::asprintf("%02x:%02x", major(st.st_dev), minor(st.st_dev)).toLatin1(),
            QByteArray::number(qulonglong(st.st_ino)));
    }
    if (files.isEmpty())
        return false;
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    for (const QByteArray& line : list.readAll().split('\n')) {
        // "1: POSIX  ADVISORY  READ 16292 fe:00:10953265 128 128"; waiters add "->".
        QList<QByteArray> f = line.simplified().split(' ');
        f.removeAll("->");
        if (f.size() < 6 || f[4] == self)
            continue;
        const qsizetype colon = f[5].lastIndexOf(':');
        if (colon < 0)
            continue;
        const QByteArray dev = f[5].left(colon);
        const QByteArray ino = f[5].mid(colon + 1);
        for (const auto& [d, i] : files)
            if (ino == i && dev == d)
                return true;
    }
    return false;
}

// What the file shows, read without writing anything: with its log (read-only, never
// checkpointing) or alone (as an unchanging file, which SQLite reads without its log).
struct View {
    bool opened = false;
    bool valid = false;
    QString why;
    QHash<QString, qint64> lastKeys;
    QMap<qint64, QString> changes;
    QHash<QString, QVariantList> rows; // "<table>\x1f<key>" -> the row's values
};

constexpr int SampledRows = 64; // of each table, spread over its keys

QString rowName(const QString& table, const QVariant& key) {
    return table + u'\x1f' + key.toString();
}

// The rows of the tables at the keys 'at' names, or (alone) at keys spread evenly
// from the first to the last.
void readRows(QSqlDatabase& db, const QHash<QString, QVariantList>* at, View* v) {
    for (const Schema::Table& t : Schema::tables()) {
        const QString key = SqlDialect::quote(t.keyName());
        const QString table = SqlDialect::quote(t.name);
        QSqlQuery q(db);
        QList<qint64> keys;
        if (at) {
            for (auto it = at->cbegin(); it != at->cend(); ++it)
                if (it.key().section(u'\x1f', 0, 0) == t.name)
                    keys << it.key().section(u'\x1f', 1).toLongLong();
        } else if (q.exec(QString("SELECT min(%1), max(%1) FROM %2").arg(key, table)) && q.next() &&
                   !q.value(0).isNull()) {
            const qint64 first = q.value(0).toLongLong();
            const qint64 span = q.value(1).toLongLong() - first;
            for (int i = 0; i < SampledRows; ++i)
                keys << first + span * i / (SampledRows - 1);
        }
        q.finish();
        q.prepare(QString("SELECT * FROM %2 WHERE %1 >= ? ORDER BY %1 LIMIT 1").arg(key, table));
        for (const qint64 k : std::as_const(keys)) {
            q.addBindValue(k);
            if (!q.exec() || !q.next())
                continue;
            QVariantList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c);
            if (!at || row.front().toLongLong() == k)
                v->rows.insert(rowName(t.name, row.front()), row);
            q.finish();
        }
    }
}

View look(const QString& path, bool alone, const QHash<QString, QVariantList>* at = nullptr) {
    View v;
    const QString name = QStringLiteral("velmora-log-check-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        url.setQuery(alone ? QStringLiteral("immutable=1") : QStringLiteral("mode=ro"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(
            QString("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                .arg(SqliteFile::BusyTimeoutMs));
        if (db.open()) {
            const QVariant h = db.driver()->handle();
            if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                if (sqlite3* handle = *static_cast<sqlite3* const*>(h.data()))
                    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            // A log that cannot be read without writing (a folder without write
            // permission and no shared memory yet) counts as not opened.
            QSqlQuery probe(db);
            const bool read = probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
            v.opened =
                read || SqlDialect::classify(probe.lastError()) != SqlDialect::Fault::ReadOnly;
            if (!read)
                v.why = SqlDialect::describe(probe.lastError());
            probe.finish();
            if (read) {
                v.valid = Schema::verify(db, &v.why) && (alone || Schema::countsExact(db, &v.why));
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence")))
                    while (q.next())
                        v.lastKeys.insert(q.value(0).toString(), q.value(1).toLongLong());
                q.finish();
                if (q.exec(QStringLiteral("SELECT seq, tbl, row_key FROM %1")
                               .arg(QString::fromUtf8(Schema::ChangeLog))))
                    while (q.next())
                        v.changes.insert(q.value(0).toLongLong(),
                                         rowName(q.value(1).toString(), q.value(2)));
                q.finish();
                readRows(db, at, &v);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return v;
}

// Why the file with its log does not continue the file alone; empty when it does.
QString notContinuing(const View& alone, const View& with) {
    for (auto it = alone.lastKeys.cbegin(); it != alone.lastKeys.cend(); ++it) {
        const qint64 then = with.lastKeys.value(it.key(), -1);
        if (then < it.value())
            return QString("带上日志时“%1”最后发出的记录编号是 %2，比文件本身记下的 %3 还小")
                .arg(it.key())
                .arg(then)
                .arg(it.value());
    }
    // The change log only grows: what both still hold must be the same entries.
    for (auto it = alone.changes.cbegin(); it != alone.changes.cend(); ++it) {
        const auto there = with.changes.constFind(it.key());
        if (there != with.changes.cend() && *there != *it)
            return QStringLiteral("带上日志时的修改记录与文件本身的不同");
    }
    // A row the log did not change is the file's own row. Which rows it changed the
    // change log tells, unless more changes were made than it keeps.
    const qint64 last = alone.changes.isEmpty() ? 0 : alone.changes.lastKey();
    if (!with.changes.isEmpty() && with.changes.firstKey() > last + 1)
        return {};
    QSet<QString> changed;
    for (auto it = with.changes.upperBound(last); it != with.changes.cend(); ++it)
        changed.insert(*it);
    for (auto it = alone.rows.cbegin(); it != alone.rows.cend(); ++it) {
        if (changed.contains(it.key()))
            continue;
        const auto there = with.rows.constFind(it.key());
        if (there == with.rows.cend() || *there != *it)
            return QString(
                       "带上日志时“%1”中编号为 %2 的记录与文件本身的不同，修改记录里却没有这次修改")
                .arg(it.key().section(u'\x1f', 0, 0), it.key().section(u'\x1f', 1));
    }
    return {};
}

bool acquireKey(const QString& key, QString* error) {
    auto it = entries().find(key);
    if (it != entries().end()) {
        ++it->uses;
        return true;
    }
    Entry e;
    e.fd = openLockFile(key);
    bool alone = true;
    if (e.fd >= 0 && ::flock(e.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            alone = false;
            // Others share it, or a command is replacing it: waited for as a busy
            // database is.
            if (!takeFlock(e.fd, LOCK_SH, SqliteFile::BusyTimeoutMs)) {
                ::close(e.fd);
                if (error)
                    *error = beingReplaced(key);
                return false;
            }
        }
    }
    if (alone && !othersHoldSqliteLocks(key) && !logIsOwn(key, error)) {
        if (e.fd >= 0)
            ::close(e.fd);
        return false;
    }
    if (alone && e.fd >= 0)
        ::flock(e.fd, LOCK_SH);
    e.uses = 1;
    entries().insert(key, e);
    return true;
}

void releaseKey(const QString& key) {
    auto it = entries().find(key);
    if (it == entries().end())
        return;
    if (--it->uses > 0)
        return;
    if (it->fd >= 0)
        ::close(it->fd);
    entries().erase(it);
}

} // namespace

QString lockPath(const QString& path) {
    return path + QStringLiteral(".lock");
}

QString identity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QString("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

bool acquire(const QString& path, QString* error) {
    const QMutexLocker lock(&mutex());
    return acquireKey(keyOf(path), error);
}

void release(const QString& path) {
    const QMutexLocker lock(&mutex());
    releaseKey(keyOf(path));
}

bool acquireFor(const QString& connection, const QString& path, QString* error) {
    const QMutexLocker lock(&mutex());
    const QString key = keyOf(path);
    if (!acquireKey(key, error))
        return false;
    connections().insert(connection, {key, identity(key)});
    return true;
}

void releaseFor(const QString& connection) {
    const QMutexLocker lock(&mutex());
    const auto it = connections().constFind(connection);
    if (it == connections().cend())
        return;
    const QString key = it->key;
    connections().erase(it);
    releaseKey(key);
}

bool stillInPlace(const QString& connection, QString* error) {
    const QMutexLocker lock(&mutex());
    const auto it = connections().constFind(connection);
    if (it == connections().cend() || identity(it->key) == it->identity)
        return true;
    if (error)
        *error = QString("数据库文件 %1 已被其他程序替换，这次写入的内容不会留在数据库中，"
                         "没有保存。请关闭程序后重新打开。")
                     .arg(it->key);
    return false;
}

Exclusive::Exclusive(const QString& path, int waitMs) : m_key(keyOf(path)) {
    const QMutexLocker lock(&mutex());
    auto it = entries().find(m_key);
    if (it != entries().end()) {
        // This process uses the file already: its one descriptor is made exclusive.
        if (it->fd >= 0 && !it->exclusive && !takeFlock(it->fd, LOCK_EX, waitMs)) {
            m_error = inUse(path);
            return;
        }
        ++it->uses;
        ++it->exclusive;
        m_held = true;
        return;
    }
    Entry e;
    e.fd = openLockFile(m_key);
    if (e.fd >= 0 && !takeFlock(e.fd, LOCK_EX, waitMs)) {
        ::close(e.fd);
        m_error = inUse(path);
        return;
    }
    if (QFileInfo(m_key).isFile()) {
        QString why;
        if (othersHoldSqliteLocks(m_key))
            why = lockedByOther(path);
        else
            logIsOwn(m_key, &why);
        if (!why.isEmpty()) {
            if (e.fd >= 0)
                ::close(e.fd);
            m_error = why;
            return;
        }
    }
    e.uses = 1;
    e.exclusive = 1;
    entries().insert(m_key, e);
    m_held = true;
}

Exclusive::~Exclusive() {
    if (!m_held)
        return;
    const QMutexLocker lock(&mutex());
    auto it = entries().find(m_key);
    if (it == entries().end())
        return;
    if (--it->exclusive == 0 && it->uses > 1 && it->fd >= 0)
        ::flock(it->fd, LOCK_SH);
    releaseKey(m_key);
}

bool logIsOwn(const QString& path, QString* error) {
    const QString log = path + QStringLiteral("-wal");
    if (QFileInfo(log).size() <= 0)
        return true;
    // Reading with the log makes SQLite build its shared memory beside the file: one
    // that was not there before goes again.
    const QString shm = path + QStringLiteral("-shm");
    const bool hadShm = QFileInfo::exists(shm);
    struct DropShm {
        const QString& shm;
        bool had;
        ~DropShm() {
            if (!had)
                QFile::remove(shm);
        }
    } dropShm{shm, hadShm};
    const View alone = look(path, true);
    if (!alone.valid)
        return true; // the file alone is not the program's database: nothing to lose to the log
    const View with = look(path, false, &alone.rows);
    if (!with.opened)
        return true; // not readable without writing: SQLite's own open says what is wrong
    QString why;
    if (!with.valid)
        why = QStringLiteral("带上日志时数据库不对：") + with.why;
    else
        why = notContinuing(alone, with);
    while (why.endsWith(u'。'))
        why.chop(1);
    if (why.isEmpty())
        return true;
    if (error)
        *error = QString("数据库文件 %1 旁边的日志 %2 不是这个数据库自己的（%3）。"
                         "打开数据库会把这个日志并入文件、改掉其中的数据，所以没有打开；"
                         "两个文件都没有改动。如果数据库文件本身是要用的（例如刚从备份复制过来），"
                         "请把 %2 移到别的文件夹后再试。")
                     .arg(path, log, why);
    return false;
}

} // namespace DatabaseLock
