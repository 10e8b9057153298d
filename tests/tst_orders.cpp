// SPDX-License-Identifier: GPL-3.0-or-later
// The orders window driven as a user would: hotel lists and the room-type
// browser, the first states of its buttons, the checks of a save, the user's
// name on every saved order, and input the database refuses or must keep as is.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "records/frmDDXX.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"
#include "shell/frmMain.h"

#include <QDate>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <memory>

namespace {

const QString Hotel1 = QStringLiteral("甲酒店");
const QString Hotel2 = QStringLiteral("乙酒店");
const QString Bare = QStringLiteral("空酒店"); // a hotel with no room types

// Three hotels; the first two with room types and prices.
void seedHotels(TestDb& db) {
    // Rows are listed in the order they are inserted, which is the order the tests expect in both
    // hotel boxes.
    db.insert(Schema::Hotels, {Hotel1, 4, "东路1号"});
    db.insert(Schema::Hotels, {Hotel2, 3, "西路2号"});
    db.insert(Schema::Hotels, {Bare, 2, "南路3号"});
    // The two room types of the first hotel have one of the second between them. A list for Hotel1
    // must therefore pick by hotel and come out as 标准间, 大床房 without 套房.
    db.insert(Schema::RoomTypes, {Hotel1, "标准间", 300, 250, 400});
    db.insert(Schema::RoomTypes, {Hotel2, "套房", 900, 800, 1200});
    db.insert(Schema::RoomTypes, {Hotel1, "大床房", 350, 300, 450});
}

// The parameters follow the column order of the orders table. With the id in front, a row read
// back has the customer at 1, the user at 3, nights at 5 and the date at 7. The date is a QVariant
// so that a test can store NULL or a date with a time.
qint64 seedOrder(TestDb& db, const QString& customer, const QString& hotel, const QString& user,
                 const QString& room, int nights, int rooms, const QVariant& date) {
    return db.insert(Schema::Orders, {customer, hotel, user, room, nights, rooms, date});
}

// The window as the menu opens it, looked at only through objectNames.
struct Window {
    // Owns the window. The pointers below belong to its children and die with it. Tests declare
    // Window after TestDb, so it closes while the database is still there.
    std::unique_ptr<QWidget> w;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    ComboBox* Combo1 = nullptr;
    ComboBox* Combo2 = nullptr;
    ComboBox* Combo3 = nullptr;
    DatePicker* DTPicker1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command4 = nullptr;
    DataGrid* DataGrid1 = nullptr;
    DataGrid* DataGrid2 = nullptr;
    DataControl* Adodc1 = nullptr;
    DataControl* Adodc2 = nullptr;

    bool open(Session& session) {
        w.reset(WindowRegistry::create(QStringLiteral("frmDDXX"), session));
        if (!w)
            return false;
        w->show();
        Text1 = child<QLineEdit>(w.get(), "Text1");
        Text2 = child<QLineEdit>(w.get(), "Text2");
        Text3 = child<QLineEdit>(w.get(), "Text3");
        Combo1 = child<ComboBox>(w.get(), "Combo1");
        Combo2 = child<ComboBox>(w.get(), "Combo2");
        Combo3 = child<ComboBox>(w.get(), "Combo3");
        DTPicker1 = child<DatePicker>(w.get(), "DTPicker1");
        Command1 = child<QPushButton>(w.get(), "Command1");
        Command2 = child<QPushButton>(w.get(), "Command2");
        Command3 = child<QPushButton>(w.get(), "Command3");
        Command4 = child<QPushButton>(w.get(), "Command4");
        DataGrid1 = child<DataGrid>(w.get(), "DataGrid1");
        DataGrid2 = child<DataGrid>(w.get(), "DataGrid2");
        Adodc1 = child<DataControl>(w.get(), "Adodc1");
        Adodc2 = child<DataControl>(w.get(), "Adodc2");
        return Text1 && Text2 && Text3 && Combo1 && Combo2 && Combo3 && DTPicker1 && Command1 &&
               Command2 && Command3 && Command4 && DataGrid1 && DataGrid2 && Adodc1 && Adodc2;
    }

    // The flag of the RecordEditor base, true from 添加 or 修改 until the edit is saved.
    bool editing() const { return qobject_cast<RecordEditor*>(w.get())->Editing; }
    Recordset* orders() const { return Adodc1->recordset(); }

