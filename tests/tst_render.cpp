// SPDX-License-Identifier: GPL-3.0-or-later
// Every window drawn offscreen over a small database: the picture is not blank,
// and every Chinese caption is set in a face that has Chinese glyphs (the
// application font), the splash's caption in the Kai face.
// VELMORA_SHOTS=<folder> keeps the pictures (with QT_SCALE_FACTOR=2 for a look
// at a doubled scale).
#include "TestSupport.h"

#include "data/Schema.h"
#include "shell/Fonts.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>

namespace {
// One Han character is enough: "ID编号" counts as Chinese, while digits or Latin text alone do not
// and are left out of the font check.
bool hasHan(const QString& s) {
    for (QChar c : s)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

// The share of pixels that differ from the most common colour.
double inkShare(const QImage& image) {
    // A fixed 32-bit format makes the cast of each scan line to QRgb valid and gives equal colours
    // equal numbers, whatever format the grab had.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            ++counts[line[x]];
    }
    // The most common colour is taken as the background. If 950 of 1000 pixels share it, the ink
    // is 0.05; a window in one flat colour gives 0.
    int most = 0;
    for (int n : std::as_const(counts))
        most = std::max(most, n);
    // Widened before multiplying, so a large picture cannot overflow int. An empty picture counts
    // as blank instead of dividing by zero.
    const qint64 all = qint64(img.width()) * img.height();
    return all ? double(all - most) / double(all) : 0;
}

// Enough rows for the lists and grids to have something to draw. The user is the one the window
// test puts into the session, and the orders and the salesperson refer to the same name.
void fill(TestDb& db) {
    db.addUser("admin", "pw");
    db.insert(Schema::Hotels, {"北京饭店", 5, "北京市东长安街33号"});
    db.insert(Schema::Hotels, {"锦江饭店", 4, "上海市茂名南路59号"});
    db.insert(Schema::RoomTypes, {"北京饭店", "标准间", 388.0, 420.0, 680.0});
    db.insert(Schema::RoomTypes, {"北京饭店", "豪华套房", 1288.0, 1388.0, 1988.0});
    db.insert(Schema::Salespersons,
              {"admin", "男", "1980-05-01", "13800000000", "010-12345678", "", "北京"});
    db.insert(Schema::Orders, {"王先生", "北京饭店", "admin", "标准间", 2, 1, "2024-03-01"});
    db.insert(Schema::Orders, {"李女士", "锦江饭店", "admin", "标准间", 1, 2, "2024-03-02"});
}

QWidget* createWindow(const QString& name, Session& session) {
    if (name == QLatin1String("frmFlash"))
        return new frmFlash(session);
    if (name == QLatin1String("frmLogin"))
        return new frmLogin(session);
    if (name == QLatin1String("frmMain"))
        return new frmMain(session);
    return WindowRegistry::create(name, session);
}
} // namespace

class TestRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowsDrawInChineseFaces_data();
    void windowsDrawInChineseFaces();
    void splashCaptionInKai();
    void workingFaceIsNotTheKai();
};

// Stops the run with a clear reason when no Chinese font is installed, since the later checks
// compare against that list of families.
void TestRender::initTestCase() {
    QVERIFY2(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no Chinese font installed (fonts-wqy-microhei: scripts/deps.sh run)");
}

// Called before each test and each data row, so each window starts with message boxes in scripted
// mode.
void TestRender::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
}

void TestRender::cleanup() {
    MessageBox::reset();
}

void TestRender::windowsDrawInChineseFaces_data() {
    QTest::addColumn<QString>("name");
    QStringList names{"frmFlash", "frmLogin", "frmMain"};
    // Taken from the registry, so a window registered later is drawn and checked without a change
    // here.
    names += WindowRegistry::names();
    for (const QString& n : std::as_const(names))
        QTest::newRow(qPrintable(n)) << n;
}

