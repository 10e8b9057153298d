// SPDX-License-Identifier: GPL-3.0-or-later
// Awkward and hostile input in every field of every editor and in the query
// window: nothing crashes, no row changes that should not, what the database
// cannot take is reported, and text is stored exactly as the field holds it, but
// for a lone half of a surrogate pair, which is kept as U+FFFD.
#include "AwkwardTexts.h"
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "queries/QueryBuilder.h"
#include "queries/frmCX.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/MessageBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace {

// Selects the acceptance rule and the comparison of the stored value in editors(). Only Price and
// Integer look at the flags of an Input; the other kinds are refused for nothing but a missing
// required entry.
enum class Kind { Text, Price, Integer, Stars, Password };

struct FieldOf {
    // The window and control names are looked up at run time, so they must match the names the
    // windows give their controls.
    const char* window;
    const char* control;
    // Index into a row of db.rows() and into the columns of the table's schema, counted from 0.
    int column;
    Kind kind;
    bool required; // an empty entry is refused by the window's own check
};

// The test data passes positions in this list, not the entries themselves, so FieldOf needs no
// registration as a Qt meta type.
const QList<FieldOf>& fields() {
    static const QList<FieldOf> all = {
        {"frmJDXX", "Text1", 1, Kind::Text, true},     {"frmJDXX", "Combo1", 2, Kind::Stars, false},
        {"frmJDXX", "Text2", 3, Kind::Text, true},     {"frmFJXX", "Combo1", 1, Kind::Text, false},
        {"frmFJXX", "Combo2", 2, Kind::Text, true},    {"frmFJXX", "Text1", 3, Kind::Price, true},
        {"frmFJXX", "Text2", 4, Kind::Price, true},    {"frmFJXX", "Text3", 5, Kind::Price, true},
        {"frmDDXX", "Text1", 1, Kind::Text, true},     {"frmDDXX", "Combo1", 2, Kind::Text, true},
        {"frmDDXX", "Combo2", 4, Kind::Text, true},    {"frmDDXX", "Text2", 5, Kind::Integer, true},
        {"frmDDXX", "Text3", 6, Kind::Integer, true},  {"frmYGBJ", "Text1", 1, Kind::Text, true},
        {"frmYGBJ", "Combo1", 2, Kind::Text, true},    {"frmYGBJ", "Text2", 4, Kind::Text, true},
        {"frmYGBJ", "Text3", 5, Kind::Text, true},     {"frmYGBJ", "Text4", 6, Kind::Text, true},
        {"frmYGBJ", "Text5", 7, Kind::Text, true},     {"frmYHGL", "Text1", 1, Kind::Text, true},
        {"frmYHGL", "Text2", 2, Kind::Password, true},
    };
    return all;
}

// The two flags matter for number columns only. A text field must take every one of these strings,
// even three blanks, because only an empty entry counts as missing.
struct Input {
    const char* name;
    QString text;
    bool price;   // a price column takes it
    bool integer; // a whole-number column takes it
};

// The shared awkward texts, which no number column takes, and the texts that
// matter to a number column.
const QList<Input>& inputs() {
    static const QList<Input> all = [] {
        QList<Input> out{{"empty", "", false, false}};
        for (const AwkwardText& t : awkwardTexts())
            out.append({t.name, t.text, false, false});
        out += QList<Input>{
            {"not a number", "十二", false, false},
            {"fraction", "3.5", true, false},
            {"negative", "-2", true, true},
            {"plus sign", "+5", true, true},
            {"leading zeros", "007", true, true},
            {"count too large for 64 bits", "99999999999999999999", true, false},
            // Each engine alone takes some of these and not others: neither takes any.
            {"number with blanks", " 12 ", false, false},
            {"exponent", "1e3", false, false},
            {"hexadecimal", "0x10", false, false},
            {"thousands separator", "1,000", false, false},
            {"full-width digits", "５", false, false},
            {"point first", ".5", false, false},
            {"point last", "5.", false, false},
            {"infinity", "inf", false, false},
            {"not a number word", "NaN", false, false},
            {"too large for a double", "1" + QString(400, u'0'), false, false},
        };
        return out;
    }();
    return all;
}

// Gives null for a window that has no case; editors() checks for that before it uses the pointer.
const WindowCase* caseOf(const QString& window) {
    for (const WindowCase& wc : windows())
        if (wc.window == window)
            return &wc;
    return nullptr;
}

