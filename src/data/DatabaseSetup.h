#pragma once

#include <QString>

// Creating and checking the database file (used by velmora-admin and tests).
namespace DatabaseSetup {

// Creates <folder>/databases/Velmora.db with the five tables and the user "admin"
// holding all four rights. Never overwrites an existing file.
bool create(const QString& folder, const QString& adminPassword, QString* error);

// Creates the tables in a new file at 'path' (no user). Never overwrites.
bool createFile(const QString& path, QString* error);

// Integrity check of the file and of the tables' shape. 'report' gets the findings.
bool check(const QString& path, QString* report);

// The same on a database server: the five tables and the user "admin" in the
// (empty) database the connection string names. Never touches tables already there.
bool createOnServer(const QString& connStr, const QString& adminPassword, QString* error);

// The tables' shape and row counts on the server; beside each count the embedded
// file's at 'filePath' when that file exists.
bool checkServer(const QString& connStr, const QString& filePath, QString* report);

} // namespace DatabaseSetup
