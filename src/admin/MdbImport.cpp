// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/MdbImport.h"

#include "admin/MdbReader.h"
#include "data/Backup.h"
#include "data/DataFiles.h"
#include "data/DatabaseSetup.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/SqliteFile.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

// mdbtools' column type codes used below (from <mdbtools.h>, which is kept out of
// this file: it drags glib into every name space).
namespace {
constexpr int JetDateTime = 0x08;
constexpr qint64 ProgressFrom = 5000; // tables at least this long report progress
} // namespace

namespace MdbImport {

namespace {

// key repeats values[0] as a plain number, so that sorting, the duplicate check and the
// highest-number search need not unpack a QVariant.
struct Row {
    qint64 key = 0;
    QVariantList values; // in the new table's column order
};

// table points into the list returned by Schema::tables(), which therefore has to outlive the
// import.
struct TableData {
    const Schema::Table* table = nullptr;
    MdbReader::TableInfo info;
    QVector<int> sourceColumn; // old column index for each new column
    std::vector<Row> rows;
    TableSummary summary;
};

// Limits a value quoted in a skip reason to 40 characters plus an ellipsis, so that a long memo
// does not flood the report.
QString shown(const QVariant& v) {
    QString s = v.toString();
    if (s.size() > 40)
        s = s.left(40) + QStringLiteral("…");
    return s;
}

// The length picks the one format to try, and the calendar is checked too: 2023-5-1 fails by its
// length, 2023-02-30 because there is no such day.
bool isDateText(const QString& s) {
    if (s.size() == 10)
        return QDate::fromString(s, QStringLiteral("yyyy-MM-dd")).isValid();
    return s.size() == 19 &&
           QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid();
}

// One old value in the form of the new column, or false with the reason.
bool convert(const Schema::Column& col, const MdbReader::Column& from, const QVariant& v,
             QVariant* out, QString* why) {
    const int type = v.typeId();
    const bool isInt = type == QMetaType::LongLong;
    const bool isReal = type == QMetaType::Double;
    const bool isText = type == QMetaType::QString;
    // Null is accepted for every kind but the key. A null key goes on into the switch, where it
    // matches no number type and is reported as 空.
    if (v.isNull() && col.kind != Schema::Kind::Key) {
        *out = QVariant();
        return true;
    }
    switch (col.kind) {
    case Schema::Kind::Key:
        // A real with a whole value, such as 7.0, still serves as a record number; zero and
        // negative numbers fall through to the error.
        if (isInt || (isReal && v.toDouble() == std::trunc(v.toDouble()))) {
            *out = v.toLongLong();
            if (out->toLongLong() > 0)
                return true;
        }
        *why =
            QString("没有有效的记录编号（%1）").arg(v.isNull() ? QStringLiteral("空") : shown(v));
        return false;
    case Schema::Kind::Text:
        if (isText) {
            *out = v;
            return true;
        }
        if (isInt) {
            *out = QString::number(v.toLongLong());
            return true;
        }
        // Fifteen significant digits hide binary rounding noise, so 0.1 becomes the text 0.1.
        if (isReal) {
            *out = QString::number(v.toDouble(), 'g', 15);
            return true;
        }
        // Anything else, such as the byte array the reader returns for OLE data, leaves the switch
        // for the general message at the end.
        break;
    case Schema::Kind::Integer: {
        if (isInt) {
            *out = v;
            return true;
        }
        // 9e15 lies just below 2^53, the range in which a double holds whole numbers exactly, so
        // the cast neither overflows nor loses digits. NaN fails the comparison with its own
        // trunc.
        if (isReal && v.toDouble() == std::trunc(v.toDouble()) && std::fabs(v.toDouble()) < 9e15) {
            *out = qint64(v.toDouble());
            return true;
        }
        bool ok = false;
        // Text must be a whole number once its outer blanks are gone: " 12 " gives 12, while
        // "12.0" and empty text are refused.
        const qint64 n = isText ? v.toString().trimmed().toLongLong(&ok) : 0;
        if (ok) {
            *out = n;
            return true;
        }
        *why = QString("列“%1”的值“%2”不是整数").arg(col.name, shown(v));
        return false;
    }
    case Schema::Kind::Price: {
        if (isReal) {
            *out = v;
            return true;
        }
        if (isInt) {
            *out = double(v.toLongLong());
            return true;
        }
        bool ok = false;
        // The C locale fixes the decimal point as a dot whatever the machine's settings. The
        // finite test below keeps out texts that parse as infinity or NaN.
        const double d = isText ? QLocale::c().toDouble(v.toString().trimmed(), &ok) : 0;
        if (ok && std::isfinite(d)) {
            *out = d;
            return true;
        }
        *why = QString("列“%1”的值“%2”不是金额").arg(col.name, shown(v));
        return false;
    }
    case Schema::Kind::Date:
        // The reader has already turned a Jet date into text through dateText. The source column's
        // type tells such text from free text, which still has to pass isDateText.
        if (isText && from.type == JetDateTime) {
            *out = v; // already in the stored form
            return true;
        }
        if (isText && v.toString().trimmed().isEmpty()) {
            *out = QVariant(); // an empty date text is no date
            return true;
        }
        if (isText && isDateText(v.toString().trimmed())) {
            *out = v.toString().trimmed();
            return true;
        }
        *why = QString("列“%1”的值“%2”不是日期").arg(col.name, shown(v));
        return false;
    }
    *why = QString("列“%1”的值不能转换（旧文件中的类型 %2）").arg(col.name).arg(from.type);
    return false;
}

// The refusal of an old file found damaged while reading it.
QString damaged(const QString& mdbPath, const QString& detail) {
    return MdbReader::damagedMessage(mdbPath, detail) +
           QStringLiteral("\n没有导入任何数据。可以先在 Access 中“压缩和修复数据库”，再导入。");
}

QString progressText(const QString& what, const QString& table, qint64 done, qint64 total) {
    return QString("%1 %2：%3 / %4 行").arg(what, table).arg(done).arg(total);
}

// Writes the rows into the new (empty) database at 'path'; messages name 'shownAs'.
// A row the schema refuses is skipped with its reason; any other failure (a full
// disk) ends the whole import.
bool writeRows(const QString& path, const QString& shownAs, std::vector<TableData>& data,
               const std::function<void(const QString&)>& progress, QString* error) {
    SqliteFile file;
    if (!file.open(path, SqliteFile::ReadWrite, shownAs, error))
        return false;
    sqlite3* db = file.handle();
    auto fail = [&]() {
        *error = file.fault();
        return false;
    };
    auto exec = [&](const char* sql) { return file.exec(sql, error); };
    bool ok = file.secureDelete(error) && exec("BEGIN IMMEDIATE");
    for (TableData& t : data) {
        if (!ok)
            break;
        QStringList cols, marks;
        for (const Schema::Column& c : t.table->columns) {
            cols << SqlDialect::quote(c.name);
            marks << QStringLiteral("?");
        }
        // Column 0 is written explicitly: the record numbers stay the agency's.
        sqlite3_stmt* st = file.prepare(
            QString("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(SqlDialect::quote(t.table->name), cols.join(", "), marks.join(", ")),
            error);
        if (!st) {
            ok = false;
            break;
        }
        const qint64 total = qint64(t.rows.size());
        qint64 done = 0;
        qint64 highest = 0;
        for (const Row& r : t.rows) {
            if (!ok)
                break;
            SqliteFile::bindAll(st, r.values);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) {
                ++t.summary.imported;
                highest = std::max(highest, r.key);
            } else if ((rc & 0xff) == SQLITE_CONSTRAINT) {
                t.summary.skipped << QString("记录编号 %1：数据库拒绝了这一行（%2）")
                                         .arg(r.key)
                                         .arg(QString::fromUtf8(sqlite3_errmsg(db)));
            } else {
                ok = fail();
            }
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            if (progress && total >= ProgressFrom && ++done % 5000 == 0)
                progress(progressText(QStringLiteral("写入"), t.table->name, done, total));
        }
        sqlite3_finalize(st);
        if (!ok)
            break;
        // New rows continue after the last number the old file handed out, even
        // when the rows that carried the highest numbers were deleted there.
        const qint64 next = std::max<qint64>(highest, t.info.lastAutoNumber);
        if (next > 0 && !file.setLastKeyGiven(t.table->name, next, error))
            ok = false;
    }
    ok = ok && exec("COMMIT");
    // After a full disk SQLite has already rolled the transaction back.
    if (!ok)
        file.rollback();
    // Rewrite the file compactly and fold the log into it, so that no freed page
    // or log frame holds anything that was written on the way.
    return ok && exec("VACUUM") && file.checkpoint(error);
}

} // namespace

Result importFile(const QString& mdbPath, const QString& dbPath, bool replace,
                  const std::function<void(const QString&)>& progress, bool keepGoing) {
    Result result;
    const bool exists = QFileInfo::exists(dbPath);
    if (exists && !replace) {
        result.error = QString("数据库已经存在，不会覆盖：%1\n要用旧数据替换它，请加 --replace"
                               "（替换前会把它复制一份留在旁边）。")
                           .arg(dbPath);
        return result;
    }

    // 1. Open the old file and find every table and column before anything else.
    QString error;
    const std::unique_ptr<MdbReader::File> mdb = MdbReader::File::open(mdbPath, &error);
    if (!mdb) {
        result.error = error;
        return result;
    }
    const QStringList present = mdb->tables();
    std::vector<TableData> data;
    QStringList missing;
    for (const Schema::Table& t : Schema::tables()) {
        if (!present.contains(t.name)) {
            missing << QString("数据表“%1”").arg(t.name);
            continue;
        }
        TableData td;
        td.table = &t;
        td.summary.table = t.name;
        if (!mdb->table(t.name, &td.info, &error)) {
            result.error = damaged(mdbPath, error);
            return result;
        }
        for (const Schema::Column& c : t.columns) {
            const int i = td.info.indexOf(c.name);
            if (i < 0)
                missing << QString("数据表“%1”的列“%2”").arg(t.name, c.name);
            td.sourceColumn << i;
        }
        data.push_back(std::move(td));
    }
    if (!missing.isEmpty()) {
        result.error = QString("%1 不是旅行社的数据文件，缺少：%2。没有导入任何数据。")
                           .arg(mdbPath, missing.join(QStringLiteral("、")));
        return result;
    }

    // 2. Read every live row and put it in the new form, still creating nothing.
    QStringList shortfalls; // tables whose rows read are not the rows they record
    for (TableData& t : data) {
        const qint64 total = t.info.definedRows;
        MdbReader::ReadStats stats;
        QSet<qint64> keys;
        qint64 repeats = 0; // rows whose record number came before: copies of a row
        auto onRow = [&](const QVariantList& values) {
            Row row;
            QString why;
            bool ok = true;
            for (int c = 0; ok && c < int(t.table->columns.size()); ++c) {
                const int from = t.sourceColumn[c];
                QVariant v;
                ok = convert(t.table->columns[size_t(c)], t.info.columns[from], values[from], &v,
                             &why);
                row.values << v;
            }
            if (ok) {
                row.key = row.values.front().toLongLong();
                if (keys.contains(row.key)) {
                    ok = false;
                    ++repeats;
                    why = QString("记录编号 %1 重复").arg(row.key);
                }
            } else if (values.front().typeId() == QMetaType::LongLong) {
                why = QString("记录编号 %1：%2").arg(values.front().toLongLong()).arg(why);
            }
            if (!ok) {
                t.summary.skipped << why;
                return true;
            }
            keys.insert(row.key);
            t.rows.push_back(std::move(row));
            return true;
        };
        auto onProgress = [&](qint64 n) {
            if (progress && total >= ProgressFrom && n % 5000 == 0)
                progress(progressText(QStringLiteral("读取"), t.table->name, n, total));
        };
        if (!mdb->readRows(t.table->name, onRow, &stats, &error, onProgress)) {
            result.error = damaged(mdbPath, error);
            return result;
        }
        t.summary.read = stats.liveRows;
        t.summary.deleted = stats.deletedSlots;
        t.summary.moved = stats.movedRows;
        t.summary.defined = t.info.definedRows;
        // A page overwritten by a copy of another gives as many rows as it lost, all
        // of them repeats: the rows are counted once per record number.
        t.summary.distinct = stats.liveRows - repeats;
        if (t.summary.distinct != t.summary.defined) {
            QString line = QString("数据表“%1”读出 %2 行，而它的表定义记载有 %3 行")
                               .arg(t.table->name)
                               .arg(stats.liveRows)
                               .arg(t.info.definedRows);
            if (repeats > 0)
                line +=
                    QString("；其中 %1 行的记录编号与前面的行重复，是别的行的副本").arg(repeats);
            if (t.summary.missing() > 0)
                line += QString("：缺少 %1 行，没有读出").arg(t.summary.missing());
            shortfalls << line;
        }
        std::sort(t.rows.begin(), t.rows.end(),
                  [](const Row& a, const Row& b) { return a.key < b.key; });
    }

    if (!shortfalls.isEmpty() && !keepGoing) {
        result.error = MdbReader::damagedMessage(mdbPath, shortfalls.join(QStringLiteral("\n"))) +
                       QStringLiteral("\n没有导入任何数据。可以先在 Access 中“压缩和修复数据库”，"
                                      "再导入；或加 --keep-going，只导入读得出的行。");
        return result;
    }

    // Passwords: the old file kept them in clear; only their hashes are written.
    for (TableData& t : data) {
        if (t.table->name != Schema::Users)
            continue;
        const int pw = t.table->indexOf(QStringLiteral("密码"));
        for (Row& r : t.rows) {
            QVariant& v = r.values[pw];
            if (v.isNull() || PasswordHash::isHash(v.toString()))
                continue;
            const QString hashed = PasswordHash::hash(v.toString());
            if (hashed.isEmpty()) {
                result.error =
                    QStringLiteral("无法计算密码的散列值（内存不足？）。没有导入任何数据。");
                return result;
            }
            v = hashed;
        }
    }

    // 3. Build the new database under a scratch name beside the final one.
    const QString folder = QFileInfo(dbPath).absolutePath();
    if (!DataFiles::makePrivateFolder(folder, &result.error))
        return result;
    DataFiles::Scratch building(dbPath, QStringLiteral("import"));
    if (!building.create(&error) || !DatabaseSetup::createTables(building.path(), dbPath, &error) ||
        !writeRows(building.path(), dbPath, data, progress, &error)) {
        result.error = error + QStringLiteral("没有导入任何数据。");
        return result;
    }
    QString report;
    if (!DatabaseSetup::check(building.path(), &report)) {
        result.error = QString("新数据库没有通过检查：\n%1").arg(report);
        return result;
    }

    // 4. Put it in place: a new file by giving it its name; over an existing
    //    database through the online backup (one transaction), after keeping a copy
    //    of what it held.
    if (exists) {
        const QString kept = Backup::besidePath(dbPath, QStringLiteral("before-import"));
        if (!Backup::copy(dbPath, kept, false, &error)) {
            result.error = QString("无法保留原来的数据库，没有导入任何数据：%1").arg(error);
            return result;
        }
        if (!Backup::copy(building.path(), dbPath, true, &error)) {
            result.error = QString("无法写入数据库，没有导入任何数据：%1").arg(error);
            DataFiles::removeDatabaseFiles(kept);
            return result;
        }
        result.keptAs = kept;
    } else if (!building.putDatabaseInPlace(DataFiles::Journal::WriteAheadLog, &error)) {
        result.error = error + QStringLiteral("没有导入任何数据。");
        return result;
    }
    for (TableData& t : data)
        result.tables << t.summary;
    result.ok = true;
    return result;
}

QStringList summaryLines(const Result& result) {
    QStringList lines;
    for (const TableSummary& t : result.tables) {
        QString line = QString("  %1：读出 %2 行，导入 %3 行，跳过 %4 行")
                           .arg(t.table)
                           .arg(t.read)
                           .arg(t.imported)
                           .arg(t.skipped.size());
        if (t.deleted > 0)
            line += QString("；旧文件中已删除的 %1 行不导入").arg(t.deleted);
        if (t.missing() > 0)
            line += QString("；表定义记载有 %1 行，缺少 %2 行没有读出（旧文件已损坏）")
                        .arg(t.defined)
                        .arg(t.missing());
        else if (t.distinct != t.defined)
            line += QString("；表定义记载有 %1 行，比读出的少").arg(t.defined);
        lines << line;
        for (const QString& why : t.skipped)
            lines << QStringLiteral("      跳过 ") + why;
    }
    return lines;
}

} // namespace MdbImport
