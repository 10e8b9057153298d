// SPDX-License-Identifier: GPL-3.0-or-later
// The room-type window driven as a user would: the hotel list and the room types
// that follow it, the room-type search, the checks of Save, the duplicate rule
// within one hotel, modifications that keep to their own row, refused prices and
// texts that must be stored and found as typed.
#include "ComboChoice.h"
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/Schema.h"
#include "records/RecordEditor.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/MessageBox.h"
#include "shell/Twips.h"
#include "shell/WindowRegistry.h"

#include <QApplication>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

namespace {

// A is inserted first and is therefore the hotel the window shows on opening; in the list A, B and
// C are entries 0, 1 and 2.
const QString HotelA = QStringLiteral("海景酒店");
const QString HotelB = QStringLiteral("山城宾馆");
const QString HotelC = QStringLiteral("空房酒店"); // no room types

// Three hotels; A has two room types, B one of the same name as A's first.
struct Seed {
    // The keys of the three room types, so that a test can look up one exact row even though two
    // of them have the same name.
    qint64 aStandard = 0, aSuite = 0, bStandard = 0;
};

// The order of the inserts matters, since lists and grid are expected in table order. The price
// 800.5 is the one with a fraction, to show that it is displayed as such while 300 appears without
// decimals.
Seed seedHotels(TestDb& db) {
    db.insert(Schema::Hotels, {HotelA, 4, "海边路1号"});
    db.insert(Schema::Hotels, {HotelB, 3, "山路2号"});
    db.insert(Schema::Hotels, {HotelC, 2, "空路3号"});
    Seed s;
    s.aStandard = db.insert(Schema::RoomTypes, {HotelA, "标准间", 300, 250, 400});
    s.aSuite = db.insert(Schema::RoomTypes, {HotelA, "豪华间", 600, 500, 800.5});
    s.bStandard = db.insert(Schema::RoomTypes, {HotelB, "标准间", 200, 150, 260});
    return s;
}

struct Window {
    std::unique_ptr<RecordEditor> w;
    ComboBox* Combo1 = nullptr;
    ComboBox* Combo2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;

    bool open(Session& session) {
        w.reset(qobject_cast<RecordEditor*>(WindowRegistry::create("frmFJXX", session)));
        if (!w)
            return false;
        w->show();
        Combo1 = child<ComboBox>(w.get(), "Combo1");
        Combo2 = child<ComboBox>(w.get(), "Combo2");
        Text1 = child<QLineEdit>(w.get(), "Text1");
        Text2 = child<QLineEdit>(w.get(), "Text2");
        Text3 = child<QLineEdit>(w.get(), "Text3");
        return Combo1 && Combo2 && Text1 && Text2 && Text3;
    }
    void fill(const QString& type, const QString& p1, const QString& p2, const QString& p3) {
        Combo2->setEditText(type);
        Text1->setText(p1);
        Text2->setText(p2);
        Text3->setText(p3);
    }
    // What the editor shows: room type and the three prices.
    QStringList editor() const {
        return {Combo2->currentText(), Text1->text(), Text2->text(), Text3->text()};
    }
    QStringList listOf(ComboBox* c) const {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // The room types in the grid, in its order.
    QStringList gridTypes() const {
        QStringList out;
        auto* m = w->DataGrid1->view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 2).data().toString();
        return out;
    }
    QString buttons() const { return buttonStates(w.get()); }
    QString focus() const { return focusedControl(w.get()); }
};

#define OPEN(var)                                                                                  \
    Window var;                                                                                    \
    QVERIFY(var.open(db.session()))

// Chinese text arrives as an input method's commit, as it does from a real IME.
void type(QWidget* w, const QString& text) {
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// Looks a row up by key, straight from the file. A key that is gone gives an empty list.
QVariantList row(TestDb& db, qint64 key) {
    const auto rows = db.rows(Schema::RoomTypes, "编号 = ?", {key});
    return rows.isEmpty() ? QVariantList() : rows.first();
}

} // namespace

class TestRoomTypes : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void layout_data();
    void layout();
    void loadShowsTheFirstHotel();
    void roomTypesFollowTheChosenHotel_data();
    void roomTypesFollowTheChosenHotel();
    void typingIntoTheListsChoosesNothing();
    void roomTypeSearch();
    void searchForADeletedRoomType();
    void checks_data();
    void checks();
    void duplicateWithinTheHotelOnly();
    void modificationWritesTheRowItStartedOn_data();
    void modificationWritesTheRowItStartedOn();
    void modificationMovedToAnotherHotel_data();
    void modificationMovedToAnotherHotel();
    void addDuringAnotherHotelAddsToThatHotel();
    void refusedPrice_data();
    void refusedPrice();
    void textsStoredAndFoundAsTyped_data();
    void textsStoredAndFoundAsTyped();
    void noHotelAtAll();
};

