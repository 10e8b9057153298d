// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/AdminTool.h"

#include "admin/AdminCommands.h"
#include "admin/DatabaseCopy.h"
#include "admin/Repair.h"
#include "data/ApplicationFolder.h"
#include "data/ConnectionString.h"
#include "data/DataFiles.h"
#include "data/DatabaseLock.h"
#include "data/DatabaseSetup.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace AdminTool {

namespace {
void out(const QString& s) {
    std::fprintf(stdout, "%s\n", qUtf8Printable(s));
}
void err(const QString& s) {
    std::fprintf(stderr, "velmora-admin: %s\n", qUtf8Printable(s));
}

const char* Usage =
    "用法: velmora-admin <命令> [选项]\n"
    "\n"
    "命令:\n"
    "  init [--password-file FILE]   在应用程序文件夹中创建数据库 databases/Velmora.db，\n"
    "                                并创建拥有全部权限的用户 admin（密码从终端读入两次，\n"
    "                                或取 FILE 的第一行；不能为空）。已有数据库时不会覆盖。\n"
    "  demo [--orders N] [--seed S] [--append]\n"
    "                                向数据库填入示例数据（酒店、房间类型、业务员、用户、\n"
    "                                N 个订单，默认 1000；数据库不存在时先创建）。业务员\n"
    "                                同时是登录用户，另有用户“经理”；这些示例用户的密码\n"
    "                                都是“demo”，仅供试用。已有订单时需加 --append。\n"
    "  backup FILE                   在程序运行时也可以做一致的备份，写到新文件 FILE\n"
    "                                （不会覆盖已有的文件）。\n"
    "  restore FILE|NAME             检查备份 FILE（完整性、数据表和记录编号计数器）后用\n"
    "                                它替换数据库；备份中的明文密码在换上的数据库中改存\n"
    "                                散列值（FILE 本身不变）。原来的数据库保留为\n"
    "                                Velmora.db.before-restore-<时间>。\n"
    "                                其他程序打开着数据库时不会替换（restore、check --repair、\n"
    "                                import --replace、copy --to-file 都是这样）。\n"
    "                                NAME 是 backups 列出的每日备份（如\n"
    "                                Velmora-2025-05-01.db，或只写日期 2025-05-01）。\n"
    "  backups [--keep 天数 周数] [--folder DIR] [--now]\n"
    "                                列出程序每天第一次启动时自动做的备份（日期、大小、\n"
    "                                订单数、是否通过检查）。--keep 设定保留最近几天的\n"
    "                                备份，此外保留几周、每周的第一份（默认 7 和 4；\n"
    "                                0 和 0 表示不自动备份）；--folder 设定备份文件夹\n"
    "                                （默认 databases/backups）；设置保存在\n"
    "                                databases/backups.conf。--now 立即做今天的备份。\n"
    "  import OLD.mdb [--replace] [--keep-going]\n"
    "                                从旧的 Access（Jet 4）数据文件导入五个数据表，保留\n"
    "                                记录编号，密码只保存散列值。已有数据库时需加\n"
    "                                --replace，原来的数据库保留为\n"
    "                                Velmora.db.before-import-<时间>。数据表读出的行\n"
    "                                （重复的记录编号只算一次）少于表定义记载的行数时\n"
    "                                不导入；--keep-going 导入读得出的行，并说明缺少\n"
    "                                多少行。\n"
    "  check [--repair]              检查数据库的完整性、数据表的结构和记录编号计数器\n"
    "                                （小于最大的记录编号时不通过），并提示明文密码、重名\n"
    "                                的用户和不是 0 或 1 的权限；--repair 按程序的定义重建\n"
    "                                结构不符的数据库文件（先保留原文件），把计数器改为最大\n"
    "                                的记录编号；服务器上旧版本的数据库就地升级到本程序的\n"
    "                                版本。在服务器上还显示最新的夜间备份，超过两天时提出\n"
    "                                警告。\n"
    "  passwd USER [--password-file FILE]\n"
    "                                为用户 USER 设置新密码（忘记密码时用）：与 init 的规则\n"
    "                                相同，从终端读入两次，或取 FILE 的第一行；不能为空。\n"
    "  path                          显示数据库文件的位置。\n"
    "  copy --to-server              把数据库文件的全部数据（保留记录编号）在一个事务中\n"
    "                                复制到数据库服务器（服务器上还没有数据表，或数据表\n"
    "                                都是空的）。\n"
    "  copy --to-file [FILE]         把数据库服务器上的全部数据复制到新的数据库文件\n"
    "                                （默认 databases/Velmora.db；不会覆盖已有的文件）。\n"
    "  grant ROLE                    授予数据库服务器上的角色 ROLE 使用本程序所需的权限\n"
    "                                （读写五个数据表及其编号序列等）；由数据表的所有者\n"
    "                                执行。其他柜台用别的角色登录服务器时需要这一步。\n"
    "\n"
    "有 databases/Velmora.pg.conf 时，程序使用其中指定的 PostgreSQL 服务器（libpq 的\n"
    "写法：service=… 或 host=…、port=…、dbname=…、user=…，每行一项；密码写在\n"
    "~/.pgpass 中）：init、check、path、grant、passwd 作用于服务器，其他命令仍作用于数据库\n"
    "文件。\n"
    "\n"
    "选项:\n"
    "  --home DIR                    应用程序文件夹（默认：VELMORA_HOME，或可执行文件旁的\n"
    "                                databases 文件夹，或 ~/.local/share/Velmora）。\n"
    "                                新建的文件夹只有自己能进入；其他用户能写入的，或属于\n"
    "                                另一个用户的应用程序文件夹、databases 文件夹或数据库\n"
    "                                文件不会使用（先用 chmod 或 chown 改好）。\n"
    "  -h, --help                    显示本帮助。\n"
    "  -v, --version                 显示版本。\n"
    "\n"
    "退出码: 0 成功，1 失败，2 用法错误。\n";

// Unlike a plain absent option, one without a value sets *missing and is itself removed from args.
// Nothing is printed, so each caller words its own message.
bool takeOption(QStringList& args, const QString& name, QString* value, bool* missing) {
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return false;
    if (i + 1 >= args.size()) {
        *missing = true;
        args.removeAt(i);
        return false;
    }
    *value = args.at(i + 1);
    args.remove(i, 2);
    return true;
}
// The server as the settings name it, for messages.
QString serverName(const QString& connStr) {
    QStringList parts;
    // Joins the settings as key=value with spaces, such as "port=5432 dbname=test". The loop binds
    // directly to a member of the parsed temporary, which keeps that temporary alive until the
    // loop ends.
    for (const auto& [k, v] : ConnectionString::parse(connStr).server)
        parts << k + '=' + v;
    return QStringLiteral("数据库服务器 ") + parts.join(' ');
}

// The newest of the server's nightly dumps, as scripts/nightly-dump.sh records
// them in velmora_backup.dumps: a line saying when, and a warning when it is more
// than two days old or none is recorded.
QString newestDump(const QString& connStr) {
    const QString name = QStringLiteral("velmora-admin-dumps");
    QString line;
    {
        QString error;
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, &error);
        QSqlQuery q(db);
        const bool read = db.isOpen() &&
                          q.exec(QStringLiteral(
                              "SELECT to_char(taken, 'YYYY-MM-DD HH24:MI'), file, "
                              "extract(epoch FROM now() - taken)::bigint FROM velmora_backup.dumps "
                              "ORDER BY taken DESC LIMIT 1"));
        if (!read || !q.next()) {
            line = QStringLiteral("警告：数据库服务器上没有夜间备份的记录。请在服务器上装好"
                                  "每晚的备份（scripts/nightly-dump.sh，见 README）。");
        } else {
            const qint64 ageSeconds = q.value(2).toLongLong();
            const QString when = q.value(0).toString();
            const QString file = q.value(1).toString();
            line = ageSeconds > 2 * 24 * 3600
                       ? QString("警告：数据库服务器最新的夜间备份是 %1 天前（%2）做的：%3。"
                                 "请检查服务器上每晚的备份。")
                             .arg(ageSeconds / (24 * 3600))
                             .arg(when, file)
                       : QString("服务器最新的夜间备份：%1（%2）").arg(file, when);
        }
    }
    SqlDialect::release(name);
    return line;
}

