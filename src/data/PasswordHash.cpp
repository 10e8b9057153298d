// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/PasswordHash.h"

#include <sodium.h>

namespace PasswordHash {

bool initialise() {
    // The static runs sodium_init() once, on the first call. It returns 1 when the library was
    // already initialised, so only a negative value is a failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QString hash(const QString& password) {
    initialise();
    QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc =
        crypto_pwhash_str(out, pw.constData(), quint64(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(pw.data(), size_t(pw.size()));
    if (rc != 0)
        return {};
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$")) ||
           stored.startsWith(QLatin1String("$argon2i$"));
}

bool matches(const QString& stored, const QString& typed) {
    if (!isHash(stored))
        return stored == typed;
    initialise();
    QByteArray pw = typed.toUtf8();
    const QByteArray h = stored.toLatin1();
    const bool ok =
        crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
    sodium_memzero(pw.data(), size_t(pw.size()));
    return ok;
}

bool needsRehash(const QString& stored) {
    if (!isHash(stored))
        return true;
    initialise();
    const QByteArray h = stored.toLatin1();
    return crypto_pwhash_str_needs_rehash(h.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

void wipe(QString& text) {
    QString::DataPointer& d = text.data_ptr();
    if (d.isMutable() && !d.isShared()) {
        // The whole block from the first character, with whatever an edit left
        // beyond the end.
        const size_t chars = size_t(d.size) + size_t(d.freeSpaceAtEnd());
        sodium_memzero(d.data(), chars * sizeof(char16_t));
    }
    text = QString();
}

} // namespace PasswordHash
