// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"

#include <QStringList>
#include <sys/types.h>

// velmora-admin run under faults of the disk and of its folders.
struct AdminFaults {
    // A file-size limit on the run (SIGXFSZ ignored): no file can grow past it, as
    // on a full disk. -1: none.
    qint64 fileSizeLimit = -1;
    // Run as the user nobody (see ReadOnlyFolders). Root is refused no write.
    bool asNobody = false;
};
ProcessRun runAdmin(const QString& home, const QStringList& args, const AdminFaults& faults);

// Folders velmora-admin may not write into while this lives: mode 0500. Under root,
// whom no mode refuses, 'tree' (holding the folders and everything the runs read)
// is also given to the user nobody, and runs with asNobody() then run as nobody.
// Everything is given back on destruction.
class ReadOnlyFolders {
public:
    ReadOnlyFolders(const QString& tree, const QStringList& folders);
    ~ReadOnlyFolders();
    ReadOnlyFolders(const ReadOnlyFolders&) = delete;
    ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;

    bool asNobody() const { return m_asNobody; }

private:
    QString m_tree;
    QStringList m_folders;
    bool m_asNobody = false;
};

// The user nobody's ids.
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

// The lines velmora-admin wrote to standard error that are not its own messages
// ("velmora-admin: ..."): a Qt warning, a driver's message.
QStringList foreignLines(const QString& err);
// Words in Latin letters left in 'text' once the given paths are taken out: the
// engine's or Qt's English.
QStringList englishWords(QString text, const QStringList& paths);
