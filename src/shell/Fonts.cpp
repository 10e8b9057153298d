// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Fonts.h"

#include "shell/MessageBox.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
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

namespace {
// Takes a font set after the start (a platform theme's) as the interface's own.
// Put off to the event loop: the change is announced while Qt is still setting
// the font.
class InterfaceFontKeeper : public QObject {
public:
    explicit InterfaceFontKeeper(QApplication& app) : QObject(&app) {
        setObjectName(QStringLiteral("velmora-interface-font"));
        app.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationFontChange && watched == parent() && !m_due) {
            m_due = true;
            QMetaObject::invokeMethod(this, &InterfaceFontKeeper::apply, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void apply() {
        m_due = false;
        const QFont wanted = interfaceFont(QApplication::font());
        if (wanted != QApplication::font())
            QApplication::setFont(wanted);
    }
    bool m_due = false;
};
} // namespace

bool hasChineseFace() {
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

void reportMissingChineseFace() {
    static const char* const packages = "fonts-wqy-microhei, fonts-noto-cjk or fonts-wqy-zenhei";
    std::fprintf(stderr,
                 "velmora: 没有找到含中文字形的字体，界面上的中文会显示成方框。请安装 %s。\n"
                 "velmora: no installed font has Chinese characters: the interface's Chinese "
                 "text shows as boxes. Install %s.\n",
                 packages, packages);
    MessageBox::info(
        nullptr,
        QStringLiteral("No installed font has Chinese characters: every Chinese label of "
                       "Velmora shows as a row of boxes."),
        QString(),
        QStringLiteral("Install one of the Debian packages %1 (for example: sudo apt-get install "
                       "fonts-wqy-microhei), then start Velmora again.")
            .arg(QLatin1String(packages)));
}

void setupApplication(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt's Chinese button texts only where a face can draw them: a box about the
    // missing face keeps its "OK".
    auto* qt = new QTranslator(&app);
    if (hasChineseFace() &&
        qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(qt);
    else
        delete qt;
    QApplication::setFont(interfaceFont(QApplication::font()));
    if (!app.findChild<QObject*>(QStringLiteral("velmora-interface-font"),
                                 Qt::FindDirectChildrenOnly))
        new InterfaceFontKeeper(app);
}

} // namespace Fonts
