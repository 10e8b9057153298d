// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <iterator>

namespace Fonts {

namespace {
// The installed faces among 'wanted', in its order, as the font database names them.
QStringList installed(const QStringList& wanted) {
    const QStringList all = QFontDatabase::families();
    QStringList found;
    for (const QString& w : wanted) {
        bool listed = false;
        for (const QString& f : all)
            if (f.compare(w, Qt::CaseInsensitive) == 0) {
                found << f;
                listed = true;
                break;
            }
        // A name the database does not list may still be one fontconfig knows.
        if (!listed && QFontDatabase::hasFamily(w))
            found << w;
    }
    return found;
}

bool isKai(const QString& family) {
    return family.contains(QLatin1String("Kai"), Qt::CaseInsensitive) ||
           family.contains(QStringLiteral("楷"));
}

// The installed Chinese faces for the interface, best first: the well-known
// plain faces, then any other, the Kai (a brush face) last. The font database
// names a face in one language only, Chinese under a Chinese locale
// ("文泉驿微米黑"), so the known faces are known by both names.
QStringList chineseFaces() {
    static const QStringList known[] = {
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("思源黑体")},
        {QStringLiteral("Source Han Sans SC"), QStringLiteral("思源黑体")},
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("文泉驿微米黑"),
         QStringLiteral("文泉驛微米黑")},
        {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("文泉驿正黑"),
         QStringLiteral("文泉驛正黑")},
        {QStringLiteral("Droid Sans Fallback")},
        {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("思源宋体")},
        {QStringLiteral("AR PL UMing CN")},
    };
    const int unknown = int(std::size(known));
    auto rank = [&](const QString& family) {
        for (int i = 0; i < unknown; ++i)
            if (known[i].contains(family, Qt::CaseInsensitive))
                return i;
        return isKai(family) ? unknown + 1 : unknown;
    };
    QStringList faces = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    std::stable_sort(faces.begin(), faces.end(),
                     [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    return faces;
}
} // namespace

QString kaiFamily() {
    const QStringList f =
        installed({QStringLiteral("楷体_GB2312"), QStringLiteral("楷体"), QStringLiteral("KaiTi"),
                   QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL UKai TW"),
                   QStringLiteral("AR PL UKai HK"), QStringLiteral("AR PL KaitiM GB")});
    if (!f.isEmpty())
        return f.front();
    for (const QString& c : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
        if (isKai(c))
            return c;
    return QStringLiteral("楷体_GB2312");
}

QFont interfaceFont(const QFont& desktop) {
    QFont f = desktop;
    // The face the desktop's font resolves to: a family name may be an alias
    // ("Sans Serif") that fontconfig maps to a Chinese face under a Chinese locale.
    const QString face = QFontInfo(desktop).family();
    if (!QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese)) {
        const QStringList chinese = chineseFaces();
        if (!chinese.isEmpty())
            f.setFamilies(chinese);
    }
    f.setPointSize(9);
    return f;
}

void setupApplication(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
    else
        delete qt;
    QApplication::setFont(interfaceFont(QApplication::font()));
}

} // namespace Fonts
