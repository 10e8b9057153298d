// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Who is using a database file, and whether the write-ahead log beside it is its own.
//
// Every program holds <file>.lock (0600, beside the database) with a shared flock for
// as long as it has the file open; a command that replaces or rebuilds the file
// (restore, check --repair, import --replace, copy --to-file) holds it exclusively
// for its whole run, so that it never slips in between another program's commits.
// flock belongs to an open file description: a process keeps one descriptor per
// database whatever the number of its connections, and a process holding the file
// exclusively opens it again without waiting on itself.
//
// The first use of a file while no other program has it open looks at its
// write-ahead log before SQLite replays it: SQLite cannot tell whose log it is, and
// another database's log (a backup copied over the file while the last run's log lay
// beside it) would be folded into the file page by page. What the file shows with
// the log is compared with what it shows alone (both read without writing either
// file); a log that does not continue the file is refused and both files are left
// as they are.
namespace DatabaseLock {

// Takes the file at 'path' for this process (shared), checking its log when no other
// program uses the file; false with *error when the log is not the file's own or a
// command is replacing the file (waited for as long as a busy database). Files that
// do not exist are let through: opening them says so. Counted: each acquire() is
// ended by one release().
bool acquire(const QString& path, QString* error);
void release(const QString& path);

// The same for a connection of Qt's driver, by its name; released when the
// connection is removed (SqlDialect::release).
bool acquireFor(const QString& connection, const QString& path, QString* error);
void releaseFor(const QString& connection);
// False with *error when the file the connection opened is no longer at its name
// (replaced by another program): nothing written now would be seen again.
bool stillInPlace(const QString& connection, QString* error);

// The file's identity (device and inode) as a text, empty when missing.
QString identity(const QString& path);

// The lock file beside a database.
QString lockPath(const QString& path);

// Held by a command that replaces or rebuilds the file, for its whole run; refuses
// after 'waitMs' while another program has it open. The file need not exist yet.
class Exclusive {
public:
    explicit Exclusive(const QString& path, int waitMs = 1000);
    ~Exclusive();
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

    bool isHeld() const { return m_held; }
    const QString& error() const { return m_error; }

private:
    QString m_key;
    bool m_held = false;
    QString m_error;
};

// The check itself, on a file no program has open: true when there is no log, or
// when the file with its log is a whole database of the program's shape that
// continues the file alone. Reads only.
bool logIsOwn(const QString& path, QString* error);

} // namespace DatabaseLock
