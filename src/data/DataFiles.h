// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;
struct sqlite3;

// The files that hold the agency's data (the database and its copies):
// readable by their owner only, built under a temporary name and given their name
// only when complete, so that a process killed at any moment leaves either no file
// or a whole one; and the faults met while writing them, in words a user can act
// on, naming the file.
namespace DataFiles {

// Creates the folder (and its parents) when missing; every folder created here,
// a parent too, is 0700, whatever the umask. An existing folder is left as it is.
bool makePrivateFolder(const QString& path, QString* error);

// Creates a new empty file, 0600 whatever the umask; refuses an existing name.
// SQLite gives the write-ahead log, shared-memory and journal files of a database
// the database file's own mode, so a database begun this way stays private.
bool createPrivateFile(const QString& path, QString* error);

// Finishes a database just built so that its file alone holds everything, ready to
// be given its name: its log folded in and removed, the file left in write-ahead-log
// mode (a database to work on) or with a rollback journal (a copy to keep).
enum class Journal { WriteAheadLog, Rollback };
bool finishDatabase(const QString& path, Journal journal, QString* error);

// A file being built beside its final name, as <final>.<what>-<pid>. Removed (with
// any -wal, -shm or -journal beside it) when it goes out of scope without having
// been put in place. A process killed meanwhile leaves it behind: removeStale()
// in a later run removes it once that process is gone.
class Scratch {
public:
    Scratch(const QString& finalPath, const QString& what);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    QString path() const { return m_path; }
    QString finalPath() const { return m_final; }

    // Creates it as a new private file (removing a stale one of this process).
    bool create(QString* error);
    // Syncs it to disk, gives it its final name, never replacing a file already
    // there, and syncs the folder so that the name survives a power cut.
    bool putInPlace(QString* error);
    // For a database: finishDatabase(), then putInPlace().
    bool putDatabaseInPlace(Journal journal, QString* error);

private:
    QString m_final;
    QString m_path;
    QString m_note;
    bool m_placed = false;
};

// The folder where scratch files built in other folders (a backup on a USB stick,
// say) are noted, so that removeStale() on it finds them too. velmora-admin sets
// its databases folder; unset, nothing is noted.
void setNotesFolder(const QString& folder);

// Removes from 'folder' the scratch files of processes that are no longer running,
// and those noted there wherever they are.
void removeStale(const QString& folder);

// Removes a database file with its write-ahead log, shared memory and journal.
void removeDatabaseFiles(const QString& path);

// Whether 'path' names a file being built (a Scratch): only its builder opens it.
bool isScratch(const QString& path);

// What went wrong, naming the file.
// A failed file operation, from its errno.
QString fileFault(int errnum, const QString& path);
// A failed SQLite call (its result code) on an open handle (may be null).
QString sqliteFault(sqlite3* handle, int rc, const QString& path);
// A failed statement on a connection of Qt's driver, file or server.
QString sqlFault(const QSqlDatabase& db, const QSqlError& error, const QString& path);
// An error known only by the engine's words (when the code was lost on the way);
// the handle, when given, still tells the system's error of a failed read or write.
QString textFault(const QString& text, const QString& path, sqlite3* handle = nullptr);

} // namespace DataFiles
