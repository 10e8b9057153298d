#pragma once

#include "data/RecordSource.h"
#include "data/Recordset.h"

#include <QObject>
#include <memory>

// The hidden data control a window owns: a connection string, a source (a table
// or a query) and, after Refresh, the record set opened on it.
class DataControl : public QObject {
    Q_OBJECT
public:
    enum CommandType { adCmdText = 1, adCmdTable = 2 };

    explicit DataControl(const QString& objectName, QObject* parent = nullptr);

    QString ConnectionString;
    int CommandType = adCmdTable;
    // Height in twips; hidden, but the child-window layout counts it.
    int Height = 330;

    // A whole table (command type 2).
    void setRecordSource(const QString& table);
    // A query (command type 1).
    void setRecordSource(const RecordSource& source);
    const RecordSource& recordSource() const { return m_source; }

    // Opens a fresh record set on the source, its first row current. Returns false
    // when the database refused; Recordset() is then an empty set saying why.
    bool Refresh();
    Recordset* recordset() const { return m_recordset.get(); }
    std::shared_ptr<Recordset> sharedRecordset() const { return m_recordset; }
    QString lastError() const;

signals:
    void refreshed();

private:
    RecordSource m_source;
    std::shared_ptr<Recordset> m_recordset;
};