void TestRoomTypes::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips"); // left, top, width (0: own size), height (0: own)
    QTest::newRow("Combo1") << "Combo1"
                            << "Frame1" << QRect(1320, 240, 2172, 276);
    QTest::newRow("Combo2") << "Combo2"
                            << "Frame1" << QRect(4800, 240, 2592, 276);
    QTest::newRow("Label1") << "Label1"
                            << "Frame1" << QRect(480, 240, 0, 0);
    QTest::newRow("Label8") << "Label8"
                            << "Frame1" << QRect(3960, 240, 0, 0);
    QTest::newRow("Frame2") << "Frame2"
                            << "Frame1" << QRect(360, 600, 7095, 1032);
    QTest::newRow("Text1") << "Text1"
                           << "Frame2" << QRect(840, 240, 1515, 300);
    QTest::newRow("Text2") << "Text2"
                           << "Frame2" << QRect(3120, 240, 1515, 300);
    QTest::newRow("Text3") << "Text3"
                           << "Frame2" << QRect(5400, 240, 1515, 300);
    QTest::newRow("Label5") << "Label5"
                            << "Frame2" << QRect(240, 240, 0, 0);
    QTest::newRow("Label6") << "Label6"
                            << "Frame2" << QRect(2520, 240, 0, 0);
    QTest::newRow("Label4") << "Label4"
                            << "Frame2" << QRect(4800, 240, 0, 0);
    QTest::newRow("Label9") << "Label9"
                            << "Frame2" << QRect(6240, 720, 0, 0);
    QTest::newRow("Command1") << "Command1"
                              << "Frame1" << QRect(960, 1800, 1230, 345);
    QTest::newRow("Command4") << "Command4"
                              << "Frame1" << QRect(2355, 1800, 1230, 345);
    QTest::newRow("Command2") << "Command2"
                              << "Frame1" << QRect(3705, 1800, 1230, 345);
    QTest::newRow("Command3") << "Command3"
                              << "Frame1" << QRect(5070, 1800, 1230, 345);
}

void TestRoomTypes::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    auto* w = o.w->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // Checked before the position, because a position means nothing without knowing which parent
    // it is counted from.
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // The expected pixels go through the same conversion as twips elsewhere, so rounding is the
    // same on both sides.
    QCOMPARE(w->pos(), QPoint(Twips::toPx(twips.x()), Twips::toPx(twips.y())));
    // A width of 0 marks a label that sizes itself to its text, and only its position is compared.
    if (twips.width())
        QCOMPARE(w->size(), QSize(Twips::toPx(twips.width()), Twips::toPx(twips.height())));
}

// What the window shows before anything is touched: all hotels in the list, the first one chosen,
// its room types in list and grid, and the first of these in the editor.
void TestRoomTypes::loadShowsTheFirstHotel() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    QCOMPARE(o.w->windowTitle(), QString("房间信息管理"));
    QCOMPARE(o.listOf(o.Combo1), (QStringList{HotelA, HotelB, HotelC}));
    QCOMPARE(o.Combo1->currentText(), HotelA);
    QCOMPARE(o.listOf(o.Combo2), (QStringList{"标准间", "豪华间"}));
    QCOMPARE(o.gridTypes(), (QStringList{"标准间", "豪华间"}));
    QCOMPARE(o.editor(), (QStringList{"标准间", "300", "250", "400"}));
    // Save is off until an add or a modification begins.
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    QVERIFY(!o.w->Editing);
    QVERIFY(MessageBox::shown().isEmpty());

    FIND(QLabel, label9, o.w.get(), "Label9");
    QCOMPARE(label9->text(), QString("单位:元"));
    QCOMPARE(label9->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    FIND(QGroupBox, frame1, o.w.get(), "Frame1");
    QVERIFY(frame1->title().isEmpty());
    QCOMPARE(o.w->DataGrid1->captionLabel()->text(), QString("房间信息一览表"));
    // All six columns, headed by their names.
    auto* m = o.w->DataGrid1->view()->model();
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"编号", "酒店名称", "房间类型", "会员价", "内部价", "门市价"}));
}

