// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/Repair.h"

#include "data/Backup.h"
#include "data/ConnectionString.h"
#include "data/DataFiles.h"
#include "data/DatabaseSetup.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <unistd.h>

namespace Repair {

namespace {

// One private connection, released when it goes.
class Handle {
public:
    explicit Handle(const QString& path)
        : m_name(QStringLiteral("velmora-repair-") + QUuid::createUuid().toString(QUuid::Id128)) {
        m_db = SqlDialect::openPrivate(ConnectionString::forFile(path), m_name, &m_error);
    }
    ~Handle() {
        m_db = QSqlDatabase();
        SqlDialect::release(m_name);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    QSqlDatabase& db() { return m_db; }
    const QString& error() const { return m_error; }

private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_error;
};

QString shown(const QVariant& v) {
    const QString s = v.isNull() ? QStringLiteral("空") : v.toString();
    return s.size() > 20 ? s.left(20) + QStringLiteral("…") : s;
}

// Copies the rows of every table from the attached file 'old' into the new tables.
bool copyRows(QSqlDatabase& db, Result* r, QString* error) {
    for (const Schema::Table& t : Schema::tables()) {
        QStringList cols;
        QStringList marks;
        for (const Schema::Column& c : t.columns) {
            cols << SqlDialect::quote(c.name);
            marks << QStringLiteral("?");
        }
        QSqlQuery read(db);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT %1 FROM old.%2 ORDER BY %3")
                           .arg(cols.join(", "), SqlDialect::quote(t.name),
                                SqlDialect::quote(t.keyName())))) {
            *error = QString("无法读取数据表“%1”：%2")
                         .arg(t.name, SqlDialect::describe(read.lastError()));
            return false;
        }
        QSqlQuery write(db);
        write.prepare(QStringLiteral("INSERT INTO main.%1 (%2) VALUES (%3)")
                          .arg(SqlDialect::quote(t.name), cols.join(", "), marks.join(", ")));
        qint64 copied = 0;
        qint64 maxKey = 0;
        while (read.next()) {
            for (int c = 0; c < int(t.columns.size()); ++c)
                write.bindValue(c, read.value(c));
            const QVariant key = read.value(0);
            maxKey = std::max(maxKey, key.toLongLong());
            if (write.exec()) {
                ++copied;
                continue;
            }
            // The statement alone is undone; the rest of the copy goes on.
            const QString col = SqlDialect::refusedColumn(write.lastError());
            const int idx = t.indexOf(col);
            r->refused << (idx >= 0 ? QString("数据表“%1”记录 %2：“%3”的值“%4”不符合数据表的规则")
                                          .arg(t.name, shown(key), col, shown(read.value(idx)))
                                    : QString("数据表“%1”记录 %2：%3")
                                          .arg(t.name, shown(key),
                                               SqlDialect::describe(write.lastError())));
        }
        if (read.lastError().isValid()) {
            // Damaged pages: a rebuild would lose rows without saying which.
            *error =
                QString("数据表“%1”无法读完（%2），没有修复；可用 velmora-admin restore 恢复备份")
                    .arg(t.name, SqlDialect::describe(read.lastError()));
            return false;
        }
        r->copied << QString("%1：%2 行").arg(t.name).arg(copied);
        // Numbers handed out before are never handed out again, also those of rows
        // deleted or refused.
        qint64 given = 0;
        QString ignored;
        SqlDialect::lastKeyGivenIn(db, QStringLiteral("old"), t.name, &given, &ignored);
        if (!SqlDialect::setLastKeyGiven(db, t.name, std::max(given, maxKey), error))
            return false;
    }
    return true;
}

// Sets the counts of rows to the tables' rows, in one transaction.
bool recountIn(QSqlDatabase& db, Result* r, QString* error) {
    WriteTransaction tx(db);
    if (!tx.isActive() || !Schema::recount(db, error) || !tx.commit()) {
        if (error->isEmpty())
            *error = SqlDialect::describe(tx.error());
        return false;
    }
    r->recounted = true;
    return true;
}

// On a file of the program's own schema: sets the counts of rows right when they
// are not, and lowered record-number counters, in one transaction.
bool mendInPlace(QSqlDatabase& db, Result* r, QString* error) {
    QString why;
    const bool countsRight = Schema::countsExact(db, &why);
    QList<DatabaseSetup::LoweredCounter> lowered;
    if (!DatabaseSetup::loweredCounters(db, &lowered, error))
        return false;
    if (countsRight && lowered.isEmpty())
        return true; // nothing to mend
    WriteTransaction tx(db);
    QStringList raised;
    if (!tx.isActive() || (!countsRight && !Schema::recount(db, error)) ||
        !DatabaseSetup::raiseLoweredCounters(db, &raised, error) || !tx.commit()) {
        if (error->isEmpty())
            *error = SqlDialect::describe(tx.error());
        return false;
    }
    r->recounted = !countsRight;
    r->raised = raised;
    return true;
}

} // namespace

