// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/AdminTool.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-admin"));
    return AdminTool::run(QCoreApplication::arguments());
}