const char* OtherRoles = "其他柜台如用别的数据库角色登录服务器，须先授予它权限："
                         "velmora-admin grant 角色名";

// velmora-admin grant ROLE: a role's rights on the server's tables.
int grant(const QStringList& args, bool server, const QString& connStr, const QString& settings) {
    if (args.size() != 1 || args.front().startsWith("--") || args.front().isEmpty()) {
        err("用法：velmora-admin grant ROLE");
        return 2;
    }
    if (!server) {
        err(QString("grant 只用于数据库服务器；没有服务器的设置：%1").arg(settings));
        return 1;
    }
    QStringList done;
    QString error;
    if (!DatabaseSetup::grantOnServer(connStr, args.front(), &done, &error)) {
        err(error);
        return 1;
    }
    out(QString("已授予数据库角色“%1”使用本程序所需的权限（%2）：")
            .arg(args.front(), serverName(connStr)));
    for (const QString& line : std::as_const(done))
        out("  " + line);
    return 0;
}

// velmora-admin passwd USER: a new password for a user who forgot theirs.
int passwd(QStringList args, bool server, const QString& connStr, const QString& path) {
    QString file;
    bool missing = false;
    const bool hasFile = takeOption(args, "--password-file", &file, &missing);
    if (missing || args.size() != 1 || args.front().startsWith("--") || args.front().isEmpty()) {
        err(missing ? QStringLiteral("--password-file 需要一个文件。")
                    : QStringLiteral("用法：velmora-admin passwd USER [--password-file FILE]"));
        return 2;
    }
    const QString user = args.front();
    if (!server && !QFileInfo(path).isFile()) {
        err(QString("数据库文件不存在：%1（先用 velmora-admin init 创建数据库）").arg(path));
        return 1;
    }
    QString password, error;
    // The user first, so that nobody types a password twice for a name that is not there.
    if (!DatabaseSetup::setPassword(connStr, user, QString(), &error)) {
        err(error);
        return 1;
    }
    if (hasFile ? !readPasswordFile(file, &password, &error)
                : !readNewPassword(&password, &error, user, QStringLiteral("密码没有改"))) {
        err(error);
        return 1;
    }
    if (!DatabaseSetup::setPassword(connStr, user, password, &error)) {
        err(error);
        return 1;
    }
    out(QString("已为用户“%1”设置新密码（%2）。").arg(user, server ? serverName(connStr) : path));
    return 0;
}

