// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DataControl.h"

#include "data/DatabaseThread.h"

#include "data/SqlDialect.h"

DataControl::DataControl(const QString& objectName, QObject* parent) : QObject(parent) {
    setObjectName(objectName);
}

void DataControl::setRecordSource(const QString& table) {
    m_source = RecordSource::table(table);
}

void DataControl::setRecordSource(const RecordSource& source) {
    m_source = source;
}

bool DataControl::Refresh() {
    m_recordset = Recordset::open(ConnectionString, m_source);
    if (Follows)
        m_recordset->follow(HoldWhile);
    emit refreshed();
    return m_recordset->isOpen();
}

QString DataControl::lastError() const {
    return m_recordset ? m_recordset->lastError() : QString();
}

void DataControl::flushLog() const {
    DatabaseThread::run([this] {
        QSqlDatabase db = SqlDialect::connection(ConnectionString);
        if (db.isOpen())
            SqlDialect::checkpoint(db);
    });
}
