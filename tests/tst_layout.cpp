// SPDX-License-Identifier: GPL-3.0-or-later
// The child windows' layout rule: the frame centred across at top 120, the grid
// taking the height left over above the data control, never a negative height,
// nothing done while minimised; by the figures and inside the real MDI frame.
#include "TestSupport.h"

#include "data/DataControl.h"
#include "shell/ChildWindow.h"
#include "shell/Twips.h"
#include "shell/WindowRegistry.h"
#include "shell/frmMain.h"

#include <QGroupBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

namespace {

// A working window with only what the rule lays out. Its frame starts at a
// design place of its own (600, 300) so that a rule that leaves it shows.
class LayoutProbe : public ChildWindow {
public:
    LayoutProbe(QWidget* parent, int frameW, int frameH, int adodcH, Rule rule)
        : ChildWindow(QStringLiteral("frmTestLayout"), QStringLiteral("布局"), 8085, 6000, parent) {
        Frame1 = new QGroupBox(this);
        Frame1->setObjectName(QStringLiteral("Frame1"));
        Twips::place(Frame1, 600, 300, frameW, frameH);
        DataGrid1 = new QTableView(this);
        DataGrid1->setObjectName(QStringLiteral("DataGrid1"));
        Adodc1 = new DataControl(QStringLiteral("Adodc1"), this);
        Adodc1->Height = adodcH;
        setLayoutControls(Frame1, frameW, frameH, DataGrid1, Adodc1, rule);
    }
    QGroupBox* Frame1;
    QTableView* DataGrid1;
    DataControl* Adodc1;
};

// The hotels window's figures, for the window opened in the MDI frame.
constexpr int FrameW = 7335, FrameH = 1452, AdodcH = 330;

class frmTestLayout : public LayoutProbe {
public:
    explicit frmTestLayout(QWidget* parent)
        : LayoutProbe(parent, FrameW, FrameH, AdodcH, Rule::Full) {}
};
VELMORA_REGISTER_WINDOW(frmTestLayout)

// What the rule gives for an outer size in pixels.
struct Expected {
    QPoint frame;
    int gridHeight;
};
Expected ruleFor(QSize outerPx) {
    const float left = (float(outerPx.width() * 15) - float(FrameW)) / 2.0f;
    const float grid = float(outerPx.height() * 15) - float(FrameH) - float(AdodcH) - 200.0f;
    return {QPoint(qRound(left / 15), 8), grid < 0 ? 0 : qRound(grid / 15)};
}

// The grid spans the inner width and sits on the data control at the bottom.
bool gridDocked(ChildWindow* w, QWidget* grid, int adodcH) {
    return grid->x() == 0 && grid->width() == w->width() &&
           grid->geometry().bottom() + 1 == w->height() - Twips::toPx(adodcH);
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void ruleFigures_data();
    void ruleFigures();
    void openedMaximisedInTheMainWindow();
    void followsTheMainWindowAndIgnoresMinimising();
};

void TestLayout::ruleFigures_data() {
    QTest::addColumn<int>("frameW");
    QTest::addColumn<int>("frameH");
    QTest::addColumn<int>("adodcH");
    QTest::addColumn<bool>("full");
    QTest::addColumn<float>("outerW");
    QTest::addColumn<float>("outerH");
    QTest::addColumn<float>("frameLeft"); // twips; only for the full rule
    QTest::addColumn<float>("gridHeight");

    QTest::newRow("hotels at design size")
        << 7335 << 1452 << 330 << true << 8205.f << 6420.f << 435.f << 4438.f;
    QTest::newRow("odd difference keeps its half")
        << 7335 << 1452 << 330 << true << 8206.f << 6420.f << 435.5f << 4438.f;
    QTest::newRow("narrower than the frame: negative left")
        << 7335 << 1452 << 330 << true << 6000.f << 6420.f << -667.5f << 4438.f;
    QTest::newRow("grid exactly used up")
        << 7335 << 1452 << 330 << true << 8205.f << 1982.f << 435.f << 0.f;
    QTest::newRow("too low: below zero")
        << 7335 << 1452 << 330 << true << 8205.f << 1500.f << 435.f << -482.f;
    QTest::newRow("query window") << 6735 << 1935 << 372 << true << 9255.f << 7410.f << 1260.f
                                  << 4903.f;
    QTest::newRow("orders: grid height only")
        << 5520 << 2415 << 432 << false << 11505.f << 7500.f << 0.f << 4453.f;
}

void TestLayout::ruleFigures() {
    QFETCH(int, frameW);
    QFETCH(int, frameH);
    QFETCH(int, adodcH);
    QFETCH(bool, full);
    QFETCH(float, outerW);
    QFETCH(float, outerH);
    QFETCH(float, frameLeft);
    QFETCH(float, gridHeight);

    LayoutProbe w(nullptr, frameW, frameH, adodcH,
                  full ? ChildWindow::Rule::Full : ChildWindow::Rule::GridOnly);
    w.resize(Twips::toPx(outerW) - 8, Twips::toPx(outerH) - 30); // inner area of such a window
    const QPoint designPlace = Twips::rect(600, 300, 0, 0).topLeft();
    w.Frame1->move(designPlace);
    w.applyLayout(outerW, outerH);

    QCOMPARE(w.gridHeightTwips(), gridHeight);
    QCOMPARE(w.DataGrid1->height(), gridHeight < 0 ? 0 : qRound(gridHeight / 15));
    QVERIFY(gridDocked(&w, w.DataGrid1, adodcH));
    QCOMPARE(w.Frame1->size(), Twips::rect(0, 0, frameW, frameH).size()); // never resized
    if (full) {
        QCOMPARE(w.frameLeftTwips(), frameLeft);
        QCOMPARE(w.Frame1->pos(), QPoint(qRound(frameLeft / 15), Twips::toPx(120)));
    } else {
        QCOMPARE(w.Frame1->pos(), designPlace);
    }
}

void TestLayout::openedMaximisedInTheMainWindow() {
    FolderSession s;
    frmMain m(s.session);
    m.resize(1000, 700);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    auto* w = static_cast<frmTestLayout*>(m.openChild("frmTestLayout"));
    QVERIFY(w);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    QVERIFY(sub && sub->isMaximized());
    const Expected e = ruleFor(sub->size());
    QCOMPARE(w->Frame1->pos(), e.frame);
    QCOMPARE(w->DataGrid1->height(), e.gridHeight);
    QVERIFY(gridDocked(w, w->DataGrid1, AdodcH));
}

void TestLayout::followsTheMainWindowAndIgnoresMinimising() {
    FolderSession s;
    frmMain m(s.session);
    m.resize(1000, 700);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    auto* w = static_cast<frmTestLayout*>(m.openChild("frmTestLayout"));
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());

