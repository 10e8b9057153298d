// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite file: one database file with its write-ahead log beside it, opened
// through Qt's driver, read straight through SQLite's interface where the driver
// would be slow.
#include "data/ConnectionString.h"
#include "data/DataFiles.h"
#include "data/DatabaseLock.h"
#include "data/Engine.h"
#include "data/SqliteFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

namespace {

using SqlDialect::quote;

sqlite3* handleOf(const QSqlDatabase& db) {
    if (!db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

QSqlError makeError(const QString& text, int code) {
    return QSqlError(QString(), text, QSqlError::ConnectionError, QString::number(code));
}

QString literal(const QString& text) {
    QString s = text;
    s.replace('\'', QStringLiteral("''"));
    return '\'' + s + '\'';
}

class SqliteEngine final : public Engine {
public:
    SqliteEngine() : Engine({"INTEGER", "REAL", "TEXT"}) {}

    Kind kind() const override { return Kind::File; }

    QSqlDatabase open(const ConnectionString& cs, const QString& name, bool create,
                      QString* error) const override {
        if (!create && !QFileInfo(cs.dataSource).isFile()) {
            if (error)
                *error = QString("数据库文件不存在：%1").arg(cs.dataSource);
            return {};
        }
        // The database (not a file being built) is taken for this process first,
        // its log checked before SQLite may replay it.
        const bool taken =
            QFileInfo(cs.dataSource).isFile() && !DataFiles::isScratch(cs.dataSource);
        if (taken && !DatabaseLock::acquireFor(name, cs.dataSource, error))
            return {};
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            QUrl url = QUrl::fromLocalFile(QFileInfo(cs.dataSource).absoluteFilePath());
            url.setQuery(create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
            db.setDatabaseName(url.toString(QUrl::FullyEncoded));
            db.setConnectOptions(
                QString("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteFile::BusyTimeoutMs));
        }
        QSqlDatabase db =
            openAdded(name, QString("无法打开数据库文件 %1：").arg(cs.dataSource), false, error);
        if (taken && !db.isOpen())
            DatabaseLock::releaseFor(name);
        return db;
    }

    bool configure(QSqlDatabase& db, QString* error) const override {
        // Write-ahead log with full sync: a commit is on disk before the window reports
        // it as written, and readers never block the one writer.
        const char* pragmas[] = {
            "PRAGMA busy_timeout = 5000",
            "PRAGMA journal_mode = WAL",
            "PRAGMA synchronous = FULL",
            "PRAGMA secure_delete = ON",
        };
        for (const char* p : pragmas) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(p))) {
                if (error)
                    *error = SqlDialect::describe(q.lastError());
                return false;
            }
        }
        return true;
    }

    qint64 dataVersion(QSqlDatabase& db) const override {
        sqlite3* h = db.isOpen() ? handleOf(db) : nullptr;
        if (!h)
            return -1;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK)
            return -1;
        const qint64 v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return v;
    }

    bool selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                    QVector<qint64>* keys, QString* error) const override {
        sqlite3* h = handleOf(db);
        if (!h) // not SQLite's handle: through the driver
            return Engine::selectKeys(db, sql, binds, keys, error);
        keys->clear();
        auto failed = [&] {
            if (error)
                *error = SqlDialect::describe(
                    makeError(QString::fromUtf8(sqlite3_errmsg(h)), sqlite3_extended_errcode(h)));
            return false;
        };
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            return failed();
        SqliteFile::bindAll(stmt, binds);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            keys->append(sqlite3_column_int64(stmt, 0));
        const bool ok = rc == SQLITE_DONE || failed();
        sqlite3_finalize(stmt);
        return ok;
    }

