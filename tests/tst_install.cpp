// SPDX-License-Identifier: GPL-3.0-or-later
// Installing into a temporary prefix: what lands where, the menu entry as the
// desktop validates it, the icons, the AppStream description as software centres
// validate it, the (compressed) manual pages, both programs answering --help and
// --version without a display, and the installed velmora-admin keeping its
// database in the user's data folder.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {
using Run = ProcessRun;

// The default environment is read afresh at each call, so callers pass their own only to change a
// variable for the child process.
Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return runProcess(program, args, env, 120000);
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString& path) {
    // A file that cannot be opened gives an empty hash, so the caller's first comparison of a key
    // fails rather than the parser.
    QHash<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // Any other group header switches collecting off again, so a Name in a later group cannot
        // replace the main one. Values are cut at the first '=' only: "Exec=a --x=y" is kept as "a
        // --x=y".
        if (line.startsWith('['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains('=') && !line.startsWith('#'))
            keys.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed());
    }
    return keys;
}
} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void landed_data();
    void landed();
    void menuEntry();
    void icon();
    void pixelIcons_data();
    void pixelIcons();
    void metainfo();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void manPages_data();
    void manPages();
    void adminWorksInTheUserDataFolder();

private:
    // Shared by all the tests and deleted with this object; tests that need to write use a folder
    // of their own.
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase() {
    QVERIFY(m_prefix.isValid());
    QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    QVERIFY2(!cmake.isEmpty(), "cmake is not on PATH");
    // The build directory must already be built, since this step only copies. The prefix given
    // here overrides the configured one, keeping the system's folders out of it.
    const Run r = run(cmake, {"--install", VELMORA_BUILD_DIR, "--prefix", m_prefix.path()});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
}

void TestInstall::landed_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/velmora" << true;
    QTest::newRow("admin tool") << "bin/velmora-admin" << true;
    QTest::newRow("menu entry") << "share/applications/velmora.desktop" << false;
    QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/velmora.svg" << false;
    QTest::newRow("icon, 48 px") << "share/icons/hicolor/48x48/apps/velmora.png" << false;
    QTest::newRow("icon, 256 px") << "share/icons/hicolor/256x256/apps/velmora.png" << false;
    QTest::newRow("AppStream") << "share/metainfo/org.example.velmora.metainfo.xml" << false;
    QTest::newRow("manual") << "share/man/man1/velmora.1.gz" << false;
    QTest::newRow("admin manual") << "share/man/man1/velmora-admin.1.gz" << false;
    QTest::newRow("changelog") << "share/doc/velmora/changelog.gz" << false;
    QTest::newRow("copyright") << "share/doc/velmora/copyright" << false;
}

void TestInstall::landed() {
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(m_prefix.filePath(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    // Compared both ways: a program without its execute bit fails, and so does an icon or manual
    // page that has one.
    QCOMPARE(info.isExecutable(), executable);
}

void TestInstall::menuEntry() {
    const QString path = m_prefix.filePath("share/applications/velmora.desktop");
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    QVERIFY2(!validator.isEmpty(),
             "desktop-file-validate is missing (package desktop-file-utils: scripts/deps.sh test)");
    const Run v = run(validator, {path});
    QVERIFY2(v.code == 0 && v.out.isEmpty() && v.err.isEmpty(), qPrintable(v.out + v.err));

    const QHash<QString, QString> keys = desktopEntry(path);
    QCOMPARE(keys.value("Type"), QString("Application"));
    QCOMPARE(keys.value("Name"), QString("Velmora"));
    QCOMPARE(keys.value("Name[zh_CN]"), QString("旅行社订房管理"));
    // The program names this file (velmora.desktop) as its own, and its icon by name.
    // A start from the menu goes through the first-run step (a database for a new user).
    QCOMPARE(keys.value("Exec"), QString("velmora --first-run"));
    QVERIFY(QFileInfo(m_prefix.filePath("bin/" + keys.value("Exec").section(' ', 0, 0)))
                .isExecutable());
    QCOMPARE(keys.value("Icon"), QString("velmora"));
    QCOMPARE(keys.value("Terminal"), QString("false"));
    const QStringList categories = keys.value("Categories").split(';', Qt::SkipEmptyParts);
    QVERIFY(categories.contains("Office"));
    QVERIFY(categories.contains("Database"));
    // X11 WM_CLASS of a Qt program: the application name with a capital.
    QCOMPARE(keys.value("StartupWMClass"), QString("Velmora"));
}

void TestInstall::icon() {
    QFile f(m_prefix.filePath("share/icons/hicolor/scalable/apps/velmora.svg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QString root;
    QString viewBox;
    int shapes = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The first element is taken as the root and is not counted as a shape: an svg holding one
        // rect and one path gives 2.
        if (root.isEmpty()) {
            root = xml.name().toString();
            viewBox = xml.attributes().value("viewBox").toString();
        } else if (xml.name() == QLatin1String("rect") || xml.name() == QLatin1String("path")) {
            ++shapes;
        }
    }
    // Malformed XML also ends the loop, because atEnd() turns true on an error; only this check
    // tells it from a complete file.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(root, QString("svg"));
    QVERIFY2(!viewBox.isEmpty(), "a scalable icon needs a viewBox");
    QVERIFY(shapes > 0);
}

void TestInstall::pixelIcons_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("48 px") << 48;
    QTest::newRow("256 px") << 256;
}

void TestInstall::pixelIcons() {
    QFETCH(int, size);
    QImageReader reader(
        m_prefix.filePath(QString("share/icons/hicolor/%1x%1/apps/velmora.png").arg(size)));
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(size, size));
    // Drawn, with the rounded corners transparent as in the scalable icon.
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void TestInstall::metainfo() {
    const QString path = m_prefix.filePath("share/metainfo/org.example.velmora.metainfo.xml");
    const QString validator = QStandardPaths::findExecutable("appstreamcli");
    QVERIFY2(!validator.isEmpty(),
             "appstreamcli is missing (package appstream: scripts/deps.sh test)");
    const Run v = run(validator, {"validate", "--pedantic", "--no-net", "--no-color", path});
    QVERIFY2(v.code == 0, qPrintable(v.out + v.err));
    QVERIFY2(!v.out.contains(QRegularExpression("^[EWIP]: ", QRegularExpression::MultilineOption)),
             qPrintable(v.out));
    // It names the menu entry, the icon and this release.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains("<launchable type=\"desktop-id\">velmora.desktop</launchable>"));
    QVERIFY(QFileInfo::exists(m_prefix.filePath("share/applications/velmora.desktop")));
    QVERIFY(text.contains("<icon type=\"stock\">velmora</icon>"));
    static const QRegularExpression release(
        "<release version=\"([^\"]+)\" date=\"(\\d{4}-\\d\\d-\\d\\d)\"");
    const QRegularExpressionMatch m = release.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    const Run version = run(m_prefix.filePath("bin/velmora"), {"--version"});
    QCOMPARE(version.out.trimmed(), "velmora " + m.captured(1));
}

void TestInstall::answersWithoutADisplay_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("answer"); // how the output begins
    QTest::newRow("velmora --help") << "velmora"
                                    << "--help"
                                    << "用法: velmora [选项]\n";
    QTest::newRow("velmora -h") << "velmora"
                                << "-h"
                                << "用法: velmora [选项]\n";
    QTest::newRow("velmora --version") << "velmora"
                                       << "--version"
                                       << "velmora " VELMORA_VERSION_TEXT "\n";
    QTest::newRow("velmora -v") << "velmora"
                                << "-v"
                                << "velmora " VELMORA_VERSION_TEXT "\n";
    QTest::newRow("velmora-admin --help") << "velmora-admin"
                                          << "--help"
                                          << "用法: velmora-admin <命令> [选项]\n";
    QTest::newRow("velmora-admin --version") << "velmora-admin"
                                             << "--version"
                                             << "velmora-admin " VELMORA_VERSION_TEXT "\n";
}

void TestInstall::answersWithoutADisplay() {
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, answer);
    // No display at all, and no platform plugin named: a window system would fail.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QTemporaryDir home;
    env.insert("VELMORA_HOME", home.path());
    const Run r = run(m_prefix.filePath("bin/" + program), {option}, env);
    QVERIFY2(r.code == 0, qPrintable(QString("exit %1\n%2%3").arg(r.code).arg(r.out, r.err)));
    QVERIFY2(r.out.startsWith(answer), qPrintable(r.out));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QVERIFY2(QDir(home.path()).isEmpty(), "an answer created something");
}