int copy(QStringList args, bool server, const QString& connStr, const QString& path,
         const QString& settings) {
    const bool toServer = args.removeAll("--to-server") > 0;
    const bool toFile = args.removeAll("--to-file") > 0;
    if (toServer == toFile || (toServer && !args.isEmpty()) || args.size() > 1 ||
        (!args.isEmpty() && args.front().startsWith("--"))) {
        err("用法：velmora-admin copy --to-server | --to-file [FILE]");
        return 2;
    }
    if (!server) {
        err(QString("没有数据库服务器的设置：%1").arg(settings));
        return 1;
    }
    ConnectionString file;
    file.dataSource = args.isEmpty() ? path : QFileInfo(args.front()).absoluteFilePath();
    const QString from = toServer ? file.toString() : connStr;
    const QString to = toServer ? connStr : file.toString();
    if (toServer && !QFileInfo(file.dataSource).isFile()) {
        err(QString("数据库文件不存在：%1").arg(file.dataSource));
        return 1;
    }
    const bool tty = isatty(STDERR_FILENO);
    bool shown = false;
    const DatabaseCopy::Result r = DatabaseCopy::copy(from, to, [&](qint64 done, qint64 total) {
        shown = true;
        const QString line = QString("已复制 %1 / %2 行").arg(done).arg(total);
        if (tty)
            std::fprintf(stderr, "\r\033[K%s", qUtf8Printable(line));
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(line));
        std::fflush(stderr);
    });
    if (shown && tty)
        std::fprintf(stderr, "\n");
    if (!r.ok) {
        err(r.error);
        return 1;
    }
    out(toServer ? QString("已把 %1 复制到%2").arg(file.dataSource, serverName(connStr))
                 : QString("已把%1复制到 %2").arg(serverName(connStr), file.dataSource));
    for (const auto& [table, rows] : r.rows)
        out(QString("  %1：%2 行").arg(table).arg(rows));
    if (toServer)
        out(OtherRoles);
    return 0;
}
// The terminal without echo while a password is typed. Its settings come back on
// every way out: the normal one, and a signal that ends the program meanwhile
// (Ctrl-C, Ctrl-\, a hang-up, a plain kill), whose handler restores them and then
// lets the signal take its course.
termios savedTerminal;
volatile sig_atomic_t echoIsOff = 0;
constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void restoreTerminalAndDie(int sig) {
    if (echoIsOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        const char nl = '\n'; // the shell's prompt starts on a line of its own
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, &nl, 1);
    }
    signal(sig, SIG_DFL);
    raise(sig); // delivered, by default, once this handler returns
}

