// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/SqlDialect.h"

#include "data/ConnectionString.h"
#include "data/DatabaseLock.h"
#include "data/DatabaseThread.h"
#include "data/Engine.h"
#include "data/Schema.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

namespace SqlDialect {

namespace {
// A dropped connection is opened again this many times, this far apart: a server
// that restarts is back within a second or two.
constexpr int ReconnectTries = 3;
constexpr int ReconnectWaitMs = 300;

QString threadKey() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThread()), 16);
}

// Qt allows a connection to be used only in the thread that created it, so the map is per thread
// and needs no lock.
QHash<QString, QString>& sharedNames() {
    thread_local QHash<QString, QString> names; // connection string -> connection name
    return names;
}

std::function<bool(bool)>& commitProbe() {
    static std::function<bool(bool)> probe;
    return probe;
}
} // namespace

bool isServer(const QSqlDatabase& db) {
    return Engine::of(db).kind() == Engine::Kind::Server;
}

QString equalTo(const QSqlDatabase& db, Schema::Kind kind, const QString& quotedColumn,
                const QVariant& value) {
    return Engine::of(db).equalTo(kind, quotedColumn, value);
}

void settleCopiedRows(QSqlDatabase& db) {
    Engine::of(db).settleCopiedRows(db);
}

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
QString quote(const QString& identifier) {
    QString s = identifier;
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}

