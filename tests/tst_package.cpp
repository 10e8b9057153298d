// SPDX-License-Identifier: GPL-3.0-or-later
// The Debian package as cpack makes it from the build tree: lintian reports no
// error, no warning and no missing hardening; the package depends on what the
// programs load at run time; the changelog and the copyright are where Debian
// keeps them, compressed files are compressed reproducibly, and the manual pages
// carry the release's version and date as the changelog gives them.
#include "TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
ProcessRun run(const QString& program, const QStringList& args) {
    return runProcess(program, args, QProcessEnvironment::systemEnvironment(), 300000);
}

// The package names of a Depends or Recommends field ("a (>= 1), b | c").
QStringList packageNames(const QString& field) {
    QStringList names;
    for (const QString& part : field.split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
        names << part.trimmed().section(' ', 0, 0).section('(', 0, 0);
    return names;
}
} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lintianFindsNothing();
    void dependsOnWhatItLoads_data();
    void dependsOnWhatItLoads();
    void alternatives_data();
    void alternatives();
    void namedOnce();
    void descriptionWraps();
    void documents_data();
    void documents();
    void changelogIsTheRelease();
    void manPagesCarryTheRelease_data();
    void manPagesCarryTheRelease();

private:
    QString field(const QString& name) const { return m_fields.value(name); }
    QString unzipped(const QString& path);

    QTemporaryDir m_out;
    QTemporaryDir m_root; // the package's files, unpacked
    QString m_deb;
    QHash<QString, QString> m_fields;
};

void TestPackage::initTestCase() {
    QVERIFY(m_out.isValid() && m_root.isValid());
    const QString cpack = QStandardPaths::findExecutable("cpack");
    const QString dpkgDeb = QStandardPaths::findExecutable("dpkg-deb");
    QVERIFY2(!cpack.isEmpty() && !dpkgDeb.isEmpty(), "cpack or dpkg-deb is not on PATH");
    const ProcessRun made =
        run(cpack, {"-G", "DEB", "--config", QStringLiteral(VELMORA_BUILD_DIR "/CPackConfig.cmake"),
                    "-B", m_out.path()});
    QVERIFY2(made.code == 0, qPrintable(made.out + made.err));
    const QStringList debs = QDir(m_out.path()).entryList({"velmora_*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = m_out.filePath(debs.front());

    const ProcessRun unpacked = run(dpkgDeb, {"-x", m_deb, m_root.path()});
    QVERIFY2(unpacked.code == 0, qPrintable(unpacked.err));
    const ProcessRun control = run(dpkgDeb, {"-f", m_deb});
    QVERIFY2(control.code == 0, qPrintable(control.err));
    QString last;
    for (const QString& line : control.out.split('\n')) {
        if (line.startsWith(' ') && !last.isEmpty())
            m_fields[last] += '\n' + line;
        else if (line.contains(':')) {
            last = line.section(':', 0, 0);
            m_fields.insert(last, line.section(':', 1).trimmed());
        }
    }
    QCOMPARE(field("Package"), QString("velmora"));
}

void TestPackage::lintianFindsNothing() {
    const QString lintian = QStandardPaths::findExecutable("lintian");
    QVERIFY2(!lintian.isEmpty(), "lintian is missing (scripts/deps.sh test installs it)");
    // Debian 12's lintian reports missing hardening at the info level: -I shows it.
    const ProcessRun r = run(lintian, {"-I", "--fail-on", "error,warning", m_deb});
    QStringList faults;
    QStringList notes;
    static const QRegularExpression tag("^([A-Z]): velmora[^:]*: (\\S+)");
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = tag.match(line);
        if (!m.hasMatch())
            continue;
        const QString level = m.captured(1);
        if (level == "E" || level == "W" || m.captured(2).startsWith("hardening-"))
            faults << line;
        else
            notes << line;
    }
    if (!notes.isEmpty())
        qInfo("lintian's notes:\n%s", qPrintable(notes.join('\n')));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
}

void TestPackage::dependsOnWhatItLoads_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("package");
    // Loaded by Qt at run time: no library scan finds them.
    QTest::newRow("SQLite driver") << "Depends"
                                   << "libqt6sql6-sqlite";
    QTest::newRow("SVG icon plugin") << "Depends"
                                     << "qt6-svg-plugins";
    QTest::newRow("platform plugins") << "Depends"
                                      << "qt6-qpa-plugins";
    // Linked: found by dpkg-shlibdeps.
    QTest::newRow("Qt widgets") << "Depends"
                                << "libqt6widgets6";
    QTest::newRow("X11 platform (in Qt GUI)") << "Depends"
                                              << "libqt6gui6";
    QTest::newRow("password hashes") << "Depends"
                                     << "libsodium23";
    QTest::newRow("SQLite") << "Depends"
                            << "libsqlite3-0";
    QTest::newRow("old Jet 4 files") << "Depends"
                                     << "libmdb3";
    QTest::newRow("a face with Chinese glyphs") << "Depends"
                                                << "fonts-wqy-microhei";
    // Wanted, not needed.
    QTest::newRow("the rare characters of names") << "Recommends"
                                                  << "fonts-hanazono";
    QTest::newRow("the splash's Kai face") << "Recommends"
                                           << "fonts-arphic-ukai";
    QTest::newRow("Chinese standard buttons") << "Recommends"
                                              << "qt6-translations-l10n";
    QTest::newRow("a Wayland session") << "Recommends"
                                       << "qt6-wayland";
    QTest::newRow("a database server") << "Recommends"
                                       << "libqt6sql6-psql";
}