    // Captions of the four buttons in order, each with + for enabled or - for disabled. The
    // caption matters: the first button reads 放弃 while adding, the second while modifying.
    QString buttons() const { return buttonStates(qobject_cast<RecordEditor*>(w.get())); }

    static QStringList items(QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    // A mouse click on a row of the orders grid.
    void clickOrder(int row) {
        QTableView* view = DataGrid1->view();
        const QModelIndex idx = view->model()->index(row, 1);
        // A row outside the visible part has no place to click on, so it is scrolled into view
        // first.
        view->scrollTo(idx);
        // visualRect() is given in the coordinates of the viewport, so the click must go there and
        // not to the view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(idx).center());
    }

    void chooseHotel(ComboBox* c, const QString& hotel) {
        const int i = c->findText(hotel);
        // Inside a helper this marks the test as failed and leaves the helper only; the calling
        // test runs on.
        QVERIFY2(i >= 0, qPrintable(hotel));
        c->choose(i);
    }

    // Sets the boxes as typed text. setEditText() does not count as choosing a hotel, so no room
    // types are loaded and the room type given here stays. The date is not touched; a test that
    // cares sets it.
    void fill(const QString& customer, const QString& hotel, const QString& room,
              const QString& nights, const QString& rooms) {
        Text1->setText(customer);
        Combo1->setEditText(hotel);
        Combo2->setEditText(room);
        Text2->setText(nights);
        Text3->setText(rooms);
    }
};

#define OPEN(win)                                                                                  \
    QVERIFY2((win).open(db.session()), "the orders window or one of its controls is missing")

// Starts at column 1 to leave out the id. NULL becomes "<null>", so that it cannot pass for an
// empty text.
QStringList orderTexts(const QVariantList& row) {
    QStringList out;
    for (int c = 1; c < row.size(); ++c)
        out << (row[c].isNull() ? QStringLiteral("<null>") : row[c].toString());
    return out;
}

} // namespace

class TestOrders : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void roadOfOneOrder();
    void opensInItsFirstStates();
    void saveRightAfterOpeningAdds();
    void checks_data();
    void checks();
    void modificationRestampsTheOrder();
    void choosingAHotelShowsItInBothBoxes_data();
    void choosingAHotelShowsItInBothBoxes();
    void hotelWithoutRoomTypesLeavesTheRoomTypeBox();
    void showingAnOrderLeavesTheBrowserAlone();
    void browserOpensAtItsFirstRoomType_data();
    void browserOpensAtItsFirstRoomType();
    void wholeNumbersOnly_data();
    void wholeNumbersOnly();
    void storedDateKeptUnlessPicked_data();
    void storedDateKeptUnlessPicked();
    void customerNameKeptAsTyped_data();
    void customerNameKeptAsTyped();
    void framesStayOnlyTheGridFollowsTheWindow();
    void menuOpensItMaximised();
};

void TestOrders::roadOfOneOrder() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "老客户", Hotel2, "李四", "套房", 1, 1, "2024-01-01");
    db.session().CurUserName = QStringLiteral("张三");
    Window o;
    OPEN(o);
    QCOMPARE(Window::items(o.Combo1), (QStringList{Hotel1, Hotel2, Bare}));
    QCOMPARE(Window::items(o.Combo3), (QStringList{Hotel1, Hotel2, Bare}));

    // The user looks the hotel up in the browser: its room types with their prices.
    o.chooseHotel(o.Combo3, Hotel1);
    QCOMPARE(Window::items(o.Combo2), (QStringList{"标准间", "大床房"}));
    RecordsetModel* browsed = o.DataGrid2->model();
    QCOMPARE(browsed->rowCount(), 2);
    QCOMPARE(browsed->columnCount(), 6);
    QCOMPARE(browsed->data(browsed->index(1, 2)).toString(), QString("大床房"));
    QCOMPARE(browsed->data(browsed->index(1, 3)).toString(), QString("350"));
    QCOMPARE(browsed->data(browsed->index(1, 5)).toString(), QString("450"));

    o.Command1->click();
    QCOMPARE(o.buttons(), QString("放弃+ 修改- 删除- 保存+"));
    QCOMPARE(o.DTPicker1->Value(), QVariant(QDate::currentDate()));
    QCOMPARE(o.Combo1->currentText(), QString());
    // The browsed hotel's room types are still there to choose from.
    QCOMPARE(Window::items(o.Combo2), (QStringList{"标准间", "大床房"}));

    o.Text1->setText("王先生");
    o.chooseHotel(o.Combo1, Hotel1);
    o.Combo2->choose(1);
    o.Text2->setText("3");
    o.Text3->setText("2");
    o.DTPicker1->setDate(QDate(2024, 3, 5));
    Recordset* before = o.orders();
    o.Command4->click();

    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto rows = db.rows(Schema::Orders);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(orderTexts(rows[1]),
             (QStringList{"王先生", Hotel1, "张三", "大床房", "3", "2", "2024-03-05"}));
    // Shown again with the new order current, in the same record set: one saved
    // order costs one insert, not a reload of the table.
    QVERIFY(!o.editing());
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    QCOMPARE(o.orders(), before);
    QCOMPARE(o.orders()->RecordCount(), 2);
    QCOMPARE(o.orders()->AbsolutePosition(), 1);
    QCOMPARE(o.DataGrid1->currentRow(), 1);
    QCOMPARE(o.DataGrid1->Columns(3), QString("张三"));
    QCOMPARE(o.Text1->text(), QString("王先生"));
}

