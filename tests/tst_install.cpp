// SPDX-License-Identifier: GPL-3.0-or-later
// Installing into a temporary prefix: what lands where, the menu entry as the
// desktop validates it, the icon and the (compressed) manual pages, and the installed
// velmora-admin keeping its database in the user's data folder.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {
using Run = ProcessRun;

Run run(const QString& program, const QStringList& args,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return runProcess(program, args, env, 120000);
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString& path) {
    QHash<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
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
    void manPages_data();
    void manPages();
    void adminWorksInTheUserDataFolder();

private:
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase() {
    QVERIFY(m_prefix.isValid());
    QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    QVERIFY2(!cmake.isEmpty(), "cmake is not on PATH");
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
    QCOMPARE(keys.value("Exec"), QString("velmora"));
    QVERIFY(QFileInfo(m_prefix.filePath("bin/" + keys.value("Exec"))).isExecutable());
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
        if (root.isEmpty()) {
            root = xml.name().toString();
            viewBox = xml.attributes().value("viewBox").toString();
        } else if (xml.name() == QLatin1String("rect") || xml.name() == QLatin1String("path")) {
            ++shapes;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(root, QString("svg"));
    QVERIFY2(!viewBox.isEmpty(), "a scalable icon needs a viewBox");
    QVERIFY(shapes > 0);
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
    const Run again = run(admin, {"init", "--password-file", pw.fileName()}, env);
    QVERIFY(again.code != 0);
    QCOMPARE(QFileInfo(expected).size(), size);
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
