// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/AdminCommands.h"

#include "admin/DemoData.h"
#include "admin/MdbImport.h"
#include "data/Backup.h"
#include "data/BackupSet.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace AdminCommands {

namespace {
void out(const QString& s) {
    std::fprintf(stdout, "%s\n", qUtf8Printable(s));
}
void err(const QString& s) {
    std::fprintf(stderr, "velmora-admin: %s\n", qUtf8Printable(s));
}

// A progress line: rewritten in place on a terminal, one line each otherwise.
void progressLine(const QString& s) {
    // \r goes back to the start of the line and \033[K erases it, so a shorter text leaves no tail
    // of a longer one.
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "\r\033[K%s", qUtf8Printable(s));
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(s));
    std::fflush(stderr);
}
// On a terminal the cursor still stands behind the last progress text, and without this line break
// the next message would be glued to it. Elsewhere each progress line has already ended itself.
void endProgress(bool shown) {
    if (shown && isatty(STDERR_FILENO))
        std::fprintf(stderr, "\n");
}

// Takes "--name VALUE" out of args. Returns false (with *bad set) when the value
// is missing.
bool takeValue(QStringList& args, const QString& name, QString* value, bool* bad) {
    const qsizetype i = args.indexOf(name);
    // An absent option also returns false but leaves *bad alone, so callers have to look at *bad
    // to tell the two cases apart.
    if (i < 0)
        return false;
    if (i + 1 >= args.size()) {
        err(name + " 需要一个值。");
        *bad = true;
        return false;
    }
    *value = args.at(i + 1);
    // Removes the name and its value together: from "--orders 500 --append" only "--append"
    // remains, with "500" in *value.
    args.remove(i, 2);
    return true;
}
bool takeFlag(QStringList& args, const QString& name) {
    // Removes repeated flags too, so giving one twice is the same as giving it once.
    return args.removeAll(name) > 0;
}

// Call it after the known options have been taken out: whatever still starts with "--" is then
// unknown. A file whose name starts that way has to be written as ./--name.
bool noOptionsLeft(const QStringList& args) {
    for (const QString& a : args)
        if (a.startsWith(QStringLiteral("--"))) {
            err("未知的选项：" + a);
            return false;
        }
    return true;
}

