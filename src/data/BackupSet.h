// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

// The copies of the database file that are made without anyone remembering: the
// program makes one at its first start of each day (velmora-admin backups --now
// makes it by hand), in a folder of their own, and keeps the newest few days' and
// the first copy of each of a few weeks. A copy gets its name only once it is
// complete and has passed the check; older copies go only after that, so a failed
// copy (a full disk) never costs the last good one.
namespace BackupSet {

// The settings, read by the program and velmora-admin from one file beside the
// database, databases/backups.conf: lines "key=value", '#' starts a comment.
//   daily=7           the newest copies kept, one a day
//   weekly=4          and, older than those, the first copy of each of that many weeks
//   folder=backups    where they go (relative to the databases folder, or absolute)
// Both numbers 0: no copies are made by themselves.
struct Settings {
    int daily = 7;
    int weekly = 4;
    QString folder; // absolute
    bool enabled() const { return daily > 0 || weekly > 0; }
};
constexpr int MaxKept = 1000;

QString settingsPath(const QString& databasesFolder);
// The settings in the file, the defaults for what it leaves out (all of them when
// there is no file). False, with the defaults and *error naming the line, when a
// line cannot be read.
bool readSettings(const QString& databasesFolder, Settings* settings, QString* error);
// Writes the file (the owner's only), built beside it and put in its place whole.
bool writeSettings(const QString& databasesFolder, const Settings& settings, QString* error);

// The day the copies are named after: the local date, or VELMORA_TODAY
// (YYYY-MM-DD) when set (tests let days pass that way).
QDate today();

// A day's copy is Velmora-YYYY-MM-DD.db; dayOf() is invalid for any other name.
QString fileName(const QDate& day);
QDate dayOf(const QString& fileName);

// One copy in the folder. 'checked' when the record written beside it
// (<copy>.checked) says it passed the check, at that size.
struct Copy {
    QString path;
    QDate day;
    QDateTime made; // the file's time
    qint64 bytes = 0;
    qint64 orders = -1; // -1: could not be read
    bool checked = false;
};
// The copies in the folder, newest first; 'orders' read from each one when
// 'withOrders'.
QList<Copy> list(const QString& folder, bool withOrders = true);
// The copy a name given by the user means: a copy's file name, or its day
// (YYYY-MM-DD). Empty when the folder holds no such copy.
QString find(const QString& folder, const QString& name);

// Of the copies of these days, the ones kept: the 'daily' newest, then, of the
// others, the first copy of each of the 'weekly' newest weeks (weeks from Monday),
// and always the newest.
QList<QDate> kept(QList<QDate> days, int daily, int weekly);

// The space the user may still fill in 'folder' (VELMORA_FREE_BYTES, when set,
// instead: tests cannot fill a disk); -1 when unknown.
qint64 freeBytes(const QString& folder);
// What one more copy of the database at 'dbPath' takes, with a little to spare.
qint64 bytesNeeded(const QString& dbPath);
// "1.3 GB", "12.5 MB", "840 KB".
QString sizeText(qint64 bytes);

struct Result {
    enum Outcome {
        Made,    // today's copy made and checked, the older ones rotated
        Already, // today's copy was there
        Off,     // no copies are wanted (settings), or there is no database file
        Failed,  // 'error' says why, naming the folder; every earlier copy kept
        Stopped, // given up because '*stop' turned true; nothing left behind
    } outcome = Off;
    QString file;        // today's copy
    QString error;       // Failed: the words for the user
    QStringList removed; // the copies the rotation removed
};
// Today's copy of the database at 'dbPath' when there is none yet: the free space
// looked at first, the copy made in steps beside the program's work, checked, given
// its name, then the older copies rotated. Returns at once when '*stop' turns true.
Result makeToday(const QString& dbPath, const std::atomic<bool>* stop = nullptr);

} // namespace BackupSet
