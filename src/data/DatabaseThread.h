// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSqlDatabase;

// The thread where the windows' database work runs. It owns the connections the
// record sets share, so the interface thread never waits on the network or the
// disk itself: it hands a piece of work over and takes the result back. A call
// that ends within a few milliseconds is simply waited for (nothing changes for
// the user); a longer one is waited for by the Waiter the interface installs,
// which keeps the program repainting, shows that it waits, and may cancel.
//
// Cancelling interrupts the statement running on the thread's connections: the
// file's (sqlite3_interrupt) or the server's (a cancel request, then, when the
// server does not answer that either, the connection's socket is shut, so that
// the call ends as a lost connection). A call always ends before run() returns:
// the work may hold references to its caller's variables.
namespace DatabaseThread {

// What a call is, for the words the user sees while it waits.
struct Call {
    bool server = false; // waiting on the server (else on the file)
    bool write = false;  // a write: stopping leaves its outcome to be settled
};

// One call being waited for, as a Waiter sees it.
class Pending {
public:
    virtual ~Pending() = default;
    virtual const Call& call() const = 0;
    virtual bool isDone() const = 0;
    // Interrupts the call's statement (from any thread); the call then ends by
    // itself, as refused or lost.
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // The object whose finished() signal says, on the interface thread, that the
    // call ended.
    virtual QObject* notifier() = 0;
};

// How the interface thread waits for a call that did not end at once. It returns
// once p.isDone(). Without one installed the wait is a plain one.
class Waiter {
public:
    virtual ~Waiter() = default;
    virtual void wait(Pending& p) = 0;
};
void setWaiter(Waiter* waiter);

// A call gets no answer for this long: it is cancelled as if the user had.
constexpr int DeadlineMs = 15000;
// A call is waited for plainly this long before the Waiter takes over.
constexpr int PlainWaitMs = 30;

// Runs 'work' on the database thread and returns when it has run; on that thread
// itself it runs at once. Called again while the interface thread already waits
// for a call (a timer firing meanwhile), it waits plainly. True unless the call
// was cancelled (by the user or the deadline).
bool run(const std::function<void()>& work, const Call& call = {});

// True on the database thread.
bool isCurrent();
// True once the thread was started (by the first call) and until stop().
bool isRunning();
// True while the interface thread waits for a call: work that can wait (reading
// keys while idle, following other desks, painting rows not yet read) waits for
// idle() instead of starting a call of its own.
bool isWaiting();
// The object whose idle() signal comes after each wait of the interface thread.
class Events : public QObject {
    Q_OBJECT
signals:
    void idle();
};
Events* events();

// After a cancel, the rest of what the user started (a save's later steps) finds
// the connection gone rather than opening a new one behind the user's back: no
// connection is opened again until the interface says the user acts anew.
bool actionCancelled();
void setActionCancelled(bool cancelled);

// Connections keep how they can be interrupted: noted when opened (again) and
// forgotten when removed. Only the database thread's are interrupted by cancel().
void watch(const QSqlDatabase& db);
void forget(const QString& connectionName);

// Ends the thread after closing the connections it owns (at the program's end).
void stop();

} // namespace DatabaseThread