void TestOrders::opensInItsFirstStates() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "甲客户", Hotel1, "李四", "标准间", 2, 1, "2024-01-01");
    seedOrder(db, "乙客户", Hotel2, "李四", "套房", 1, 1, "2024-01-02");
    Window o;
    OPEN(o);
    QCOMPARE(o.w->windowTitle(), QString("订单信息管理"));
    // Nothing of the first order reaches the editor until a row is shown.
    QVERIFY(!o.editing());
    QCOMPARE(o.buttons(), QString("添加+ 修改- 删除- 保存+"));
    QCOMPARE(o.Text1->text(), QString());
    QCOMPARE(o.Combo1->currentText(), QString());
    QCOMPARE(o.Combo3->currentText(), QString());
    QCOMPARE(o.Combo2->currentText(), QString());
    QCOMPARE(o.Combo2->count(), 0);
    QCOMPARE(o.Text2->text(), QString("0"));
    QCOMPARE(o.Text3->text(), QString("0"));
    QCOMPARE(o.DTPicker1->Value(), QVariant(QDate(2002, 5, 18)));
    QCOMPARE(o.DataGrid2->model()->rowCount(), 0);
    // The orders are listed, the first one current.
    QCOMPARE(o.DataGrid1->captionLabel()->text(), QString("订单一览表"));
    QCOMPARE(o.DataGrid1->model()->rowCount(), 2);
    QCOMPARE(o.DataGrid1->model()->columnCount(), 8);
    QCOMPARE(o.DataGrid1->currentRow(), 0);
    QCOMPARE(o.orders()->AbsolutePosition(), 0);
    QVERIFY(o.DataGrid2->captionLabel()->isHidden());
    QCOMPARE(o.Adodc1->Height, 432);

    // A click in the grid shows the row and sets the buttons for browsing.
    o.clickOrder(1);
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    QCOMPARE(o.Text1->text(), QString("乙客户"));
    QCOMPARE(o.Combo1->currentText(), Hotel2);
    QCOMPARE(o.Combo2->currentText(), QString("套房"));
    QCOMPARE(o.Text2->text(), QString("1"));
    QCOMPARE(o.DTPicker1->date(), QDate(2024, 1, 2));
}

void TestOrders::saveRightAfterOpeningAdds() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "甲客户", Hotel1, "李四", "标准间", 2, 1, "2024-01-01");
    const auto before = db.rows(Schema::Orders);
    db.session().CurUserName = QStringLiteral("张三");
    Window o;
    OPEN(o);
    // Typed, not chosen: saved as typed. The first "0"s pass the checks.
    o.Text1->setText("新客户");
    o.Combo1->setEditText("手写酒店");
    o.Combo2->setEditText("手写房型");
    o.Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto rows = db.rows(Schema::Orders);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], before[0]); // the current row at opening is not overwritten
    QCOMPARE(orderTexts(rows[1]),
             (QStringList{"新客户", "手写酒店", "张三", "手写房型", "0", "0", "2002-05-18"}));
    QCOMPARE(o.buttons(), QString("添加+ 修改+ 删除+ 保存-"));
    QCOMPARE(o.orders()->AbsolutePosition(), 1);

    // Two identical orders one after the other: no duplicate rule.
    o.Command1->click();
    o.fill("新客户", "手写酒店", "手写房型", "0", "0");
    o.DTPicker1->setDate(QDate(2002, 5, 18));
    o.Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(db.count(Schema::Orders), 3);
}

