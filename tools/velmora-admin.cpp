// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/AdminTool.h"

#include <QCoreApplication>
#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char* argv[]) {
    // A password read for init is in memory for a while, and the data always is:
    // no core file may take them to disk, and no other process of the user may
    // read them.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-admin"));
    return AdminTool::run(QCoreApplication::arguments());
}