void TestPackage::dependsOnWhatItLoads() {
    QFETCH(QString, field);
    QFETCH(QString, package);
    QVERIFY2(packageNames(this->field(field)).contains(package),
             qPrintable(field + ": " + this->field(field)));
}

void TestPackage::alternatives_data() {
    QTest::addColumn<QString>("group");
    // From Qt 6.5 on the plugin is in qt6-svg-plugins, and libqt6svg6 holds only the
    // library: a plain "| libqt6svg6" would be met there without the plugin.
    QTest::newRow("SVG plugin") << "qt6-svg-plugins | libqt6svg6 (<< 6.5)";
    // The face the tests draw with comes first, so apt installs that one.
    QTest::newRow("Chinese face") << "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei";
}

void TestPackage::alternatives() {
    QFETCH(QString, group);
    QStringList groups;
    for (const QString& g : field("Depends").split(','))
        groups << g.simplified();
    QVERIFY2(groups.contains(group), qPrintable(field("Depends")));
}

void TestPackage::namedOnce() {
    for (const char* name : {"Depends", "Recommends"}) {
        // The groups of plain names (no alternative): a package listed in two of
        // them, as when a name given by hand is also found by the library scan.
        QStringList plain;
        for (const QString& g : field(name).split(',')) {
            if (g.contains('|'))
                continue;
            const QString package = g.trimmed().section(' ', 0, 0);
            QVERIFY2(!plain.contains(package),
                     qPrintable(QString("%1: %2 twice").arg(name, package)));
            plain << package;
        }
    }
}

void TestPackage::descriptionWraps() {
    const QStringList lines = field("Description").split('\n');
    QVERIFY(lines.size() > 1);
    QVERIFY(!lines.front().isEmpty());
    for (const QString& line : lines.mid(1)) {
        // One space starts a line apt wraps; two or more a line shown as it is.
        QVERIFY2(line.startsWith(' ') && !line.startsWith("  "), qPrintable('"' + line + '"'));
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
}

void TestPackage::documents_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("changelog") << "usr/share/doc/velmora/changelog.gz";
    QTest::newRow("copyright") << "usr/share/doc/velmora/copyright";
    QTest::newRow("manual") << "usr/share/man/man1/velmora.1.gz";
    QTest::newRow("admin manual") << "usr/share/man/man1/velmora-admin.1.gz";
}

void TestPackage::documents() {
    QFETCH(QString, path);
    QFile f(m_root.filePath(path));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray head = f.read(10);
    if (!path.endsWith(".gz")) {
        // Machine-readable, pointing at the licence Debian ships.
        const QString text = QString::fromUtf8(head + f.readAll());
        QVERIFY(text.startsWith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(text.contains("\nLicense: GPL-3+\n"));
        QVERIFY(text.contains("/usr/share/common-licenses/GPL-3"));
        return;
    }
    // gzip -9n: deflate, no file name, no time stamp, best compression.
    QCOMPARE(head.size(), 10);
    QCOMPARE(quint8(head[0]), quint8(0x1f));
    QCOMPARE(quint8(head[1]), quint8(0x8b));
    QCOMPARE(quint8(head[2]), quint8(8));
    QVERIFY2(!(quint8(head[3]) & 0x08), "the original file name is stored");
    QVERIFY2(head.mid(4, 4) == QByteArray(4, '\0'), "a time stamp is stored");
    QCOMPARE(quint8(head[8]), quint8(2));
    QVERIFY(!unzipped(m_root.filePath(path)).isEmpty());
}

QString TestPackage::unzipped(const QString& path) {
    const ProcessRun r = run(QStringLiteral("gzip"), {"-dc", path});
    return r.code == 0 ? r.out : QString();
}

void TestPackage::changelogIsTheRelease() {
    const QString text = unzipped(m_root.filePath("usr/share/doc/velmora/changelog.gz"));
    QVERIFY(text.startsWith("velmora (" + field("Version") + ") "));
    static const QRegularExpression trailer("\n -- (.+ <[^>]+>)  (.+)\n");
    const QRegularExpressionMatch m = trailer.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    QVERIFY(QDateTime::fromString(m.captured(2), Qt::RFC2822Date).isValid());
}

void TestPackage::manPagesCarryTheRelease_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("velmora") << "velmora";
    QTest::newRow("velmora-admin") << "velmora-admin";
}

void TestPackage::manPagesCarryTheRelease() {
    QFETCH(QString, name);
    const QString changelog = unzipped(m_root.filePath("usr/share/doc/velmora/changelog.gz"));
    static const QRegularExpression trailer("\n -- .+>  (.+)\n");
    const QDate released =
        QDateTime::fromString(trailer.match(changelog).captured(1), Qt::RFC2822Date).date();
    QVERIFY(released.isValid());

    const QString page = unzipped(m_root.filePath("usr/share/man/man1/" + name + ".1.gz"));
    const QString th = page.section('\n', 0, 0);
    QCOMPARE(th, QString(".TH %1 1 \"%2\" \"Velmora %3\" \"User Commands\"")
                     .arg(name.toUpper(), released.toString(Qt::ISODate), field("Version")));
}

QTEST_MAIN(TestPackage)
#include "tst_package.moc"
