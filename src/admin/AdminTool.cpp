#include "admin/AdminTool.h"

#include "admin/AdminCommands.h"
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "shell/Mdl_Main.h"

#include <QFile>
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
    "\n"
    "选项:\n"
    "  --home DIR                    应用程序文件夹（默认：VELMORA_HOME，或可执行文件旁的\n"
    "                                databases 文件夹，或 ~/.local/share/Velmora）。\n"
    "  -h, --help                    显示本帮助。\n"
    "\n"
    "退出码: 0 成功，1 失败，2 用法错误。\n";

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
    *password = QString::fromUtf8(line);
    return true;
}

bool readNewPassword(QString* password, QString* error) {
    if (!isatty(STDIN_FILENO)) {
        *error = QStringLiteral("没有终端可以读入密码：请用 --password-file FILE。");
        return false;
    }
    auto ask = [](const char* prompt) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        char buf[1024];
        QString s;
        if (std::fgets(buf, sizeof buf, stdin))
            s = QString::fromUtf8(buf);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fprintf(stderr, "\n");
        while (s.endsWith('\n') || s.endsWith('\r'))
            s.chop(1);
        std::fill(std::begin(buf), std::end(buf), '\0');
        return s;
    };
    const QString a = ask("admin 的密码: ");
    const QString b = ask("再输入一次: ");
    if (a != b) {
        *error = QStringLiteral("两次输入的密码不同。");
        return false;
    }
    *password = a;
    return true;
}

int run(const QStringList& argv) {
    QStringList args = argv.mid(1);
    if (args.isEmpty() || args.contains("-h") || args.contains("--help")) {
        std::fprintf(args.isEmpty() ? stderr : stdout, "%s", Usage);
        return args.isEmpty() ? 2 : 0;
    }
    bool missing = false;
    QString home;
    if (takeOption(args, "--home", &home, &missing))
        qputenv("VELMORA_HOME", home.toUtf8());
    if (missing) {
        err("--home 需要一个文件夹。");
        return 2;
    }
    const QString command = args.takeFirst();
    const QString folder = Mdl_Main::applicationFolder();
    const QString path = ConnectionString::databasePath(folder);

    if (command == "init") {
        QString file;
        const bool hasFile = takeOption(args, "--password-file", &file, &missing);
        if (missing || !args.isEmpty()) {
            err(missing ? "--password-file 需要一个文件。" : "多余的参数：" + args.join(' '));
            return 2;
        }
        QString password, error;
        if (hasFile ? !readPasswordFile(file, &password, &error) : !readNewPassword(&password, &error)) {
            err(error);
            return 1;
        }
        if (!DatabaseSetup::create(folder, password, &error)) {
            err(error);
            return 1;
        }
        out(QString("已创建数据库：%1（用户 admin）").arg(path));
        return 0;
    }
    if (command == "path") {
        out(path);
        return 0;
    }
    if (command == "check") {
        if (!args.isEmpty()) {
            err("多余的参数：" + args.join(' '));
            return 2;
        }
        QString report;
        const bool ok = DatabaseSetup::check(path, &report);
        out(path);
        out(report);
        return ok ? 0 : 1;
    }
    return AdminCommands::run(command, args, path);
}

} // namespace AdminTool
