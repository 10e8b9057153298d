// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// Moves a whole database between the embedded file and a server, in one
// transaction on the receiving side: every row with its record number, and each
// table's last number handed out, so no number is given again after the copy.
namespace DatabaseCopy {

struct Result {
    bool ok = false;
    QString error;
    QList<QPair<QString, qint64>> rows; // per table, rows copied
};

// 'from' and 'to' are connection strings. A server receiving the copy must hold
// none of the five tables (they are created) or all five empty; a file receiving
// it must not exist yet (it is created, and removed again when the copy fails).
Result copy(const QString& from, const QString& to,
            const std::function<void(qint64 done, qint64 total)>& progress);

} // namespace DatabaseCopy
