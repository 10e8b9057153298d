// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ChangeFeed.h"

#include "data/DatabaseThread.h"

#include "data/Engine.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"

#include <QHash>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>

namespace {
// The file is asked this often whether another program committed; reading its
// data version costs microseconds.
constexpr int FilePollMs = 250;
// The server tells at once; it is asked anyway this often, in case a notification
// was lost with a dropped connection.
constexpr int ServerPollMs = 2000;
// More entries than this at once: reading the keys again is cheaper.
constexpr int MostEntries = 2000;
// A number skipped by a transaction still open is looked for this long.
constexpr qint64 GapWaitMs = 15000;
// A database that could not be reached is tried again after this long.
constexpr qint64 RetryMs = 10000;

QHash<QString, std::weak_ptr<ChangeFeed>>& feeds() {
    thread_local QHash<QString, std::weak_ptr<ChangeFeed>> all;
    return all;
}

QString logName() {
    return SqlDialect::quote(QString::fromUtf8(Schema::ChangeLog));
}

// The one thread every feed reads on.
std::mutex g_threadMutex;
QThread* g_thread = nullptr;

QThread* readingThread() {
    const std::lock_guard lock(g_threadMutex);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("velmora-follow"));
        g_thread->start();
    }
    return g_thread;
}
} // namespace

namespace ChangeFeedDetail {

// Reads one database's change log on the reading thread, on a connection of its
// own; what it finds reaches the feed through queued signals.
class Reader : public QObject {
    Q_OBJECT
public:
    explicit Reader(const QString& connStr) : m_connStr(connStr) {
        static std::atomic_int made{0};
        m_name = QStringLiteral("velmora-follow-%1").arg(++made);
        m_clock.start();
    }
    ~Reader() override {
        m_db = QSqlDatabase();
        if (QSqlDatabase::contains(m_name))
            SqlDialect::release(m_name);
    }

    // Reads on from 'lastSeq', where the windows' own reading stopped (-1: the
    // database has no log, an earlier version: its lists are not followed).
    void start(qint64 lastSeq, bool notified) {
        m_notified = notified;
        if (lastSeq < 0 || !open()) {
            emit started(false, notified, 0);
            return;
        }
        if (!m_notified)
            m_version = SqlDialect::dataVersion(m_db);
        m_lastSeq = lastSeq;
        m_active = true;
        if (m_notified)
            listen();
        emit started(true, m_notified, m_lastSeq);
        // What was committed between the windows' reading and this connection's
        // first look at the data version.
        QSqlError error;
        read(&error);
        emit state(m_lastSeq, listening(), serverProcess());
    }

    void poll() {
        if (!m_active || m_clock.elapsed() < m_retryAfter) {
            emit state(m_lastSeq, listening(), m_pid);
            return;
        }
        if (!open()) {
            m_retryAfter = m_clock.elapsed() + RetryMs;
            emit state(m_lastSeq, false, 0);
            return;
        }
        bool readNow = true;
        if (m_notified) {
            listen();
        } else {
            // Another connection's commit shows as a new data version.
            const qint64 v = SqlDialect::dataVersion(m_db);
            readNow = v != m_version || !m_gaps.isEmpty();
            m_version = v;
        }
        QSqlError error;
        if (readNow && !read(&error) && SqlDialect::isLost(m_db, error) &&
            SqlDialect::reconnect(m_db)) {
            // The server dropped the connection: opened again (listening again), the
            // log tells what was missed meanwhile.
            m_pid = 0;
            listen();
            read(&error);
        }
        emit state(m_lastSeq, listening(), serverProcess());
    }

signals:
    void started(bool active, bool notified, qint64 lastSeq);
    void changed(const QString& table, const QVector<qint64>& keys);
    void lostTrack();
    // After each poll: the last entry read, whether the connection listens, and the
    // server's process serving it.
    void state(qint64 lastSeq, bool listening, qint64 serverProcess);

private:
    bool open() {
        if (m_db.isOpen())
            return true;
        m_pid = 0;
        if (m_db.isValid())
            return SqlDialect::reconnect(m_db);
        QString error;
        m_db = SqlDialect::openPrivate(m_connStr, m_name, &error);
        return m_db.isOpen();
    }

