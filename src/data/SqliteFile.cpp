// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/SqliteFile.h"

#include "data/DataFiles.h"
#include "data/DatabaseLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>

SqliteFile::~SqliteFile() {
    close();
}

bool SqliteFile::open(const QString& path, int flags, const QString& shownAs, QString* error) {
    close();
    m_shownAs = shownAs;
    // The database (not a file being built) is taken for this process first, its
    // log checked before SQLite may replay it.
    if (!(flags & SQLITE_OPEN_CREATE) && QFileInfo(path).isFile() && !DataFiles::isScratch(path)) {
        QString why;
        if (!DatabaseLock::acquire(path, &why)) {
            if (error)
                *error = why.replace(path, shownAs);
            return false;
        }
        m_taken = path;
    }
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_h, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = DataFiles::sqliteFault(m_h, rc, shownAs);
        close();
        return false;
    }
    sqlite3_busy_timeout(m_h, BusyTimeoutMs);
    sqlite3_extended_result_codes(m_h, 1);
    return true;
}

void SqliteFile::close() {
    if (m_h) {
        while (sqlite3_stmt* st = sqlite3_next_stmt(m_h, nullptr))
            sqlite3_finalize(st);
        sqlite3_close(m_h);
        m_h = nullptr;
    }
    if (!m_taken.isEmpty())
        DatabaseLock::release(m_taken);
    m_taken.clear();
}

QString SqliteFile::fault() const {
    return fault(sqlite3_extended_errcode(m_h));
}

QString SqliteFile::fault(int rc) const {
    return DataFiles::sqliteFault(m_h, rc, m_shownAs);
}

bool SqliteFile::exec(const char* sql, QString* error) {
    if (sqlite3_exec(m_h, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = fault();
    return false;
}

sqlite3_stmt* SqliteFile::prepare(const QString& sql, QString* error) {
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_h, utf8.constData(), int(utf8.size()), &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = fault();
        return nullptr;
    }
    return st;
}

void SqliteFile::bind(sqlite3_stmt* st, int index, const QVariant& v) {
    if (v.isNull()) {
        sqlite3_bind_null(st, index);
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
               v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool) {
        sqlite3_bind_int64(st, index, v.toLongLong());
    } else if (v.typeId() == QMetaType::Double) {
        sqlite3_bind_double(st, index, v.toDouble());
    } else {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
}

void SqliteFile::bindAll(sqlite3_stmt* st, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i)
        bind(st, i + 1, values[i]);
}

qint64 SqliteFile::integer(const char* sql, qint64 otherwise) {
    sqlite3_stmt* st = nullptr;
    qint64 v = otherwise;
    if (sqlite3_prepare_v2(m_h, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

bool SqliteFile::readable(QString* error) {
    return exec("SELECT count(*) FROM sqlite_schema", error);
}

int SqliteFile::pageSize() {
    return int(integer("PRAGMA page_size", 0));
}

bool SqliteFile::setPageSize(int bytes, QString* error) {
    const QByteArray resize = QString("PRAGMA page_size = %1").arg(bytes).toUtf8();
    return useRollbackJournal(error) && exec(resize.constData(), error) && exec("VACUUM", error);
}

bool SqliteFile::useRollbackJournal(QString* error) {
    return exec("PRAGMA journal_mode = DELETE", error);
}

bool SqliteFile::checkpoint(QString* error) {
    return exec("PRAGMA wal_checkpoint(TRUNCATE)", error);
}

bool SqliteFile::secureDelete(QString* error) {
    return exec("PRAGMA secure_delete = ON", error);
}

bool SqliteFile::copyPagesInto(SqliteFile& target, QString* error) {
    sqlite3_backup* b = sqlite3_backup_init(target.m_h, "main", m_h, "main");
    if (!b) {
        if (error)
            *error = target.fault();
        return false;
    }
    // One step copies every page inside one read transaction of this database.
    QElapsedTimer waited;
    waited.start();
    int rc;
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (waited.elapsed() >= BusyTimeoutMs)
            break;
        QThread::msleep(50);
    }
    const int finish = sqlite3_backup_finish(b);
    if (rc == SQLITE_DONE && finish == SQLITE_OK)
        return true;
    copyFault(target, rc, error);
    return false;
}

bool SqliteFile::copyPagesInto(SqliteFile& target, QString* error, int pagesPerStep,
                               const std::function<bool(int, int)>& between) {
    // The snapshot: begun by the first read after BEGIN, held until the end.
    if (!exec("BEGIN; SELECT count(*) FROM sqlite_schema", error))
        return false;
    sqlite3_backup* b = sqlite3_backup_init(target.m_h, "main", m_h, "main");
    if (!b) {
        if (error)
            *error = target.fault();
        rollback();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    int rc;
    bool stopped = false;
    for (;;) {
        rc = sqlite3_backup_step(b, pagesPerStep > 0 ? pagesPerStep : -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waited.elapsed() >= BusyTimeoutMs)
                break;
            QThread::msleep(50);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        waited.restart();
        const int total = sqlite3_backup_pagecount(b);
        if (between && !between(total - sqlite3_backup_remaining(b), total)) {
            stopped = true;
            break;
        }
    }
    const int finish = sqlite3_backup_finish(b);
    rollback();
    if (stopped) {
        if (error)
            *error = QString("复制没有完成：%1").arg(target.shownAs());
        return false;
    }
    if (rc == SQLITE_DONE && finish == SQLITE_OK)
        return true;
    copyFault(target, rc, error);
    return false;
}

void SqliteFile::copyFault(const SqliteFile& target, int rc, QString* error) const {
    // A damaged page is this file's fault, anything else the target's.
    const int code = rc == SQLITE_DONE ? sqlite3_extended_errcode(target.m_h) : rc;
    if (error)
        *error = (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB
                     ? fault(code)
                     : target.fault(code);
}

void SqliteFile::rollback() {
    if (m_h && !sqlite3_get_autocommit(m_h))
        sqlite3_exec(m_h, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteFile::setLastKeyGiven(const QString& table, qint64 value, QString* error) {
    const QVariantList binds[] = {{table}, {table, value}};
    const char* const statements[] = {"DELETE FROM sqlite_sequence WHERE name = ?1",
                                      "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)"};
    for (int i = 0; i < 2; ++i) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_h, statements[i], -1, &st, nullptr);
        bindAll(st, binds[i]);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        if (!ok && error)
            *error = fault();
        sqlite3_finalize(st);
        if (!ok)
            return false;
    }
    return true;
}

void SqliteFile::remove(const QString& path) {
    QFile::remove(path);
    for (const char* beside : {"-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(beside));
}

static_assert(SqliteFile::ReadOnly == SQLITE_OPEN_READONLY);
static_assert(SqliteFile::ReadWrite == SQLITE_OPEN_READWRITE);