void TestRender::windowsDrawInChineseFaces() {
    QFETCH(QString, name);
    TestDb db;
    fill(db);
    db.session().CurUserName = QStringLiteral("admin");
    db.session().CurUserPwd = QStringLiteral("pw");
    std::unique_ptr<QWidget> w(createWindow(name, db.session()));
    QVERIFY2(w, qPrintable(name));
    if (auto* timer = w->findChild<QTimer*>("Timer1"))
        timer->stop(); // the splash stays up while it is looked at
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    if (w->size().width() < 200 || w->size().height() < 100)
        w->resize(std::max(w->width(), 800), std::max(w->height(), 600));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::qWait(20);

    const QImage shot = w->grab().toImage();
    QVERIFY(!shot.isNull());
    const double ink = inkShare(shot);
    QVERIFY2(ink > 0.01, qPrintable(QString("%1 looks blank (%2% ink)").arg(name).arg(ink * 100)));
    if (qEnvironmentVariableIsSet("VELMORA_SHOTS")) {
        const QString dir = qEnvironmentVariable("VELMORA_SHOTS");
        QDir().mkpath(dir);
        shot.save(QDir(dir).filePath(name + ".png"));
    }

    // Every caption with Chinese in it, in a face that has Chinese glyphs.
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QStringList wrong;
    int captions = 0;
    auto check = [&](QWidget* c, const QString& text) {
        if (!hasHan(text))
            return;
        ++captions;
        const QString family = QFontInfo(c->font()).family();
        if (!chinese.contains(family))
            wrong << QString("%1 \"%2\": %3").arg(c->objectName(), text, family);
    };
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(w.get()))
            continue;
        if (auto* l = qobject_cast<QLabel*>(c))
            check(l, l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(c))
            check(b, b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            check(g, g->title());
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            check(e, e->text());
        else if (auto* cb = qobject_cast<QComboBox*>(c))
            check(cb, cb->currentText());
        else if (auto* h = qobject_cast<QHeaderView*>(c);
                 h && h->orientation() == Qt::Horizontal && h->model() && h->count() > 0)
            check(h, h->model()->headerData(0, Qt::Horizontal).toString() +
                         h->model()->headerData(h->count() - 1, Qt::Horizontal).toString());
        else if (auto* t = qobject_cast<QTableView*>(c); t && t->model() && t->model()->rowCount())
            check(t, t->model()->index(0, 1).data().toString());
        else if (auto* m = qobject_cast<QMenuBar*>(c)) {
            for (QAction* a : m->actions())
                if (hasHan(a->text())) {
                    check(m, a->text());
                    break;
                }
        }
    }
    check(w.get(), w->windowTitle());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    if (name != QLatin1String("frmFlash"))
        QVERIFY2(captions > 0, "a window of the program shows Chinese captions");
    w->close();
}

void TestRender::splashCaptionInKai() {
    TestDb db;
    frmFlash splash(db.session());
    splash.findChild<QTimer*>("Timer1")->stop();
    FIND(QLabel, label, &splash, "Label1");
    const QString family = QFontInfo(label->font()).family();
    QCOMPARE(family, Fonts::kaiFamily());
    QVERIFY2(family.contains("Kai", Qt::CaseInsensitive) || family.contains("楷"),
             qPrintable(family + " is no Kai face (fonts-arphic-ukai)"));
    QVERIFY(QFontDatabase::families(QFontDatabase::SimplifiedChinese).contains(family));
    // A large caption, drawn as glyphs rather than scaled up from a bitmap.
    QVERIFY(QFontDatabase::isScalable(family));
    QVERIFY(label->font().pointSize() >= 24);
}

void TestRender::workingFaceIsNotTheKai() {
    // The brush-style Kai is for the splash; windows use a plain (Hei) face
    // whenever one is installed, whatever name fontconfig gives it.
    QStringList plain;
    for (const QString& f : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
        if (!f.contains("Kai", Qt::CaseInsensitive) && !f.contains("Fallback"))
            plain << f;
    // Without a plain face there is nothing the application could have chosen, so the test is
    // skipped rather than failed.
    if (plain.isEmpty())
        QSKIP("no plain Chinese face installed (fonts-wqy-microhei)");
    // Asks for the face in use after matching, as the requested name may not be installed.
    const QString used = QFontInfo(QApplication::font()).family();
    QVERIFY2(plain.contains(used), qPrintable(used + " is not among " + plain.join(", ")));
}

// Written out instead of using QTEST_MAIN because the order matters: the locale must be set before
// QApplication is built, and the application font after it but before any window exists.
int main(int argc, char** argv) {
    // The staff's locale; under it fontconfig names some faces in Chinese.
    qputenv("LANG", "zh_CN.UTF-8");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    Fonts::setupApplication(app);
    TestRender t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_render.moc"
