// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/DatabaseThread.h"

#include "data/SqlDialect.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>

namespace DatabaseThread {

namespace {

// A server that answers neither the statement nor the cancel request is given
// this long before its connection's socket is shut.
constexpr int CancelGraceMs = 1000;

// A file's wait for another program's lock, in short steps that a cancel ends:
// SQLite's own busy wait sleeps inside one step of a statement, where an interrupt
// is not seen until the wait is over.
struct LockWait {
    std::atomic_bool cancelled{false};
};
constexpr int LockStepMs = 10;
constexpr int LockWaitMs = 5000; // as long as a busy timeout of the file's

extern "C" int waitForLock(void* arg, int tries) {
    auto* wait = static_cast<LockWait*>(arg);
    if (wait->cancelled || tries * LockStepMs >= LockWaitMs)
        return 0; // the statement fails as busy
    sqlite3_sleep(LockStepMs);
    return 1;
}

// How one connection is interrupted. The server's connection is cut by shutting
// its socket: 'fd' stays valid while the entry is noted (forget() removes it
// before the connection closes).
struct Watched {
    QThread* thread = nullptr;
    sqlite3* file = nullptr;
    LockWait* lockWait = nullptr; // the handle's busy handler's; freed when the entry goes
    std::shared_ptr<PGcancel> server;
    int fd = -1;
};

std::mutex& watchMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, Watched>& watched() {
    // Never destroyed: connections still open at the program's end keep their entry
    // (and its busy handler's state) to the last.
    static auto* all = new QHash<QString, Watched>;
    return *all;
}

// The thread, with an event loop, and the object on it that work is posted to.
std::mutex& threadMutex() {
    static std::mutex m;
    return m;
}
QThread* g_thread = nullptr;
QObject* g_context = nullptr;

Waiter* g_waiter = nullptr;
bool g_waiting = false;
std::atomic_bool g_actionCancelled{false};

void ensureStarted() {
    const std::lock_guard lock(threadMutex());
    if (g_thread)
        return;
    g_thread = new QThread;
    g_thread->setObjectName(QStringLiteral("velmora-database"));
    g_context = new QObject;
    g_context->moveToThread(g_thread);
    QObject::connect(g_thread, &QThread::finished, g_context, &QObject::deleteLater);
    g_thread->start();
}

// What a call and those who wait for it share; it outlives the call's caller when
// a cancel's helpers still look at it.
struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic_bool cancelled{false};
};

class Notifier : public QObject {
    Q_OBJECT
signals:
    void finished();
};

class PendingCall final : public Pending {
public:
    explicit PendingCall(const Call& call) : m_call(call), m_state(std::make_shared<State>()) {}

    const Call& call() const override { return m_call; }
    bool isDone() const override {
        const std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }
    bool isCancelled() const override { return m_state->cancelled; }
    QObject* notifier() override { return &m_notifier; }
    Notifier* notice() { return &m_notifier; }
    void cancel() override;

    // On the database thread, once the work has run. The notice is posted first:
    // once 'done' is seen, the waiter may return and this call be gone.
    void finish() {
        QMetaObject::invokeMethod(&m_notifier, &Notifier::finished, Qt::QueuedConnection);
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->done = true;
        }
        m_state->ended.notify_all();
    }
    bool waitFor(int ms) {
        std::unique_lock lock(m_state->mutex);
        return m_state->ended.wait_for(lock, std::chrono::milliseconds(ms),
                                       [this] { return m_state->done; });
    }
    void waitToEnd() {
        if (!waitFor(DeadlineMs))
            cancel();
        std::unique_lock lock(m_state->mutex);
        m_state->ended.wait(lock, [this] { return m_state->done; });
    }

private:
    Call m_call;
    std::shared_ptr<State> m_state;
    Notifier m_notifier;
};