void TestOrders::checks_data() {
    QTest::addColumn<bool>("afterAdd");
    QTest::addColumn<QStringList>("entries"); // Text1, Combo1, Combo2, Text2, Text3
    QTest::addColumn<QString>("message");     // empty: saved
    QTest::addColumn<QString>("focus");
    // After 添加 every box is empty; right after opening nights and rooms hold "0".
    QTest::newRow("all empty: only the first")
        << true << QStringList{"", "", "", "", ""} << "请输入客户名称！"
        << "Text1";
    QTest::newRow("hotel missing")
        << true << QStringList{"王", "", "标准间", "1", "1"} << "请输入酒店名称！"
        << "Combo1";
    QTest::newRow("room type missing")
        << true << QStringList{"王", Hotel1, "", "1", "1"} << "请输入房间类型！"
        << "Combo2";
    QTest::newRow("nights missing")
        << true << QStringList{"王", Hotel1, "标准间", "", "1"} << "请输入预定天数！"
        << "Text2";
    QTest::newRow("rooms missing")
        << true << QStringList{"王", Hotel1, "标准间", "1", ""} << "请输入预定间数！"
        << "Text3";
    QTest::newRow("after opening, name missing")
        << false << QStringList{"", "", "", "0", "0"} << "请输入客户名称！"
        << "Text1";
    QTest::newRow("after opening, the zeros pass")
        << false << QStringList{"王", Hotel1, "标准间", "0", "0"} << ""
        << "";
    QTest::newRow("blanks are not empty") << true << QStringList{" ", " ", " ", "1", "1"} << ""
                                          << "";
}

void TestOrders::checks() {
    QFETCH(bool, afterAdd);
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    db.session().CurUserName = QStringLiteral("张三");
    Window o;
    OPEN(o);
    if (afterAdd)
        o.Command1->click();
    o.fill(entries[0], entries[1], entries[2], entries[3], entries[4]);
    const QString states = o.buttons();
    o.Command4->click();
    const auto shown = MessageBox::takeShown();
    if (message.isEmpty()) {
        QVERIFY(shown.isEmpty());
        QCOMPARE(db.count(Schema::Orders), 1);
        QCOMPARE(orderTexts(db.rows(Schema::Orders)[0]).mid(0, 6),
                 (QStringList{entries[0], entries[1], "张三", entries[2], entries[3], entries[4]}));
        return;
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].title, MessageBox::applicationTitle());
    QCOMPARE(shown[0].icon, MessageBox::Icon::None);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QVERIFY(o.w->focusWidget());
    QWidget* focused = o.w->focusWidget();
    // An editable combo box's focus lands on its line edit.
    while (focused && focused->objectName().isEmpty())
        focused = focused->parentWidget();
    QCOMPARE(focused ? focused->objectName() : QString(), focus);
    QCOMPARE(o.editing(), afterAdd);
    QCOMPARE(o.buttons(), states);
    QCOMPARE(db.count(Schema::Orders), 0);
    QCOMPARE(o.Text1->text(), entries[0]);
}

void TestOrders::modificationRestampsTheOrder() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "甲客户", Hotel1, "李四", "标准间", 2, 1, "2024-01-01");
    seedOrder(db, "乙客户", Hotel2, "李四", "套房", 1, 1, "2024-01-02");
    seedOrder(db, "丙客户", Hotel1, "李四", "大床房", 4, 2, "2024-01-03");
    const auto before = db.rows(Schema::Orders);
    db.session().CurUserName = QStringLiteral("张三");
    Window o;
    OPEN(o);
    o.clickOrder(0);
    o.Command2->click();
    QCOMPARE(o.buttons(), QString("添加- 放弃+ 删除- 保存+"));
    o.Text2->setText("5");
    // The user looks at another order before saving: the one being modified is
    // the one written.
    o.clickOrder(2);
    QCOMPARE(o.orders()->AbsolutePosition(), 2);
    QCOMPARE(o.Text2->text(), QString("5"));
    o.Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto rows = db.rows(Schema::Orders);
    QCOMPARE(orderTexts(rows[0]),
             (QStringList{"甲客户", Hotel1, "张三", "标准间", "5", "1", "2024-01-01"}));
    QCOMPARE(rows[1], before[1]);
    QCOMPARE(rows[2], before[2]);
    QVERIFY(!o.editing());
    QCOMPARE(o.orders()->AbsolutePosition(), 0);
    QCOMPARE(o.DataGrid1->Columns(3), QString("张三"));
    QCOMPARE(db.count(Schema::Orders), 3);
}