// Each row gives the hotel's place in the list and the state expected after choosing it.
void TestRoomTypes::roomTypesFollowTheChosenHotel_data() {
    QTest::addColumn<int>("hotel");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QStringList>("editor");
    QTest::addColumn<QString>("buttons");
    QTest::newRow("other hotel, same type name")
        << 1 << QStringList{"标准间"} << QStringList{"标准间", "200", "150", "260"}
        << "添加+ 修改+ 删除+ 保存-";
    // No room types: the editor keeps what it showed; only an add is possible.
    QTest::newRow("hotel without room types")
        << 2 << QStringList{} << QStringList{"", "300", "250", "400"} << "添加+ 修改- 删除- 保存-";
    QTest::newRow("first hotel again")
        << 0 << QStringList{"标准间", "豪华间"} << QStringList{"标准间", "300", "250", "400"}
        << "添加+ 修改+ 删除+ 保存-";
}

void TestRoomTypes::roomTypesFollowTheChosenHotel() {
    QFETCH(int, hotel);
    QFETCH(QStringList, types);
    QFETCH(QStringList, editor);
    QFETCH(QString, buttons);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    // Go via the last row of the first hotel, so that a reload must start afresh.
    clickCell(o.w->DataGrid1, 1);
    QCOMPARE(o.Combo2->currentText(), QString("豪华间"));
    clickCell(o.w->DataGrid1, 0);
    o.Combo1->choose(hotel);
    QCOMPARE(o.gridTypes(), types);
    QCOMPARE(o.listOf(o.Combo2), types);
    QCOMPARE(o.editor(), editor);
    QCOMPARE(o.buttons(), buttons);
    QCOMPARE(o.w->recordset()->RecordCount(), types.size());
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 0);
}

// Only a choice from the list may load or search. Typing the very same text must leave the grid
// and the current row alone.
void TestRoomTypes::typingIntoTheListsChoosesNothing() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    o.Combo1->setFocus();
    o.Combo1->lineEdit()->selectAll();
    type(o.Combo1->lineEdit(), HotelB);
    // An ordinary editable QComboBox selects the matching entry on Return, which would load the
    // second hotel here.
    QTest::keyClick(o.Combo1->lineEdit(), Qt::Key_Return);
    QCOMPARE(o.Combo1->currentText(), HotelB);
    QCOMPARE(o.gridTypes(), (QStringList{"标准间", "豪华间"})); // still the first hotel's
    QCOMPARE(o.listOf(o.Combo1), (QStringList{HotelA, HotelB, HotelC}));

    o.Combo2->lineEdit()->selectAll();
    type(o.Combo2->lineEdit(), "豪华间");
    QTest::keyClick(o.Combo2->lineEdit(), Qt::Key_Return);
    // The typed 豪华间 is the room type at position 1, so a search set off by typing would have moved
    // the row.
    QCOMPARE(o.w->recordset()->AbsolutePosition(), 0);
    QCOMPARE(o.Text1->text(), QString("300"));

    // A hotel typed and not chosen is written as typed by an add.
    o.Combo1->setEditText("新开的酒店");
    o.w->Command1->click();
    o.fill("单人间", "100", "90", "120");
    o.w->Command4->click();
    // Saving raises no message, although the hotel name is not in the hotel table.
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(db.count(Schema::RoomTypes, "酒店名称 = ? AND 房间类型 = ?", {"新开的酒店", "单人间"}),
             1);
}

void TestRoomTypes::roomTypeSearch() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    // Chooses 豪华间, the second room type inserted, which has key 2 in a new database. Record set,
    // grid and editor all have to follow.
    o.Combo2->choose(1);
    QCOMPARE(o.w->recordset()->Bookmark(), 2);
    QCOMPARE(o.w->DataGrid1->currentRow(), 1);
    QCOMPARE(o.editor(), (QStringList{"豪华间", "600", "500", "800.5"}));
    o.Combo2->choose(0);
    QCOMPARE(o.editor(), (QStringList{"标准间", "300", "250", "400"}));

    // While modifying, a choice moves the row but leaves the editor alone.
    o.w->Command2->click();
    // An unsaved price that differs from every stored one, so an editor refilled by the choice
    // below would be noticed.
    o.Text1->setText("333");
    o.Combo2->choose(1);
    QCOMPARE(o.w->DataGrid1->currentRow(), 1);
    QCOMPARE(o.Text1->text(), QString("333"));
    QCOMPARE(o.Combo2->currentText(), QString("豪华间")); // the choice's own text
    QCOMPARE(o.buttons(), QString("添加- 放弃+ 删除- 保存+"));
}

