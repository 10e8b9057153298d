// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// Integrity check of the file and of the tables' shape. 'report' gets the findings.
bool check(const QString& path, QString* report);
// The same, given up (false, the report saying so) as soon as '*stop' turns true:
// for a check made in the background that the program's end must not wait for.
bool check(const QString& path, QString* report, const std::atomic<bool>* stop);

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

} // namespace DatabaseSetup