int demo(QStringList args, const QString& path) {
    DemoData::Options options;
    bool bad = false;
    QString value;
    if (takeValue(args, "--orders", &value, &bad)) {
        bool ok = false;
        options.orders = value.toLongLong(&ok);
        // The ok flag matters because text that is not a number converts to 0, which is itself a
        // valid count.
        if (!ok || options.orders < 0 || options.orders > 100000000) {
            err("--orders 需要 0 到 100000000 之间的整数：" + value);
            return 2;
        }
    }
    if (takeValue(args, "--seed", &value, &bad)) {
        bool ok = false;
        options.seed = value.toULongLong(&ok);
        if (!ok) {
            err("--seed 需要一个非负整数：" + value);
            return 2;
        }
    }
    options.append = takeFlag(args, "--append");
    // A missing value was already reported by takeValue(), so only the exit code is left to give.
    if (bad || !noOptionsLeft(args))
        return 2;
    if (!args.isEmpty()) {
        err("多余的参数：" + args.join(' '));
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    DemoData::Result r;
    QString error;
    // 'shown' stays false when no progress was reported, and endProgress() then prints nothing.
    const bool ok = DemoData::fill(path, options, &r, &error, [&](qint64 n) {
        shown = true;
        progressLine(QString("已写入 %1 / %2 个订单").arg(n).arg(options.orders));
    });
    endProgress(shown);
    if (!ok) {
        err(error);
        return 1;
    }
    out(QString("已填入示例数据：%1").arg(path));
    out(QString("  酒店 %1 家，房间类型 %2 种，业务员 %3 人，用户 %4 个，订单 %5 个")
            .arg(r.hotels)
            .arg(r.roomTypes)
            .arg(r.salespersons)
            .arg(r.users)
            .arg(r.orders));
    // Without orders there is no first or last date to show.
    if (r.orders > 0)
        out(QString("  订单的预定时间从 %1 到 %2").arg(r.firstDate, r.lastDate));
    out(QString("  用时 %1 秒").arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    out(QString("示例登录名：%1").arg(r.logins.join(QStringLiteral("、"))));
    out(QString("示例用户的密码都是“%1”（仅供试用；正式使用前请删除这些用户或修改密码）。")
            .arg(DemoData::Password));
    return 0;
}

// Only the argument count is checked here. Backup::backup() refuses an existing target, checks the
// copy and gives it its final name only when complete.
int backup(QStringList args, const QString& path) {
    if (!noOptionsLeft(args))
        return 2;
    if (args.size() != 1) {
        err("用法：velmora-admin backup FILE");
        return 2;
    }
    QString error;
    if (!Backup::backup(path, args.front(), &error)) {
        err(error);
        return 1;
    }
    // The absolute path shows where a relative FILE ended up.
    out(QString("已备份数据库 %1 到 %2").arg(path, QFileInfo(args.front()).absoluteFilePath()));
    return 0;
}

// The backup a name given to restore means: a file, else a copy in the backups
// folder by its name or day.
QString backupNamed(const QString& name, const QString& path) {
    if (QFileInfo::exists(name))
        return name;
    BackupSet::Settings settings;
    QString ignored;
    BackupSet::readSettings(QFileInfo(path).absolutePath(), &settings, &ignored);
    const QString found = BackupSet::find(settings.folder, name);
    return found.isEmpty() ? name : found;
}

int restore(QStringList args, const QString& path) {
    if (!noOptionsLeft(args))
        return 2;
    if (args.size() != 1) {
        err("用法：velmora-admin restore FILE|NAME");
        return 2;
    }
    args.front() = backupNamed(args.front(), path);
    QString keptAs, report, error;
    int hashed = 0;
    if (!Backup::restore(path, args.front(), &keptAs, &report, &error, &hashed)) {
        err(error);
        if (!report.isEmpty()) {
            // The integrity check can list every page: the first lines tell enough.
            QStringList lines = report.split('\n');
            if (lines.size() > 12) {
                const qsizetype more = lines.size() - 10;
                lines = lines.mid(0, 10);
                lines << QString("……（另有 %1 行）").arg(more);
            }
            std::fprintf(stderr, "%s\n", qUtf8Printable(lines.join('\n')));
        }
        return 1;
    }
    out(QString("已从 %1 恢复数据库 %2").arg(args.front(), path));
    if (!keptAs.isEmpty())
        out(QString("原来的数据库保留在 %1").arg(keptAs));
    if (hashed > 0)
        out(QString("备份中有 %1 个用户的密码是明文，恢复的数据库中已换成散列值（备份文件本身"
                    "没有改动）。")
                .arg(hashed));
    out(report);
    return 0;
}

// velmora-admin backups [--keep D W] [--folder DIR] [--now]: the settings of the
// daily copies, today's copy made by hand, and the list of the copies.
int backups(QStringList args, const QString& path) {
    const QString databases = QFileInfo(path).absolutePath();
    const bool now = takeFlag(args, "--now");
    bool bad = false;
    QString folder;
    const bool newFolder = takeValue(args, "--folder", &folder, &bad);
    int keep[2] = {-1, -1};
    if (const qsizetype i = args.indexOf("--keep"); i >= 0) {
        for (int k = 0; k < 2; ++k) {
            bool ok = i + 1 + k < args.size();
            if (ok)
                keep[k] = args.at(i + 1 + k).toInt(&ok);
            if (!ok || keep[k] < 0 || keep[k] > BackupSet::MaxKept) {
                err(QString("--keep 需要两个 0 到 %1 之间的整数：保留的天数和周数。")
                        .arg(BackupSet::MaxKept));
                return 2;
            }
        }
        args.remove(i, 3);
    }
    if (bad || !noOptionsLeft(args))
        return 2;
    if (!args.isEmpty()) {
        err("多余的参数：" + args.join(' '));
        return 2;
    }
    BackupSet::Settings settings;
    QString error;
    if (!BackupSet::readSettings(databases, &settings, &error)) {
        err(error);
        return 1;
    }
    if (keep[0] >= 0 || newFolder) {
        if (keep[0] >= 0) {
            settings.daily = keep[0];
            settings.weekly = keep[1];
        }
        if (newFolder)
            settings.folder = QFileInfo(folder).absoluteFilePath();
        if (!BackupSet::writeSettings(databases, settings, &error)) {
            err(error);
            return 1;
        }
        out(QString("已保存备份的设置：%1").arg(BackupSet::settingsPath(databases)));
    }
    if (now) {
        const BackupSet::Result r = BackupSet::makeToday(path);
        switch (r.outcome) {
        case BackupSet::Result::Made:
            out(QString("已做好今天的备份：%1").arg(r.file));
            for (const QString& gone : r.removed)
                out(QString("  已删除较早的备份：%1").arg(QFileInfo(gone).fileName()));
            break;
        case BackupSet::Result::Already:
            out(QString("今天的备份已经有了：%1").arg(r.file));
            break;
        case BackupSet::Result::Off:
            if (!QFileInfo(path).isFile()) {
                err(QString("数据库文件不存在：%1").arg(path));
                return 1;
            }
            out("设置为不自动备份（保留 0 天、0 周），没有做备份。");
            break;
        case BackupSet::Result::Failed:
        case BackupSet::Result::Stopped:
            err(r.error);
            return 1;
        }
    }
    out(QString("备份文件夹：%1").arg(settings.folder));
    if (!settings.enabled())
        out("不自动备份（保留 0 天、0 周）。");
    else if (settings.weekly == 0)
        out(QString("程序每天第一次启动时自动备份；保留最近 %1 天的备份。").arg(settings.daily));
    else
        out(QString("程序每天第一次启动时自动备份；保留最近 %1 天的备份，此外保留 %2 周、"
                    "每周的第一份。")
                .arg(settings.daily)
                .arg(settings.weekly));
    const QList<BackupSet::Copy> copies = BackupSet::list(settings.folder);
    if (copies.isEmpty()) {
        out("还没有备份。");
        return 0;
    }
    for (const BackupSet::Copy& c : copies) {
        const QString when = c.made.date() == c.day
                                 ? c.made.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                 : c.day.toString(Qt::ISODate);
        out(QString("%1  %2  %3  %4  %5")
                .arg(QFileInfo(c.path).fileName(), when, BackupSet::sizeText(c.bytes),
                     c.orders >= 0 ? QString("订单 %1 个").arg(c.orders)
                                   : QStringLiteral("订单数读不出"),
                     c.checked ? QStringLiteral("已通过检查") : QStringLiteral("没有检查记录")));
    }
    out("恢复其中一份：velmora-admin restore 名称（例如 " +
        QFileInfo(copies.front().path).fileName() + "）");
    return 0;
}

int import(QStringList args, const QString& path) {
    const bool replace = takeFlag(args, "--replace");
    const bool keepGoing = takeFlag(args, "--keep-going");
    if (!noOptionsLeft(args))
        return 2;
    if (args.size() != 1) {
        err("用法：velmora-admin import OLD.mdb [--replace] [--keep-going]");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    const MdbImport::Result r = MdbImport::importFile(
        args.front(), path, replace,
        [&](const QString& s) {
            shown = true;
            progressLine(s);
        },
        keepGoing);
    endProgress(shown);
    if (!r.ok) {
        err(r.error);
        return 1;
    }
    out(QString("已从 %1 导入数据到 %2（用时 %3 秒）")
            .arg(args.front(), path)
            .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    for (const QString& line : MdbImport::summaryLines(r))
        out(line);
    qint64 missing = 0;
    for (const MdbImport::TableSummary& t : r.tables)
        missing += t.missing();
    if (missing > 0)
        out(QString("注意：旧文件中有 %1 行没有读出，没有导入（见上面各数据表的说明）。")
                .arg(missing));
    if (!r.keptAs.isEmpty())
        out(QString("原来的数据库保留在 %1").arg(r.keptAs));
    out(QStringLiteral("密码已按散列值保存；用户仍用原来的密码登录。"));
    return 0;
}
} // namespace

int run(const QString& command, QStringList args, const QString& path) {
    if (command == "demo")
        return demo(args, path);
    if (command == "backup")
        return backup(args, path);
    if (command == "restore")
        return restore(args, path);
    if (command == "backups")
        return backups(args, path);
    if (command == "import")
        return import(args, path);
    std::fprintf(stderr, "velmora-admin: 未知的命令“%s”（见 velmora-admin --help）\n",
                 qUtf8Printable(command));
    return 2;
}

} // namespace AdminCommands
