// SPDX-License-Identifier: GPL-3.0-or-later
// The ad-hoc query window driven through its controls: the query for each kind of
// column with each operator, values that are no date or no number, the two entry
// checks, the value list, and the preparation by the main window's query items.
#include "AwkwardTexts.h"
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "queries/ColumnListModel.h"
#include "queries/QueryBuilder.h"
#include "queries/frmCX.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/MessageBox.h"
#include "shell/frmMain.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using Keys = QList<qint64>;

class TestQuery : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void queryCases_data();
    void queryCases();
    void hostileValueMatchesNothingChangesNothing_data();
    void hostileValueMatchesNothingChangesNothing();
    void unreadableValues_data();
    void unreadableValues();
    void readDateForms_data();
    void readDateForms();
    void entryChecks_data();
    void entryChecks();
    void valueListFollowsColumn();
    void operatorKeptAcrossColumns();
    void columnChoiceAfterQueryShowsWholeTable();
    void freshHotelQuery();
    void ordersThenHotelsOnSameWindow();
    void refusedQueryKeepsGrid();
    void valueListOverMillionRows();

private:
    // Both are built by init and released by cleanup. Windows are locals of the test functions, so
    // they are gone before cleanup takes the database and the message script away.
    std::unique_ptr<TestDb> m_db;
    std::unique_ptr<ScriptedMessages> m_messages;
};

namespace {
// Hotels 1..4: ordered as text O'Brien < Zeta < 北京饭店 < 和平宾馆.
void addHotels(TestDb& db) {
    // The order of the inserts gives the record numbers, and the expected keys count on it: a row
    // put in between would shift them. The two equal addresses, the null address and the star
    // values 0 and 10 each serve a case of their own.
    db.insert(Schema::Hotels, {"北京饭店", 5, "长安街1号"});
    db.insert(Schema::Hotels, {"O'Brien 酒店", 3, "长安街1号"});
    db.insert(Schema::Hotels, {"和平宾馆", 0, "南京路"});
    db.insert(Schema::Hotels, {"Zeta", 10, QVariant()});
}

// Orders 1..11: around 2002-05-18, one with a time of day, one with no date.
void addOrders(TestDb& db) {
    // Row i takes dates[i - 1], so rows 2 and 3 share the day 2002-05-18, row 5 has no date, and
    // rows 6 to 11 all get 2002-06-01.
    const QVariantList dates = {"2002-05-17", "2002-05-18", "2002-05-18 14:30:00", "2002-05-19",
                                QVariant()};
    // Eleven rows are needed for the order numbers to reach 10 and 11: as numbers they are above
    // 9, as texts they would sort before it.
    for (int i = 1; i <= 11; ++i)
        db.insert(Schema::Orders, {QString("客户%1").arg(i), "北京饭店", i % 2 ? "张三" : "李四",
                                   "标准间", 1, 1, i <= 5 ? dates[i - 1] : QVariant("2002-06-01")});
}

// Salespersons 1..3.
void addSalespersons(TestDb& db) {
    // The mobile numbers fall while the record numbers rise, so a comparison on 手机 cannot pass by
    // following the row order. Row 2 has a birth date with a time of day.
    db.insert(Schema::Salespersons, {"张三", "男", "1970-01-01", "139", "010", "", "北京"});
    db.insert(Schema::Salespersons,
              {"李四", "女", "1980-06-15 08:00:00", "138", "021", "", "上海"});
    db.insert(Schema::Salespersons, {"王五", "男", "1980-06-16", "137", "022", "", "天津"});
}

// Turns a table name into the option number: hotels 1, orders 2, salespersons 3. The test data
// name just these three tables, so the 0 at the end is not reached by them.
int objectOf(const QString& table) {
    for (int i = 1; i <= 3; ++i)
        if (QueryBuilder::object(i)->table == table)
            return i;
    return 0;
}

// What the main window's query item does: tick the object option, run its reaction.
void chooseObject(frmCX& w, int object) {
    w.offerOnly(object);
}

// Looks the operator up by its caption among Option4 to Option9, so the test data can say ">=" and
// need not know the numbers. The caption must match exactly, as runQuery uses the result at once.
QRadioButton* operatorOption(frmCX& w, const QString& op) {
    for (int i = 4; i <= 9; ++i) {
        auto* o = w.findChild<QRadioButton*>(QString("Option%1").arg(i));
        if (o && o->text() == op)
            return o;
    }
    return nullptr;
}

// The order matters: choosing a column refills the value list and empties its text, so a value
// entered before the column would be lost. The operator is clicked, not just ticked, so that its
// reaction sets QueryOperator.
void runQuery(frmCX& w, const QString& column, const QString& op, const QString& value) {
    w.Combo1->chooseText(column);
    operatorOption(w, op)->click();
    w.Combo2->setEditText(value);
    w.Command1->click();
}

// The record numbers of the rows the grid shows.
Keys gridKeys(frmCX& w) {
    // Column 0 holds the record number in each of the three tables. The keys are collected in grid
    // order, so a comparison checks the order of the rows as well. A grid that is not bound yet
    // has no rows and gives an empty list, just as a query without a match does.
    Keys out;
    QAbstractItemModel* m = w.DataGrid1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, 0)).toLongLong();
    return out;
}

