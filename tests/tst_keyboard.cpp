// SPDX-License-Identifier: GPL-3.0-or-later
// Keys in the editors: Enter in any field of a record window (its last one
// above all) saves nothing and asks nothing while adding or modifying; the date
// picker takes typed dates and the arrow keys, and has its calendar.
#include "TestSupport.h"

#include "data/Schema.h"
#include "records/RecordEditor.h"
#include "shell/DatePicker.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWheelEvent>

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
    for (const QString& t :
         {Schema::Users, Schema::Hotels, Schema::RoomTypes, Schema::Salespersons, Schema::Orders})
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

// The control next to 'target' in the Tab order, before or after it.
QWidget* tabNeighbour(QWidget* target, bool before) {
    QWidget* w = target;
    for (int guard = 0; guard < 500; ++guard) {
        w = before ? w->previousInFocusChain() : w->nextInFocusChain();
        if (w == target)
            return nullptr;
        if (!target->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    return nullptr;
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
    void datePickerTakesDigitsAtOnce_data();
    void datePickerTakesDigitsAtOnce();
};

void TestKeyboard::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
}

void TestKeyboard::cleanup() {
    MessageBox::reset();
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
    db.session().CurUserName = QStringLiteral("admin");
    std::unique_ptr<QWidget> w(WindowRegistry::create(window, db.session()));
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
    // So does the wheel, rather than a day after the first date it can show.
    picker.setValue(QVariant());
    const QPoint at = picker.rect().center();
    QWheelEvent wheel(at, picker.mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&picker, &wheel);
    QCOMPARE(picker.Value(), QVariant(QDate::currentDate()));
    // Its calendar, opened on a blank picker, starts on today: Escape leaves the
    // picker blank, Enter takes today.
    for (const bool enter : {false, true}) {
        picker.setValue(QVariant());
        // The arrow at its right end, beside the text.
        auto* text = picker.findChild<QLineEdit*>();
        const int arrowX = (text->geometry().right() + picker.width()) / 2;
        QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(arrowX, picker.height() / 2));
        QCalendarWidget* calendar = picker.calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), QDate::currentDate());
        QVERIFY(picker.isNull());
        QTest::keyClick(QApplication::focusWidget(), enter ? Qt::Key_Return : Qt::Key_Escape);
        QTRY_VERIFY(!calendar->isVisible());
        QCOMPARE(picker.isNull(), !enter);
        QCOMPARE(picker.Value(), enter ? QVariant(QDate::currentDate()) : QVariant());
    }
    // The first and the last date it shows are dates like any other.
    for (const QDate d : {QDate(100, 1, 1), QDate(1752, 9, 14), QDate(9999, 12, 31)}) {
        picker.setValue(d);
        QVERIFY(!picker.isNull());
        QCOMPARE(picker.text(), d.toString("yyyy-MM-dd"));
        QCOMPARE(picker.Value(), QVariant(d));
    }
    QCOMPARE(picker.minimumDate(), QDate(100, 1, 1));
    QCOMPARE(picker.maximumDate(), QDate(9999, 12, 31));
    // Stepped down onto the first date, it shows that date, not a blank.
    picker.setValue(QDate(100, 1, 2));
    picker.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&picker, Qt::Key_End);
    QTest::keyClick(&picker, Qt::Key_Down);
    QCOMPARE(picker.date(), QDate(100, 1, 1));
    QVERIFY(!picker.isNull());
    QCOMPARE(picker.text(), QString("0100-01-01"));
}

void TestKeyboard::datePickerTakesDigitsAtOnce_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("row"); // of five
    // tab, backtab, click (on the text), click day (on its right end)
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("stored");
    const QVariant blank;
    const QVariant date("2019-11-05");
    QTest::newRow("salespersons, first row, tabbed into") << "frmYGBJ" << 0 << "tab" << date;
    QTest::newRow("salespersons, middle row, clicked into") << "frmYGBJ" << 2 << "click" << date;
    QTest::newRow("salespersons, last row, blank, tabbed into") << "frmYGBJ" << 4 << "tab" << blank;
    QTest::newRow("salespersons, middle row, blank, clicked into")
        << "frmYGBJ" << 2 << "click" << blank;
    QTest::newRow("orders, first row, clicked on the day") << "frmDDXX" << 0 << "click day" << date;
    QTest::newRow("orders, middle row, tabbed back into") << "frmDDXX" << 2 << "backtab" << date;
    QTest::newRow("orders, last row, blank, clicked on the day")
        << "frmDDXX" << 4 << "click day" << blank;
    QTest::newRow("orders, last row, tabbed into") << "frmDDXX" << 4 << "tab" << date;
}

// Tabbed or clicked into, the picker has its year selected: a date typed digit by
// digit goes in at once, and the save stores it.
void TestKeyboard::datePickerTakesDigitsAtOnce() {
    QFETCH(QString, window);
    QFETCH(int, row);
    QFETCH(QString, how);
    QFETCH(QVariant, stored);
    TestDb db;
    db.session().CurUserName = QStringLiteral("admin");
    const bool orders = window == "frmDDXX";
    for (int i = 0; i < 5; ++i) {
        const QVariant when = i == row ? stored : QVariant(QString("200%1-01-01").arg(i));
        const QString name = QString("名字%1").arg(i);
        if (orders)
            db.insert(Schema::Orders, {name, "北京饭店", "admin", "标准间", 2, 1, when});
        else
            db.insert(Schema::Salespersons, {name, "男", when, "138", "010", "191", "北京"});
    }
    std::unique_ptr<QWidget> w(WindowRegistry::create(window, db.session()));
    w->resize(900, 700);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* editor = qobject_cast<RecordEditor*>(w.get());
    FIND(QTableView, view, w.get(), "DataGrid1_View");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 1)).center());
    FIND(DatePicker, picker, w.get(), "DTPicker1");
    QCOMPARE(picker->isNull(), !stored.isValid());
    QTest::mouseClick(editor->Command2, Qt::LeftButton);
    QVERIFY(editor->Editing);

    if (how == "tab" || how == "backtab") {
        QWidget* from = tabNeighbour(picker, how == "tab");
        QVERIFY(from);
        from->setFocus();
        if (how == "tab")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    } else {
        auto* text = picker->findChild<QLineEdit*>();
        QVERIFY(text);
        const QPoint at =
            how == "click" ? text->rect().center() : QPoint(text->width() - 4, text->height() / 2);
        QTest::mouseClick(text, Qt::LeftButton, {}, at);
    }
    QCOMPARE(QApplication::focusWidget(), picker);
    QTest::keyClicks(picker, "20240227");
    QCOMPARE(picker->date(), QDate(2024, 2, 27));
    QVERIFY(!picker->isNull());

    // Once in, a click on a part selects that part: the day typed replaces it.
    auto* text = picker->findChild<QLineEdit*>();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 6, text->height() / 2));
    QTest::keyClicks(picker, "15");
    QCOMPARE(picker->date(), QDate(2024, 2, 15));

    QTest::mouseClick(editor->Command4, Qt::LeftButton);
    QVERIFY(!editor->Editing);
    const QString table = orders ? Schema::Orders : Schema::Salespersons;
    const int column = orders ? 7 : 3;
    const auto rows = db.rows(table);
    QCOMPARE(rows[row][column].toString(), QString("2024-02-15"));
    for (int i = 0; i < 5; ++i)
        if (i != row)
            QCOMPARE(rows[i][column].toString(), QString("200%1-01-01").arg(i));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