    bool listening() const {
        return m_notified && m_db.isOpen() &&
               m_db.driver()->subscribedToNotifications().contains(
                   QString::fromUtf8(Schema::ChangeChannel));
    }

    qint64 serverProcess() {
        if (!m_notified || !m_db.isOpen())
            return 0;
        if (m_pid == 0) {
            QSqlQuery q(m_db);
            if (q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next())
                m_pid = q.value(0).toLongLong();
        }
        return m_pid;
    }

    void listen() {
        const QString channel = QString::fromUtf8(Schema::ChangeChannel);
        if (!SqlDialect::subscribe(m_db, channel))
            return;
        if (m_driver == m_db.driver())
            return;
        m_driver = m_db.driver();
        connect(m_driver, &QSqlDriver::notification, this,
                [this, channel](const QString& name, QSqlDriver::NotificationSource source,
                                const QVariant&) {
                    // This desk's own commits are already shown.
                    if (name == channel && source != QSqlDriver::SelfSource)
                        pollSoon();
                });
    }

    void pollSoon() {
        if (m_pollQueued)
            return;
        m_pollQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_pollQueued = false;
            m_version = -2; // read the log whatever the version says
            poll();
        });
    }

    bool read(QSqlError* error) {
        qint64 from = m_lastSeq;
        const qint64 now = m_clock.elapsed();
        for (auto it = m_gaps.begin(); it != m_gaps.end();)
            it = it.value() < now ? m_gaps.erase(it) : std::next(it);
        if (!m_gaps.isEmpty())
            from = std::min(from, m_gaps.firstKey() - 1);
        Statements::Slots s;
        s.table = logName();
        s.limit = MostEntries + 1;
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(Statements::make(Statements::Shape::ChangesAfter, s));
        q.addBindValue(from);
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        QMap<QString, QVector<qint64>> byTable;
        int entries = 0;
        qint64 last = m_lastSeq;
        QVector<qint64> seen;
        while (q.next()) {
            ++entries;
            const qint64 seq = q.value(0).toLongLong();
            if (seq <= m_lastSeq && !m_gaps.contains(seq))
                continue; // read before
            m_gaps.remove(seq);
            seen << seq;
            last = std::max(last, seq);
            byTable[q.value(1).toString()] << q.value(2).toLongLong();
        }
        q.finish();
        if (entries > MostEntries) {
            // Too many to follow one by one, or more than the log still holds.
            Statements::Slots ls;
            ls.table = logName();
            QVector<qint64> max;
            QString why;
            if (!SqlDialect::selectKeys(m_db, Statements::make(Statements::Shape::LastChange, ls),
                                        {}, &max, &why) ||
                max.isEmpty())
                return false;
            m_lastSeq = max.front();
            m_gaps.clear();
            emit lostTrack();
            return true;
        }
        // Numbers skipped between the entries read belong to transactions not yet
        // committed (or rolled back).
        std::sort(seen.begin(), seen.end());
        qint64 expect = m_lastSeq + 1;
        for (qint64 seq : std::as_const(seen)) {
            if (seq <= m_lastSeq)
                continue;
            for (qint64 g = expect; g < seq && m_gaps.size() < MostEntries; ++g)
                m_gaps.insert(g, now + GapWaitMs);
            expect = seq + 1;
        }
        m_lastSeq = last;
        for (auto it = byTable.begin(); it != byTable.end(); ++it) {
            QVector<qint64>& keys = it.value();
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            emit changed(it.key(), keys);
        }
        return true;
    }

    QString m_connStr;
    QString m_name;
    QSqlDatabase m_db;
    bool m_notified = false;
    bool m_active = false;
    bool m_pollQueued = false;
    qint64 m_lastSeq = 0;
    qint64 m_version = -1;
    qint64 m_pid = 0;
    // Numbers between entries read that were not there yet: on the server a
    // transaction that took a number may commit after a later one. Each is looked for
    // again until it shows or its time is up (the transaction was rolled back).
    QMap<qint64, qint64> m_gaps; // seq -> until (ms of m_clock)
    QElapsedTimer m_clock;
    qint64 m_retryAfter = 0;       // the database could not be reached: no try before this
    QPointer<QSqlDriver> m_driver; // whose notifications are connected
};

} // namespace ChangeFeedDetail

