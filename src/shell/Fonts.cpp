/*
 * Picks fonts by walking a list of wanted families in order of preference and taking the first
 * that is installed. The application setup uses the same search for its interface font, after
 * making Chinese (China) the default locale and loading Qt's own translations. It needs the
 * QApplication to exist already, since it changes that object.
 */
#include "shell/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Fonts {

namespace {
QString firstInstalled(const QStringList& wanted) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& w : wanted) {
        // The installed spelling is returned, not the wanted one, so a match that differs only in
        // case gives the name the font database lists.
        for (const QString& f : installed)
            if (f.compare(w, Qt::CaseInsensitive) == 0)
                return f;
        // Under a Chinese locale fontconfig lists some faces by their Chinese
        // names only ("文泉驿微米黑"); the English name still finds them.
        if (QFontDatabase::hasFamily(w))
            return w;
    }
    return {};
}
} // namespace

QString kaiFamily() {
    const QString f = firstInstalled({QStringLiteral("楷体_GB2312"), QStringLiteral("楷体"),
                                      QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN"),
                                      QStringLiteral("AR PL UKai TW"), QStringLiteral("AR PL UKai HK"),
                                      QStringLiteral("AR PL KaitiM GB")});
    // With no Kai face installed the design's own name is returned, so callers get a non-empty
    // family and Qt chooses the substitute.
    return f.isEmpty() ? QStringLiteral("楷体_GB2312") : f;
}

void setupApplication(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // installTranslator() does not take ownership, so the application is made the parent to keep
    // the translator alive after this function returns.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
    const QString ui = firstInstalled({QStringLiteral("Noto Sans CJK SC"),
                                       QStringLiteral("WenQuanYi Micro Hei"),
                                       QStringLiteral("WenQuanYi Zen Hei"),
                                       QStringLiteral("Noto Serif CJK SC"),
                                       QStringLiteral("AR PL UMing CN"),
                                       QStringLiteral("AR PL UKai CN")});
    // When none of the faces is found, the application font keeps both its family and its size.
    if (!ui.isEmpty()) {
        QFont f = app.font();
        f.setFamilies({ui});
        f.setPointSize(9);
        app.setFont(f);
    }
}

} // namespace Fonts
