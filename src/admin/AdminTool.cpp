/*
 * Runs the command-line tool from its argument list to its exit code. run() first applies --home,
 * then derives the folder, the database path, the settings path and the connection string once,
 * and the commands work from these. init, check, path and copy are handled here; the first three
 * act on the server when the connection string names one, while copy moves data between the server
 * and a file. Other commands go to AdminCommands::run() with the file path, whether or not a
 * server is configured.
 */
#include "admin/AdminTool.h"

#include "admin/AdminCommands.h"
#include "admin/DatabaseCopy.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "shell/Mdl_Main.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace AdminTool {

namespace {
void out(const QString& s) { std::fprintf(stdout, "%s\n", qUtf8Printable(s)); }
void err(const QString& s) { std::fprintf(stderr, "velmora-admin: %s\n", qUtf8Printable(s)); }

const char* Usage =
    "用法: velmora-admin <命令> [选项]\n"
    "\n"
    "命令:\n"
    "  init [--password-file FILE]   在应用程序文件夹中创建数据库 databases/Velmora.db，\n"
    "                                并创建拥有全部权限的用户 admin（密码从终端读入两次，\n"
    "                                或取 FILE 的第一行）。已有数据库时不会覆盖。\n"
    "  demo [--orders N] [--seed S] [--append]\n"
    "                                向数据库填入示例数据（酒店、房间类型、业务员、用户、\n"
    "                                N 个订单，默认 1000；数据库不存在时先创建）。业务员\n"
    "                                同时是登录用户，另有用户“经理”；这些示例用户的密码\n"
    "                                都是“demo”，仅供试用。已有订单时需加 --append。\n"
    "  backup FILE                   在程序运行时也可以做一致的备份，写到新文件 FILE\n"
    "                                （不会覆盖已有的文件）。\n"
    "  restore FILE                  检查备份 FILE（完整性和数据表）后用它替换数据库；\n"
    "                                原来的数据库保留为 Velmora.db.before-restore-<时间>。\n"
    "  import OLD.mdb [--replace]    从旧的 Access（Jet 4）数据文件导入五个数据表，保留\n"
    "                                记录编号，密码只保存散列值。已有数据库时需加\n"
    "                                --replace，原来的数据库保留为\n"
    "                                Velmora.db.before-import-<时间>。\n"
    "  check                         检查数据库的完整性和数据表。\n"
    "  path                          显示数据库文件的位置。\n"
    "  copy --to-server              把数据库文件的全部数据（保留记录编号）在一个事务中\n"
    "                                复制到数据库服务器（服务器上还没有数据表，或数据表\n"
    "                                都是空的）。\n"
    "  copy --to-file [FILE]         把数据库服务器上的全部数据复制到新的数据库文件\n"
    "                                （默认 databases/Velmora.db；不会覆盖已有的文件）。\n"
    "\n"
    "有 databases/Velmora.pg.conf 时，程序使用其中指定的 PostgreSQL 服务器（libpq 的\n"
    "写法：service=… 或 host=…、port=…、dbname=…、user=…，每行一项；密码写在\n"
    "~/.pgpass 中）：init、check、path 作用于服务器，其他命令仍作用于数据库文件。\n"
    "\n"
    "选项:\n"
    "  --home DIR                    应用程序文件夹（默认：VELMORA_HOME，或可执行文件旁的\n"
    "                                databases 文件夹，或 ~/.local/share/Velmora）。\n"
    "  -h, --help                    显示本帮助。\n"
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

int copy(QStringList args, bool server, const QString& connStr, const QString& path,
         const QString& settings) {
    const bool toServer = args.removeAll("--to-server") > 0;
    const bool toFile = args.removeAll("--to-file") > 0;
    // Equal flags mean that both directions were given or neither. --to-server takes no file name,
    // --to-file takes at most one, and a leftover that starts with "--" is an unknown option.
    if (toServer == toFile || (toServer && !args.isEmpty()) || args.size() > 1 ||
        (!args.isEmpty() && args.front().startsWith("--"))) {
        err("用法：velmora-admin copy --to-server | --to-file [FILE]");
        return 2;
    }
    // Both directions need a server at one end, so without its settings there is nothing to copy
    // from or to.
    if (!server) {
        err(QString("没有数据库服务器的设置：%1").arg(settings));
        return 1;
    }
    ConnectionString file;
    // A given FILE is resolved against the current folder. With --to-server no argument is left at
    // this point, so the source is then the database of the application folder.
    file.dataSource = args.isEmpty() ? path : QFileInfo(args.front()).absoluteFilePath();
    // The direction is only a matter of which connection string comes first; the copying itself is
    // the same call.
    const QString from = toServer ? file.toString() : connStr;
    const QString to = toServer ? connStr : file.toString();
    if (toServer && !QFileInfo(file.dataSource).isFile()) {
        err(QString("数据库文件不存在：%1").arg(file.dataSource));
        return 1;
    }
    const bool tty = isatty(STDERR_FILENO);
    bool shown = false;
    const DatabaseCopy::Result r = DatabaseCopy::copy(from, to, [&](qint64 done, qint64 total) {
        // Remembers that a progress line was written, so that the line break after the copy is
        // printed only when there is a line to end.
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
    return 0;
}
} // namespace

bool readPasswordFile(const QString& path, QString* password, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QString("无法读取密码文件：%1").arg(path);
        return false;
    }
    // Only the first line counts. An empty file gives an empty password and still returns true.
    QByteArray line = f.readLine();
    // Strips line ends of either style, so "secret\r\n" gives "secret". Spaces are kept as part of
    // the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}

bool readNewPassword(QString* password, QString* error) {
    // Echo can only be switched off on a terminal, so piped input is refused and the user is
    // pointed to --password-file.
    if (!isatty(STDIN_FILENO)) {
        *error = QStringLiteral("没有终端可以读入密码：请用 --password-file FILE。");
        return false;
    }
    // Asks once and returns the line without its end. The prompt goes to stderr, which leaves
    // stdout for results.
    auto ask = [](const char* prompt) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        // Only ECHO is cleared, so erasing characters and ending the line with Enter work as
        // usual. The untouched copy in 'old' is what puts the terminal back afterwards.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also throws away input typed before the prompt, so it cannot become part of
        // the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        char buf[1024];
        QString s;
        // At end of input nothing is read and the answer stays empty.
        if (std::fgets(buf, sizeof buf, stdin))
            s = QString::fromUtf8(buf);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        // The user's Enter was not echoed, so the line break has to be printed here.
        std::fprintf(stderr, "\n");
        while (s.endsWith('\n') || s.endsWith('\r'))
            s.chop(1);
        std::fill(std::begin(buf), std::end(buf), '\0');
        return s;
    };
    const QString a = ask("admin 的密码: ");
    const QString b = ask("再输入一次: ");
    // *password is written only when both entries match. Two empty entries match as well.
    if (a != b) {
        *error = QStringLiteral("两次输入的密码不同。");
        return false;
    }
    *password = a;
    return true;
}

int run(const QStringList& argv) {
    QStringList args = argv.mid(1);
    // Help is recognised anywhere among the arguments. Calling the tool with none prints the same
    // text, but to stderr and with exit code 2.
    if (args.isEmpty() || args.contains("-h") || args.contains("--help")) {
        std::fprintf(args.isEmpty() ? stderr : stdout, "%s", Usage);
        return args.isEmpty() ? 2 : 0;
    }
    bool missing = false;
    QString home;
    // Has to run before applicationFolder() is called below, so that the paths are derived from
    // the chosen folder. --home may stand before or after the command name.
    if (takeOption(args, "--home", &home, &missing))
        qputenv("VELMORA_HOME", home.toUtf8());
    if (missing) {
        err("--home 需要一个文件夹。");
        return 2;
    }
    const QString command = args.takeFirst();
    const QString folder = Mdl_Main::applicationFolder();
    const QString path = ConnectionString::databasePath(folder);
    const QString settings = ConnectionString::serverSettingsPath(folder);
    const QString connStr = ConnectionString::forApplicationFolder(folder);
    // The server settings decide this once for the whole run; init, check and path branch on it.
    const bool server = ConnectionString::parse(connStr).isServer();

    if (command == "copy")
        return copy(args, server, connStr, path, settings);
    if (command == "init") {
        QString file;
        const bool hasFile = takeOption(args, "--password-file", &file, &missing);
        // Both mistakes are caught before a password is asked for or read.
        if (missing || !args.isEmpty()) {
            err(missing ? "--password-file 需要一个文件。" : "多余的参数：" + args.join(' '));
            return 2;
        }
        QString password, error;
        // Reads from the file when one was named and from the terminal otherwise. A failure ends
        // the command before any database is created.
        if (hasFile ? !readPasswordFile(file, &password, &error) : !readNewPassword(&password, &error)) {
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
            return 0;
        }
        if (!DatabaseSetup::create(folder, password, &error)) {
            err(error);
            return 1;
        }
        out(QString("已创建数据库：%1（用户 admin）").arg(path));
        return 0;
    }
    if (command == "path") {
        out(server ? QString("%1（%2）").arg(serverName(connStr), settings) : path);
        return 0;
    }
    if (command == "check") {
        if (!args.isEmpty()) {
            err("多余的参数：" + args.join(' '));
            return 2;
        }
        QString report;
        if (server) {
            // The report is printed whether the check passes or not, and the exit code alone tells
            // which it was.
            const bool ok = DatabaseSetup::checkServer(connStr, path, &report);
            out(serverName(connStr));
            out(report);
            return ok ? 0 : 1;
        }
        const bool ok = DatabaseSetup::check(path, &report);
        out(path);
        out(report);
        return ok ? 0 : 1;
    }
    // An unknown name also ends up here, and AdminCommands::run() answers it with exit code 2.
    return AdminCommands::run(command, args, path);
}

} // namespace AdminTool