// Reads the entries through itemText, that is, as the user sees them: numbers come out as text and
// a null as an empty string.
QStringList listEntries(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

QStringList combo1Columns(frmCX& w) {
    return listEntries(w.Combo1);
}
} // namespace

void TestQuery::init() {
    m_db = std::make_unique<TestDb>();
    // A failed check here makes QtTest skip the test function, so no case runs on a database that
    // did not open.
    QVERIFY(m_db->isValid());
    m_messages = std::make_unique<ScriptedMessages>();
}

void TestQuery::cleanup() {
    // Reverse order of init: the message script goes first, the database last.
    m_messages.reset();
    m_db.reset();
}

// The expected keys refer to the rows of addHotels, addOrders and addSalespersons. Whoever changes
// a row there has to go through these lists again.
void TestQuery::queryCases_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Keys>("expected");
    const QString H = Schema::Hotels, O = Schema::Orders, S = Schema::Salespersons;
    // The values are streamed in the order of the addColumn calls above; QtTest checks their types
    // against the columns. The texts are decoded as UTF-8 because table names, columns and values
    // are Chinese.
    auto add = [](const char* name, const QString& table, const char* column, const char* op,
                  const char* value, const Keys& expected) {
        QTest::newRow(name) << table << QString::fromUtf8(column) << QString::fromUtf8(op)
                            << QString::fromUtf8(value) << expected;
    };

    // Text: compared as text, in the database's order of texts.
    add("text =", H, "名称", "=", "北京饭店", {1});
    // In the text order given at addHotels just 和平宾馆 stands after 北京饭店, hence row 3 alone; the two
    // names that begin with Latin letters stand before it, as the "text <" case shows.
    add("text >", H, "名称", ">", "北京饭店", {3});
    add("text >=", H, "名称", ">=", "北京饭店", {1, 3});
    add("text <", H, "名称", "<", "北京饭店", {2, 4});
    add("text <=", H, "名称", "<=", "北京饭店", {1, 2, 4});
    add("text <>", H, "名称", "<>", "北京饭店", {2, 3, 4});
    add("text with quote", H, "名称", "=", "O'Brien 酒店", {2});
    // Used as a pattern, % would match all four names. Compared as plain text it equals none of
    // them.
    add("text exact, no pattern", H, "名称", "=", "%", {});
    add("text duplicates", H, "地址", "=", "长安街1号", {1, 2});
    // Row 4 has no address. It is not 南京路 either, but a comparison with null is not true in SQL,
    // so <> leaves it out.
    add("text null left out", H, "地址", "<>", "南京路", {1, 2});
    // The trailing blank is part of a text value, so "Zeta " is not Zeta. Numbers and dates are
    // treated differently, see the cases with blanks around them.
    add("text blanks count", H, "名称", "=", "Zeta ", {});
    // The column is text even though it holds digits: "138" and "139" come after "137" in text
    // order too.
    add("text of digits", S, "手机", ">", "137", {1, 2});

    // Numbers: a whole number compares as a number, so that 10 > 9.
    add("stars =", H, "星级", "=", "3", {2});
    // The stars are 5, 3, 0 and 10. Compared as text, "10" would stand before "9" and no row would
    // be found; as a number 10 is the one value above 9.
    add("stars > 9", H, "星级", ">", "9", {4});
    add("stars >=", H, "星级", ">=", "5", {1, 4});
    add("stars <", H, "星级", "<", "3", {3});
    add("stars <=", H, "星级", "<=", "3", {2, 3});
    add("stars <>", H, "星级", "<>", "5", {2, 3, 4});
    // Blanks around a number are dropped before it is read, so " 0 " finds the hotel with 0 stars.
    // Zero is an ordinary value here, not an empty one.
    add("stars blanks around", H, "星级", "=", " 0 ", {3});
    add("order no > 9", O, "订单编号", ">", "9", {10, 11});
    add("order no <= 2", O, "订单编号", "<=", "2", {1, 2});
    add("order no = 10", O, "订单编号", "=", "10", {10});

    // Dates: the stored day against the value's day; a stored time of day does not
    // hide a row, a stored null matches nothing.
    add("date =", O, "预定时间", "=", "2002-05-18", {2, 3});
    // Row 3 is stored as 14:30 on the 18th, which is later than midnight, yet it is not "after the
    // 18th" because days are compared. Row 5 has no date and is missing from this list and from
    // the one for <>.
    add("date >", O, "预定时间", ">", "2002-05-18", {4, 6, 7, 8, 9, 10, 11});
    add("date >=", O, "预定时间", ">=", "2002-05-18", {2, 3, 4, 6, 7, 8, 9, 10, 11});
    add("date <", O, "预定时间", "<", "2002-05-18", {1});
    add("date <=", O, "预定时间", "<=", "2002-05-18", {1, 2, 3});
    add("date <>", O, "预定时间", "<>", "2002-05-18", {1, 4, 6, 7, 8, 9, 10, 11});
    // The time in the value is dropped as well: row 2, stored without a time, is found along with
    // row 3, whose time is the same.
    add("date value with time =", O, "预定时间", "=", "2002-05-18 14:30:00", {2, 3});
    // 14:30 lies before 23:00, but both are on the 18th, so row 3 is not "before" the value. Just
    // row 1, the day before, remains.
    add("date value with time <", O, "预定时间", "<", "2002-05-18 23:00", {1});
    add("date slashes", O, "预定时间", "=", "2002/5/18", {2, 3});
    // The Chinese form is read as 2002-05-17, and with <= that leaves row 1.
    add("date 年月日", O, "预定时间", "<=", "2002年5月17日", {1});
    add("date no match", O, "预定时间", "=", "1999-01-01", {});
    // Row 2 is stored as 1980-06-15 08:00:00; the value without a time still finds it.
    add("birth = stored with time", S, "出生日期", "=", "1980-06-15", {2});
    add("birth >", S, "出生日期", ">", "1980-06-15", {3});
    add("birth <>", S, "出生日期", "<>", "1980-06-15", {1, 3});
}

