// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/RecordSource.h"
#include "data/Recordset.h"

#include <QObject>
#include <functional>
#include <memory>

// The hidden data control a window owns: a connection string, a source (a table
// or a query) and, after Refresh, the record set opened on it.
class DataControl : public QObject {
    Q_OBJECT
public:
    explicit DataControl(const QString& objectName, QObject* parent = nullptr);

    QString ConnectionString;
    // Height in twips; hidden, but the child-window layout counts it.
    int Height = 330;
    // The record sets it opens follow other desks' commits (see Recordset::follow),
    // held back while HoldWhile says so.
    bool Follows = false;
    std::function<bool()> HoldWhile;

    // A whole table.
    void setRecordSource(const QString& table);
    // A query: a table narrowed by conditions.
    void setRecordSource(const RecordSource& source);
    const RecordSource& recordSource() const { return m_source; }

    // Opens a fresh record set on the source, its first row current. Returns false
    // when the database refused; Recordset() is then an empty set saying why.
    bool Refresh();
    Recordset* recordset() const { return m_recordset.get(); }
    std::shared_ptr<Recordset> sharedRecordset() const { return m_recordset; }
    QString lastError() const;
    // Writes the database's log into the database, so that a value just replaced (a
    // password's hash) stays nowhere else; nothing when the database cannot be reached.
    void flushLog() const;

signals:
    void refreshed();

private:
    RecordSource m_source;
    std::shared_ptr<Recordset> m_recordset;
};
