/*
 * Creates and checks the database, either as an embedded file or on a server. Each operation opens
 * its own uniquely named connection, works in an inner block and releases the name after that
 * block, when the local handles are gone. Creation refuses to start over existing data and, for a
 * file, deletes what it made if a later step fails. The checks collect their findings as lines and
 * hand them over as one report.
 */
#include "data/DatabaseSetup.h"

#include "data/ConnectionString.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace DatabaseSetup {

namespace {
QString connStrFor(const QString& path) {
    // The engine stays at the structure's default, SQLite.
    ConnectionString cs;
    cs.dataSource = path;
    return cs.toString();
}
QString uniqueName() { return QStringLiteral("velmora-setup-") + QUuid::createUuid().toString(QUuid::Id128); }
} // namespace

bool createFile(const QString& path, QString* error) {
    // Besides protecting the data, this test is what allows the cleanup below to delete the path:
    // whatever lies there afterwards was made by this call.
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QString("数据库已经存在，不会覆盖：%1").arg(path);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QString("无法创建文件夹：%1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    const QString name = uniqueName();
    bool ok = false;
    {
        // db lives only inside this block, because Qt wants no handle or query left on a
        // connection when its name is removed.
        QSqlDatabase db = SqlDialect::openPrivate(connStrFor(path), name, error, true);
        if (db.isOpen())
            ok = Schema::create(db, error);
    }
    SqlDialect::release(name);
    if (!ok) {
        // SQLite may keep a write-ahead log and its index beside the file. They go too, so that a
        // retry starts with none of the three.
        QFile::remove(path);
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
    }
    return ok;
}

namespace {
// Used for both the file and the server. The four literal 1s grant the rights, and the password is
// stored only as the result of PasswordHash::hash.
bool insertAdmin(QSqlDatabase& db, const QString& adminPassword, QString* error) {
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO \"用户表\" (\"用户名称\", \"密码\", \"酒店管理\", "
                       "\"订单管理\", \"业务管理\", \"用户管理\") VALUES (?, ?, 1, 1, 1, 1)"));
    q.addBindValue(QStringLiteral("admin"));
    q.addBindValue(PasswordHash::hash(adminPassword));
    const bool ok = q.exec();
    if (!ok && error)
        *error = SqlDialect::describe(q.lastError());
    return ok;
}

// Looks only for the schema's own tables, so unrelated tables in the same database do not count.
// The names come back in schema order.
QStringList presentTables(QSqlDatabase& db) {
    QStringList found;
    const QStringList all = db.tables(QSql::Tables);
    for (const Schema::Table& t : Schema::tables())
        if (all.contains(t.name))
            found << t.name;
    return found;
}

qint64 countRows(QSqlDatabase& db, const QString& table) {
    QSqlQuery c(db);
    // -1 means the count could not be read, which keeps a failure apart from an empty table's 0.
    if (!c.exec(QStringLiteral("SELECT count(*) FROM ") + SqlDialect::quote(table)) || !c.next())
        return -1;
    return c.value(0).toLongLong();
}
} // namespace

bool createOnServer(const QString& connStr, const QString& adminPassword, QString* error) {
    const QString name = uniqueName();
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, error);
        if (db.isOpen()) {
            const QStringList there = presentTables(db);
            // A single table of ours is enough to refuse; a partly filled database is not
            // completed.
            if (!there.isEmpty()) {
                if (error)
                    *error = QString("服务器上的数据库已经有数据表（%1），不会覆盖。")
                                 .arg(there.join("、"));
            } else {
                // The tables and the admin user belong to one transaction, and commit is reached
                // only when every statement and the insert have succeeded.
                WriteTransaction tx(db);
                QStringList statements = Schema::createStatements(db);
                ok = tx.isActive();
                for (const QString& stmt : statements) {
                    QSqlQuery q(db);
                    // After the first failure the remaining statements are skipped, so the error
                    // reported is that of the statement that failed first.
                    if (ok && !q.exec(stmt)) {
                        ok = false;
                        if (error)
                            *error = q.lastError().text();
                    }
                }
                ok = ok && insertAdmin(db, adminPassword, error);
                if (ok && !tx.commit()) {
                    ok = false;
                    if (error)
                        *error = SqlDialect::describe(tx.error());
                }
            }
        }
    }
    SqlDialect::release(name);
    return ok;
}

