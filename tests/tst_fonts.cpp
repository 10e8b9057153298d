// SPDX-License-Identifier: GPL-3.0-or-later
// The interface font taken from the desktop's: the desktop's family stays when
// its face has Chinese glyphs, any other gives way to an installed Chinese face;
// the size is 9 pt whatever the desktop's, since the windows' layout is fixed in
// twips; the splash keeps its Kai face.
#include "TestSupport.h"

#include "shell/Fonts.h"
#include "shell/frmFlash.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

namespace {
// Captions of the program, every glyph of which the interface face must hold.
const QString Captions = QStringLiteral("旅行社订房管理酒店信息管理用户名称密码确定取消业绩统计");

bool hasChinese(const QString& face) {
    return QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese);
}
} // namespace

class TestFonts : public QObject {
    Q_OBJECT
private slots:
    void desktopFont_data();
    void desktopFont();
    void splashKeepsItsKai();
};

void TestFonts::desktopFont_data() {
    // A face by any of its names: the font database lists the Chinese name under a
    // Chinese locale, the English one otherwise.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("pointSize"); // -1: the desktop gives a pixel size
    QTest::addColumn<bool>("kept");
    // Chinese faces a desktop may be set to (fonts-wqy-microhei, fonts-arphic-ukai).
    QTest::newRow("a Chinese sans face")
        << QStringList{"WenQuanYi Micro Hei", "文泉驿微米黑"} << 10 << true;
    QTest::newRow("a Chinese monospace face")
        << QStringList{"WenQuanYi Micro Hei Mono", "文泉驿等宽微米黑"} << 9 << true;
    QTest::newRow("a Chinese brush face") << QStringList{"AR PL UKai CN"} << 12 << true;
    // Latin faces (fonts-dejavu-core, which fontconfig pulls in).
    QTest::newRow("a Latin sans face") << QStringList{"DejaVu Sans"} << 11 << false;
    QTest::newRow("a Latin serif face") << QStringList{"DejaVu Serif"} << 7 << false;
    QTest::newRow("a Latin face in pixels") << QStringList{"DejaVu Sans Mono"} << -1 << false;
}

void TestFonts::desktopFont() {
    QFETCH(QStringList, names);
    QFETCH(int, pointSize);
    QFETCH(bool, kept);
    QString family;
    for (const QString& n : names)
        if (QFontDatabase::families().contains(n))
            family = n;
    if (family.isEmpty())
        QSKIP(qPrintable(names.join(" / ") + " is not installed"));
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        QSKIP("no Chinese face installed (fonts-wqy-microhei)");

    // The desktop's font, as the platform sets it when the program starts.
    QFont desktop(family);
    if (pointSize > 0)
        desktop.setPointSize(pointSize);
    else
        desktop.setPixelSize(15);
    desktop.setWeight(QFont::Medium);
    QApplication::setFont(desktop);
    QCOMPARE(hasChinese(QFontInfo(desktop).family()), kept); // the row means what it says

    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    Fonts::setupApplication(app);

    QLabel caption(Captions);
    const QFont used = caption.font();
    QCOMPARE(used.pointSize(), 9);
    QCOMPARE(used.weight(), QFont::Medium); // the rest of the desktop's choice stays
    const QString face = QFontInfo(used).family();
    if (kept) {
        QCOMPARE(used.family(), family);
    } else {
        QVERIFY2(used.family() != family, qPrintable(face));
        // A plain face, not the brush-style Kai, wherever one is installed.
        QVERIFY2(!face.contains("Kai", Qt::CaseInsensitive), qPrintable(face));
    }
    QVERIFY2(hasChinese(face), qPrintable(face));
    const QFontMetrics metrics(used);
    for (QChar c : Captions)
        QVERIFY2(metrics.inFont(c), qPrintable(face + " has no glyph for " + QString(c)));
}

void TestFonts::splashKeepsItsKai() {
    QApplication::setFont(QFont("DejaVu Sans", 11));
    Fonts::setupApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    TestDb db;
    frmFlash splash(db.session());
    splash.findChild<QTimer*>("Timer1")->stop();
    FIND(QLabel, label, &splash, "Label1");
    const QString face = QFontInfo(label->font()).family();
    QCOMPARE(face, Fonts::kaiFamily());
    QVERIFY2(face.contains("Kai", Qt::CaseInsensitive) || face.contains("楷"), qPrintable(face));
    QCOMPARE(label->font().pointSize(), 42);
}

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