void TestInstall::manPages_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("velmora") << "velmora";
    QTest::newRow("velmora-admin") << "velmora-admin";
}

void TestInstall::manPages() {
    QFETCH(QString, name);
    // Installed compressed, as man reads them.
    const QString path = m_prefix.filePath("share/man/man1/" + name + ".1.gz");
    const Run unzipped = run(QStringLiteral("gzip"), {"-dc", path});
    QVERIFY2(unzipped.code == 0, qPrintable(unzipped.err));
    const QString& text = unzipped.out;
    QVERIFY(text.startsWith(".TH " + name.toUpper() + " 1 "));
    QVERIFY2(!text.contains(QRegularExpression("@[A-Z_]+@")), "a placeholder was left unfilled");
    QVERIFY(text.contains(".SH NAME\n" + name + " \\- "));
    const QString man = QStandardPaths::findExecutable("man");
    if (man.isEmpty())
        QSKIP("man is not installed: the page was not formatted");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "80");
    env.insert("LC_ALL", "C.UTF-8"); // the pages are English; the test's own locale may not exist
    const Run r = run(man, {"--warnings", "-l", path}, env);
    QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));
    QVERIFY(r.out.contains("SYNOPSIS"));
}

void TestInstall::adminWorksInTheUserDataFolder() {
    const QString admin = m_prefix.filePath("bin/velmora-admin");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited settings are dropped so that HOME alone decides the folder, and the run stays out
    // of the real user's data.
    env.remove("VELMORA_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("HOME", home.path());

    const Run help = run(admin, {"--help"}, env);
    QCOMPARE(help.code, 0);
    QVERIFY(help.out.contains("init [--password-file FILE]"));

    const QString expected = home.path() + "/.local/share/Velmora/databases/Velmora.db";
    const Run path = run(admin, {"path"}, env);
    QCOMPARE(path.code, 0);
    QCOMPARE(path.out.trimmed(), expected);

    QFile pw(home.filePath("pw.txt"));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("口令 one\n");
    // Closing flushes the buffered text; the child process could otherwise read an empty file.
    pw.close();
    const Run init = run(admin, {"init", "--password-file", pw.fileName()}, env);
    QVERIFY2(init.code == 0, qPrintable(init.err));
    QVERIFY(QFileInfo(expected).isFile());
    QVERIFY2(!QDir(m_prefix.filePath("bin/databases")).exists(),
             "an installed program keeps no data beside itself");

    const Run check = run(admin, {"check"}, env);
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));

    // A second init leaves the database as it was.
    const qint64 size = QFileInfo(expected).size();
    // The same password file is given again, so the existing database is what differs from the
    // first, successful call.
    const Run again = run(admin, {"init", "--password-file", pw.fileName()}, env);
    QVERIFY(again.code != 0);
    // A new QFileInfo reads the size from disk again instead of repeating a cached one.
    QCOMPARE(QFileInfo(expected).size(), size);
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