void TestOrders::choosingAHotelShowsItInBothBoxes_data() {
    QTest::addColumn<QString>("chosenIn");
    QTest::addColumn<QString>("state");
    // Two boxes in four states give eight cases: the choice must have the same effect wherever and
    // whenever it is made.
    for (const char* combo : {"Combo1", "Combo3"})
        for (const char* state : {"opened", "browsing", "adding", "modifying"})
            QTest::addRow("%s while %s", combo, state) << combo << state;
}

void TestOrders::choosingAHotelShowsItInBothBoxes() {
    QFETCH(QString, chosenIn);
    QFETCH(QString, state);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "乙客户", Hotel2, "李四", "套房", 1, 1, "2024-01-02");
    Window o;
    OPEN(o);
    // Adding and modifying also start from a shown order; 修改 is disabled until there is one.
    if (state != "opened")
        o.clickOrder(0);
    if (state == "adding")
        o.Command1->click();
    if (state == "modifying")
        o.Command2->click();
    o.Text1->setText("正在输入");
    // A type that Hotel1 does not have, so it is plain to see that the choice empties the box.
    o.Combo2->setEditText("套房");
    // The state is noted after the preparation, so any change found later comes from the choice of
    // the hotel.
    const QString buttons = o.buttons();
    const bool editing = o.editing();

    o.chooseHotel(chosenIn == "Combo1" ? o.Combo1 : o.Combo3, Hotel1);
    QCOMPARE(o.Combo1->currentText(), Hotel1);
    QCOMPARE(o.Combo3->currentText(), Hotel1);
    // The window remembers the chosen hotel here as well; showing an order does not change it, see
    // showingAnOrderLeavesTheBrowserAlone().
    QCOMPARE(qobject_cast<frmDDXX*>(o.w.get())->CurHotelName, Hotel1);
    // The hotel has room types: the room-type box is emptied and lists them.
    QCOMPARE(o.Combo2->currentText(), QString());
    QCOMPARE(Window::items(o.Combo2), (QStringList{"标准间", "大床房"}));
    QCOMPARE(o.DataGrid2->model()->rowCount(), 2);
    // The rest of the editor and the state of the edit are left alone.
    QCOMPARE(o.Text1->text(), QString("正在输入"));
    QCOMPARE(o.buttons(), buttons);
    QCOMPARE(o.editing(), editing);
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void TestOrders::hotelWithoutRoomTypesLeavesTheRoomTypeBox() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    Window o;
    OPEN(o);
    o.chooseHotel(o.Combo3, Hotel1);
    o.Combo2->choose(1);
    QCOMPARE(o.Combo2->currentText(), QString("大床房"));
    // The browser follows to the empty hotel, but the room-type box is refilled only when there
    // are types to list. It keeps the two types of Hotel1 and the chosen 大床房.
    o.chooseHotel(o.Combo1, Bare);
    QCOMPARE(o.Combo1->currentText(), Bare);
    QCOMPARE(o.Combo3->currentText(), Bare);
    QCOMPARE(o.DataGrid2->model()->rowCount(), 0);
    QCOMPARE(Window::items(o.Combo2), (QStringList{"标准间", "大床房"}));
    QCOMPARE(o.Combo2->currentText(), QString("大床房"));
}

void TestOrders::showingAnOrderLeavesTheBrowserAlone() {
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "乙客户", Hotel2, "李四", "套房", 1, 1, "2024-01-02");
    Window o;
    OPEN(o);
    // The browser is set to another hotel than the order's, so that anything the click changed in
    // it would show.
    o.chooseHotel(o.Combo3, Hotel1);
    o.clickOrder(0);
    QCOMPARE(o.Combo1->currentText(), Hotel2);
    QCOMPARE(o.Combo2->currentText(), QString("套房"));
    // Showing an order writes the text of the box but loads no list, so 套房 can stand above a list
    // that does not contain it.
    QCOMPARE(Window::items(o.Combo2), (QStringList{"标准间", "大床房"}));
    QCOMPARE(o.Combo3->currentText(), Hotel1);
    QCOMPARE(qobject_cast<frmDDXX*>(o.w.get())->CurHotelName, Hotel1);
    QCOMPARE(o.DataGrid2->model()->rowCount(), 2);
}