    QString beginSnapshot() const override { return QStringLiteral("BEGIN"); }
    // The file's write lock is taken at once.
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }

    bool readLastKey(QSqlDatabase& db, const QString& alias, const QString& table, QVariant* v,
                     QString* error) const override {
        const QString from = alias.isEmpty() ? QStringLiteral("sqlite_sequence")
                                             : quote(alias) + QStringLiteral(".sqlite_sequence");
        return scalar(db, QStringLiteral("SELECT seq FROM %1 WHERE name = ?").arg(from), {table}, v,
                      error);
    }

    bool moveLastKey(QSqlDatabase& db, const QString& table, qint64 value,
                     QString* error) const override {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
        q.addBindValue(value);
        q.addBindValue(table);
        if (!q.exec()) {
            if (error)
                *error = SqlDialect::describe(q.lastError());
            return false;
        }
        if (q.numRowsAffected() > 0)
            return true;
        return scalar(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                      {table, value}, nullptr, error);
    }

    bool attachReadOnly(QSqlDatabase& db, const QString& path, const QString& alias,
                        QString* error) const override {
        QSqlQuery attach(db);
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS ") + quote(alias));
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        url.setQuery(QStringLiteral("mode=ro"));
        attach.addBindValue(url.toString(QUrl::FullyEncoded));
        if (db.isOpen() && attach.exec())
            return true;
        return Engine::attachReadOnly(db, path, alias, error);
    }

    void detach(QSqlDatabase& db, const QString& alias) const override {
        QSqlQuery detach(db);
        detach.exec(QStringLiteral("DETACH DATABASE ") + quote(alias));
    }

    void checkpoint(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

    SqlDialect::Fault classify(const QSqlError& error) const override {
        using Fault = SqlDialect::Fault;
        bool ok = false;
        const int code = error.nativeErrorCode().toInt(&ok);
        if (!ok)
            return classifyText(error);
        switch (code & 0xff) {
        case SQLITE_OK:
            return Fault::None;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Fault::Busy;
        case SQLITE_READONLY:
            return Fault::ReadOnly;
        case SQLITE_FULL:
            return Fault::Full;
        case SQLITE_CORRUPT:
            return Fault::Corrupt;
        case SQLITE_NOTADB:
            return Fault::NotADatabase;
        case SQLITE_CONSTRAINT:
            return Fault::Constraint;
        default:
            break;
        }
        // PRAGMA query_only reports itself as a plain error with this text.
        if (error.databaseText().contains("readonly"))
            return Fault::ReadOnly;
        return Fault::Other;
    }

    QString refusedColumn(const QSqlError& error) const override {
        const QString text = error.databaseText();
        // "cannot store TEXT value in REAL column 房间类型表.会员价"
        static const QRegularExpression typed(QStringLiteral("column ([^.\\s]+)\\.(\\S+)"));
        QRegularExpressionMatch m = typed.match(text);
        if (m.hasMatch())
            return m.captured(2);
        // "CHECK constraint failed: "预定时间" IS NULL OR ..."
        static const QRegularExpression check(
            QStringLiteral("CHECK constraint failed: \"?([^\" ]+)"));
        m = check.match(text);
        if (m.hasMatch())
            return m.captured(1);
        return {};
    }

    QString fault(const QSqlDatabase& db, const QSqlError& error,
                  const QString& path) const override {
        bool numeric = false;
        const int code = error.nativeErrorCode().toInt(&numeric);
        sqlite3* handle = handleOf(db);
        if (!numeric || code == SQLITE_OK)
            return DataFiles::textFault(
                error.databaseText().isEmpty() ? error.text() : error.databaseText(), path, handle);
        return DataFiles::sqliteFault(handle, code, path);
    }

    bool answers(QSqlDatabase& db, QString* error) const override {
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("PRAGMA schema_version")))
            return true;
        if (error)
            *error = SqlDialect::describe(probe.lastError());
        return false;
    }

    QString keyClause(bool) const override { return QStringLiteral(" PRIMARY KEY AUTOINCREMENT"); }

    QString columnClause(Schema::Kind kind, const QString& q) const override {
        if (kind != Schema::Kind::Date)
            return {};
        // Only a calendar day, or a day with a time of day, in the one stored form,
        // so that comparing the texts compares the dates.
        // date(x, '+0 days') normalises an impossible day such as 02-30, so the
        // comparison refuses it.
        return QString(" CHECK (%1 IS NULL OR %1 IS date(%1, '+0 days') OR "
                       "%1 IS datetime(%1, '+0 days'))")
            .arg(q);
    }

    // Each column holds only values of its type.
    QString tableOptions() const override { return QStringLiteral(" STRICT"); }

    QStringList versionStatements(int, int to) const override {
        return {QString("PRAGMA user_version = %1").arg(to)};
    }

    int schemaVersion(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
    }

    // The log keeps its last entries: each new one drops the one ChangeLogKept
    // places before it.
    QStringList changeLogSetup(const QString& log) const override {
        return {QString("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN DELETE FROM %2 WHERE seq <= "
                        "NEW.seq - %3; END")
                    .arg(quote(QString::fromUtf8(Schema::ChangeLog) + QStringLiteral("_trim")), log)
                    .arg(Schema::ChangeLogKept)};
    }

    // One trigger for each kind of change; a changed record number logs both.
    QStringList changeTriggers(const Schema::Table& t, const QString& log) const override {
        const QString name = literal(t.name);
        const QString key = quote(t.keyName());
        const QString on = quote(t.name);
        auto add = [&](const QString& row) {
            return QString("INSERT INTO %1 (tbl, row_key) VALUES (%2, %3.%4);")
                .arg(log, name, row, key);
        };
        return {QString("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                    .arg(quote(Schema::changeTrigger(t.name, "insert")), on, add("NEW")),
                QString("CREATE TRIGGER %1 AFTER UPDATE ON %2 BEGIN %3 INSERT INTO %4 (tbl, "
                        "row_key) SELECT %5, OLD.%6 WHERE OLD.%6 IS NOT NEW.%6; END")
                    .arg(quote(Schema::changeTrigger(t.name, "update")), on, add("NEW"), log, name,
                         key),
                QString("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                    .arg(quote(Schema::changeTrigger(t.name, "delete")), on, add("OLD"))};
    }

    // Each row added or removed moves its table's count at once: the file has one
    // writer at a time.
    QStringList countTriggers(const Schema::Table& t, const QString& counts) const override {
        QStringList out;
        for (const auto& [kind, change] :
             {std::pair{"insert", "n + 1"}, std::pair{"delete", "n - 1"}})
            out << QString("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN UPDATE %4 SET n = %5 "
                           "WHERE tbl = %6; END")
                       .arg(quote(Schema::countTrigger(t.name, QString::fromLatin1(kind))),
                            QString::fromLatin1(kind).toUpper(), quote(t.name), counts,
                            QString::fromLatin1(change), literal(t.name));
        return out;
    }

    QString schemaDifference(QSqlDatabase& db) const override { return Schema::fileDifference(db); }
};

} // namespace

const Engine& sqliteEngine() {
    static const SqliteEngine engine;
    return engine;
}