void TestQuery::queryCases() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(Keys, expected);
    addHotels(*m_db);
    addOrders(*m_db);
    addSalespersons(*m_db);
    frmCX w(m_db->session());
    chooseObject(w, objectOf(table));
    runQuery(w, column, op, value);
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(w.QueryOperator, op);
    QCOMPARE(gridKeys(w), expected);
    // The grid shows every column of the table, headed by the column names.
    QAbstractItemModel* m = w.DataGrid1->model();
    const Schema::Table* t = Schema::table(table);
    QCOMPARE(m->columnCount(), int(t->columns.size()));
    QCOMPARE(m->headerData(int(t->columns.size()) - 1, Qt::Horizontal).toString(),
             t->columns.back().name);
}

void TestQuery::hostileValueMatchesNothingChangesNothing_data() {
    QTest::addColumn<QString>("value");
    for (const AwkwardText& t : awkwardTexts())
        QTest::newRow(t.name) << t.text;
}

void TestQuery::hostileValueMatchesNothingChangesNothing() {
    QFETCH(QString, value);
    addHotels(*m_db);
    addSalespersons(*m_db);
    const auto hotels = m_db->rows(Schema::Hotels);
    const auto people = m_db->rows(Schema::Salespersons);
    frmCX hotelsQuery(m_db->session());
    chooseObject(hotelsQuery, 1);
    for (const char* column : {"名称", "地址"}) {
        runQuery(hotelsQuery, QString::fromUtf8(column), "=", value);
        QCOMPARE(takeMessages(), QStringList());
        QVERIFY(gridKeys(hotelsQuery).isEmpty());
    }
    frmCX peopleQuery(m_db->session());
    chooseObject(peopleQuery, 3);
    runQuery(peopleQuery, "住址", "=", value);
    QVERIFY(gridKeys(peopleQuery).isEmpty());
    // A number or date column refuses such a value before any query.
    runQuery(peopleQuery, "出生日期", "<>", value);
    QCOMPARE(takeMessages().size(), 1);
    QCOMPARE(m_db->rows(Schema::Hotels), hotels);
    QCOMPARE(m_db->rows(Schema::Salespersons), people);
    QCOMPARE(m_db->count(Schema::Users), 0);
}