void TestRoomTypes::searchForADeletedRoomType() {
    TestDb db;
    ScriptedMessages msgs;
    const Seed s = seedHotels(db);
    OPEN(o);
    o.Combo2->choose(1);
    // Deleting asks first, so the answer has to be waiting before the click.
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command3->click(); // 豪华间 deleted; the list keeps it until a hotel is chosen
    QCOMPARE(db.count(Schema::RoomTypes), 2);
    QCOMPARE(o.listOf(o.Combo2), (QStringList{"标准间", "豪华间"}));
    // Takes away the delete question, so that the counts below see only new messages.
    MessageBox::takeShown();
    // The entry is still in the list but its row is gone, so the search runs to the end and leaves
    // no current row.
    o.Combo2->choose(1);
    QVERIFY(o.w->recordset()->Eof());
    // 300 belongs to 标准间, the row shown once 豪华间 had been deleted.
    QCOMPARE(o.Text1->text(), QString("300")); // the editor is untouched
    QCOMPARE(o.Combo2->currentText(), QString("豪华间"));

    // No current row: delete and a modification's save refuse and write nothing.
    o.w->Command3->click();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(db.count(Schema::RoomTypes), 2);
    // Modifying can still be started without a current row; it is Save that has to refuse.
    o.w->Command2->click();
    o.fill("改名", "1", "2", "3");
    o.w->Command4->click();
    shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    // The refused save leaves the modification open, so the typed values are not thrown away.
    QVERIFY(o.w->Editing);
    // Neither room type that is left may have received the values meant for a row that does not
    // exist.
    QCOMPARE(row(db, s.aStandard)[2].toString(), QString("标准间"));
    QCOMPARE(row(db, s.bStandard)[2].toString(), QString("标准间"));
    QCOMPARE(db.count(Schema::RoomTypes, "房间类型 = ?", {"改名"}), 0);
}

// The entries are checked in the order room type, then the three prices, and the first gap
// decides: with everything empty only the room type is reported.
void TestRoomTypes::checks_data() {
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QStringList>("entries"); // room type, 会员价, 内部价, 门市价
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // An empty message stands for a case that must be saved.
    struct Case {
        const char* name;
        QStringList entries;
        const char* message;
        const char* focus;
    };
    const QList<Case> cases = {
        {"all empty", {"", "", "", ""}, "请输入房间类型！", "Combo2"},
        {"only the room type missing", {"", "1", "2", "3"}, "请输入房间类型！", "Combo2"},
        {"member price missing", {"单人间", "", "2", "3"}, "请输入会员价！", "Text1"},
        {"all prices missing", {"单人间", "", "", ""}, "请输入会员价！", "Text1"},
        {"internal price missing", {"单人间", "1", "", "3"}, "请输入内部价！", "Text2"},
        {"rack price missing", {"单人间", "1", "2", ""}, "请输入门市价！", "Text3"},
        {"blank room type passes", {" ", "1", "2", "3"}, "", ""},
    };
    // Each case runs for an add and for a modification, as Save has to apply the same checks to
    // both; the seven cases give 14 rows.
    for (bool adding : {true, false})
        for (const Case& c : cases)
            QTest::addRow("%s: %s", adding ? "add" : "modify", c.name)
                << adding << c.entries << QString::fromUtf8(c.message)
                << QString::fromLatin1(c.focus);
}

