// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/DatabaseCopy.h"

#include "data/ConnectionString.h"
#include "data/DataFiles.h"
#include "data/DatabaseSetup.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <optional>

namespace DatabaseCopy {

namespace {
constexpr int BatchRows = 500;

// Qt connection names are shared by the whole process; the UUID keeps two copies from taking the
// same one.
QString uniqueName(const char* what) {
    return QString("velmora-copy-%1-%2").arg(what, QUuid::createUuid().toString(QUuid::Id128));
}

// Builds one insert for several rows: two columns and three rows give (?,?),(?,?),(?,?). Values
// must be bound row by row, in column order.
QString insertSql(const Schema::Table& t, int rows) {
    QStringList cols, marks, row;
    for (const auto& c : t.columns) {
        cols << SqlDialect::quote(c.name);
        row << QStringLiteral("?");
    }
    const QString one = '(' + row.join(',') + ')';
    for (int i = 0; i < rows; ++i)
        marks << one;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(SqlDialect::quote(t.name), cols.join(','), marks.join(','));
}

// The receiving side: the five tables there and empty, or none of them (created
// inside the copy's transaction).
bool prepareTarget(QSqlDatabase& db, const QString& name, QString* error) {
    const QStringList all = db.tables(QSql::Tables);
    QStringList there;
    for (const Schema::Table& t : Schema::tables())
        if (all.contains(t.name))
            there << t.name;
    if (there.isEmpty()) {
        for (const QString& stmt : Schema::createStatements(db)) {
            QSqlQuery q(db);
            if (!q.exec(stmt)) {
                *error = DataFiles::sqlFault(db, q.lastError(), name);
                return false;
            }
        }
        return true;
    }
    if (there.size() != int(Schema::tables().size())) {
        *error = QString("目标数据库只有部分数据表（%1），不会复制。").arg(there.join("、"));
        return false;
    }
    for (const Schema::Table& t : Schema::tables()) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + SqlDialect::quote(t.name)) ||
            !q.next()) {
            *error = DataFiles::sqlFault(db, q.lastError(), name);
            return false;
        }
        if (q.value(0).toLongLong() != 0) {
            *error = QString("目标数据库的“%1”已有数据，不会覆盖。").arg(t.name);
            return false;
        }
    }
    return true;
}

// 'srcName' and 'dstName' name the two ends in messages.
bool copyTables(QSqlDatabase& src, const QString& srcName, QSqlDatabase& dst,
                const QString& dstName, Result* r,
                const std::function<void(qint64, qint64)>& progress) {
    QString error;
    if (!Schema::verify(src, &error)) {
        r->error = "来源数据库：" + error;
        return false;
    }
    if (!SqlDialect::beginSnapshot(src, &error)) {
        r->error = "来源数据库：" + error;
        return false;
    }
    qint64 total = 0;
    for (const Schema::Table& t : Schema::tables()) {
        QSqlQuery q(src);
        if (q.exec(QStringLiteral("SELECT count(*) FROM ") + SqlDialect::quote(t.name)) && q.next())
            total += q.value(0).toLongLong();
    }
    WriteTransaction tx(dst);
    if (!tx.isActive()) {
        r->error = DataFiles::sqlFault(dst, tx.error(), dstName);
        return false;
    }
    if (!prepareTarget(dst, dstName, &r->error))
        return false;
    // The rows arrive in one transaction into empty tables that no desk follows yet:
    // the triggers of the change log and of the counts stay off meanwhile where the
    // engine needs it (on the server each logged row would trim the log, and inside
    // one transaction every later trim walks the rows it trimmed again: a million
    // rows would take hours).
    bool triggersOff = false;
    if (!SqlDialect::pauseChangeLog(dst, true, &r->error, &triggersOff))
        return false;
    qint64 done = 0;
    for (const Schema::Table& t : Schema::tables()) {
        const int n = int(t.columns.size());
        QStringList cols;
        for (const auto& c : t.columns)
            cols << SqlDialect::quote(c.name);
        QSqlQuery read(src);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                           .arg(cols.join(','), SqlDialect::quote(t.name),
                                SqlDialect::quote(t.keyName())))) {
            r->error = "来源数据库：" + DataFiles::sqlFault(src, read.lastError(), srcName);
            return false;
        }
        QSqlQuery full(dst);
        full.prepare(insertSql(t, BatchRows));
        QVariantList pending;
        qint64 rows = 0, maxKey = 0;
        auto flush = [&](bool last) {
            const int count = int(pending.size() / n);
            if (count == 0)
                return true;
            QSqlQuery part(dst);
            QSqlQuery& q = count == BatchRows ? full : part;
            if (count != BatchRows)
                q.prepare(insertSql(t, count));
            for (int i = 0; i < int(pending.size()); ++i)
                q.bindValue(i, pending[i]);
            if (!q.exec()) {
                r->error = QString("“%1”：%2")
                               .arg(t.name, DataFiles::sqlFault(dst, q.lastError(), dstName));
                return false;
            }
            pending.clear();
            if (progress && (last || done % 10000 < BatchRows))
                progress(done, total);
            return true;
        };
        while (read.next()) {
            for (int c = 0; c < n; ++c)
                pending << read.value(c);
            maxKey = std::max(maxKey, read.value(0).toLongLong());
            ++rows;
            ++done;
            if (pending.size() == BatchRows * n && !flush(false))
                return false;
        }
        if (!flush(true))
            return false;
        qint64 given = 0;
        if (!SqlDialect::lastKeyGiven(src, t.name, &given, &error) ||
            !SqlDialect::setLastKeyGiven(dst, t.name, std::max(given, maxKey), &error)) {
            r->error = QString("“%1”的记录编号：%2").arg(t.name, error);
            return false;
        }
        r->rows.append({t.name, rows});
    }
    if (progress)
        progress(done, total);
    // Rows that went in with the triggers off are counted now (where the triggers
    // stayed on they counted the rows as they went in).
    if (triggersOff && !Schema::recount(dst, &error)) {
        r->error = QString("行数：%1").arg(error);
        return false;
    }
    if (!SqlDialect::pauseChangeLog(dst, false, &r->error))
        return false;
    if (!tx.commit()) {
        r->error = DataFiles::sqlFault(dst, tx.error(), dstName);
        return false;
    }
    return true;
}
} // namespace