void PendingCall::cancel() {
    if (m_state->cancelled.exchange(true))
        return;
    g_actionCancelled = true;
    QList<Watched> targets;
    {
        const std::lock_guard lock(watchMutex());
        for (auto it = watched().cbegin(); it != watched().cend(); ++it)
            if (it->thread == g_thread)
                targets << *it;
    }
    for (const Watched& w : std::as_const(targets)) {
        if (w.file) {
            w.lockWait->cancelled = true;
            sqlite3_interrupt(w.file); // safe from any thread while the handle is open
        }
        if (!w.server)
            continue;
        // The cancel request connects to the server and waits for its answer: on a
        // thread of its own, which may outlive the call.
        std::thread([cancel = w.server] {
            char why[256];
            PQcancel(cancel.get(), why, int(sizeof why));
        }).detach();
        // A server that answers neither is cut off: the call then ends as a lost
        // connection, which the record sets already know how to report.
        std::thread([state = m_state, cancel = w.server, fd = w.fd] {
            std::unique_lock lock(state->mutex);
            if (state->ended.wait_for(lock, std::chrono::milliseconds(CancelGraceMs),
                                      [&] { return state->done; }))
                return;
            lock.unlock();
            const std::lock_guard watching(watchMutex());
            for (const Watched& still : std::as_const(watched()))
                if (still.server == cancel && still.fd == fd)
                    ::shutdown(fd, SHUT_RDWR);
        }).detach();
    }
}

} // namespace

void setWaiter(Waiter* waiter) {
    g_waiter = waiter;
}

bool isCurrent() {
    return g_thread && QThread::currentThread() == g_thread;
}

bool isRunning() {
    const std::lock_guard lock(threadMutex());
    return g_thread != nullptr;
}

bool actionCancelled() {
    return g_actionCancelled;
}

void setActionCancelled(bool cancelled) {
    g_actionCancelled = cancelled;
}

bool isWaiting() {
    return g_waiting;
}

Events* events() {
    static Events* e = new Events;
    return e;
}

bool run(const std::function<void()>& work, const Call& call) {
    if (isCurrent()) {
        work();
        return true;
    }
    ensureStarted();
    {
        // A cancel of an earlier call is over.
        const std::lock_guard lock(watchMutex());
        for (const Watched& w : std::as_const(watched()))
            if (w.lockWait)
                w.lockWait->cancelled = false;
    }
    PendingCall pending(call);
    QMetaObject::invokeMethod(
        g_context,
        [&work, &pending] {
            work();
            pending.finish();
        },
        Qt::QueuedConnection);
    if (pending.waitFor(PlainWaitMs))
        return !pending.isCancelled();
    const bool interfaceThread =
        QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    if (g_waiter && interfaceThread && !g_waiting) {
        g_waiting = true;
        // No longer waiting once the call ended, though the Waiter may return only
        // later (a window opened meanwhile runs its own loop on top of its wait).
        QObject::connect(pending.notice(), &Notifier::finished, pending.notice(), [] {
            g_waiting = false;
            emit events()->idle();
        });
        g_waiter->wait(pending);
        pending.waitToEnd(); // a Waiter that returned early still has the call end first
        if (g_waiting) {
            g_waiting = false;
            emit events()->idle();
        }
    } else {
        pending.waitToEnd();
    }
    return !pending.isCancelled();
}

void watch(const QSqlDatabase& db) {
    if (!db.isValid() || !db.driver())
        return;
    const QVariant h = db.driver()->handle();
    Watched w;
    w.thread = QThread::currentThread();
    if (qstrcmp(h.typeName(), "sqlite3*") == 0) {
        w.file = *static_cast<sqlite3* const*>(h.constData());
        if (w.file) {
            w.lockWait = new LockWait;
            sqlite3_busy_handler(w.file, waitForLock, w.lockWait);
        }
    } else if (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0) {
        PGconn* conn = *static_cast<PGconn* const*>(h.constData());
        if (conn) {
            w.server = std::shared_ptr<PGcancel>(PQgetCancel(conn), PQfreeCancel);
            w.fd = PQsocket(conn);
        }
    }
    if (!w.file && !w.server)
        return;
    const std::lock_guard lock(watchMutex());
    // A handle watched again has its new busy handler already: the old state goes.
    const Watched old = watched().value(db.connectionName());
    watched().insert(db.connectionName(), w);
    if (old.lockWait != w.lockWait)
        delete old.lockWait;
}

void forget(const QString& connectionName) {
    // Called before the connection closes or opens anew: no statement runs on the
    // handle in between, so its busy handler's state may go now.
    const std::lock_guard lock(watchMutex());
    delete watched().take(connectionName).lockWait;
}

void stop() {
    QThread* thread = nullptr;
    {
        const std::lock_guard lock(threadMutex());
        thread = g_thread;
    }
    if (!thread)
        return;
    run([] { SqlDialect::closeAll(); });
    thread->quit();
    thread->wait();
    const std::lock_guard lock(threadMutex());
    delete g_thread;
    g_thread = nullptr;
    g_context = nullptr;
}

} // namespace DatabaseThread

#include "DatabaseThread.moc"