// The last column holds a fragment of the message, not the whole: 日期 for a date column, 整数 for a
// whole-number column. That is enough to tell which reading refused the value.
void TestQuery::unreadableValues_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("says");
    const QString H = Schema::Hotels, O = Schema::Orders, S = Schema::Salespersons;
    auto add = [](const char* name, const QString& table, const char* column, const char* value,
                  const char* says) {
        QTest::newRow(name) << table << QString::fromUtf8(column) << QString::fromUtf8(value)
                            << QString::fromUtf8(says);
    };
    add("no date", O, "预定时间", "昨天", "日期");
    add("month 13", O, "预定时间", "2002-13-01", "日期");
    // Day and month are each within range, but February has no 30th: the day is checked against
    // its month.
    add("30 February", S, "出生日期", "2002-02-30", "日期");
    add("day first", O, "预定时间", "18/05/2002", "日期");
    add("bad time of day", O, "预定时间", "2002-05-18 25:00", "日期");
    // The text begins with a readable date. It is still refused, since the whole value has to be a
    // date and not just its start.
    add("date and more", O, "预定时间", "2002-05-18 OR 1=1", "日期");
    add("stars in words", H, "星级", "三", "整数");
    add("stars fraction", H, "星级", "3.5", "整数");
    add("order no text", O, "订单编号", "9 OR 1=1", "整数");
    // Twenty digits, above the largest 64-bit integer 9223372036854775807. It is refused instead
    // of being cut to some other number.
    add("order no huge", O, "订单编号", "99999999999999999999", "整数");
}

void TestQuery::unreadableValues() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, says);
    addHotels(*m_db);
    addOrders(*m_db);
    addSalespersons(*m_db);
    frmCX w(m_db->session());
    chooseObject(w, objectOf(table));
    runQuery(w, column, "=", value);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(says), qPrintable(shown[0].text));
    QCOMPARE(shown[0].title, QString("错误"));
    QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    // No query ran: the grid is still unbound, the typed value is kept.
    QCOMPARE(w.DataGrid1->model()->rowCount(), 0);
    QCOMPARE(w.DataGrid1->model()->columnCount(), 0);
    QCOMPARE(w.Combo2->currentText(), value);
    // The window stays usable.
    w.Combo2->setEditText(column == "星级" || column == "订单编号" ? "3" : "2002-05-18");
    w.Command1->click();
    QCOMPARE(takeMessages(), QStringList());
    QVERIFY(w.DataGrid1->model()->columnCount() > 0);
}

// An invalid QDate stands for "not readable". Two invalid dates compare equal, so the refused
// forms need no test function of their own.
void TestQuery::readDateForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("day");
    QTest::newRow("stored day") << "2002-05-18" << QDate(2002, 5, 18);
    QTest::newRow("stored with time") << "2002-05-18 14:30:00" << QDate(2002, 5, 18);
    QTest::newRow("T and fraction") << "2002-05-18T14:30:00.250" << QDate(2002, 5, 18);
    QTest::newRow("short parts") << "2002-5-8" << QDate(2002, 5, 8);
    QTest::newRow("slashes") << "2002/05/18" << QDate(2002, 5, 18);
    QTest::newRow("dots") << "2002.5.18" << QDate(2002, 5, 18);
    QTest::newRow("年月日") << "2002年5月18日" << QDate(2002, 5, 18);
    QTest::newRow("blanks around") << " 2002-05-18 " << QDate(2002, 5, 18);
    QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
    // The counterpart of the leap day above: 2023 has no 29 February, so the text is refused and
    // not moved on to 1 March.
    QTest::newRow("not leap") << "2023-02-29" << QDate();
    // A two-digit year is not completed to a century; the text is refused.
    QTest::newRow("two-digit year") << "02-05-18" << QDate();
    QTest::newRow("minutes 60") << "2002-05-18 10:60" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestQuery::readDateForms() {
    QFETCH(QString, text);
    QFETCH(QDate, day);
    QCOMPARE(QueryBuilder::readDate(text), day);
}

