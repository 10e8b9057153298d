// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the reader of the agency's old Jet 4 files: whatever the bytes, opening
// the file and reading every row of every table it lists ends, with the rows or
// with a message, crashes nothing, loops nowhere, and gives no more text than the
// file holds (a looping chain of pages would give more).
#include "admin/MdbReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir* dir = nullptr;
QString path;

void fail(const QString& why) {
    std::fprintf(stderr, "fuzz_mdb: %s\n", qPrintable(why));
    std::abort();
}

// The bytes a value holds in memory, for the values that come from the file's
// bytes as they are (texts, memos, binary data).
qint64 heldBytes(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return 2 * v.toString().size();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray().size();
    return 0;
}

} // namespace

// An undefined operation stops the run like a crash, instead of a line in the log.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    dir = new QTemporaryDir;
    if (!dir->isValid())
        fail("no temporary folder");
    path = dir->path() + "/old.mdb";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            fail("cannot write the input");
    }
    QString error;
    const std::unique_ptr<MdbReader::File> file = MdbReader::File::open(path, &error);
    if (!file) {
        if (error.isEmpty())
            fail("a refused file without a message");
        return 0;
    }
    // A decoded text takes at most two bytes for each stored byte, and each byte of
    // the file belongs to one row or one long value.
    const qint64 most = 4 * qint64(size);
    for (const QString& name : file->tables()) {
        MdbReader::TableInfo info;
        error.clear();
        if (!file->table(name, &info, &error)) {
            if (error.isEmpty())
                fail("a table refused without a message: " + name);
            continue;
        }
        qint64 held = 0;
        MdbReader::ReadStats stats;
        error.clear();
        const bool ok = file->readRows(
            name,
            [&](const QVariantList& values) {
                if (values.size() != info.columns.size())
                    fail(QString("a row of %1 values in a table of %2 columns")
                             .arg(values.size())
                             .arg(info.columns.size()));
                for (const QVariant& v : values)
                    held += heldBytes(v);
                if (held > most)
                    fail(QString("table %1 gave %2 bytes of text from a file of %3 bytes")
                             .arg(name)
                             .arg(held)
                             .arg(size));
                return true;
            },
            &stats, &error);
        if (!ok && error.isEmpty())
            fail("a table that failed without a message: " + name);
        if (stats.pages > qint64(size) / 4096)
            fail(QString("table %1 read %2 pages of a file of %3")
                     .arg(name)
                     .arg(stats.pages)
                     .arg(size));
    }
    return 0;
}
