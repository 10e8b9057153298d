// SPDX-License-Identifier: GPL-3.0-or-later
// The interface font taken from the desktop's: the desktop's family stays when
// its face has Chinese glyphs, any other gives way to an installed Chinese face;
// the size is 9 pt whatever the desktop's, since the windows' layout is fixed in
// twips; the splash keeps its Kai face. The program's own start, in a child of this
// test, with the faces a package installs (nothing Chinese; the Depends; the
// Recommends) and under a platform theme that sets its own font.
#include "TestSupport.h"

#include "shell/Fonts.h"
#include "shell/Mdl_Main.h"
#include "shell/MessageBox.h"
#include "shell/frmFlash.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLabel>
#include <QLibraryInfo>
#include <QRawFont>
#include <QTextLayout>
#include <QTimer>
#include <cstdio>

namespace {
// Captions of the program, every glyph of which the interface face must hold.
const QString Captions = QStringLiteral("旅行社订房管理酒店信息管理用户名称密码确定取消业绩统计");

bool hasChinese(const QString& face) {
    return QFontDatabase::writingSystems(face).contains(QFontDatabase::SimplifiedChinese);
}

// Characters of the CJK extensions (B and E) that names may hold.
const QString Rare = QStringLiteral("𠮷𬌗");

// Every character of 'text' drawn in 'font' by some face (the font's own or one the
// fallback finds), none as the empty box of a missing glyph.
bool drawn(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 g : run.glyphIndexes()) {
            if (g == 0)
                return false;
            ++glyphs;
        }
    return glyphs > 0;
}

// The folder of an installed font file.
QString fontFolder(const QString& file) {
    QDirIterator it("/usr/share/fonts", {file}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? QFileInfo(it.next()).absolutePath() : QString();
}

// The child: the program's start as velmora runs it; once its event loop runs,
// what it showed and how it draws, a line each, then its end.
int startAndTell(char** argv) {
    static int programArgc = 1;
    MessageBox::setScripted(true);
    return Mdl_Main::run(programArgc, argv, [](Session& session) {
        QTimer::singleShot(0, [&session] {
            // What the start queued (a platform theme's font, and the answer to it).
            for (int i = 0; i < 3; ++i)
                QCoreApplication::sendPostedEvents();
            for (const MessageBox::Shown& box : MessageBox::takeShown())
                std::printf("box: %s | %s\n", qUtf8Printable(box.text),
                            qUtf8Printable(box.informative));
            QLabel label(Captions);
            const QFont font = label.font();
            std::printf("font: %s | %d\n", qUtf8Printable(QFontInfo(font).family()),
                        font.pointSize());
            std::printf("captions: %s\n", drawn(Captions, font) ? "drawn" : "boxes");
            std::printf("rare: %s\n", drawn(Rare, font) ? "drawn" : "boxes");
            std::printf("button: %s\n",
                        qUtf8Printable(QCoreApplication::translate("QPlatformTheme", "OK")));
            std::fflush(stdout);
            session.quit();
        });
    });
}
} // namespace