void TestQuery::entryChecks_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    auto add = [](const char* name, const char* column, const char* value, const char* message,
                  const char* focus) {
        QTest::newRow(name) << QString::fromUtf8(column) << QString::fromUtf8(value)
                            << QString::fromUtf8(message) << QString::fromUtf8(focus);
    };
    add("column erased", "", "北京饭店", "请选择查询内容！", "Combo1");
    // The hotels offer 名称, 星级 and 地址. A column that is not in that list does not count, even when
    // it is typed by hand.
    add("column typed, not offered", "编号", "1", "请选择查询内容！", "Combo1");
    add("column typed, SQL", "名称 = 名称 OR 1", "1", "请选择查询内容！", "Combo1");
    add("column of another table", "客户名称", "x", "请选择查询内容！", "Combo1");
    // Both entries are missing, but one message is expected: the column is checked before the
    // value.
    add("column first", "", "", "请选择查询内容！", "Combo1");
    add("no value", "名称", "", "请选择匹配条件！", "Combo2");
}

void TestQuery::entryChecks() {
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    addHotels(*m_db);
    frmCX w(m_db->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    chooseObject(w, 1);
    // A query first, so that "nothing else happens" can be seen in the grid.
    runQuery(w, "名称", "=", "北京饭店");
    QCOMPARE(gridKeys(w), Keys{1});
    w.Combo1->setEditText(column);
    w.Combo2->setEditText(value);
    w.Command1->setFocus();
    w.Command1->click();
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].title, QString("错误"));
    QCOMPARE(shown[0].icon, MessageBox::Icon::Information);
    QCOMPARE(shown[0].buttons, MessageBox::Buttons::Ok);
    QWidget* target = w.findChild<QWidget*>(focus);
    QWidget* f = QApplication::focusWidget();
    QVERIFY2(f && (f == target || target->isAncestorOf(f)),
             qPrintable(f ? f->objectName() : QString("nothing")));
    QCOMPARE(gridKeys(w), Keys{1});
    QCOMPARE(w.Combo1->currentText(), column);
    QCOMPARE(w.Combo2->currentText(), value);
}