void TestOrders::browserOpensAtItsFirstRoomType_data() {
    QTest::addColumn<QString>("chosenIn");
    QTest::addColumn<QString>("before"); // what the browser showed before the choice
    for (const char* combo : {"Combo1", "Combo3"}) {
        QTest::addRow("%s, first choice", combo) << combo << "nothing";
        // Scrolled by the user to the end of another hotel's long list.
        QTest::addRow("%s after another long list", combo) << combo << "scrolled";
        QTest::addRow("%s after a short list", combo) << combo << "short";
    }
}

void TestOrders::browserOpensAtItsFirstRoomType() {
    QFETCH(QString, chosenIn);
    QFETCH(QString, before);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    // Far more room types than the browser can show at once.
    const QString many = QStringLiteral("大酒店");
    const QString other = QStringLiteral("二号大酒店");
    db.insert(Schema::Hotels, {many, 5, "北路4号"});
    db.insert(Schema::Hotels, {other, 5, "北路5号"});
    for (int i = 0; i < 30; ++i) {
        db.insert(Schema::RoomTypes, {many, QString("房型%1").arg(i), 100 + i, 90 + i, 120 + i});
        db.insert(Schema::RoomTypes, {other, QString("别的%1").arg(i), 100, 90, 120});
    }
    Window o;
    OPEN(o);
    QTableView* view = o.DataGrid2->view();
    ComboBox* combo = chosenIn == "Combo1" ? o.Combo1 : o.Combo3;
    if (before == "scrolled") {
        o.chooseHotel(combo, other);
        clickCell(o.DataGrid2, 1);
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(gridCurrent(o.DataGrid2), QString("29 [29]"));
        QVERIFY(view->verticalScrollBar()->value() > 0);
    } else if (before == "short") {
        o.chooseHotel(combo, Hotel1);
    }
    o.chooseHotel(combo, many);
    QCOMPARE(view->model()->rowCount(), 30);
    QVERIFY2(view->viewport()->height() / view->rowHeight(0) < 30, "the list fits the browser");
    // The first room type is the top row, whole, right under the header.
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QCOMPARE(view->rowAt(0), 0);
    QCOMPARE(view->visualRect(view->model()->index(0, 2)).top(), 0);
    QCOMPARE(view->verticalHeader()->offset(), 0);
    QCOMPARE(view->model()->data(view->model()->index(0, 2)).toString(), QString("房型0"));
    QCOMPARE(Window::items(o.Combo2).size(), 30);
}

void TestOrders::wholeNumbersOnly_data() {
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("nights");
    QTest::addColumn<QString>("rooms");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("focus");
    for (bool modify : {false, true}) {
        const char* how = modify ? "modify" : "add";
        QTest::addRow("%s: nights in words", how) << modify << "三"
                                                  << "1"
                                                  << "预定天数"
                                                  << "Text2";
        QTest::addRow("%s: nights with a unit", how) << modify << "3晚"
                                                     << "1"
                                                     << "预定天数"
                                                     << "Text2";
        QTest::addRow("%s: rooms a fraction", how) << modify << "2"
                                                   << "1.5"
                                                   << "预定间数"
                                                   << "Text3";
        QTest::addRow("%s: rooms a blank", how) << modify << "2"
                                                << " "
                                                << "预定间数"
                                                << "Text3";
    }
}

void TestOrders::wholeNumbersOnly() {
    QFETCH(bool, modify);
    QFETCH(QString, nights);
    QFETCH(QString, rooms);
    QFETCH(QString, column);
    QFETCH(QString, focus);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    seedOrder(db, "甲客户", Hotel1, "李四", "标准间", 2, 1, "2024-01-01");
    const auto before = db.rows(Schema::Orders);
    db.session().CurUserName = QStringLiteral("张三");
    Window o;
    OPEN(o);
    o.clickOrder(0);
    (modify ? o.Command2 : o.Command1)->click();
    o.fill("王先生", Hotel1, "标准间", nights, rooms);
    const QString states = o.buttons();
    o.Command4->click();

    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(column), qPrintable(shown[0].text));
    QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
    QCOMPARE(o.w->focusWidget() ? o.w->focusWidget()->objectName() : QString(), focus);
    // Nothing written; the edit goes on with what was typed.
    QCOMPARE(db.rows(Schema::Orders), before);
    QVERIFY(o.editing());
    QCOMPARE(o.buttons(), states);
    QCOMPARE(o.Text1->text(), QString("王先生"));
    QCOMPARE(o.Text2->text(), nights);
    QCOMPARE(o.Text3->text(), rooms);
    QCOMPARE(o.orders()->RecordCount(), 1);

    // Mended, the same edit saves once.
    o.Text2->setText("3");
    o.Text3->setText("2");
    o.Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto rows = db.rows(Schema::Orders);
    QCOMPARE(rows.size(), modify ? 1 : 2);
    QCOMPARE(orderTexts(rows.last()).mid(0, 6),
             (QStringList{"王先生", Hotel1, "张三", "标准间", "3", "2"}));
    QVERIFY(!o.editing());
}