QVariant storable(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return value;
    QString text = value.toString();
    if (text.isValidUtf16())
        return value;
    // Left alone, the drivers store another character in its place, and the
    // file's also swallows the character that follows a lone high half.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // a whole pair
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

bool configure(QSqlDatabase& db, QString* error) {
    return Engine::of(db).configure(db, error);
}

QSqlDatabase openPrivate(const QString& connStr, const QString& name, QString* error, bool create) {
    const ConnectionString cs = ConnectionString::parse(connStr);
    if (cs.isServer())
        return Engine::server().open(cs, name, create, error);
    if (cs.engine.compare("SQLite", Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QString("不支持的数据库类型“%1”").arg(cs.engine);
        return {};
    }
    return Engine::file().open(cs, name, create, error);
}

void release(const QString& name) {
    DatabaseThread::forget(name);
    Engine::forgetChannels(name);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    DatabaseLock::releaseFor(name);
}

QSqlDatabase connection(const QString& connStr, QString* error) {
    if (!DatabaseThread::isCurrent()) {
        // The shared connections belong to the database thread.
        QSqlDatabase db;
        QString why;
        DatabaseThread::run([&] { db = connection(connStr, &why); });
        if (error)
            *error = why;
        return db;
    }
    auto& names = sharedNames();
    const auto it = names.constFind(connStr);
    if (it != names.constEnd()) {
        const QString shared = *it; // the entry goes below; its name is still needed
        QSqlDatabase db = QSqlDatabase::database(shared, false);
        if (db.isOpen())
            return db;
        if (db.isValid()) {
            // Dropped by the server: opened again in place, so the record sets that
            // hold it work again. When the server is still away the entry stays for
            // the next try.
            if (reconnect(db, error))
                return db;
            return {};
        }
        names.remove(connStr);
        release(shared);
    }
    static int counter = 0;
    const QString name = QString("velmora-%1-%2").arg(threadKey()).arg(++counter);
    QSqlDatabase db = openPrivate(connStr, name, error);
    if (db.isOpen())
        names.insert(connStr, name);
    return db;
}

bool reconnect(QSqlDatabase db, QString* error) {
    if (!db.isValid()) {
        if (error)
            *error = lostWrite(false);
        return false;
    }
    if (db.isOpen())
        return true;
    if (DatabaseThread::actionCancelled()) {
        if (error)
            *error =
                QStringLiteral("与数据库服务器的连接已断开。请检查网络和数据库服务器，稍后再试。");
        return false;
    }
    QString why;
    // The old connection's socket may be reused by the new one: no cancel may cut it.
    DatabaseThread::forget(db.connectionName());
    for (int attempt = 0; attempt < ReconnectTries; ++attempt) {
        if (attempt > 0)
            QThread::msleep(ReconnectWaitMs);
        if (!db.open()) {
            why = db.lastError().databaseText();
            continue;
        }
        DatabaseThread::watch(db);
        if (Engine::of(db).resume(db, &why))
            return true;
        DatabaseThread::forget(db.connectionName());
        db.close();
    }
    if (error)
        *error = QStringLiteral("与数据库服务器的连接已断开，重新连接没有成功。"
                                "请检查网络和数据库服务器，稍后再试。");
    qWarning("cannot reconnect to the database server: %s", qUtf8Printable(why));
    return false;
}

bool subscribe(QSqlDatabase db, const QString& channel) {
    return Engine::of(db).subscribe(db, channel);
}

qint64 dataVersion(QSqlDatabase& db) {
    return Engine::of(db).dataVersion(db);
}

bool isLost(const QSqlDatabase& db, const QSqlError& error) {
    return classify(error) == Fault::Lost || (db.isValid() && !db.isOpen());
}

QString lostWrite(bool reconnected) {
    const QString head =
        QStringLiteral("与数据库服务器的连接已断开，这次没有保存，填写的内容仍在编辑框中。");
    return head + (reconnected
                       ? QStringLiteral("连接已经恢复，请再按一次“保存”。")
                       : QStringLiteral("请检查网络和数据库服务器，恢复后再按一次“保存”。"));
}

void setCommitProbe(std::function<bool(bool answered)> probe) {
    commitProbe() = std::move(probe);
}

void closeAll() {
    auto& names = sharedNames();
    const QStringList all = names.values();
    names.clear();
    for (const QString& n : all)
        release(n);
    // And those the database thread shares.
    if (!DatabaseThread::isCurrent() && DatabaseThread::isRunning())
        DatabaseThread::run([] { closeAll(); });
}

bool selectKeys(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
                QVector<qint64>* keys, QString* error) {
    return Engine::of(db).selectKeys(db, sql, binds, keys, error);
}

Fault classify(const QSqlError& error) {
    return Engine::ofError(error).classify(error);
}

QString refusedColumn(const QSqlError& error) {
    // The error alone does not always tell whose words these are: each engine's
    // forms are tried.
    const QString named = Engine::file().refusedColumn(error);
    return named.isEmpty() ? Engine::server().refusedColumn(error) : named;
}

QString refusedColumn(QSqlDatabase& db, const QSqlError& error, const Schema::Table& table,
                      const QHash<int, QVariant>& values) {
    return Engine::of(db).refusedColumn(db, error, table, values);
}

QString describe(const QSqlError& error) {
    switch (classify(error)) {
    case Fault::None:
        return {};
    case Fault::Busy:
        return QStringLiteral("数据库正被其他程序锁定，请稍后再试。");
    case Fault::ReadOnly:
        return QStringLiteral("数据库文件是只读的，无法写入。");
    case Fault::Full:
        return QStringLiteral("磁盘空间已满，无法写入数据库。");
    case Fault::Corrupt:
        return QStringLiteral("数据库文件已损坏。");
    case Fault::NotADatabase:
        return QStringLiteral("这个文件不是数据库，或者已经损坏。");
    case Fault::Lost:
        return QStringLiteral("与数据库服务器的连接已断开。请检查网络和数据库服务器，稍后再试。");
    case Fault::Constraint:
    case Fault::Other:
        break;
    }
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return QStringLiteral("数据库错误：") + text;
}

QString describe(const QSqlDatabase& db, const QSqlError& error) {
    const QString words = describe(error);
    const Fault fault = classify(error);
    if ((fault != Fault::Busy && fault != Fault::Full) || !db.isValid() ||
        Engine::of(db).kind() != Engine::Kind::File)
        return words;
    // The file's connections are opened by a file: URI, with its mode as the query.
    const QString name = db.databaseName();
    const QString file = name.startsWith(QLatin1String("file:")) ? QUrl(name).toLocalFile() : name;
    return file.isEmpty() ? words : words + QString("数据库文件：%1").arg(file);
}

bool lastKeyGiven(QSqlDatabase& db, const QString& table, qint64* value, QString* error) {
    return Engine::of(db).lastKeyGiven(db, table, value, error);
}

bool setLastKeyGiven(QSqlDatabase& db, const QString& table, qint64 value, QString* error) {
    return Engine::of(db).setLastKeyGiven(db, table, value, error);
}

bool attachReadOnly(QSqlDatabase& db, const QString& path, const QString& alias, QString* error) {
    return Engine::of(db).attachReadOnly(db, path, alias, error);
}

void detach(QSqlDatabase& db, const QString& alias) {
    Engine::of(db).detach(db, alias);
}

bool lastKeyGivenIn(QSqlDatabase& db, const QString& alias, const QString& table, qint64* value,
                    QString* error) {
    return Engine::of(db).lastKeyGivenIn(db, alias, table, value, error);
}

bool beginSnapshot(QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    if (!q.exec(Engine::of(db).beginSnapshot())) {
        if (error)
            *error = describe(q.lastError());
        return false;
    }
    return true;
}

void checkpoint(QSqlDatabase& db) {
    Engine::of(db).checkpoint(db);
}

bool pauseChangeLog(QSqlDatabase& db, bool paused, QString* error, bool* turned) {
    return Engine::of(db).pauseChangeLog(db, paused, error, turned);
}

} // namespace SqlDialect

WriteTransaction::WriteTransaction(QSqlDatabase& db) : m_db(db), m_error(new QSqlError) {
    QSqlQuery q(m_db);
    m_active = q.exec(Engine::of(m_db).beginWrite());
    if (!m_active)
        *m_error = q.lastError();
}

WriteTransaction::~WriteTransaction() {
    if (m_active && m_db.isOpen()) {
        QSqlQuery q(m_db);
        q.exec("ROLLBACK");
    }
    delete m_error;
}

// Holds the error of BEGIN or COMMIT, not of statements run in between. The reference ends with
// this object.
const QSqlError& WriteTransaction::error() const {
    return *m_error;
}

void WriteTransaction::rollback() {
    if (!m_active)
        return;
    m_active = false;
    if (!m_db.isOpen())
        return; // a dropped connection took the transaction with it
    QSqlQuery q(m_db);
    q.exec("ROLLBACK");
}

bool WriteTransaction::commit() {
    if (!m_active)
        return false;
    const Engine& engine = Engine::of(m_db);
    const bool server = engine.settlesLostCommits();
    // A file replaced under the connection keeps nothing written to it now.
    if (QString why; !DatabaseLock::stillInPlace(m_db.connectionName(), &why)) {
        *m_error = QSqlError(QString(), why, QSqlError::TransactionError);
        return false; // the destructor rolls back
    }
    if (!engine.commitId(m_db, &m_xid, m_error))
        return false; // nothing sent yet: the destructor rolls back
    auto& probe = SqlDialect::commitProbe();
    if (server && probe)
        probe(false);
    QSqlQuery q(m_db);
    bool answered = q.exec("COMMIT");
    if (answered && server && probe && probe(true)) {
        answered = false; // as if the answer had been lost on the way
        m_db.close();
        *m_error = QSqlError(QString(), QStringLiteral("server closed the connection unexpectedly"),
                             QSqlError::ConnectionError, QStringLiteral("08006"));
    } else if (!answered) {
        *m_error = q.lastError();
    }
    if (answered) {
        m_active = false;
        return true;
    }
    if (!server || !SqlDialect::isLost(m_db, *m_error))
        return false; // the destructor rolls back
    m_active = false;
    return settleLostCommit();
}

bool WriteTransaction::settleLostCommit() {
    // The COMMIT may have been carried out before the connection went: the engine
    // keeps how each recent transaction ended.
    m_outcome = Outcome::LostUnknown;
    if (m_xid.isEmpty() || !SqlDialect::reconnect(m_db))
        return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0)
            QThread::msleep(50); // the old session is still ending its transaction
        const QString status = Engine::of(m_db).commitStatus(m_db, m_xid);
        if (status.isEmpty())
            return false;
        if (status == QLatin1String("committed")) {
            m_outcome = Outcome::LostWritten;
            return true;
        }
        if (status == QLatin1String("aborted")) {
            m_outcome = Outcome::LostRefused;
            return false;
        }
        if (status != QLatin1String("in progress"))
            return false; // too old to be known
    }
    return false;
}
