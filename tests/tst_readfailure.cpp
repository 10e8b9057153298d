// SPDX-License-Identifier: GPL-3.0-or-later
// A table the windows cannot read: another program renamed it away, before a
// window opened or after. Each read that fails says so once, in the same words
// wherever it happens, and the window stays usable: with the table back, the next
// choice reads it.
#include "ComboChoice.h"
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "queries/frmYJTJ.h"
#include "records/frmDDXX.h"
#include "records/frmFJXX.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/MessageBox.h"
#include "shell/ReadFailure.h"
#include "shell/WindowRegistry.h"

#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

const QStringList HotelNames{"北京饭店", "和平宾馆", "海景酒店", "O'Brien 酒店", "长安大厦"};

// Five hotels, each with room types named after it; a salesperson with two orders.
void seed(TestDb& db) {
    for (const QString& hotel : HotelNames) {
        db.insert(Schema::Hotels, {hotel, 3, "某路1号"});
        db.insert(Schema::RoomTypes, {hotel, hotel + "标准间", 300, 250, 400});
        db.insert(Schema::RoomTypes, {hotel, hotel + "套房", 800, 700, 900});
    }
    db.insert(Schema::Salespersons, {"张伟", "男", "1980-02-03"});
    db.insert(Schema::Orders, {"客户甲", "北京饭店", "张伟", "北京饭店标准间", 1, 1, "2024-03-01"});
    db.insert(Schema::Orders, {"客户乙", "长安大厦", "张伟", "长安大厦套房", 2, 1, "2024-03-05"});
}

const QString Away = QStringLiteral("_改名");

// Another program renames the table away, or back.
void renameAway(TestDb& db, const QString& table) {
    QVERIFY(db.exec("ALTER TABLE " + SqlDialect::quote(table) + " RENAME TO " +
                    SqlDialect::quote(table + Away)));
}
void renameBack(TestDb& db, const QString& table) {
    QVERIFY(db.exec("ALTER TABLE " + SqlDialect::quote(table + Away) + " RENAME TO " +
                    SqlDialect::quote(table)));
}

// The one box a failed read shows: the same words, an information icon, OK and the
// application's title.
void checkReported(const QList<MessageBox::Shown>& shown) {
    QCOMPARE(shown.size(), 1);
    const QString prefix = ReadFailure::text(QString());
    QVERIFY2(shown[0].text.startsWith(prefix), qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.size() > prefix.size(), "the reason is given");
    QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QCOMPARE(shown[0].title, MessageBox::applicationTitle());
}

// The texts of one column of a grid, row by row.
QStringList gridColumn(DataGrid* grid, int column) {
    QAbstractItemModel* m = grid->view()->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

QStringList roomTypesOf(const QString& hotel) {
    return {hotel + "标准间", hotel + "套房"};
}

} // namespace

class TestReadFailure : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void openedOnAMissingTable_data();
    void openedOnAMissingTable();
    void hotelChosenWhileRoomTypesAreAway_data();
    void hotelChosenWhileRoomTypesAreAway();
    void statisticsOpenedWithoutSalespersons();
};

void TestReadFailure::openedOnAMissingTable_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("canAdd"); // false: the window is only for closing
    QTest::newRow("hotels") << "frmJDXX" << QString(Schema::Hotels) << true;
    // Room types belong to a hotel: with no hotel to choose there is nothing to edit.
    QTest::newRow("room types: the hotel list") << "frmFJXX" << QString(Schema::Hotels) << false;
    QTest::newRow("orders") << "frmDDXX" << QString(Schema::Orders) << true;
    QTest::newRow("orders: the hotel list") << "frmDDXX" << QString(Schema::Hotels) << true;
    QTest::newRow("salespersons") << "frmYGBJ" << QString(Schema::Salespersons) << true;
    QTest::newRow("users") << "frmYHGL" << QString(Schema::Users) << true;
}