// Every row of every table, to see that nothing else changed.
QList<QVariantList> everything(TestDb& db) {
    // Rows are joined table after table without the table's name. Two snapshots are equal only if
    // each table kept its rows, their values and their order.
    QList<QVariantList> all;
    for (const Schema::Table& t : Schema::tables())
        all += db.rows(t.name);
    return all;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void editors_data();
    void editors();
    void queryWindow_data();
    void queryWindow();
    void loneSurrogates_data();
    void loneSurrogates();
    void loneSurrogatesInAQuery_data();
    void loneSurrogatesInAQuery();
};

// Crosses each field with each input: 21 fields times 13 inputs make 273 rows, each named after
// window, control and input.
void TestBadInput::editors_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("input");
    for (int f = 0; f < fields().size(); ++f)
        for (int i = 0; i < inputs().size(); ++i)
            QTest::addRow("%s.%s: %s", fields()[f].window, fields()[f].control, inputs()[i].name)
                << f << i;
}

void TestBadInput::editors() {
    QFETCH(int, field);
    QFETCH(int, input);
    const FieldOf& fo = fields()[field];
    const Input& in = inputs()[input];
    const WindowCase* wc = caseOf(fo.window);
    QVERIFY2(wc, fo.window);
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(*wc, db);
    wc->seedRow(db, "记录0");
    wc->seedRow(db, "记录1");
    const auto before = everything(db);
    const qint64 rowsBefore = db.count(wc->table);

    Open o;
    o.w = openWindow(fo.window, db.session());
    QVERIFY(o.w);
    o.w->Command1->click();
    wc->fillValid(o.w, "新记录");
    QWidget* control = o.w->findChild<QWidget*>(fo.control);
    QVERIFY(control);
    QString held; // the text as the field holds it
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        e->setText(in.text);
        held = e->text();
    } else if (auto* c = qobject_cast<ComboBox*>(control)) {
        c->setEditText(in.text);
        held = c->currentText();
    }
    QCOMPARE(held.size(), in.text.size()); // nothing typed is cut off or dropped
    QCOMPARE(held, in.text);
    MessageBox::takeShown();
    if (!wc->ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command4->click();
    const auto shown = takeShown(*wc);

    const bool empty = held.isEmpty();
    bool accepted = !(empty && fo.required);
    if (fo.kind == Kind::Price)
        accepted = accepted && !empty && in.price;
    if (fo.kind == Kind::Integer)
        accepted = accepted && !empty && in.integer;

    if (!accepted) {
        QCOMPARE(shown.size(), 1); // one clear message
        QVERIFY(!shown[0].text.isEmpty());
        if ((fo.kind == Kind::Price || fo.kind == Kind::Integer) && !empty) {
            // The same words on both engines, naming the field and what it held.
            const QString column = Schema::table(wc->table)->columns[fo.column].name;
            const QString held20 = held.size() > 20 ? held.left(20) + "…" : held;
            const QString expected =
                fo.kind == Kind::Price
                    ? QString("“%1”必须填写数字，“%2”不能保存。").arg(column, held20)
                    : QString("“%1”必须填写整数，“%2”不能保存。").arg(column, held20);
            QVERIFY2(shown[0].text.contains(expected), qPrintable(shown[0].text));
            QCOMPARE(focusedControl(o.w), QString(fo.control));
        }
        QVERIFY(o.w->Editing); // the edit stays under way with what was typed
        if (auto* e = qobject_cast<QLineEdit*>(control))
            QCOMPARE(e->text(), held);
        QCOMPARE(everything(db), before);
        return;
    }
    QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
    QVERIFY(!o.w->Editing);
    QCOMPARE(db.count(wc->table), rowsBefore + 1);
    const QVariantList added = db.rows(wc->table).last();
    const QVariant stored = added[fo.column];
    switch (fo.kind) {
    case Kind::Text:
        QCOMPARE(stored.toString(), held);
        break;
    case Kind::Password:
        QVERIFY(PasswordHash::matches(stored.toString(), held));
        // A short text such as "+5" can turn up among the hash's own characters.
        QVERIFY(!stored.toString().contains(held) || held.size() < 6);
        break;
    case Kind::Stars:
        QCOMPARE(stored.toInt(), 0); // none of these is one of the five entries
        break;
    case Kind::Price:
        QCOMPARE(stored.toDouble(), held.toDouble());
        break;
    case Kind::Integer:
        QCOMPARE(stored.toLongLong(), held.toLongLong());
        break;
    }
    // The rows that were there are as they were.
    const auto after = everything(db);
    for (const QVariantList& row : before)
        QVERIFY(after.contains(row));
}

