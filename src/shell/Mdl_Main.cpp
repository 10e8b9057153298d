// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Mdl_Main.h"

#include "data/ApplicationFolder.h"
#include "shell/DatabaseWait.h"
#include "shell/FirstRun.h"
#include "shell/Fonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QRegularExpression>
#include <cstdio>

namespace Mdl_Main {

namespace {
const char* Usage =
    "用法: velmora [选项]\n"
    "\n"
    "旅行社订房管理：酒店、房间类型和价格、订单、业务员和用户。需要图形界面。\n"
    "数据库是应用程序文件夹中的 databases/Velmora.db（velmora-admin path 显示位置），\n"
    "由 velmora-admin init 或首次启动创建。\n"
    "\n"
    "选项:\n"
    "  --first-run                   首次启动：应用程序文件夹中还没有数据库时，先请用户\n"
    "                                设置第一个用户 admin 的密码并创建数据库，然后启动\n"
    "                                程序（桌面菜单用这种方式启动）。\n"
    "  -h, --help                    显示本帮助。\n"
    "  -v, --version                 显示版本。\n"
    "\n"
    "环境变量:\n"
    "  VELMORA_HOME                  应用程序文件夹（默认：可执行文件旁的 databases 文件夹，\n"
    "                                或 ~/.local/share/Velmora）。\n"
    "  QT_SCALE_FACTOR               放大整个界面，例如 1.5 或 2。\n";

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};
    QCommandLineOption firstRun{QStringLiteral("first-run")};
};

void addTo(QCommandLineParser& parser, const Options& o) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({o.help, o.version, o.firstRun});
}

// --help and --version, answered before the application object exists, so that
// they need no display. -1 when neither was asked for.
int answeredWithoutWindows(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options o;
    QCommandLineParser parser;
    addTo(parser, o);
    // Qt's own options (-platform, -style, ...) are not known yet: only these two
    // are looked at here.
    parser.parse(args);
    if (parser.isSet(o.help)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(o.version)) {
        std::printf("velmora %s\n", VELMORA_VERSION);
        return 0;
    }
    return -1;
}
} // namespace

int run(int& argc, char** argv, const std::function<void(Session&)>& started) {
    if (const int answered = answeredWithoutWindows(argc, argv); answered >= 0)
        return answered;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.svg")));
    // The program ends when the user ends it (login cancelled or closed, main
    // window closed), not when the splash or the login closes.
    QApplication::setQuitOnLastWindowClosed(false);
    DatabaseWait::install();

    // What is left once Qt has taken its own options.
    const Options o;
    QCommandLineParser parser;
    addTo(parser, o);
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        // The options as they were typed, not as the parser names them.
        QStringList unknown;
        for (const QString& a : QApplication::arguments().mid(1)) {
            const QString name = a.section('=', 0, 0).remove(QRegularExpression("^-+"));
            if (a.startsWith('-') && parser.unknownOptionNames().contains(name))
                unknown << a;
        }
        std::fprintf(stderr, "velmora: %s（velmora --help 列出可用的选项）\n",
                     qUtf8Printable(!unknown.isEmpty()
                                        ? QStringLiteral("不认识的选项：") + unknown.join(' ')
                                        : QStringLiteral("多余的参数：") +
                                              parser.positionalArguments().join(' ')));
        return 2;
    }

    Fonts::setupApplication(app);
    if (!Fonts::hasChineseFace())
        Fonts::reportMissingChineseFace();

    const QString folder = ApplicationFolder::path();
    if (parser.isSet(o.firstRun) && !FirstRun::step(folder))
        return 0;

    Session session(folder);
    // Destroyed before 'session' and 'app', however this function is left.
    struct ReleaseBeforeTheApplication {
        Session& session;
        ~ReleaseBeforeTheApplication() { session.release(); }
    } releaseFirst{session};
    if (started)
        started(session);
    session.Main();
    session.startAutoBackup();
    return session.ended() ? 0 : QApplication::exec();
}

} // namespace Mdl_Main
