// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/ChangeFeed.h"

#include "data/Engine.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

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
} // namespace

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
    m_clock.start();
    connect(m_timer, &QTimer::timeout, this, &ChangeFeed::poll);
}

ChangeFeed::~ChangeFeed() {
    auto& all = feeds();
    const auto it = all.find(m_connStr);
    if (it != all.end() && it->expired())
        all.erase(it);
}

void ChangeFeed::start() {
    QSqlDatabase db = SqlDialect::connection(m_connStr);
    if (!db.isOpen())
        return;
    m_notified = Engine::of(db).notifiesChanges();
    if (!m_notified)
        m_version = SqlDialect::dataVersion(db);
    Statements::Slots s;
    s.table = logName();
    QVector<qint64> last;
    QString error;
    // A database of an earlier version has no log: its lists are not followed.
    if (!SqlDialect::selectKeys(db, Statements::make(Statements::Shape::LastChange, s), {}, &last,
                                &error) ||
        last.isEmpty())
        return;
    m_lastSeq = last.front();
    m_active = true;
    m_started = true;
    if (m_notified)
        listen(db);
    m_timer->start(m_notified ? ServerPollMs : FilePollMs);
}

void ChangeFeed::listen(QSqlDatabase& db) {
    const QString channel = QString::fromUtf8(Schema::ChangeChannel);
    if (!SqlDialect::subscribe(db, channel))
        return;
    if (m_driver == db.driver())
        return;
    m_driver = db.driver();
    connect(m_driver, &QSqlDriver::notification, this,
            [this, channel](const QString& name, QSqlDriver::NotificationSource source,
                            const QVariant&) {
                // This desk's own commits are already shown.
                if (name == channel && source != QSqlDriver::SelfSource)
                    pollSoon();
            });
}

void ChangeFeed::pollSoon() {
    if (m_pollQueued)
        return;
    m_pollQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_pollQueued = false;
        m_version = -2; // read the log whatever the version says
        poll();
    });
}

void ChangeFeed::poll() {
    if (!m_active || m_polling || m_clock.elapsed() < m_retryAfter)
        return;
    m_polling = true;
    QSqlDatabase db = SqlDialect::connection(m_connStr);
    if (!db.isOpen()) {
        m_retryAfter = m_clock.elapsed() + RetryMs;
        m_polling = false;
        return;
    }
    bool readNow = true;
    if (m_notified) {
        listen(db);
    } else {
        // Another connection's commit shows as a new data version.
        const qint64 v = SqlDialect::dataVersion(db);
        readNow = v != m_version || !m_gaps.isEmpty();
        m_version = v;
    }
    QSqlError error;
    if (readNow && !read(db, &error) && SqlDialect::isLost(db, error) &&
        SqlDialect::reconnect(db)) {
        // The server dropped the connection: opened again (listening again), the
        // log tells what was missed meanwhile.
        listen(db);
        read(db, &error);
    }
    m_polling = false;
}

bool ChangeFeed::read(QSqlDatabase& db, QSqlError* error) {
    qint64 from = m_lastSeq;
    const qint64 now = m_clock.elapsed();
    for (auto it = m_gaps.begin(); it != m_gaps.end();)
        it = it.value() < now ? m_gaps.erase(it) : std::next(it);
    if (!m_gaps.isEmpty())
        from = std::min(from, m_gaps.firstKey() - 1);
    Statements::Slots s;
    s.table = logName();
    s.limit = MostEntries + 1;
    QSqlQuery q(db);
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
        if (!SqlDialect::selectKeys(db, Statements::make(Statements::Shape::LastChange, ls), {},
                                    &max, &why) ||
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
