// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"

#include <QStringList>

// velmora-admin run under faults of the disk and of its folders.
struct AdminFaults {
    // A file-size limit on the run (SIGXFSZ ignored): no file can grow past it, as
    // on a full disk. -1: none.
    qint64 fileSizeLimit = -1;
    // Run without root's power to pass over file modes (see ReadOnlyFolders).
    bool obeyingModes = false;
};
ProcessRun runAdmin(const QString& home, const QStringList& args, const AdminFaults& faults);

// Folders velmora-admin may not write into while this lives: mode 0500, given back
// 0700 on destruction. Root passes over modes through two capabilities: under root,
// runs with obeyingModes() keep the user (so that everything the run reads, the
// build tree among it, stays reachable wherever the project was cloned) and give up
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH before the program starts, so that the
// folders refuse them as they refuse any other user.
class ReadOnlyFolders {
public:
    explicit ReadOnlyFolders(const QStringList& folders);
    ~ReadOnlyFolders();
    ReadOnlyFolders(const ReadOnlyFolders&) = delete;
    ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;

    bool obeyingModes() const { return m_obeyingModes; }
    // Why modes cannot be made to hold here (root that may not give up its
    // capabilities): the test skips with it. Empty when they hold.
    static QString whyModesCannotHold();

private:
    QStringList m_folders;
    bool m_obeyingModes = false;
};

// The lines velmora-admin wrote to standard error that are not its own messages
// ("velmora-admin: ..."): a Qt warning, a driver's message.
QStringList foreignLines(const QString& err);
// Words in Latin letters left in 'text' once the given paths are taken out: the
// engine's or Qt's English.
QStringList englishWords(QString text, const QStringList& paths);