Result copy(const QString& from, const QString& to,
            const std::function<void(qint64, qint64)>& progress) {
    Result r;
    const ConnectionString source = ConnectionString::parse(from);
    const ConnectionString target = ConnectionString::parse(to);
    const QString srcName = source.isServer() ? QStringLiteral("数据库服务器")
                                              : QFileInfo(source.dataSource).absoluteFilePath();
    const QString dstName = target.isServer() ? QStringLiteral("数据库服务器")
                                              : QFileInfo(target.dataSource).absoluteFilePath();
    // A file receives the copy under a scratch name and is given its name once the
    // copy is complete and on disk: a kill leaves no file or the whole copy.
    std::optional<DataFiles::Scratch> scratch;
    QString receiving = to;
    if (!target.isServer()) {
        if (QFileInfo::exists(dstName)) {
            r.error = QString("数据库已经存在，不会覆盖：%1").arg(dstName);
            return r;
        }
        if (!DataFiles::makePrivateFolder(QFileInfo(dstName).absolutePath(), &r.error))
            return r;
        scratch.emplace(dstName, QStringLiteral("partial"));
        if (!scratch->create(&r.error))
            return r;
        ConnectionString file;
        file.dataSource = scratch->path();
        receiving = file.toString();
    }
    const QString srcConn = uniqueName("from");
    const QString dstConn = uniqueName("to");
    {
        QSqlDatabase src = SqlDialect::openPrivate(from, srcConn, &r.error);
        QSqlDatabase dst =
            src.isOpen() ? SqlDialect::openPrivate(receiving, dstConn, &r.error) : QSqlDatabase();
        if (scratch)
            r.error.replace(scratch->path(), dstName);
        if (src.isOpen() && dst.isOpen()) {
            r.ok = copyTables(src, srcName, dst, dstName, &r, progress);
            if (r.ok)
                SqlDialect::settleCopiedRows(dst);
            QSqlQuery end(src);
            end.exec(QStringLiteral("ROLLBACK"));
        }
    }
    SqlDialect::release(srcConn);
    SqlDialect::release(dstConn);
    if (r.ok && scratch)
        r.ok = scratch->putDatabaseInPlace(DataFiles::Journal::WriteAheadLog, &r.error);
    return r;
}

} // namespace DatabaseCopy
