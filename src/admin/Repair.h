// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// velmora-admin check --repair: rebuilds a database file whose schema is not the
// program's own (an earlier version of it, or one that lost its checks, STRICT or
// AUTOINCREMENT, or gained a trigger or a view) in the program's schema. The rows
// of the five tables are copied with their record numbers through the new tables'
// own rules (types, checks); a row they refuse is left out and listed with the
// reason. The windows' entry checks are not applied: stored rows stay as stored.
// The file as it was is kept beside it first. A file of the program's own schema
// whose counts of rows differ from its tables' rows has them set right in place,
// and so has a record-number counter lowered below its table's largest record
// number (set to that number, so that no number is handed out twice).
namespace Repair {

struct Result {
    bool changed = false;   // false: the schema was already the program's own
    QString keptAs;         // the file as it was, before the repair
    QStringList copied;     // per table: "<table>：<n> 行"
    QStringList refused;    // per refused row: table, record number, reason
    bool recounted = false; // the schema was the program's own, its counts of rows not
    QStringList raised;     // per lowered record-number counter set right in place
};

bool repair(const QString& path, Result* result, QString* error);

// velmora-admin check --repair on the server: a database of an earlier version
// whose tables are otherwise the program's own gets what the later versions added,
// in one transaction, checked before it is committed. Anything else is left as it
// is (copy --to-file and copy --to-server rebuild it), but for counts of rows that
// differ from the tables' rows, which are set right. 'changed' says whether the
// schema was upgraded, 'recounted' whether the counts were set.
bool upgradeServer(const QString& connStr, bool* changed, QString* error,
                   bool* recounted = nullptr);

} // namespace Repair
