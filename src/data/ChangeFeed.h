// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>

class QSqlDatabase;
class QSqlDriver;
class QSqlError;
class QTimer;

namespace ChangeFeedDetail {
class Reader;
}

// What other desks committed, read from the change log of one database: the keys
// of the rows each table had added, changed or deleted, in the order of the log.
// On the file the log is read when PRAGMA data_version says another connection
// committed, checked a few times a second; on the server when the server notifies
// the desk (and every few seconds, which also finds a connection the server
// dropped). The log is read on a thread and a connection of its own, so a server
// that stops answering holds up no window: the interface thread only takes the
// keys that changed. One feed serves every record set of a connection string on a
// thread, and lives while one of them follows it.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<ChangeFeed> of(const QString& connStr);
    ~ChangeFeed() override;

    // Reads the log soon when something may have changed.
    void poll();
    // The last entry read (and told, on this thread).
    qint64 lastSeq() const { return m_lastSeq; }
    bool isActive() const { return m_active; }
    // Whether the feed's own connection listens for the server's notifications, and
    // the server's process serving it (0 when none).
    bool isListening() const { return m_listening; }
    qint64 serverProcess() const { return m_serverProcess; }

    // Ends the thread the feeds read on (at the program's end).
    static void stopReading();

signals:
    // Rows of 'table' that changed, in ascending order of key.
    void changed(const QString& table, const QVector<qint64>& keys);
    // More changed than the log holds or is worth reading entry by entry: every set
    // reads its keys again.
    void lostTrack();

private:
    explicit ChangeFeed(const QString& connStr);
    void start();

    QString m_connStr;
    ChangeFeedDetail::Reader* m_reader = nullptr; // lives on the reading thread
    bool m_active = false;
    bool m_notified = false;
    bool m_listening = false;
    bool m_polling = false;
    qint64 m_lastSeq = 0;
    qint64 m_serverProcess = 0;
    QTimer* m_timer;
};