class TestFonts : public QObject {
    Q_OBJECT
private slots:
    void desktopFont_data();
    void desktopFont();
    void splashKeepsItsKai();
    void programStart_data();
    void programStart();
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

void TestFonts::programStart_data() {
    QTest::addColumn<QStringList>("fontFiles"); // the faces fontconfig is given; none: the system's
    QTest::addColumn<QString>("theme");         // QT_QPA_PLATFORMTHEME
    QTest::addColumn<bool>("fontBox");          // the box about the missing Chinese face
    QTest::addColumn<bool>("captions");
    QTest::addColumn<bool>("rare");
    QTest::addColumn<QStringList>("face"); // the interface's face by its names; empty: any

    const QStringList dejavu{"DejaVuSans.ttf"};
    const QStringList depends = dejavu + QStringList{"wqy-microhei.ttc"};
    const QStringList recommends = depends + QStringList{"HanaMinA.ttf"};
    // A system without Recommends (and a package without a face in Depends, as
    // before): every Chinese label a row of boxes, said in words the faces can draw.
    const QStringList wqy{"WenQuanYi Micro Hei", "文泉驿微米黑"};
    QTest::newRow("DejaVu only") << dejavu << "" << true << false << false << QStringList();
    QTest::newRow("with the Depends' Chinese face")
        << depends << "" << false << true << false << wqy;
    // The CJK extensions come from fonts-hanazono through the fallback.
    QTest::newRow("with fonts-hanazono from Recommends")
        << recommends << "" << false << true << true << wqy;
    // qt6ct sets its 14 pt font once the event loop runs; the family is taken, the
    // size stays the layout's.
    QTest::newRow("qt6ct at 14 pt") << QStringList() << "qt6ct" << false << true << true << wqy;
}

void TestFonts::programStart() {
    QFETCH(QStringList, fontFiles);
    QFETCH(QString, theme);
    QFETCH(bool, fontBox);
    QFETCH(bool, captions);
    QFETCH(bool, rare);
    QFETCH(QStringList, face);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", dir.filePath("home"));
    env.remove("QT_QPA_PLATFORMTHEME");
    if (!fontFiles.isEmpty()) {
        QString conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                       "<fontconfig>\n";
        for (const QString& file : fontFiles) {
            const QString folder = fontFolder(file);
            QVERIFY2(!folder.isEmpty(),
                     qPrintable(file + " is not installed (scripts/deps.sh test)"));
            conf += "  <dir>" + folder + "</dir>\n";
        }
        conf += "  <cachedir>" + dir.filePath("cache") + "</cachedir>\n</fontconfig>\n";
        QFile f(dir.filePath("fonts.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conf.toUtf8());
        f.close();
        env.insert("FONTCONFIG_FILE", f.fileName());
        env.remove("FONTCONFIG_PATH");
    }
    if (!theme.isEmpty()) {
        QVERIFY2(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                   "/platformthemes/lib" + theme + ".so"),
                 qPrintable(theme + " is not installed (scripts/deps.sh test)"));
        env.insert("QT_QPA_PLATFORMTHEME", theme);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        QVERIFY(QDir().mkpath(dir.filePath("config/qt6ct")));
        QFile conf(dir.filePath("config/qt6ct/qt6ct.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Fonts]\ngeneral=\"WenQuanYi Micro Hei,14,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
                   "fixed=\"WenQuanYi Micro Hei Mono,14,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n");
    }

    const ProcessRun run =
        runProcess(QCoreApplication::applicationFilePath(), {"--start-and-tell"}, env, 120000);
    const QString said = QString("exit %1\n%2%3").arg(run.code).arg(run.out, run.err);
    QVERIFY2(run.notStarted.isEmpty(), qPrintable(run.notStarted));
    QVERIFY2(run.code == 0 && run.out.contains("\nbutton: "), qPrintable(said));
    QHash<QString, QString> told;
    QStringList boxes;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("box: "))
            boxes << line.mid(5);
        else
            told.insert(line.section(": ", 0, 0), line.section(": ", 1));
    }

    // The box of the missing database comes in every row (the folder is empty).
    QString aboutFonts;
    for (const QString& b : std::as_const(boxes))
        if (b.contains("Chinese characters"))
            aboutFonts = b;
    QCOMPARE(!aboutFonts.isEmpty(), fontBox);
    if (fontBox) {
        // Words the installed faces draw, its button too, naming what to install.
        QVERIFY2(drawn(aboutFonts, QApplication::font()), qPrintable(aboutFonts));
        QVERIFY2(!aboutFonts.contains(QRegularExpression("[^\\x{0020}-\\x{007e}]")),
                 qPrintable(aboutFonts));
        QVERIFY2(aboutFonts.contains("fonts-wqy-microhei"), qPrintable(aboutFonts));
        QCOMPARE(told.value("button"), QString("OK"));
        QVERIFY2(run.err.contains("fonts-wqy-microhei"), qPrintable(run.err));
    } else {
        QVERIFY2(!run.err.contains("fonts-wqy-microhei"), qPrintable(run.err));
    }
    QCOMPARE(told.value("captions"), QString(captions ? "drawn" : "boxes"));
    QCOMPARE(told.value("rare"), QString(rare ? "drawn" : "boxes"));
    const QString font = told.value("font");
    QCOMPARE(font.section(" | ", 1), QString("9"));
    if (!face.isEmpty())
        QVERIFY2(face.contains(font.section(" | ", 0, 0)), qPrintable(font));
}

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], "--start-and-tell") == 0)
        return startAndTell(argv);
    QApplication app(argc, argv);
    TestFonts t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_fonts.moc"