void TestRoomTypes::checks() {
    QFETCH(bool, adding);
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    // A snapshot of the whole table, so that any write by a refused save is noticed, not just one
    // in an expected column.
    const auto before = db.rows(Schema::RoomTypes);
    OPEN(o);
    (adding ? o.w->Command1 : o.w->Command2)->click();
    o.fill(entries[0], entries[1], entries[2], entries[3]);
    o.w->Command4->setFocus(); // away from where the check will point
    o.w->Command4->click();
    const auto shown = MessageBox::takeShown();
    if (message.isEmpty()) {
        QCOMPARE(shown.size(), 0);
        QVERIFY(!o.w->Editing);
        // A single blank counts as filled in and is stored as it is, without trimming.
        QCOMPARE(db.count(Schema::RoomTypes, "房间类型 = ?", {" "}), 1);
        return;
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    // The plain form of the message is part of what is tested: one OK button, no icon and the
    // application's title.
    QCOMPARE(shown[0].icon, MessageBox::Icon::None);
    QCOMPARE(shown[0].title, MessageBox::applicationTitle());
    QCOMPARE(o.focus(), focus);
    QVERIFY(o.w->Editing);
    QCOMPARE(o.w->Command4->isEnabled(), true);
    // The button that started the work still reads 放弃, so the user can give up after the message.
    QCOMPARE((adding ? o.w->Command1 : o.w->Command2)->text(), QString("放弃"));
    QCOMPARE(db.rows(Schema::RoomTypes), before);
    QCOMPARE(o.editor(), entries); // nothing typed is lost
}

void TestRoomTypes::duplicateWithinTheHotelOnly() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    o.Combo2->choose(1); // away from the row the duplicate will show
    o.w->Command1->click();
    QCOMPARE(o.focus(), QString("Combo2"));
    QCOMPARE(o.editor(), (QStringList{"", "", "", ""}));
    QCOMPARE(o.Combo1->currentText(), HotelA); // the hotel is kept
    o.fill("标准间", "1", "2", "3");
    o.w->Command4->click();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QString("该房间类型的记录已经存在！将取消添加。"));
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(shown[0].icon, MessageBox::Icon::None);
    QCOMPARE(shown[0].title, MessageBox::applicationTitle());
    QVERIFY(!o.w->Editing);
    QCOMPARE(o.editor(), (QStringList{"标准间", "300", "250", "400"})); // the existing row
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    QCOMPARE(db.count(Schema::RoomTypes), 3);

    // 豪华间 exists under A only: under B it is a new room type.
    o.Combo1->choose(1);
    o.w->Command1->click();
    o.fill("豪华间", "700", "650", "900");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(db.count(Schema::RoomTypes, "酒店名称 = ? AND 房间类型 = ?", {HotelB, "豪华间"}), 1);
    QCOMPARE(db.count(Schema::RoomTypes, "酒店名称 = ? AND 房间类型 = ?", {HotelA, "豪华间"}), 1);
    const auto added =
        db.rows(Schema::RoomTypes, "酒店名称 = ? AND 房间类型 = ?", {HotelB, "豪华间"});
    QCOMPARE(added[0][3].toDouble(), 700.0);
    QCOMPARE(added[0][4].toDouble(), 650.0);
    QCOMPARE(added[0][5].toDouble(), 900.0);
    // Shown in the grid at once; the list learns of it when the hotel is chosen again.
    QCOMPARE(o.gridTypes(), (QStringList{"标准间", "豪华间"}));
    QCOMPARE(o.editor(), (QStringList{"豪华间", "700", "650", "900"}));
    QCOMPARE(o.listOf(o.Combo2), (QStringList{"标准间"}));
    o.Combo1->choose(1);
    QCOMPARE(o.listOf(o.Combo2), (QStringList{"标准间", "豪华间"}));

    // The first room type of a hotel that has none: no search, just added.
    o.Combo1->choose(2);
    o.w->Command1->click();
    o.fill("标准间", "10", "20", "30");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(db.count(Schema::RoomTypes, "酒店名称 = ?", {HotelC}), 1);
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
}

// Three ways to move the current row while a modification is open. Whichever is used, Save has to
// write to the row the modification began with.
void TestRoomTypes::modificationWritesTheRowItStartedOn_data() {
    QTest::addColumn<QString>("move");
    QTest::newRow("grid click") << "grid";
    QTest::newRow("room type chosen") << "combo2";
    QTest::newRow("other hotel chosen") << "combo1";
}