void TestOrders::storedDateKeptUnlessPicked_data() {
    QTest::addColumn<int>("row"); // of five
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown"); // empty: blank
    QTest::addColumn<QString>(
        "typed"); // digits typed after a click into the picker; empty: left alone
    QTest::addColumn<QVariant>("saved");
    const QVariant null;
    auto row = [](const char* name, int r, const QVariant& stored, const char* shown,
                  const char* typed, const QVariant& saved) {
        QTest::newRow(name) << r << stored << QString(shown) << QString(typed) << saved;
    };
    row("a date left alone", 0, "2024-01-02", "2024-01-02", "", "2024-01-02");
    row("a time of day left alone", 2, "2024-01-02 10:30:00", "2024-01-02", "",
        "2024-01-02 10:30:00");
    row("on the old minimum, left alone", 4, "1752-09-14", "1752-09-14", "", "1752-09-14");
    row("before the old minimum, left alone", 2, "1700-01-01 12:00:00", "1700-01-01", "",
        "1700-01-01 12:00:00");
    row("the first date shown, left alone", 0, "0100-01-01", "0100-01-01", "", "0100-01-01");
    row("the last date shown, left alone", 4, "9999-12-31", "9999-12-31", "", "9999-12-31");
    row("before year 100, left alone", 4, "0001-01-01", "", "", "0001-01-01");
    row("before year 100 with a time, left alone", 2, "0099-12-31 23:59:59", "", "",
        "0099-12-31 23:59:59");
    row("null left alone", 0, null, "", "", null);
    row("null, a date typed", 4, null, "", "20240601", "2024-06-01");
    row("before year 100, a date typed", 2, "0050-06-01", "", "17520913", "1752-09-13");
    row("a date typed over a time of day", 0, "2024-01-02 10:30:00", "2024-01-02", "20230315",
        "2023-03-15");
    row("the same date typed again", 4, "2024-01-02 10:30:00", "2024-01-02", "20240102",
        "2024-01-02 10:30:00");
    row("the first date typed", 2, "2024-01-02", "2024-01-02", "01000101", "0100-01-01");
}

// A stored date the user leaves alone is written back as it was read, whatever
// it is; the picker shows it when it can and stands blank when it cannot.
void TestOrders::storedDateKeptUnlessPicked() {
    QFETCH(int, row);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QVariant, saved);
    TestDb db;
    ScriptedMessages msgs;
    for (int i = 0; i < 5; ++i)
        seedOrder(db, QString("客户%1").arg(i), Hotel1, "李四", "标准间", 2, 1,
                  i == row ? stored : QVariant(QString("2024-0%1-01").arg(i + 1)));
    const auto before = db.rows(Schema::Orders);
    Window o;
    OPEN(o);
    o.clickOrder(row);
    QCOMPARE(o.Text1->text(), QString("客户%1").arg(row));
    QCOMPARE(o.DTPicker1->text().trimmed(), shown);
    QCOMPARE(o.DTPicker1->isNull(), shown.isEmpty());
    o.Command2->click();
    o.Text2->setFocus();
    QTest::keyClick(o.Text2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(o.Text2, "7");
    if (!typed.isEmpty()) {
        auto* text = o.DTPicker1->findChild<QLineEdit*>();
        QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
        QTest::keyClicks(o.DTPicker1, qPrintable(typed));
    }
    o.Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    const auto rows = db.rows(Schema::Orders);
    QCOMPARE(rows[row][5].toInt(), 7);
    // A NULL read back is a null QVariant of the column's type.
    QCOMPARE(rows[row][7].isNull(), saved.isNull());
    QCOMPARE(rows[row][7].toString(), saved.toString());
    for (int i = 0; i < 5; ++i)
        if (i != row)
            QCOMPARE(orderTexts(rows[i]), orderTexts(before[i]));
    // Shown again as saved: blank for nothing or a year before 100.
    const QDate savedDate = QDate::fromString(saved.toString().left(10), "yyyy-MM-dd");
    QCOMPARE(o.DTPicker1->isNull(), !savedDate.isValid() || savedDate.year() < 100);
    if (!o.DTPicker1->isNull())
        QCOMPARE(o.DTPicker1->date(), savedDate);
}