void TestQuery::valueListFollowsColumn() {
    addHotels(*m_db);
    addOrders(*m_db);
    frmCX w(m_db->session());
    chooseObject(w, 1);
    // Every row in table order, duplicates kept, a null as an empty entry, the
    // text empty.
    QCOMPARE(listEntries(w.Combo2), (QStringList{"北京饭店", "O'Brien 酒店", "和平宾馆", "Zeta"}));
    QCOMPARE(w.Combo2->currentText(), QString());
    w.Combo1->chooseText("地址");
    QCOMPARE(listEntries(w.Combo2), (QStringList{"长安街1号", "长安街1号", "南京路", ""}));
    w.Combo1->chooseText("星级");
    QCOMPARE(listEntries(w.Combo2), (QStringList{"5", "3", "0", "10"}));
    QAbstractItemModelTester tester(w.valueList(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);

    chooseObject(w, 2);
    QCOMPARE(w.Combo1->currentText(), QString("订单编号"));
    QCOMPARE(listEntries(w.Combo2).mid(0, 3), (QStringList{"1", "2", "3"}));
    w.Combo1->chooseText("预定时间");
    QCOMPARE(listEntries(w.Combo2).mid(0, 6),
             (QStringList{"2002-05-17", "2002-05-18", "2002-05-18 14:30:00", "2002-05-19", "",
                          "2002-06-01"}));
    QCOMPARE(w.Combo2->count(), 11);
    // The form the list shows is read back: picking the entry with a time of day
    // finds both rows of that day.
    w.Combo2->setCurrentIndex(2);
    QCOMPARE(w.Combo2->currentText(), QString("2002-05-18 14:30:00"));
    w.Command1->click();
    QCOMPARE(gridKeys(w), (Keys{2, 3}));
    // An entry is found by its exact text, as the combo box does with a typed text.
    QCOMPARE(w.Combo2->findText("2002-06-01"), 5);
    QCOMPARE(w.Combo2->findText("2002-06-0"), -1);
    w.Combo1->chooseText("订单编号");
    QCOMPARE(w.Combo2->findText("10"), 9);
    QCOMPARE(w.Combo2->findText("010"), -1);
    // An empty table gives an empty list; a typed value still runs.
    m_db->exec("DELETE FROM 业务员表");
    chooseObject(w, 3);
    QCOMPARE(w.Combo2->count(), 0);
    w.Combo2->setEditText("张三");
    w.Command1->click();
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(w.DataGrid1->model()->columnCount(), 8);
    QCOMPARE(gridKeys(w), Keys{});
}

void TestQuery::operatorKeptAcrossColumns() {
    addHotels(*m_db);
    frmCX w(m_db->session());
    QCOMPARE(w.QueryOperator, QString("="));
    QVERIFY(w.Option4->isChecked());
    for (auto* o : {w.Option1, w.Option2, w.Option3})
        QVERIFY(!o->isChecked());
    QCOMPARE(w.QueryTable, QString());
    chooseObject(w, 1);
    w.Option6->click();
    QCOMPARE(w.QueryOperator, QString(">="));
    w.Combo1->chooseText("星级");
    w.Combo2->setEditText("5");
    QCOMPARE(w.QueryOperator, QString(">="));
    w.Command1->click();
    QCOMPARE(gridKeys(w), (Keys{1, 4}));
    // The operators are one group of their own: ticking one leaves the object.
    w.Option9->click();
    QVERIFY(w.Option1->isChecked());
    QVERIFY(!w.Option6->isChecked());
    QCOMPARE(w.QueryOperator, QString("<>"));
}

void TestQuery::columnChoiceAfterQueryShowsWholeTable() {
    addHotels(*m_db);
    frmCX w(m_db->session());
    chooseObject(w, 1);
    // Before the first query the grid shows nothing, whatever is chosen.
    w.Combo1->chooseText("地址");
    QCOMPARE(w.DataGrid1->model()->rowCount(), 0);
    runQuery(w, "名称", "=", "和平宾馆");
    QCOMPARE(gridKeys(w), Keys{3});
    w.Combo1->chooseText("地址");
    QCOMPARE(gridKeys(w), (Keys{1, 2, 3, 4}));
    QCOMPARE(w.Combo2->currentText(), QString());
    // Running at once after the choice asks for a value.
    w.Command1->click();
    QCOMPARE(takeMessages(), QStringList{"请选择匹配条件！"});
    QCOMPARE(gridKeys(w), (Keys{1, 2, 3, 4}));
    // Typing a column's name is no choice: the grid keeps the last query's rows.
    runQuery(w, "名称", "=", "Zeta");
    w.Combo1->setEditText("地址");
    QCOMPARE(gridKeys(w), Keys{4});
}

void TestQuery::freshHotelQuery() {
    addHotels(*m_db);
    frmMain m(m_db->session());
    m.openQuery(1);
    auto* w = qobject_cast<frmCX*>(m.child("frmCX"));
    QVERIFY(w);
    FIND(QRadioButton, o1, w, "Option1");
    FIND(QRadioButton, o2, w, "Option2");
    FIND(QRadioButton, o3, w, "Option3");
    FIND(ComboBox, combo1, w, "Combo1");
    FIND(ComboBox, combo2, w, "Combo2");
    QVERIFY(o1->isEnabled() && o1->isChecked());
    QVERIFY(!o2->isEnabled() && !o2->isChecked());
    QVERIFY(!o3->isEnabled() && !o3->isChecked());
    QCOMPARE(w->QueryTable, Schema::Hotels);
    QCOMPARE(w->QueryOperator, QString("="));
    QCOMPARE(combo1->currentText(), QString("名称"));
    QCOMPARE(combo1Columns(*w), (QStringList{"名称", "星级", "地址"}));
    QCOMPARE(combo2->currentText(), QString());
    QCOMPARE(listEntries(combo2), (QStringList{"北京饭店", "O'Brien 酒店", "和平宾馆", "Zeta"}));
    QCOMPARE(w->DataGrid1->model()->rowCount(), 0);
    QCOMPARE(takeMessages(), QStringList());
    // Chosen again, the item brings the same window to the front.
    m.openQuery(1);
    QCOMPARE(m.child("frmCX"), static_cast<QWidget*>(w));
}

void TestQuery::ordersThenHotelsOnSameWindow() {
    addHotels(*m_db);
    addOrders(*m_db);
    frmMain m(m_db->session());
    m.openQuery(2);
    auto* w = qobject_cast<frmCX*>(m.child("frmCX"));
    QVERIFY(w);
    QVERIFY(!w->Option1->isEnabled());
    QVERIFY(w->Option2->isEnabled() && w->Option2->isChecked());
    QVERIFY(!w->Option3->isEnabled());
    QCOMPARE(combo1Columns(*w),
             (QStringList{"订单编号", "客户名称", "酒店名称", "业务人员", "房间类型", "预定时间"}));
    QCOMPARE(w->Combo2->count(), 11);
    w->Option7->click();

    m.openQuery(1);
    QCOMPARE(m.child("frmCX"), static_cast<QWidget*>(w));
    // No item enables an option: all three are disabled now, 酒店 is selected.
    for (auto* o : {w->Option1, w->Option2, w->Option3})
        QVERIFY(!o->isEnabled());
    QVERIFY(w->Option1->isChecked());
    QVERIFY(!w->Option2->isChecked());
    QVERIFY(!w->Option3->isChecked());
    QCOMPARE(w->QueryTable, Schema::Hotels);
    QCOMPARE(combo1Columns(*w), (QStringList{"名称", "星级", "地址"}));
    QCOMPARE(w->Combo1->currentText(), QString("名称"));
    QCOMPARE(listEntries(w->Combo2), (QStringList{"北京饭店", "O'Brien 酒店", "和平宾馆", "Zeta"}));
    QCOMPARE(w->QueryOperator, QString("<"));
    // Querying the hotels works on the prepared window.
    w->Combo2->setEditText("O'Brien 酒店");
    w->Command1->click();
    QCOMPARE(gridKeys(*w), Keys{});
    w->Option4->click();
    w->Command1->click();
    QCOMPARE(gridKeys(*w), Keys{2});
}

void TestQuery::refusedQueryKeepsGrid() {
    addHotels(*m_db);
    frmCX w(m_db->session());
    chooseObject(w, 1);
    runQuery(w, "名称", "=", "和平宾馆");
    QCOMPARE(gridKeys(w), Keys{3});
    // The database cannot answer: its words are shown, the grid keeps its rows.
    QVERIFY(m_db->exec("ALTER TABLE 酒店信息 RENAME TO 旧酒店信息"));
    w.Combo2->setEditText("北京饭店");
    w.Command1->click();
    const QStringList shown = takeMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith("查询失败"), qPrintable(shown[0]));
    QCOMPARE(gridKeys(w), Keys{3});
}

