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
} // namespace PasswordHash
