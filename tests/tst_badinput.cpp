// Awkward and hostile input in every field of every editor and in the query
// window: nothing crashes, no row changes that should not, what the database
// cannot take is reported, and text is stored exactly as the field holds it.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "queries/frmCX.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>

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

const QList<Input>& inputs() {
    static const QList<Input> all = {
        {"empty", "", false, false},
        {"blanks", "   ", false, false},
        {"100000 characters", QString(100000, QChar(u'长')), false, false},
        {"quotes", "他说\"好\"，O'Brien's `x`", false, false},
        {"like patterns", "%_\\%\\_", false, false},
        {"sql comment", "' OR 1=1 --", false, false},
        {"sql statement", "x'); DROP TABLE 订单表; --", false, false},
        {"control characters", QString("a\tb") + QChar(1) + "c" + QChar(0x7f), false, false},
        {"outside the BMP", QString::fromUtf8("𠀀𝄞😀"), false, false},
        {"not a number", "十二", false, false},
        {"fraction", "3.5", true, false},
        {"negative", "-2", true, true},
        {"number with blanks", " 12 ", true, true},
    };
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
    // Qt Test calls this after each data row, also when a failed check returned early, so one
    // row's message state does not reach the next.
    void cleanup() { MessageBox::reset(); }
    void editors_data();
    void editors();
    void queryWindow_data();
    void queryWindow();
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

// Adds a record that is valid except for the field under test, saves it, works out from the
// field's kind whether the save should succeed, and then checks either the refusal or the stored
// row.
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
    // Taken after seeding, so any difference found later comes from the window.
    const auto before = everything(db);
    const qint64 rowsBefore = db.count(wc->table);

    Open o;
    o.w = openWindow(fo.window);
    QVERIFY(o.w);
    o.w->Command1->click();
    // Must come before the field under test is set: it fills the whole form, so a refusal can only
    // be caused by the one value replaced below.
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
    // A control that is neither a line edit nor a ComboBox leaves held empty and fails here for
    // any non-empty input.
    QCOMPARE(held.size(), in.text.size()); // nothing typed is cut off or dropped
    QCOMPARE(held, in.text);
    // Drops whatever was shown while filling the form, so that the count below covers the save
    // alone.
    MessageBox::takeShown();
    if (!wc->ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command4->click();
    const auto shown = takeShown(*wc);

    const bool empty = held.isEmpty();
    // For example, "3.5" is accepted in a Price field and refused in an Integer one, while an
    // empty frmFJXX Combo1 is accepted because that field is not required.
    bool accepted = !(empty && fo.required);
    if (fo.kind == Kind::Price)
        accepted = accepted && !empty && in.price;
    if (fo.kind == Kind::Integer)
        accepted = accepted && !empty && in.integer;

    if (!accepted) {
        QCOMPARE(shown.size(), 1); // one clear message
        QVERIFY(!shown[0].text.isEmpty());
        // A bad number must be reported with its column's name. An empty entry is stopped by the
        // window's own check, whose wording is left open here.
        if (fo.kind == Kind::Price || fo.kind == Kind::Integer)
            if (!empty)
                QVERIFY2(shown[0].text.contains(Schema::table(wc->table)->columns[fo.column].name),
                         qPrintable(shown[0].text));
        QVERIFY(o.w->Editing); // the edit stays under way with what was typed
        if (auto* e = qobject_cast<QLineEdit*>(control))
            QCOMPARE(e->text(), held);
        // Covers all tables, not just the edited one: a refused save leaves no trace anywhere.
        QCOMPARE(everything(db), before);
        return;
    }
    QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
    QVERIFY(!o.w->Editing);
    QCOMPARE(db.count(wc->table), rowsBefore + 1);
    // Relies on db.rows() listing the newest row last.
    const QVariantList added = db.rows(wc->table).last();
    const QVariant stored = added[fo.column];
    switch (fo.kind) {
    case Kind::Text:
        QCOMPARE(stored.toString(), held);
        break;
    case Kind::Password:
        // The column holds a hash, so the text is verified against it and not compared with it.
        QVERIFY(PasswordHash::matches(stored.toString(), held));
        // Every string contains the empty one, so an empty entry has to be let through.
        QVERIFY(!stored.toString().contains(held) || held.isEmpty());
        break;
    case Kind::Stars:
        QCOMPARE(stored.toInt(), 0); // none of these is one of the five entries
        break;
    case Kind::Price:
        // Trimmed because " 12 " is accepted and must be stored as 12.
        QCOMPARE(stored.toDouble(), held.trimmed().toDouble());
        break;
    case Kind::Integer:
        QCOMPARE(stored.toLongLong(), held.trimmed().toLongLong());
        break;
    }
    // The rows that were there are as they were.
    const auto after = everything(db);
    // There is one row more now, so the snapshots cannot be compared whole; each old row is looked
    // up instead.
    for (const QVariantList& row : before)
        QVERIFY(after.contains(row));
}

// Makes 6 columns times 13 inputs times 2 operators, 156 rows, plus 4 with impossible dates. Those
// four have input -1 and carry the date in the op column.
void TestBadInput::queryWindow_data() {
    QTest::addColumn<int>("object");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("op");
    const QList<std::pair<int, QString>> columns = {
        {1, "名称"}, {1, "星级"}, {2, "订单编号"}, {2, "客户名称"}, {2, "预定时间"}, {3, "出生日期"}};
    for (const auto& [object, column] : columns)
        for (int i = 0; i < inputs().size(); ++i)
            for (const char* op : {"=", "<>"})
                QTest::addRow("%s %s %s", qPrintable(column), op, inputs()[i].name)
                    << object << column << i << QString(op);
    // Impossible dates typed as the value.
    for (const char* d : {"2023-02-30", "2024-13-01", "0000-00-00", "2024-1-32"})
        QTest::addRow("预定时间 = %s", d) << 2 << QString("预定时间") << -1 << QString(d);
}

// Sets up one query through the window's own controls and runs it, with one row in each of the
// three tables.
void TestBadInput::queryWindow() {
    QFETCH(int, object);
    QFETCH(QString, column);
    QFETCH(int, input);
    QFETCH(QString, op);
    TestDb db;
    ScriptedMessages msgs;
    db.insert(Schema::Hotels, {"甲", 3, "路"});
    db.insert(Schema::Orders, {"张", "甲", "u", "房", 1, 1, "2024-01-02 10:00:00"});
    db.insert(Schema::Salespersons, {"李", "男", "1990-01-01"});
    const auto before = everything(db);
    QString value = input >= 0 ? inputs()[input].text : op;
    // With input -1 the date has just been taken from op, so the operator is set back to "=".
    if (input < 0)
        op = "=";

    frmCX w;
    w.show();
    w.findChild<QRadioButton*>(QString("Option%1").arg(object))->setChecked(true);
    // setChecked() does not emit clicked(), so the click handler is called by name.
    QMetaObject::invokeMethod(&w, QString("Option%1_Click").arg(object).toLatin1().constData());
    auto* combo1 = w.findChild<ComboBox*>("Combo1");
    auto* combo2 = w.findChild<ComboBox*>("Combo2");
    combo1->chooseText(column);
    // Option4 to Option9 are searched by their text for the one that carries the operator.
    for (int i = 4; i <= 9; ++i) {
        auto* o = w.findChild<QRadioButton*>(QString("Option%1").arg(i));
        if (o->text() == op)
            o->click();
    }
    combo2->setEditText(value);
    MessageBox::takeShown();
    w.findChild<QPushButton*>("Command1")->click();
    const auto shown = MessageBox::takeShown();
    // Either a query ran, or one message said why not; the data is untouched.
    QVERIFY(shown.size() <= 1);
    // value(0) gives a default entry when nothing was shown, so a missing message fails the
    // comparison instead of reading past the end.
    if (value.isEmpty())
        QCOMPARE(shown.value(0).text, QString("请选择匹配条件！"));
    const bool isDate = column == "预定时间" || column == "出生日期";
    // The check for at most one message would also pass if a query ran on 2023-02-30; an
    // impossible date has to be reported.
    if (input < 0 && isDate)
        QCOMPARE(shown.size(), 1);
    QCOMPARE(everything(db), before);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