void TestQuery::valueListOverMillionRows() {
    const int n = 1000000;
    // Filling the file quickly: a large cache for the index inserts, no syncing.
    QVERIFY(m_db->exec("PRAGMA synchronous = OFF"));
    QVERIFY(m_db->exec("PRAGMA cache_size = -400000"));
    QVERIFY(m_db->exec(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
        "INSERT INTO 订单表 (客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, 预定间数, 预定时间) "
        "SELECT '客户' || i, '酒店' || (i % 97), '张三', '标准间', 1, 1, "
        "date('2000-01-01', '+' || (i % 3000) || ' days') FROM k",
        {n}));
    frmCX w(m_db->session());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The list stands over the record set's column: a million entries, none of them
    // built as an item. (How long this takes is measured by velmora-bench.)
    chooseObject(w, 2);
    w.Combo1->chooseText("客户名称");
    QCoreApplication::processEvents();
    QCOMPARE(w.Combo2->count(), n);
    QCOMPARE(w.Combo2->itemText(n - 1), QString("客户%1").arg(n));
    QCOMPARE(w.Combo2->currentText(), QString());

    w.Combo2->showPopup();
    QCoreApplication::processEvents();
    w.Combo2->view()->scrollToBottom();
    QCoreApplication::processEvents();
    w.Combo2->hidePopup();

    // A typed value that is also an entry is found (by the database, not by
    // reading every entry).
    QCOMPARE(w.Combo2->findText(QString("客户%1").arg(n - 1)), n - 2);

    runQuery(w, "客户名称", "=", "客户777777");
    QCOMPARE(gridKeys(w), Keys{777777});
}

// Supplies main() with the application object that the windows need, and runs the slots in the
// order of their declaration.
QTEST_MAIN(TestQuery)
#include "tst_query.moc"