// The load says once that it could not read; the window opens on an empty set and
// an add can still be started and abandoned.
void TestReadFailure::openedOnAMissingTable() {
    QFETCH(QString, window);
    QFETCH(QString, table);
    QFETCH(bool, canAdd);
    TestDb db;
    seed(db);
    db.addUser("甲", "pw");
    ScriptedMessages msgs;
    renameAway(db, table);
    std::unique_ptr<RecordEditor> w(
        qobject_cast<RecordEditor*>(WindowRegistry::create(window, db.session())));
    QVERIFY(w);
    w->show();
    checkReported(MessageBox::takeShown());

    QVERIFY(!w->Editing);
    QVERIFY(!w->Command3->isEnabled());
    QCOMPARE(w->Command1->isEnabled(), canAdd);
    if (!canAdd)
        return;
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QVERIFY(w->Editing);
    QCOMPARE(w->Command1->text(), QString("放弃"));
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QVERIFY(!w->Editing);
    QCOMPARE(w->Command1->text(), QString("添加"));
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QString("确定取消添加新记录？"));
}

void TestReadFailure::hotelChosenWhileRoomTypesAreAway_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box"); // the hotel list chosen from
    QTest::addColumn<int>("failing"); // the hotel chosen while the table is away
    QTest::addColumn<int>("after");   // the hotel chosen once it is back
    QTest::newRow("room types: the middle hotel, then the last") << "frmFJXX"
                                                                 << "Combo1" << 2 << 4;
    QTest::newRow("room types: the last hotel, then the first") << "frmFJXX"
                                                                << "Combo1" << 4 << 0;
    QTest::newRow("orders: the first hotel, then the middle") << "frmDDXX"
                                                              << "Combo1" << 0 << 2;
    QTest::newRow("orders, browsing: the last hotel, then the first") << "frmDDXX"
                                                                      << "Combo3" << 4 << 0;
}

// Choosing a hotel reads its room types afresh: while the table is away that read
// fails, once, and the window goes on; with the table back the next choice shows
// the hotel's room types.
void TestReadFailure::hotelChosenWhileRoomTypesAreAway() {
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(int, failing);
    QFETCH(int, after);
    TestDb db;
    seed(db);
    ScriptedMessages msgs;
    std::unique_ptr<RecordEditor> w(
        qobject_cast<RecordEditor*>(WindowRegistry::create(window, db.session())));
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(MessageBox::takeShown().size(), 0);
    auto* hotels = child<ComboBox>(w.get(), box);
    QVERIFY2(hotels, qPrintable("missing control " + box));
    // The grid that lists the chosen hotel's room types.
    DataGrid* roomTypes =
        window == "frmFJXX" ? w->DataGrid1 : static_cast<frmDDXX*>(w.get())->DataGrid2;

    renameAway(db, Schema::RoomTypes);
    QString failed = chooseFromList(hotels, failing, ComboWay::AltDown);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    checkReported(MessageBox::takeShown());
    QCOMPARE(hotels->currentText(), HotelNames[failing]);
    QCOMPARE(roomTypes->view()->model()->rowCount(), 0);

    renameBack(db, Schema::RoomTypes);
    failed = chooseFromList(hotels, after, ComboWay::AltDown);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QCOMPARE(gridColumn(roomTypes, 2), roomTypesOf(HotelNames[after]));
    if (window == "frmFJXX") {
        // The editor shows the first of them and can modify it.
        QCOMPARE(static_cast<frmFJXX*>(w.get())->Combo2->currentText(),
                 roomTypesOf(HotelNames[after])[0]);
        QVERIFY(w->Command2->isEnabled());
    }
}

// The statistics window reads the names at its load: without them it says so once,
// and a name typed by hand still lists that salesperson's orders.
void TestReadFailure::statisticsOpenedWithoutSalespersons() {
    TestDb db;
    seed(db);
    ScriptedMessages msgs;
    renameAway(db, Schema::Salespersons);
    std::unique_ptr<frmYJTJ> w(
        qobject_cast<frmYJTJ*>(WindowRegistry::create("frmYJTJ", db.session())));
    QVERIFY(w);
    w->show();
    checkReported(MessageBox::takeShown());
    QCOMPARE(w->Combo1->count(), 0);

    w->Combo1->setFocus();
    typeText(w->Combo1->lineEdit(), "张伟");
    w->DTPicker1->setDate(QDate(2024, 3, 1));
    w->DTPicker2->setDate(QDate(2024, 3, 31));
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    QCOMPARE(MessageBox::takeShown().size(), 0);
    QCOMPARE(gridColumn(w->DataGrid1, 1), (QStringList{"客户甲", "客户乙"}));
}

QTEST_MAIN(TestReadFailure)
#include "tst_readfailure.moc"
