#include "shell/Fonts.h"
#include "shell/Mdl_Main.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.svg")));
    // The program ends when the user ends it (login cancelled or closed, main
    // window closed), not when the splash or the login closes.
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::setupApplication(app);
    Mdl_Main::Main();
    return QApplication::exec();
}
