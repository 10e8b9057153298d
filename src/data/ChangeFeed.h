// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <memory>

class QSqlDatabase;
class QSqlDriver;
class QSqlError;
class QTimer;

// What other desks committed, read from the change log of one database: the keys
// of the rows each table had added, changed or deleted, in the order of the log.
// On the file the log is read when PRAGMA data_version says another connection
// committed, checked a few times a second while the program is idle; on the server
// when the server notifies the desk (and every few seconds, which also finds a
// connection the server dropped). One feed serves every record set of a
// connection string on a thread, and lives while one of them follows it.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<ChangeFeed> of(const QString& connStr);
    ~ChangeFeed() override;

    // Reads the log now when something may have changed.
    void poll();
    // The last entry read.
    qint64 lastSeq() const { return m_lastSeq; }
    bool isActive() const { return m_active; }

signals:
    // Rows of 'table' that changed, in ascending order of key.
    void changed(const QString& table, const QVector<qint64>& keys);
    // More changed than the log holds or is worth reading entry by entry: every set
    // reads its keys again.
    void lostTrack();

private:
    explicit ChangeFeed(const QString& connStr);
    void start();
    bool read(QSqlDatabase& db, QSqlError* error);
    void listen(QSqlDatabase& db);
    void pollSoon();

    QString m_connStr;
    bool m_notified = false; // the engine tells of commits (else the data version)
    bool m_active = false;
    bool m_started = false;
    bool m_polling = false;
    bool m_pollQueued = false;
    qint64 m_lastSeq = 0;
    qint64 m_version = -1;
    // Numbers between entries read that were not there yet: on the server a
    // transaction that took a number may commit after a later one. Each is looked for
    // again until it shows or its time is up (the transaction was rolled back).
    QMap<qint64, qint64> m_gaps; // seq -> until (ms of m_clock)
    QElapsedTimer m_clock;
    qint64 m_retryAfter = 0; // the database could not be reached: no try before this
    QTimer* m_timer;
    QPointer<QSqlDriver> m_driver; // whose notifications are connected
};
