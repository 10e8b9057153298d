// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The startup check's connection: opens the database named by the connection
// string (never creating it) and finds the five tables. State is 1 when open.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString ConnectionString;
    // Opens with the set connection string when 'connStr' is empty.
    bool Open(const QString& connStr = QString());
    void Close();
    int State() const { return m_open ? 1 : 0; }
    QString lastError() const { return m_error; }

private:
    bool openThere(const QString& connStr);

    QString m_name;
    bool m_open = false;
    QString m_error;
};
