/*
 * Opens one privately named database connection and counts it as open only once the schema check
 * has passed; a failure leaves the reason in m_error.
 */
#include "data/Connection.h"

#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

Connection::Connection()
    : m_name(QStringLiteral("velmora-check-") + QUuid::createUuid().toString(QUuid::Id128)) {}

Connection::~Connection() { Close(); }

bool Connection::Open(const QString& connStr) {
    Close();
    const QString cs = connStr.isEmpty() ? ConnectionString : connStr;
    QSqlDatabase db = SqlDialect::openPrivate(cs, m_name, &m_error);
    if (!db.isOpen())
        return false;
    // A file that is not a database opens; the first read tells.
    QString why;
    if (!Schema::verify(db, &why)) {
        QSqlQuery probe(db);
        if (!SqlDialect::isServer(db) && !probe.exec(QStringLiteral("PRAGMA schema_version")))
            why = SqlDialect::describe(probe.lastError());
        m_error = why;
        db = QSqlDatabase();
        SqlDialect::release(m_name);
        return false;
    }
    m_open = true;
    return true;
}

void Connection::Close() {
    // A failed Open returns with m_open still false but may leave the name registered, so the
    // registry is asked as well.
    if (m_open || QSqlDatabase::contains(m_name))
        SqlDialect::release(m_name);
    m_open = false;
}