void TestRoomTypes::modificationWritesTheRowItStartedOn() {
    QFETCH(QString, move);
    TestDb db;
    ScriptedMessages msgs;
    const Seed s = seedHotels(db);
    // The two rows that moving lands on are remembered whole, as they are the ones a save to the
    // current row would overwrite.
    const QVariantList suiteBefore = row(db, s.aSuite);
    const QVariantList bBefore = row(db, s.bStandard);
    OPEN(o);
    o.w->Command2->click(); // modifying A's 标准间
    o.fill("标准间改", "301", "251", "401");
    QTableView* view = o.w->DataGrid1->view();
    if (move == "grid") {
        // The click goes to the room type cell of the second row; the validity check catches a row
        // that is not laid out, where the click would hit nothing.
        const QRect r = view->visualRect(view->model()->index(1, 2));
        QVERIFY(r.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(o.w->recordset()->Bookmark(), s.aSuite);
    } else if (move == "combo2") {
        o.Combo2->choose(1);
        // Choosing an entry puts its own text, 豪华间, into the field, so the new name is typed again
        // before saving.
        o.Combo2->setEditText("标准间改");
        QCOMPARE(o.w->recordset()->Bookmark(), s.aSuite);
    } else {
        o.Combo1->choose(1);
        // The set now holds B's rows only, so the row being modified is not even part of it when
        // Save is pressed.
        QCOMPARE(o.w->recordset()->Bookmark(), s.bStandard);
        QCOMPARE(o.gridTypes(), (QStringList{"标准间"}));
    }
    QCOMPARE(o.editor(), (QStringList{"标准间改", "301", "251", "401"})); // editor ignores moves
    QCOMPARE(o.buttons(), QString("添加- 放弃+ 删除- 保存+"));
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(!o.w->Editing);
    // Looked up by the key from before the move, not through the window's current row.
    const QVariantList edited = row(db, s.aStandard);
    QCOMPARE(edited[2].toString(), QString("标准间改"));
    QCOMPARE(edited[3].toDouble(), 301.0);
    QCOMPARE(edited[4].toDouble(), 251.0);
    QCOMPARE(edited[5].toDouble(), 401.0);
    // The hotel is the editor's too: the one in the list at Save.
    QCOMPARE(edited[1].toString(), move == "combo1" ? HotelB : HotelA);
    QCOMPARE(row(db, s.aSuite), suiteBefore);
    QCOMPARE(row(db, s.bStandard), bBefore);
    // Still three rows, so the modification was not turned into an add.
    QCOMPARE(db.count(Schema::RoomTypes), 3);
}

void TestRoomTypes::modificationMovedToAnotherHotel_data() {
    QTest::addColumn<int>("modified");  // the row of the first hotel that is modified
    QTest::addColumn<int>("hotel");     // the hotel then chosen
    QTest::addColumn<QString>("typed"); // a hotel name then typed over it, or none
    for (const auto& [name, at] : {std::pair{"first", 0}, {"middle", 3}, {"last", 5}}) {
        QTest::addRow("%s row to a hotel with room types", name) << at << 1 << QString();
        QTest::addRow("%s row to the hotel with none", name) << at << 2 << QString();
    }
    QTest::newRow("middle row to a typed hotel, the one with none chosen")
        << 3 << 2 << QString("新开的酒店");
}

void TestRoomTypes::modificationMovedToAnotherHotel() {
    QFETCH(int, modified);
    QFETCH(int, hotel);
    QFETCH(QString, typed);
    TestDb db;
    ScriptedMessages msgs;
    const QStringList hotels = {HotelA, HotelB, HotelC};
    for (const QString& h : hotels)
        db.insert(Schema::Hotels, {h, 3, "路"});
    QList<qint64> keys;
    for (int i = 0; i < 6; ++i)
        keys << db.insert(Schema::RoomTypes,
                          {HotelA, QString("甲%1号房").arg(i), 100 + i, 90, 120});
    for (int i = 0; i < 5; ++i)
        db.insert(Schema::RoomTypes, {HotelB, QString("乙%1号房").arg(i), 200 + i, 190, 220});
    const qint64 key = keys[modified];
    auto typesOf = [&](const QString& h) {
        QStringList out;
        for (const QVariantList& r : db.rows(Schema::RoomTypes, "酒店名称 = ?", {h}))
            out << r[2].toString();
        return out;
    };

    OPEN(o);
    QVERIFY(QTest::qWaitForWindowActive(o.w.get())); // the keyboard goes to it
    QTableView* view = o.w->DataGrid1->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(modified, 2)).center());
    QCOMPARE(o.w->recordset()->Bookmark(), key);
    o.w->Command2->click();
    o.fill(QString("改%1").arg(modified), "555", "444", "666");
    const QString failed = chooseFromList(o.Combo1, hotel, ComboWay::AltDown);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QStringList listOfChosen = typesOf(hotels[hotel]);
    QCOMPARE(o.gridTypes(), listOfChosen);
    QCOMPARE(o.listOf(o.Combo2), listOfChosen);
    if (!typed.isEmpty())
        o.Combo1->setEditText(typed);
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(!o.w->Editing);

    // The modification went into its own row, which now belongs to the hotel saved.
    const QString savedHotel = typed.isEmpty() ? hotels[hotel] : typed;
    const QVariantList saved = row(db, key);
    QCOMPARE(saved[1].toString(), savedHotel);
    QCOMPARE(saved[2].toString(), QString("改%1").arg(modified));
    QCOMPARE(saved[3].toDouble(), 555.0);
    QCOMPARE(db.count(Schema::RoomTypes), 11);
    // The list keeps what the choice loaded into it.
    QCOMPARE(o.listOf(o.Combo2), listOfChosen);
    QCOMPARE(o.gridTypes(), typesOf(hotels[hotel]));
    if (!typed.isEmpty()) {
        // Written to a hotel the grid does not show: nothing to modify is shown.
        QCOMPARE(o.gridTypes(), QStringList());
        QCOMPARE(o.buttons(), QString("添加+ 修改- 删除- 保存-"));
        return;
    }
    // The saved row is current among the chosen hotel's rows and in the editor.
    const int at = o.gridTypes().indexOf(QString("改%1").arg(modified));
    QVERIFY(at >= 0);
    QCOMPARE(o.w->DataGrid1->currentRow(), at);
    QCOMPARE(view->currentIndex().row(), at);
    QCOMPARE(o.w->recordset()->Bookmark(), key);
    QCOMPARE(o.editor(), (QStringList{QString("改%1").arg(modified), "555", "444", "666"}));
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));

    // Modified again at once, it is that row that changes.
    o.w->Command2->click();
    o.Text2->setText("333");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(row(db, key)[4].toDouble(), 333.0);
    QCOMPARE(o.w->recordset()->Bookmark(), key);
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    // And it has left the first hotel.
    QVERIFY(chooseFromList(o.Combo1, 0, ComboWay::F4).isEmpty());
    QVERIFY(!o.gridTypes().contains(QString("改%1").arg(modified)));
    QCOMPARE(o.gridTypes().size(), 5);
}

