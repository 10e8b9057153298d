// Keys in the editors: Enter in any field of a record window (its last one
// above all) saves nothing and asks nothing while adding or modifying; the date
// picker takes typed dates and the arrow keys, and has its calendar.
#include "TestSupport.h"

#include "data/Schema.h"
#include "records/RecordEditor.h"
#include "shell/DatePicker.h"
#include "shell/Mdl_Main.h"
#include "shell/MessageBox.h"
#include "shell/WindowRegistry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
void fill(TestDb& db) {
    db.addUser("admin", "pw");
    db.insert(Schema::Hotels, {"北京饭店", 5, "北京市东长安街33号"});
    db.insert(Schema::RoomTypes, {"北京饭店", "标准间", 388.0, 420.0, 680.0});
    db.insert(Schema::Salespersons,
              {"admin", "男", "1980-05-01", "13800000000", "010-12345678", "", "北京"});
    db.insert(Schema::Orders, {"王先生", "北京饭店", "admin", "标准间", 2, 1, "2024-03-01"});
}

// Every row of every table, to see that nothing was written.
QList<QVariantList> everything(TestDb& db) {
    QList<QVariantList> all;
    for (const QString& t : {Schema::Users, Schema::Hotels, Schema::RoomTypes, Schema::Salespersons,
                             Schema::Orders})
        all += db.rows(t);
    return all;
}

// The editor's inputs in the order Tab visits them.
QList<QWidget*> inputsInTabOrder(QWidget* window, QWidget* frame) {
    QList<QWidget*> out;
    QWidget* w = window;
    for (int guard = 0; guard < 500; ++guard) {
        w = w->nextInFocusChain();
        if (w == window)
            break;
        if (!frame->isAncestorOf(w) || !w->isVisibleTo(window) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget* input = w;
        if (auto* combo = qobject_cast<QComboBox*>(w->parentWidget()))
            input = combo; // an editable combo's line edit
        if (out.contains(input))
            continue;
        if (qobject_cast<QLineEdit*>(input) || qobject_cast<QComboBox*>(input) ||
            qobject_cast<QAbstractSpinBox*>(input))
            out.append(input);
    }
    return out;
}
} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enterSavesNothing_data();
    void enterSavesNothing();
    void datePickerKeys();
};

void TestKeyboard::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
}

void TestKeyboard::cleanup() {
    MessageBox::reset();
    Mdl_Main::resetSession();
}

void TestKeyboard::enterSavesNothing_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    for (const char* w : {"frmJDXX", "frmFJXX", "frmDDXX", "frmYGBJ", "frmYHGL"}) {
        if (!WindowRegistry::contains(w))
            continue;
        QTest::addRow("%s adding", w) << w << "Command1";
        QTest::addRow("%s modifying", w) << w << "Command2";
    }
}

void TestKeyboard::enterSavesNothing() {
    QFETCH(QString, window);
    QFETCH(QString, button);
    TestDb db;
    fill(db);
    Mdl_Main::CurUserName = QStringLiteral("admin");
    std::unique_ptr<QWidget> w(WindowRegistry::create(window));
    w->resize(900, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* editor = qobject_cast<RecordEditor*>(w.get());
    QVERIFY(editor);
    FIND(QGroupBox, frame, w.get(), "Frame1");
    auto* press = child<QPushButton>(w.get(), button);
    QVERIFY(press);
    if (!press->isEnabled()) {
        // Some windows wait for the user to pick a row before modifying.
        FIND(QTableView, view, w.get(), "DataGrid1_View");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(0, 1)).center());
    }
    QVERIFY(press->isEnabled());
    press->click();
    QVERIFY(editor->Editing);
    FIND(QPushButton, save, w.get(), "Command4");
    QVERIFY(save->isEnabled());
    takeMessages();

    const QList<QVariantList> before = everything(db);
    const QList<QWidget*> inputs = inputsInTabOrder(w.get(), frame);
    QVERIFY2(inputs.size() >= 2, "the editor has its fields");
    // The last field first: that is where a user ends and presses Enter.
    for (auto it = inputs.crbegin(); it != inputs.crend(); ++it) {
        QWidget* input = *it;
        if (auto* combo = qobject_cast<QComboBox*>(input); combo && combo->lineEdit())
            input = combo->lineEdit();
        input->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(input, key);
            const QStringList shown = takeMessages();
            QVERIFY2(shown.isEmpty(), qPrintable((*it)->objectName() + ": " + shown.join(" / ")));
        }
        QVERIFY2(editor->Editing, qPrintable((*it)->objectName() + " ended the edit"));
        QVERIFY(save->isEnabled());
    }
    QCOMPARE(everything(db), before);
}

void TestKeyboard::datePickerKeys() {
    DatePicker picker("DTPicker1");
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QVERIFY(picker.calendarPopup());
    QCOMPARE(picker.displayFormat(), QString("yyyy-MM-dd"));

    picker.setValue(QDate(2019, 11, 5));
    // Tabbed into, the year is selected; typed from there, each part moves on to
    // the next when full.
    picker.setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&picker, "20240227");
    QCOMPARE(picker.Value(), QVariant(QDate(2024, 2, 27)));
    // Up and Down step the part under the cursor: the day, at the end.
    QTest::keyClick(&picker, Qt::Key_Up);
    QCOMPARE(picker.Value(), QVariant(QDate(2024, 2, 28)));
    QTest::keyClick(&picker, Qt::Key_Down);
    QTest::keyClick(&picker, Qt::Key_Down);
    QCOMPARE(picker.Value(), QVariant(QDate(2024, 2, 26)));
    // The year, at the start.
    QTest::keyClick(&picker, Qt::Key_Home);
    QTest::keyClick(&picker, Qt::Key_Up);
    QCOMPARE(picker.Value(), QVariant(QDate(2025, 2, 26)));
    // Leaving a blank picker alone keeps it blank.
    picker.setValue(QVariant());
    QTest::keyClick(&picker, Qt::Key_Tab);
    QVERIFY(picker.isNull());
    // Typing into a blank picker gives the typed date; an arrow key starts at today.
    picker.setValue(QVariant());
    picker.setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&picker, "20231231");
    QCOMPARE(picker.Value(), QVariant(QDate(2023, 12, 31)));
    picker.setValue(QVariant());
    QTest::keyClick(&picker, Qt::Key_Up);
    QCOMPARE(picker.Value(), QVariant(QDate::currentDate()));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
