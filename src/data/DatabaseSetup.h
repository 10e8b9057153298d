// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>

// Creating and checking the database file (used by velmora-admin and tests).
namespace DatabaseSetup {

// Creates <folder>/databases/Velmora.db with the five tables and the user "admin"
// holding all four rights. Never overwrites an existing file.
bool create(const QString& folder, const QString& adminPassword, QString* error);

// Creates the tables in a new file at 'path' (no user). Never overwrites.
// Both build the file beside 'path' and give it its name only when it is complete;
// the folder they create and the file are readable by their owner only.
bool createFile(const QString& path, QString* error);

// Creates the tables (and the user "admin" when a password is given) in the new,
// empty file at 'path', which the caller is building; messages name 'shownAs'.
bool createTables(const QString& path, const QString& shownAs, QString* error);
bool createTables(const QString& path, const QString& shownAs, const QString* adminPassword,
                  QString* error);

// Integrity check of the file and of the tables' shape, and of the record-number
// counters (see loweredCounters). 'report' gets the findings, and after them the
// notes on the users' rows (userNotes), which do not fail the check.
bool check(const QString& path, QString* report);
// The same, given up (false, the report saying so) as soon as '*stop' turns true:
// for a check made in the background that the program's end must not wait for.
bool check(const QString& path, QString* report, const std::atomic<bool>* stop);

// A table's record-number counter (the last number it handed out) below its largest
// record number: the next rows would be given numbers already used by deleted rows,
// and an order number quoted to a customer could come to mean another order.
struct LoweredCounter {
    QString table;
    qint64 counter = 0; // what the counter says (0 when it has none)
    qint64 largest = 0; // the table's largest record number
};
// The lowered counters of the five tables; false (and *error) when they cannot be read.
bool loweredCounters(QSqlDatabase& db, QList<LoweredCounter>* found, QString* error);
// Sets each lowered counter to its table's largest record number, inside the
// caller's transaction; 'done' gets a line per counter set.
bool raiseLoweredCounters(QSqlDatabase& db, QStringList* done, QString* error);

// What the check notes in the users' table without failing: passwords kept in clear
// (restore and the user's next login store their hashes instead), user names that
// several users share (a login takes the one with the lowest record number), and
// rights whose values are not 0 or 1. One line each, in Chinese; empty when none.
QStringList userNotes(QSqlDatabase& db);

// Replaces every password kept in clear by its hash, in one transaction; *hashed
// gets how many were replaced. The log is folded into the file afterwards, so that
// no copy of a clear-text value stays in it.
bool hashClearTextPasswords(QSqlDatabase& db, int* hashed, QString* error);
bool hashClearTextPasswords(const QString& path, int* hashed, QString* error);

// The same on a database server: the five tables and the user "admin" in the
// (empty) database the connection string names. Never touches tables already there.
bool createOnServer(const QString& connStr, const QString& adminPassword, QString* error);

// The tables' shape and row counts on the server; beside each count the embedded
// file's at 'filePath' when that file exists.
bool checkServer(const QString& connStr, const QString& filePath, QString* report);

// On the server, the rights a desk needs that a role lacks: one line per table (or
// sequence, function) naming the missing rights, in Chinese. The role is the
// connection's own when 'role' is empty. Objects not there are left to the shape
// check. Empty on the embedded file, which has no rights.
QStringList missingRights(QSqlDatabase& db, const QString& role = QString());

// The first column of the first row a statement with bound values gives; invalid
// when it fails or gives no row.
QVariant firstValue(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {});

// What to tell when a role lacks rights: who can mend it and how.
QString grantHint(const QString& role);

// Gives 'role' on the server what a desk needs: reading and writing the five tables,
// their record-number sequences, the schema-version table and the date check, and
// reaching the database and its schema. Refuses a role that does not exist. 'done'
// gets a line per object granted.
bool grantOnServer(const QString& connStr, const QString& role, QStringList* done, QString* error);

// A new password for the user 'user': its hash goes into the user's first row (the
// one the login finds), on the file or on the server the connection string names;
// the replaced value does not stay behind in the file's write-ahead log. With an
// empty 'password' nothing is written: only whether the user is there is checked.
// False, with the reason, when the database cannot be opened or has no such user.
bool setPassword(const QString& connStr, const QString& user, const QString& password,
                 QString* error);

} // namespace DatabaseSetup