// The hotel of a new room type is the one in the list when Save is pressed. The add begins under
// A, which has room types, and ends under C, which has none.
void TestRoomTypes::addDuringAnotherHotelAddsToThatHotel() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    OPEN(o);
    o.w->Command1->click();
    o.fill("家庭房", "1", "2", "3");
    o.Combo1->choose(2); // the list and grid reload; the editor stays
    QCOMPARE(o.editor(), (QStringList{"家庭房", "1", "2", "3"}));
    QCOMPARE(o.buttons(), QString("放弃+ 修改- 删除- 保存+"));
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(db.count(Schema::RoomTypes, "酒店名称 = ? AND 房间类型 = ?", {HotelC, "家庭房"}), 1);
    // The grid had already switched to C, so the saved row appears there as its only one.
    QCOMPARE(o.gridTypes(), (QStringList{"家庭房"}));
}

void TestRoomTypes::refusedPrice_data() {
    QTest::addColumn<bool>("adding");
    QTest::addColumn<int>("box"); // 1..3: Text1..Text3
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("column");
    const char* columns[] = {"会员价", "内部价", "门市价"};
    for (bool adding : {true, false})
        for (int box = 1; box <= 3; ++box)
            QTest::addRow("%s: %s", adding ? "add" : "modify", columns[box - 1])
                << adding << box << (box == 2 ? QString(" ") : QString("五百"))
                << QString::fromUtf8(columns[box - 1]);
    QTest::newRow("add: number and text") << true << 1 << "300元"
                                          << "会员价";
}

void TestRoomTypes::refusedPrice() {
    QFETCH(bool, adding);
    QFETCH(int, box);
    QFETCH(QString, bad);
    QFETCH(QString, column);
    TestDb db;
    ScriptedMessages msgs;
    const Seed s = seedHotels(db);
    const auto before = db.rows(Schema::RoomTypes);
    OPEN(o);
    QLineEdit* boxes[] = {o.Text1, o.Text2, o.Text3};
    (adding ? o.w->Command1 : o.w->Command2)->click();
    o.fill("三人间", "310", "260", "410");
    // Only this one price is bad, so the message and the focus have to find the right one of
    // three.
    boxes[box - 1]->setText(bad);
    o.w->Command4->click();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(column), qPrintable(shown[0].text));
    // The other fields were valid, yet none of them may have been written.
    QCOMPARE(db.rows(Schema::RoomTypes), before); // nothing written
    QVERIFY(o.w->Editing);
    QCOMPARE((adding ? o.w->Command1 : o.w->Command2)->text(), QString("放弃"));
    QCOMPARE(boxes[box - 1]->text(), bad); // typed values kept
    QCOMPARE(o.Combo2->currentText(), QString("三人间"));
    // The box number gives the name of the control, so the cursor must land in the entry that was
    // refused.
    QCOMPARE(o.focus(), QString("Text%1").arg(box));

    // Correcting the one price and saving again is enough. The refused attempt must leave nothing
    // pending that would add a second row or block this save.
    boxes[box - 1]->setText("99.5");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(!o.w->Editing);
    QCOMPARE(db.count(Schema::RoomTypes), adding ? 4 : 3);
    const auto saved = db.rows(Schema::RoomTypes, "房间类型 = ?", {"三人间"});
    QCOMPARE(saved.size(), 1);
    // The prices are columns 3 to 5, so box 1 is column 3 and box 3 is column 5.
    QCOMPARE(saved[0][2 + box].toDouble(), 99.5);
    if (!adding)
        QCOMPARE(saved[0][0].toLongLong(), s.aStandard);
    // The set holds A's rows only: two before, three after an add, while the table also has B's
    // row.
    QCOMPARE(o.w->recordset()->RecordCount(), adding ? 3 : 2);
}