void TestBadInput::queryWindow_data() {
    QTest::addColumn<int>("object");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("op");
    const QList<std::pair<int, QString>> columns = {{1, "名称"},     {1, "星级"},
                                                    {2, "订单编号"}, {2, "客户名称"},
                                                    {2, "预定时间"}, {3, "出生日期"}};
    for (const auto& [object, column] : columns)
        for (int i = 0; i < inputs().size(); ++i)
            for (const char* op : {"=", "<>"})
                QTest::addRow("%s %s %s", qPrintable(column), op, inputs()[i].name)
                    << object << column << i << QString(op);
    // Impossible dates typed as the value.
    for (const char* d : {"2023-02-30", "2024-13-01", "0000-00-00", "2024-1-32"})
        QTest::addRow("预定时间 = %s", d) << 2 << QString("预定时间") << -1 << QString(d);
}

void TestBadInput::queryWindow() {
    QFETCH(int, object);
    QFETCH(QString, column);
    QFETCH(int, input);
    QFETCH(QString, op);
    TestDb db;
    ScriptedMessages msgs;
    QString value = input >= 0 ? inputs()[input].text : op;
    if (input < 0)
        op = "=";
    const QString table = QueryBuilder::object(object)->table;
    const QueryBuilder::Compare kind = QueryBuilder::compareKind(table, column);
    db.insert(Schema::Hotels, {"甲", 3, "路"});
    db.insert(Schema::Orders, {"张", "甲", "u", "房", 1, 1, "2024-01-02 10:00:00"});
    db.insert(Schema::Salespersons, {"李", "男", "1990-01-01"});
    // A row that holds the value itself in a text column, so that "=" has a row to
    // find and "<>" one to leave out.
    if (!value.isEmpty() && column == "名称")
        db.insert(Schema::Hotels, {value, 2, "路"});
    if (!value.isEmpty() && column == "客户名称")
        db.insert(Schema::Orders, {value, "甲", "u", "房", 1, 1, "2024-01-03"});
    const auto before = everything(db);

    frmCX w(db.session());
    w.show();
    w.offerOnly(object); // as the main window's query item does
    auto* combo1 = w.findChild<ComboBox*>("Combo1");
    auto* combo2 = w.findChild<ComboBox*>("Combo2");
    combo1->chooseText(column);
    for (int i = 4; i <= 9; ++i) {
        auto* o = w.findChild<QRadioButton*>(QString("Option%1").arg(i));
        if (o->text() == op)
            o->click();
    }
    combo2->setEditText(value);
    MessageBox::takeShown();
    w.findChild<QPushButton*>("Command1")->click();
    const auto shown = MessageBox::takeShown();
    QCOMPARE(everything(db), before); // a query changes nothing
    QList<qint64> listed;
    if (RecordsetModel* m = w.DataGrid1->model())
        for (int r = 0; r < m->rowCount(); ++r)
            listed << m->index(r, 0).data().toLongLong();
    std::sort(listed.begin(), listed.end());

    // What the window must refuse, with one message and no rows: no value, a value
    // that is no day for a date column, no whole number for a number column.
    bool number = false;
    const qint64 asNumber = value.trimmed().toLongLong(&number);
    QString refusal;
    if (value.isEmpty())
        refusal = "请选择匹配条件！";
    else if (kind == QueryBuilder::Compare::Date)
        refusal = "不是可以识别的日期";
    else if (kind == QueryBuilder::Compare::Number && !number)
        refusal = "只能与整数比较";
    if (!refusal.isEmpty()) {
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(refusal), qPrintable(shown[0].text));
        QCOMPARE(listed, QList<qint64>());
        return;
    }
    // Otherwise the rows that plain SQL finds with the same value bound.
    QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
    const QVariant bound = kind == QueryBuilder::Compare::Number ? QVariant(asNumber) : value;
    QList<qint64> expected;
    for (const QVariantList& row :
         db.rows(table, SqlDialect::quote(column) + " " + op + " ?", {bound}))
        expected << row[0].toLongLong();
    QCOMPARE(listed, expected);
    if (column == "名称" || column == "客户名称")
        QCOMPARE(expected.size(), 1); // the value's own row, or the other one
}