class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        struct sigaction sa {};
        sa.sa_handler = restoreTerminalAndDie;
        sigemptyset(&sa.sa_mask);
        for (int sig : EndingSignals)
            sigaddset(&sa.sa_mask, sig);
        for (size_t i = 0; i < std::size(EndingSignals); ++i)
            sigaction(EndingSignals[i], &sa, &m_previous[i]);
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        echoIsOff = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        m_active = true;
    }
    ~EchoOff() {
        if (!m_active)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoIsOff = 0;
        for (size_t i = 0; i < std::size(EndingSignals); ++i)
            sigaction(EndingSignals[i], &m_previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
    struct sigaction m_previous[std::size(EndingSignals)];
};
} // namespace

bool readPasswordFile(const QString& path, QString* password, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QString("无法读取密码文件：%1").arg(path);
        return false;
    }
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *error = QString("密码不能为空：密码文件 %1 的第一行是空的。").arg(path);
        return false;
    }
    *password = QString::fromUtf8(line);
    return true;
}

namespace {
// One line from the terminal without echo; false at the end of input (Ctrl+D).
bool askHidden(const char* prompt, QString* line) {
    char buf[1024];
    bool got;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is seen;
        // what was typed before it is dropped.
        const EchoOff quiet;
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        got = std::fgets(buf, sizeof buf, stdin) != nullptr;
    }
    std::fprintf(stderr, "\n");
    QString s = got ? QString::fromUtf8(buf) : QString();
    std::fill(std::begin(buf), std::end(buf), '\0');
    while (s.endsWith('\n') || s.endsWith('\r'))
        s.chop(1);
    *line = s;
    return got;
}
void tell(const char* s) {
    std::fprintf(stderr, "%s\n", s);
    std::fflush(stderr);
}
} // namespace

bool readNewPassword(QString* password, QString* error, const QString& user,
                     const QString& notDone) {
    if (!isatty(STDIN_FILENO)) {
        *error = QStringLiteral("没有终端可以读入密码：请用 --password-file FILE。");
        return false;
    }
    const int tries = 3;
    for (int t = 1; t <= tries; ++t) {
        const bool last = t == tries;
        QString a, b;
        if (!askHidden(qUtf8Printable(QString("%1 的密码：").arg(user)), &a)) {
            *error = QString("没有读入密码，%1。").arg(notDone);
            return false;
        }
        // Only the empty password is refused: blanks are characters like any other.
        if (a.isEmpty()) {
            tell(last ? "密码不能为空。" : "密码不能为空，请重新输入。");
            continue;
        }
        if (!askHidden("再输入一次：", &b)) {
            *error = QString("没有读入密码，%1。").arg(notDone);
            return false;
        }
        if (a != b) {
            tell(last ? "两次输入的密码不同。" : "两次输入的密码不同，请重新输入。");
            continue;
        }
        *password = a;
        return true;
    }
    *error = QString("三次都没有设好密码，%1。").arg(notDone);
    return false;
}