// Texts with a meaning in SQL or in patterns, and one long enough to show whether anything along
// the way cuts it off.
void TestRoomTypes::textsStoredAndFoundAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << "O'Brien's 房";
    QTest::newRow("double quotes") << "\"总统\"套房";
    QTest::newRow("percent") << "%";
    QTest::newRow("underscore") << "_";
    QTest::newRow("backslash") << "C:\\房\\";
    QTest::newRow("sql") << "x'); DELETE FROM 房间类型表; --";
    QTest::newRow("100000 characters") << QString(100000, QChar(u'长'));
}

void TestRoomTypes::textsStoredAndFoundAsTyped() {
    QFETCH(QString, text);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    // The hotel's name is just as awkward; its room types are found by it.
    db.insert(Schema::Hotels, {text, 1, "路"});
    // Inserted before the window opens, so that the hotel is in the list as entry 3 with one room
    // type of its own.
    db.insert(Schema::RoomTypes, {text, "标准间", 1, 2, 3});
    OPEN(o);
    o.Combo1->choose(3);
    QCOMPARE(o.Combo1->currentText(), text);
    QCOMPARE(o.gridTypes(), (QStringList{"标准间"}));
    // A room type that a pattern would match (标准间 for % or _) is not a duplicate.
    o.w->Command1->click();
    // The same awkward text serves as hotel and as room type, so it is used both to narrow the set
    // and to search for a duplicate.
    o.fill(text, "1", "2", "3");
    o.w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto stored = db.rows(Schema::RoomTypes, "房间类型 = ?", {text});
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0][1].toString(), text);
    QCOMPARE(stored[0][2].toString(), text);
    // Three seeded rows, the one for this hotel and the one just saved. The text with a DELETE
    // statement would have left fewer.
    QCOMPARE(db.count(Schema::RoomTypes), 5);

    // Adding it again is refused as a duplicate.
    o.w->Command1->click();
    // Other prices than the first time, as the duplicate rule looks at the name only.
    o.fill(text, "9", "9", "9");
    o.w->Command4->click();
    QCOMPARE(takeMessages(), QStringList{"该房间类型的记录已经存在！将取消添加。"});
    QCOMPARE(db.count(Schema::RoomTypes), 5);

    // Chosen from the list after the hotel is chosen again, it is found.
    o.Combo1->choose(3);
    // Moves to the other room type first, so that the next choice really has to search for the
    // text.
    o.Combo2->choose(0);
    QCOMPARE(o.Combo2->currentText(), QString("标准间"));
    o.Combo2->choose(1);
    QCOMPARE(o.editor(), (QStringList{text, "1", "2", "3"}));
    QCOMPARE(o.w->recordset()->Bookmark(), stored[0][0].toLongLong());
}

// An empty hotel table leaves nothing to attach a room type to, so the window opens with its
// controls switched off and without a message.
void TestRoomTypes::noHotelAtAll() {
    TestDb db;
    ScriptedMessages msgs;
    OPEN(o);
    QCOMPARE(o.Combo1->count(), 0);
    QCOMPARE(o.Combo1->currentText(), QString());
    // The frame holds the buttons, so disabling it also disables them; each is checked too.
    FIND(QGroupBox, frame1, o.w.get(), "Frame1");
    QVERIFY(!frame1->isEnabled());
    for (QPushButton* b : {o.w->Command1, o.w->Command2, o.w->Command3, o.w->Command4})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    // Clicking and key moves in the grid change nothing that can be used.
    QTableView* view = o.w->DataGrid1->view();
    QTest::keyClick(view, Qt::Key_Down);
    o.w->DataGrid1->Click();
    // Selecting in an empty grid must not run the code that enables the buttons for a current row.
    QVERIFY(!o.w->Command1->isEnabled());
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(db.count(Schema::RoomTypes), 0);
    QVERIFY(o.w->close());
    // Closing deletes the window, so the unique_ptr has to let go or it would delete it a second
    // time. The pending deletion is then carried out at once, while the database still exists.
    o.w.release(); // deleted on close
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestRoomTypes)
#include "tst_roomtypes.moc"
