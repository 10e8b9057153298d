// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Passwords are kept as salted Argon2id hashes (libsodium's crypto_pwhash_str,
// interactive limits); the hash string carries its own salt and parameters.
namespace PasswordHash {
bool initialise();
QString hash(const QString& password);
// A stored value made by hash() (and not a clear-text password from older data).
bool isHash(const QString& stored);
// Checks a typed password against a stored value: a hash is verified, anything
// else (data from an older file) is compared exactly as typed.
bool matches(const QString& stored, const QString& typed);
bool needsRehash(const QString& stored);
// Leaves 'text' empty, its characters first written over when 'text' alone holds
// them, so that a typed password does not stay behind in freed memory. Characters
// another QString shares still serve it and are only let go of (the holder that
// comes last is the one to wipe them); characters in the program's constant data
// are left as they are.
void wipe(QString& text);
} // namespace PasswordHash
