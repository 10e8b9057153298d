// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Connection.h"

#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/DatabaseThread.h"
#include "data/Engine.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

Connection::Connection()
    : m_name(QStringLiteral("velmora-check-") + QUuid::createUuid().toString(QUuid::Id128)) {}

Connection::~Connection() {
    Close();
}

bool Connection::Open(const QString& connStr) {
    Close();
    const QString cs = connStr.isEmpty() ? ConnectionString : connStr;
    bool open = false;
    // On the database thread, as every connection of the windows.
    DatabaseThread::run([&] { open = openThere(cs); },
                        DatabaseThread::Call{ConnectionString::parse(cs).isServer()});
    return open;
}

bool Connection::openThere(const QString& cs) {
    QSqlDatabase db = SqlDialect::openPrivate(cs, m_name, &m_error);
    if (!db.isOpen())
        return false;
    // A role without its rights on the server sees the tables as missing or empty:
    // say which right it lacks, before the shape check reads them.
    const Engine& engine = Engine::of(db);
    if (const QStringList missing = DatabaseSetup::missingRights(db); !missing.isEmpty()) {
        QSqlQuery who(db);
        const QString role = who.exec(QStringLiteral("SELECT current_user::text")) && who.next()
                                 ? who.value(0).toString()
                                 : QString();
        who.finish();
        m_error = missing.join(QStringLiteral("\n  ")) + QStringLiteral("\n  ") +
                  DatabaseSetup::grantHint(role);
        db = QSqlDatabase();
        SqlDialect::release(m_name);
        return false;
    }
    // A file that is not a database opens; the first read tells.
    QString why;
    if (!Schema::verify(db, &why)) {
        engine.answers(db, &why);
        m_error = why;
        // The file is mended in place; the server's database is rebuilt by copying.
        if (engine.kind() == Engine::Kind::File &&
            Schema::version(db) <= Schema::currentVersion(db) && Schema::hasTables(db, &why))
            m_error += QStringLiteral("。修复：velmora-admin check --repair");
        db = QSqlDatabase();
        SqlDialect::release(m_name);
        return false;
    }
    m_open = true;
    return true;
}

void Connection::Close() {
    if (m_open || QSqlDatabase::contains(m_name))
        DatabaseThread::run([this] { SqlDialect::release(m_name); });
    m_open = false;
}