bool repair(const QString& path, Result* r, QString* error) {
    *r = Result();
    if (!QFileInfo(path).isFile()) {
        *error = QString("数据库文件不存在：%1").arg(path);
        return false;
    }
    {
        Handle old(path);
        if (!old.db().isOpen()) {
            *error = old.error();
            return false;
        }
        QString why;
        if (Schema::verify(old.db(), &why)) {
            // The schema is the program's own; counts and counters are set right in
            // place.
            return mendInPlace(old.db(), r, error);
        }
        if (!Schema::hasTables(old.db(), &why)) {
            *error = QString("无法修复：%1（%2）").arg(why, path);
            return false;
        }
        const int v = Schema::version(old.db());
        if (v > Schema::currentVersion(old.db())) {
            *error = QString("数据库由更新版本的程序创建，不会修复：%1").arg(path);
            return false;
        }
    }

    // Built beside the database under a name of its own, put in place only when whole.
    DataFiles::Scratch scratch(path, QStringLiteral("repair"));
    const QString staging = scratch.path();
    if (!scratch.create(error) || !DatabaseSetup::createTables(staging, path, error))
        return false;
    bool ok = false;
    {
        Handle fresh(staging);
        QSqlDatabase& db = fresh.db();
        if (SqlDialect::attachReadOnly(db, path, QStringLiteral("old"), error)) {
            WriteTransaction tx(db);
            ok = tx.isActive() && copyRows(db, r, error);
            // The copy logged every row as a change: the rebuilt file starts with an
            // empty change log (desks read their lists afresh when they open it).
            QSqlQuery clear(db);
            if (ok && !clear.exec(QStringLiteral("DELETE FROM ") +
                                  SqlDialect::quote(QString::fromUtf8(Schema::ChangeLog)))) {
                *error = SqlDialect::describe(clear.lastError());
                ok = false;
            }
            if (ok && !tx.commit()) {
                *error = SqlDialect::describe(tx.error());
                ok = false;
            }
            SqlDialect::detach(db, QStringLiteral("old"));
        }
    }
    if (ok)
        ok = DataFiles::finishDatabase(staging, DataFiles::Journal::WriteAheadLog, error);
    if (!ok) {
        if (error->isEmpty())
            *error = QString("修复失败：%1").arg(path);
        return false;
    }
    const QString kept = Backup::besidePath(path, QStringLiteral("before-repair"));
    if (!Backup::copy(path, kept, false, error))
        return false;
    r->keptAs = kept;
    // The rebuilt file takes the database's name, and its mode, in one step; the log
    // and index of the file it replaces go with it.
    QFile::setPermissions(staging, QFileInfo(path).permissions());
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData()) !=
        0) {
        *error = QString("无法写入数据库文件：%1（原来的数据库保留在 %2）").arg(path, kept);
        return false;
    }
    r->changed = true;
    return true;
}

bool upgradeServer(const QString& connStr, bool* changed, QString* error, bool* recounted) {
    *changed = false;
    const QString name =
        QStringLiteral("velmora-upgrade-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, error);
        QString why;
        if (!db.isOpen()) {
            // *error says why
        } else if (Schema::verify(db, &why)) {
            // Nothing to upgrade; counts left behind are set right.
            Result r;
            ok = Schema::countsExact(db, &why) || recountIn(db, &r, error);
            if (recounted)
                *recounted = r.recounted;
        } else if (const int v = Schema::version(db); v < 0 || v >= Schema::currentVersion(db)) {
            *error = QString("无法修复：%1。服务器上的数据库请用 copy --to-file 和 copy "
                             "--to-server 重建。")
                         .arg(why);
        } else {
            WriteTransaction tx(db);
            ok = tx.isActive();
            for (const QString& stmt : Schema::upgradeStatements(db, v)) {
                QSqlQuery q(db);
                if (ok && !q.exec(stmt)) {
                    *error = SqlDialect::describe(q.lastError());
                    ok = false;
                }
            }
            if (ok && !Schema::verify(db, &why)) {
                *error = QString("无法升级：%1。服务器上的数据库请用 copy --to-file 和 copy "
                                 "--to-server 重建。")
                             .arg(why);
                ok = false;
            }
            if (ok && !tx.commit()) {
                *error = SqlDialect::describe(tx.error());
                ok = false;
            }
            *changed = ok;
        }
    }
    SqlDialect::release(name);
    return ok;
}

} // namespace Repair
