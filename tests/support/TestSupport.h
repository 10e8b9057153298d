// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/Session.h"

// A database in a temporary application folder, with a session of its own for
// that folder (the windows a test opens are made for it). Rows are put in and read back with plain
// SQL, so tests see what really reached the file. With VELMORA_TEST_ENGINE=PostgreSQL the database
// is a fresh one on the server that libpq's environment (PGHOST, PGPORT, PGUSER) names, and the
// folder holds the settings file that points the program at it; an unreachable server aborts the
// test.
class TestDb {
public:
    TestDb();
    ~TestDb();

    // The engine the tests run against: the server when VELMORA_TEST_ENGINE says so.
    static bool onServer();

    bool isValid() const { return m_ok; }
    QString folder() const { return m_dir.path(); }
    QString path() const;
    QString connStr() const;

    // Executes one statement with bound values; fails the test on error.
    bool exec(const QString& sql, const QVariantList& binds = {});
    // Inserts one row; values for columns 1..n in order. Returns the new key.
    qint64 insert(const QString& table, const QVariantList& values);
    // All rows of a table in key order, every column.
    QList<QVariantList> rows(const QString& table, const QString& where = QString(),
                             const QVariantList& binds = {});
    qint64 count(const QString& table, const QString& where = QString(),
                 const QVariantList& binds = {});
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    // A user with a hashed password and the four rights.
    qint64 addUser(const QString& name, const QString& password, bool r1 = true, bool r2 = true,
                   bool r3 = true, bool r4 = true);

    QSqlDatabase db();
    // Closes the test's connections to the database (its own and the shared ones), as
    // a program that ends does: a command that replaces the file refuses while any
    // connection has it open. The next statement opens a new one.
    void closeConnections();

    // The session for the folder: its ConnStr is connStr(), nobody is logged in.
    Session& session() const { return *m_session; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Session> m_session;
    bool m_ok = false;
    QString m_name;
    QString m_connStr;
    QString m_serverDb; // the database created on the server
};

// A connection of the test's own to any database file (one velmora-admin made or
// another process holds), closed on destruction.
class FileConnection {
public:
    explicit FileConnection(const QString& path);
    ~FileConnection();
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;

    // Executes one statement with bound values; false (and says why) on error.
    bool exec(const QString& sql, const QVariantList& binds = {});
    // The first column of the first row; invalid when there is none.
    QVariant value(const QString& sql, const QVariantList& binds = {});
    // The first column of every row.
    QStringList column(const QString& sql);
    // The rows of a table; -1 when they cannot be counted.
    qint64 count(const QString& table);

private:
    QString m_name;
    QSqlDatabase m_db;
};

// What turns a database of this version into one of version 2, without the counts
// of rows (their table, triggers and function), the version's record left to the
// caller.
QStringList withoutCounts(bool server);

// A session for an empty temporary application folder, for windows that read no
// database (the main window's menus and layout).
struct FolderSession {
    QTemporaryDir dir;
    Session session{dir.path()};
};

// Skips a case about the embedded file itself (its pragmas, its file on disk).
#define SKIP_ON_SERVER(why)                                                                        \
    if (TestDb::onServer())                                                                        \
    QSKIP("the file only: " why)

// On the server: ends the backend of the desk's shared connection (the session's
// ConnStr), as an administrator would, and waits until the server has let it go.
// Runs inside a save too: it processes no events.
void endDeskBackend(TestDb& db);

// Main run by 'session', with what it prints on standard error captured and returned.
QString runMainCapturingStderr(Session& session);
// Stops the splash's timer (the tests drive the hand-over themselves) and unloads
// what Main loaded.
void unloadMain(Session& session);

// 'db', set back to schema version 'version', is refused at startup with words that
// name the version (and, for the file, the repair command); velmora-admin's
// check --repair then mends it. The test's connections are closed first.
void refusedAsEarlierThenRepaired(TestDb& db, int version);

// Scripted message boxes for the duration of a test.
struct ScriptedMessages {
    ScriptedMessages();
    ~ScriptedMessages();
};

// Finds a child by objectName; fails loudly when it is missing.
template <typename T> T* child(QObject* parent, const QString& name) {
    T* w = parent ? parent->findChild<T*>(name) : nullptr;
    if (!w)
        qWarning("no %s named '%s' in %s", T::staticMetaObject.className(), qPrintable(name),
                 parent ? qPrintable(parent->objectName()) : "(null)");
    return w;
}

#define FIND(Type, var, parent, name)                                                              \
    Type* var = child<Type>(parent, name);                                                         \
    QVERIFY2(var, "missing control " name)

// Texts of the message boxes shown since the last call.
QStringList takeMessages();

// A program run to its end: exit code (-1 when it crashed or did not finish) and
// what it printed. 'notStarted' says why the program never ran (it could not be
// executed, or the child's own set-up failed): a test must fail on it, never read
// the empty output as "nothing said".
struct ProcessRun {
    int code = -1;
    QString out;
    QString err;
    QString notStarted;
};
// Every test that runs a program to its end runs it through here. 'inChild', when
// given, runs in the child just before the program starts (limits, fewer rights);
// when it cannot do its part it calls childSetupFailed().
ProcessRun runProcess(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 300000, const std::function<void()>& inChild = {});
// Ends a child whose set-up (in runProcess's 'inChild') failed, so that runProcess
// reports 'why' in notStarted. Only async-signal-safe calls: it runs after fork().
[[noreturn]] void childSetupFailed(const char* why);
// A test program's child mode: holds the file's write lock (BEGIN EXCLUSIVE) on
// the database of 'connStr', says "locked" on standard output, and lets go when its
// standard input closes. The exit status of the child.
int holdFileLock(const QString& connStr);
// The real velmora-admin with its application folder set to 'home'.
ProcessRun runAdmin(const QString& home, const QStringList& args,
                    const std::function<void()>& inChild = {});

// The objectName of the control that has the focus in a window (an editable
// combo box's line edit counts as the combo box).
QString focusedControl(QWidget* window);

// Copies a file from tests/data into a folder.
QString testData(const QString& name);