namespace {
struct Pasted {
    const char* name;
    QString pasted;
    QString kept; // what the database keeps of it
};

// Texts pasted from a broken source: halves of surrogate pairs without their other
// half. Each lone half is kept as U+FFFD and nothing around it is lost.
const QList<Pasted>& pastedTexts() {
    const QChar high(0xD800), low(0xDC00), lastHigh(0xDBFF), lastLow(0xDFFF);
    const QChar bad = QChar::ReplacementCharacter;
    const QString pair = QString::fromUtf8("😀"); // a whole pair stays as it is
    static const QList<Pasted> all = {
        {"lone high inside", QString("a") + high + "b", QString("a") + bad + "b"},
        {"lone low inside", QString("a") + low + "b", QString("a") + bad + "b"},
        {"lone high at the start", QString(high) + "ab", QString(bad) + "ab"},
        {"lone low at the start", QString(lastLow) + "ab", QString(bad) + "ab"},
        {"lone high at the end", QString("ab") + lastHigh, QString("ab") + bad},
        {"lone low at the end", QString("ab") + low, QString("ab") + bad},
        {"halves the wrong way round", QString("酒") + low + high + "店",
         QString("酒") + bad + bad + "店"},
        {"lone high before a pair", QString(high) + pair + "x", QString(bad) + pair + "x"},
        {"lone low after a pair", pair + low + pair, pair + bad + pair},
        {"only a lone half", QString(high), QString(bad)},
        {"a pair kept", QString("名") + pair + "字", QString("名") + pair + "字"},
    };
    return all;
}
} // namespace

void TestBadInput::loneSurrogates_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("text");
    for (const WindowCase& wc : windows())
        for (int t = 0; t < pastedTexts().size(); ++t)
            QTest::addRow("%s: %s", qPrintable(wc.window), pastedTexts()[t].name) << wc.window << t;
}

void TestBadInput::loneSurrogates() {
    QFETCH(QString, window);
    QFETCH(int, text);
    const Pasted& p = pastedTexts()[text];
    const WindowCase* wc = caseOf(window);
    QVERIFY(wc);
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(*wc, db);
    for (int i = 0; i < 5; ++i)
        wc->seedRow(db, QString("记录%1").arg(i));
    const auto before = everything(db);

    Open o;
    o.w = openWindow(window, db.session());
    QVERIFY(o.w);
    // The text pasted into the window's key field of a new record, then saved.
    o.w->Command1->click();
    wc->fillValid(o.w, p.pasted);
    QCOMPARE(shownKey(*wc, o.w), p.pasted);
    MessageBox::takeShown();
    if (!wc->ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command4->click();
    QVERIFY2(takeShown(*wc).isEmpty(), "saved without a message");
    QVERIFY(!o.w->Editing);
    QCOMPARE(db.count(wc->table), 6);
    const QString stored = db.rows(wc->table).last()[wc->keyColumn].toString();
    QCOMPARE(stored.size(), p.kept.size());
    QCOMPARE(stored, p.kept);
    for (const QVariantList& row : before)
        QVERIFY(everything(db).contains(row));
    if (!wc->hasDuplicateRule)
        return;
    // Pasted again, the same text is found as the record already there.
    o.w->Command1->click();
    wc->fillValid(o.w, p.pasted);
    if (!wc->ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command4->click();
    const auto shown = takeShown(*wc);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains("已经存在"), qPrintable(shown[0].text));
    QCOMPARE(db.count(wc->table), 6);
}

void TestBadInput::loneSurrogatesInAQuery_data() {
    QTest::addColumn<int>("text");
    for (int t = 0; t < pastedTexts().size(); ++t)
        QTest::newRow(pastedTexts()[t].name) << t;
}

void TestBadInput::loneSurrogatesInAQuery() {
    QFETCH(int, text);
    const Pasted& p = pastedTexts()[text];
    TestDb db;
    ScriptedMessages msgs;
    QList<qint64> keys;
    for (int i = 0; i < 5; ++i)
        keys << db.insert(Schema::Hotels, {i == 2 ? p.kept : QString("酒店%1").arg(i), 3, "路"});
    frmCX w(db.session());
    w.show();
    w.Option1->setChecked(true);
    w.Option1_Click();
    w.Combo1->chooseText("名称");
    // The value pasted into the box finds the hotel stored from the same paste.
    w.Combo2->setEditText(p.pasted);
    w.Command1->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QAbstractItemModel* m = w.DataGrid1->view()->model();
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(m->index(0, 0).data().toLongLong(), keys[2]);
    QCOMPARE(m->index(0, 1).data().toString(), p.kept);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