bool checkServer(const QString& connStr, const QString& filePath, QString* report) {
    const QString name = uniqueName();
    const QString fileName = uniqueName();
    bool ok = false;
    QStringList lines;
    {
        QString error;
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, &error);
        QSqlDatabase file;
        // The existence test comes first because the file is optional here; without it, the report
        // shows the server's counts alone.
        if (QFileInfo(filePath).isFile())
            file = SqlDialect::openPrivate(connStrFor(filePath), fileName, &error);
        if (!db.isOpen()) {
            lines << error;
        } else if (!Schema::verify(db, &error)) {
            lines << error;
        } else {
            ok = true;
            for (const Schema::Table& t : Schema::tables()) {
                const qint64 n = countRows(db, t.name);
                // One unreadable table fails the check, but the loop goes on so that the report
                // still has a line for each table.
                ok = ok && n >= 0;
                QString line = QString("%1：%2 行").arg(t.name).arg(n);
                if (file.isOpen()) {
                    const qint64 m = countRows(file, t.name);
                    // The comparison only informs: differing counts, such as 12 on the server and
                    // 10 in the file, do not change the result.
                    line += m == n ? QStringLiteral("（与数据库文件相同）")
                                   : QString("（数据库文件中 %1 行）").arg(m);
                }
                lines << line;
            }
            lines << (ok ? QStringLiteral("数据表检查通过。")
                         : QStringLiteral("有数据表无法读取。"));
        }
    }
    SqlDialect::release(name);
    SqlDialect::release(fileName);
    if (report)
        *report = lines.join('\n');
    return ok;
}

bool create(const QString& folder, const QString& adminPassword, QString* error) {
    const QString path = ConnectionString::databasePath(folder);
    // createFile has already released its own connection when it returns, so the admin user is
    // added through a second one.
    if (!createFile(path, error))
        return false;
    const QString name = uniqueName();
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStrFor(path), name, error);
        if (db.isOpen()) {
            ok = insertAdmin(db, adminPassword, error);
            // Runs after the insert and before the connection is released, so the admin row is
            // already there to be checkpointed.
            SqlDialect::checkpoint(db);
        }
    }
    SqlDialect::release(name);
    // A database without its admin user is not kept. Left in place, the file would also make the
    // next attempt stop at createFile's existence test.
    if (!ok) {
        QFile::remove(path);
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
    }
    return ok;
}

bool check(const QString& path, QString* report) {
    // Tested here so that a wrong path gets its own message instead of an error from opening.
    if (!QFileInfo(path).isFile()) {
        if (report)
            *report = QString("数据库文件不存在：%1").arg(path);
        return false;
    }
    const QString name = uniqueName();
    bool ok = false;
    QStringList lines;
    {
        QString error;
        QSqlDatabase db = SqlDialect::openPrivate(connStrFor(path), name, &error);
        if (!db.isOpen()) {
            lines << error;
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
                lines << SqlDialect::describe(q.lastError());
            } else {
                QStringList found;
                while (q.next())
                    found << q.value(0).toString();
                // SQLite answers with the single row "ok" for a sound file and otherwise with rows
                // describing problems, so the whole list must equal that one entry.
                ok = found == QStringList{QStringLiteral("ok")};
                if (!ok)
                    lines << QStringLiteral("完整性检查发现问题：") << found;
            }
            QString why;
            // The tables' shape is examined only in a file that passed the integrity check.
            if (ok && !Schema::verify(db, &why)) {
                ok = false;
                lines << why;
            }
            if (ok) {
                for (const Schema::Table& t : Schema::tables()) {
                    QSqlQuery c(db);
                    c.exec(QStringLiteral("SELECT count(*) FROM ") + SqlDialect::quote(t.name));
                    lines << QString("%1：%2 行").arg(t.name).arg(c.next() ? c.value(0).toLongLong() : -1);
                }
                lines << QStringLiteral("完整性检查通过。");
            }
        }
    }
    SqlDialect::release(name);
    if (report)
        *report = lines.join('\n');
    return ok;
}

} // namespace DatabaseSetup