void TestOrders::customerNameKeptAsTyped_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes") << QString("O'Brien \"老王\"");
    // Wildcards and quotes would change the meaning of a statement they were spliced into; here
    // they must come back letter for letter.
    QTest::newRow("percent and underscore") << QString("100%_客户 %' OR '1'='1");
    QTest::newRow("leading and trailing blanks") << QString("  王先生  ");
    // Longer than a text box takes by default.
    QTest::newRow("very long") << QString(40000, QChar(u'长')) + "尾";
}

void TestOrders::customerNameKeptAsTyped() {
    QFETCH(QString, name);
    TestDb db;
    ScriptedMessages msgs;
    seedHotels(db);
    Window o;
    OPEN(o);
    o.Command1->click();
    o.fill(QString(), Hotel1, "标准间", "1", "1");
    o.Text1->setText(name);
    // Checked before saving, so that a text cut by the box is not blamed on the database.
    QCOMPARE(o.Text1->text(), name);
    o.Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    // Column 1 is the customer, behind the id.
    QCOMPARE(db.rows(Schema::Orders)[0][1].toString(), name);
    QCOMPARE(o.DataGrid1->Columns(1), name);
    QCOMPARE(o.Text1->text(), name);
    // Shown again from the grid, it is still the same text.
    o.clickOrder(0);
    QCOMPARE(o.Text1->text(), name);
}

void TestOrders::framesStayOnlyTheGridFollowsTheWindow() {
    TestDb db;
    ScriptedMessages msgs;
    Window o;
    OPEN(o);
    FIND(QGroupBox, frame1, o.w.get(), "Frame1");
    FIND(QGroupBox, frame2, o.w.get(), "Frame2");
    QCOMPARE(frame1->title(), QString("订单信息"));
    QCOMPARE(frame2->title(), QString("酒店住房信息浏览"));
    QCOMPARE(o.DataGrid2->parentWidget(), frame2);
    auto* cw = qobject_cast<ChildWindow*>(o.w.get());
    for (const QSize size : {QSize(1200, 700), QSize(500, 460), QSize(900, 300)}) {
        o.w->resize(size);
        QCOMPARE(frame1->pos(), QPoint(8, 8));   // 120, 120 twips
        QCOMPARE(frame2->pos(), QPoint(384, 8)); // 5760, 120
        const QSize outer = o.w->frameGeometry().size();
        const float expected = float(outer.height() * 15) - 2415.0f - 432.0f - 200.0f;
        QCOMPARE(cw->gridHeightTwips(), expected);
        // Docked to the bottom above the data control, across the whole width.
        const QRect grid = o.DataGrid1->geometry();
        QCOMPARE(grid.bottom() + 1, o.w->height() - qRound(432 / 15.0));
        QCOMPARE(grid.width(), o.w->width());
        QCOMPARE(grid.height(), qRound(expected / 15.0f));
    }
}

void TestOrders::menuOpensItMaximised() {
    TestDb db;
    ScriptedMessages msgs;
    seedOrder(db, "甲客户", Hotel1, "李四", "标准间", 2, 1, "2024-01-01");
    frmMain main(db.session());
    main.setRights(true, true, true, true);
    main.resize(1100, 760);
    main.show();
    main.mnuDDXX->trigger();
    QWidget* w = main.child(QStringLiteral("frmDDXX"));
    QVERIFY(w);
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    QVERIFY(sub);
    QVERIFY(sub->isMaximized());
    QCOMPARE(w->windowTitle(), QString("订单信息管理"));
    // Laid out by the size it was given in the frame.
    auto* cw = qobject_cast<ChildWindow*>(w);
    QCOMPARE(cw->gridHeightTwips(), float(sub->height() * 15) - 2415.0f - 432.0f - 200.0f);
    FIND(QLineEdit, text1, w, "Text1");
    QCOMPARE(text1->text(), QString()); // opened in its first states
}

QTEST_MAIN(TestOrders)
#include "tst_orders.moc"