std::shared_ptr<ChangeFeed> ChangeFeed::of(const QString& connStr) {
    auto& all = feeds();
    if (std::shared_ptr<ChangeFeed> f = all.value(connStr).lock())
        return f;
    std::shared_ptr<ChangeFeed> f(new ChangeFeed(connStr));
    all.insert(connStr, f);
    f->start();
    return f;
}

ChangeFeed::ChangeFeed(const QString& connStr) : m_connStr(connStr), m_timer(new QTimer(this)) {
    connect(m_timer, &QTimer::timeout, this, &ChangeFeed::poll);
}

ChangeFeed::~ChangeFeed() {
    auto& all = feeds();
    const auto it = all.find(m_connStr);
    if (it != all.end() && it->expired())
        all.erase(it);
    // Gone once what it reads now is read; its connection closes on its thread.
    if (m_reader)
        m_reader->deleteLater();
}

void ChangeFeed::start() {
    using ChangeFeedDetail::Reader;
    // Where the log stands as the windows read their rows, asked on their connection,
    // so that nothing committed after that goes unseen.
    qint64 lastSeq = -1;
    bool notified = false;
    DatabaseThread::run([&] {
        QSqlDatabase db = SqlDialect::connection(m_connStr);
        if (!db.isOpen())
            return;
        notified = Engine::of(db).notifiesChanges();
        Statements::Slots s;
        s.table = logName();
        QVector<qint64> last;
        QString error;
        if (SqlDialect::selectKeys(db, Statements::make(Statements::Shape::LastChange, s), {},
                                   &last, &error) &&
            !last.isEmpty())
            lastSeq = last.front();
    });
    m_lastSeq = std::max<qint64>(lastSeq, 0);
    m_reader = new Reader(m_connStr);
    m_reader->moveToThread(readingThread());
    connect(m_reader, &Reader::changed, this, &ChangeFeed::changed);
    connect(m_reader, &Reader::lostTrack, this, &ChangeFeed::lostTrack);
    connect(m_reader, &Reader::state, this,
            [this](qint64 seq, bool listening, qint64 serverProcess) {
                // After the changes read before it: the record sets have them now.
                m_lastSeq = seq;
                m_listening = listening;
                m_serverProcess = serverProcess;
                m_polling = false;
            });
    connect(m_reader, &Reader::started, this, [this](bool active, bool notified, qint64) {
        m_active = active;
        m_notified = notified;
        if (active)
            m_timer->start(notified ? ServerPollMs : FilePollMs);
    });
    m_polling = true; // the reader's first poll
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader, lastSeq, notified] { reader->start(lastSeq, notified); },
        Qt::QueuedConnection);
}

void ChangeFeed::poll() {
    // One poll at a time: a reader waiting on a server that stopped answering is
    // not asked again until it answers.
    if (!m_active || m_polling || !m_reader)
        return;
    m_polling = true;
    QMetaObject::invokeMethod(m_reader, &ChangeFeedDetail::Reader::poll, Qt::QueuedConnection);
}

void ChangeFeed::stopReading() {
    QThread* thread = nullptr;
    {
        const std::lock_guard lock(g_threadMutex);
        thread = std::exchange(g_thread, nullptr);
    }
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}

#include "ChangeFeed.moc"
