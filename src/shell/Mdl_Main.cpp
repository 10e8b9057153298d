// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Mdl_Main.h"

#include "data/ApplicationFolder.h"
#include "shell/Fonts.h"

#include <QApplication>
#include <QIcon>

namespace Mdl_Main {

int run(int& argc, char** argv, const std::function<void(Session&)>& started) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.svg")));
    // The program ends when the user ends it (login cancelled or closed, main
    // window closed), not when the splash or the login closes.
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::setupApplication(app);

    Session session(ApplicationFolder::path());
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