    // A maximised window follows the main window's size.
    m.resize(1200, 820);
    QTRY_COMPARE(sub->size(), m.mdiArea()->viewport()->size());
    Expected e = ruleFor(sub->size());
    QCOMPARE(w->Frame1->pos(), e.frame);
    QCOMPARE(w->DataGrid1->height(), e.gridHeight);

    // Minimised: nothing is laid out.
    const QRect frameBefore = w->Frame1->geometry();
    const int gridBefore = w->DataGrid1->height();
    const float leftBefore = w->frameLeftTwips();
    const float heightBefore = w->gridHeightTwips();
    sub->showMinimized();
    QVERIFY(sub->isMinimized());
    QCOMPARE(w->Frame1->geometry(), frameBefore);
    QCOMPARE(w->DataGrid1->height(), gridBefore);
    QCOMPARE(w->frameLeftTwips(), leftBefore);
    QCOMPARE(w->gridHeightTwips(), heightBefore);

    // Restored to a size of its own: laid out anew, a low window giving no grid.
    sub->showNormal();
    sub->resize(400, 100);
    QCOMPARE(sub->size(), QSize(400, 100));
    e = ruleFor(sub->size());
    QCOMPARE(w->Frame1->pos(), e.frame);
    QCOMPARE(w->DataGrid1->height(), 0);
    QCOMPARE(e.gridHeight, 0);
    QVERIFY(w->Frame1->x() < 0); // narrower than the frame

    sub->showMaximized();
    e = ruleFor(sub->size());
    QCOMPARE(w->Frame1->pos(), e.frame);
    QCOMPARE(w->DataGrid1->height(), e.gridHeight);
    QVERIFY(gridDocked(w, w->DataGrid1, AdodcH));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