int run(const QStringList& argv) {
    QStringList args = argv.mid(1);
    if (args.isEmpty() || args.contains("-h") || args.contains("--help")) {
        std::fprintf(args.isEmpty() ? stderr : stdout, "%s", Usage);
        return args.isEmpty() ? 2 : 0;
    }
    if (args.contains("-v") || args.contains("--version")) {
        out(QStringLiteral("velmora-admin " VELMORA_VERSION));
        return 0;
    }
    bool missing = false;
    QString home;
    const bool homeGiven = takeOption(args, "--home", &home, &missing);
    if (missing) {
        err("--home 需要一个文件夹。");
        return 2;
    }
    // An empty name would fall back to the default folder without a word.
    if (homeGiven && home.isEmpty()) {
        err("--home 的文件夹名不能是空的。");
        return 2;
    }
    if (homeGiven)
        qputenv("VELMORA_HOME", home.toUtf8());
    if (args.isEmpty()) {
        std::fprintf(stderr, "%s", Usage);
        return 2;
    }
    const QString command = args.takeFirst();
    const QString folder = ApplicationFolder::path();
    const QString path = ConnectionString::databasePath(folder);
    const QString settings = ConnectionString::serverSettingsPath(folder);
    const QString connStr = ConnectionString::forApplicationFolder(folder);
    const ConnectionString named = ConnectionString::parse(connStr);
    const bool server = named.isServer();
    // A folder or file that others could have changed is not worked on at all, not
    // even to tidy it.
    if (QString unsafe; !ApplicationFolder::isPrivate(folder, &unsafe)) {
        err(unsafe);
        return 1;
    }
    // Scratch files a killed run left behind go now; those this run builds in other
    // folders are noted in the databases folder, so that the next run finds them.
    const QString databases = QFileInfo(path).absolutePath();
    DataFiles::removeStale(databases);
    DataFiles::setNotesFolder(databases);
    // A settings file that was refused: the commands on the server say why (never
    // echoing the file's lines) and do nothing.
    const QString refused =
        server && !named.server.isEmpty() && named.server.front().first == QLatin1String("error")
            ? named.server.front().second
            : QString();
    if (!refused.isEmpty() && (command == "copy" || command == "init" || command == "path" ||
                               command == "check" || command == "passwd")) {
        err(refused);
        return 1;
    }

    // A command that replaces or rebuilds the file holds it alone for its whole run;
    // every other command on the file shares it for as long as it runs, so that no
    // replacing command slips in between its commits.
    const bool toDefaultFile =
        command == "copy" && args.contains("--to-file") &&
        (args.size() == 1 || QFileInfo(args.back()).absoluteFilePath() == path);
    const bool replaces =
        command == "restore" || (command == "import" && args.contains("--replace")) ||
        (command == "check" && !server && args.contains("--repair")) || (server && toDefaultFile);
    std::optional<DatabaseLock::Exclusive> alone;
    if (replaces) {
        alone.emplace(path);
        if (!alone->isHeld()) {
            err(alone->error());
            return 1;
        }
    }
    struct Shared {
        QString path;
        ~Shared() {
            if (!path.isEmpty())
                DatabaseLock::release(path);
        }
    } shared;
    if (!replaces && command != "init" && command != "path" && command != "grant" &&
        QFileInfo(path).isFile()) {
        QString error;
        if (!DatabaseLock::acquire(path, &error)) {
            err(error);
            return 1;
        }
        shared.path = path;
    }

    if (command == "copy")
        return copy(args, server, connStr, path, settings);
    if (command == "grant")
        return grant(args, server, connStr, settings);
    if (command == "init") {
        QString file;
        const bool hasFile = takeOption(args, "--password-file", &file, &missing);
        if (missing || !args.isEmpty()) {
            err(missing ? "--password-file 需要一个文件。" : "多余的参数：" + args.join(' '));
            return 2;
        }
        QString password, error;
        if (hasFile ? !readPasswordFile(file, &password, &error)
                    : !readNewPassword(&password, &error)) {
            err(error);
            return 1;
        }
        if (server) {
            if (!DatabaseSetup::createOnServer(connStr, password, &error)) {
                err(error);
                return 1;
            }
            out(QString("已在数据库服务器上创建数据表（%1）：%2（用户 admin）")
                    .arg(settings, serverName(connStr)));
            out(OtherRoles);
            return 0;
        }
        if (!DatabaseSetup::create(folder, password, &error)) {
            err(error);
            return 1;
        }
        out(QString("已创建数据库：%1（用户 admin）").arg(path));
        return 0;
    }
    if (command == "passwd")
        return passwd(args, server, connStr, path);
    if (command == "path") {
        out(server ? QString("%1（%2）").arg(serverName(connStr), settings) : path);
        return 0;
    }
    if (command == "check") {
        const bool repair = args.removeAll(QStringLiteral("--repair")) > 0;
        if (!args.isEmpty()) {
            err("多余的参数：" + args.join(' '));
            return 2;
        }
        QString report;
        if (repair && server) {
            // On the server, an earlier version is brought up to this one in place.
            bool changed = false;
            bool recounted = false;
            QString error;
            out(serverName(connStr));
            if (!Repair::upgradeServer(connStr, &changed, &error, &recounted)) {
                err(error);
                return 1;
            }
            out(changed ? QString("已把数据库的结构升级到版本 %1。").arg(Schema::ServerVersion)
                : recounted ? QStringLiteral("已把各数据表记下的行数改为实际行数。")
                            : QStringLiteral("数据库的结构与程序的定义相同，不需要修复。"));
            const bool ok = DatabaseSetup::checkServer(connStr, path, &report);
            out(report);
            return ok ? 0 : 1;
        }
        if (repair) {
            Repair::Result result;
            QString error;
            if (!Repair::repair(path, &result, &error)) {
                err(error);
                return 1;
            }
            out(path);
            if (!result.changed) {
                if (result.recounted)
                    out("已把各数据表记下的行数改为实际行数。");
                for (const QString& line : std::as_const(result.raised))
                    out(line);
                if (!result.recounted && result.raised.isEmpty())
                    out("数据库的结构与程序的定义相同，不需要修复。");
            } else {
                out("已按程序的定义重建数据库，原来的文件保留在 " + result.keptAs);
                for (const QString& line : std::as_const(result.copied))
                    out(line);
                if (!result.refused.isEmpty()) {
                    out(QString("%1 行不符合数据表的规则，没有复制：").arg(result.refused.size()));
                    for (const QString& line : std::as_const(result.refused))
                        out("  " + line);
                }
            }
            const bool ok = DatabaseSetup::check(path, &report);
            out(report);
            return ok ? 0 : 1;
        }
        if (server) {
            const bool ok = DatabaseSetup::checkServer(connStr, path, &report);
            out(serverName(connStr));
            // Before the report, which ends with the check's verdict.
            if (ok)
                out(newestDump(connStr));
            out(report);
            return ok ? 0 : 1;
        }
        const bool ok = DatabaseSetup::check(path, &report);
        out(path);
        out(report);
        // A folder or file made before they were made private stays as it was.
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeGroup | QFileDevice::ExeOther;
        for (const auto& [f, mode] : {std::pair{databases, "700"}, std::pair{path, "600"}})
            if (QFileInfo::exists(f) && (QFile::permissions(f) & others))
                out(QString("提示：其他用户也能读取 %1；可以用 chmod %2 %1 改为只有自己能读写。")
                        .arg(f, QLatin1String(mode)));
        return ok ? 0 : 1;
    }
    return AdminCommands::run(command, args, path);
}

} // namespace AdminTool
