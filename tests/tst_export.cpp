// SPDX-License-Identifier: GPL-3.0-or-later
// A grid's export to CSV and its print: the exact bytes of the file, texts that
// a spreadsheet would run as formulas written as text while numbers and dates
// stay as they are, the columns the grid shows (never the passwords), every row of a large record
// set with the memory staying flat, the file dialog's cancel, a refused file, and the print that
// covers the rows (capped for huge sets) and its preview.
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "shell/DataGrid.h"
#include "shell/FileDialog.h"
#include "shell/GridExport.h"
#include "shell/GridPrint.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A grid bound to one table, as a window sets it up.
struct BoundGrid {
    DataControl control{QStringLiteral("Adodc1")};
    DataGrid grid{QStringLiteral("DataGrid1"), QStringLiteral("酒店信息一览表")};
    BoundGrid(TestDb& db, const QString& table) {
        control.ConnectionString = db.connStr();
        control.setRecordSource(table);
        control.Refresh();
        grid.setDataSource(&control);
        grid.ReBind();
        grid.resize(600, 300);
    }
};

// A file that cannot be opened reads as empty, so a missing export shows up as a failed comparison
// of contents.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resident memory of this process, in bytes.
qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second number in statm is the count of resident pages. With 4096-byte pages, 5000 of
    // them make 20480000 bytes.
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}
} // namespace

class TestExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fieldQuoting_data();
    void fieldQuoting();
    void exactBytesOfASmallTable();
    void formulasStayText_data();
    void formulasStayText();
    void passwordsNeverLeave();
    void columnsAsShown();
    void cancelWritesNothing();
    void refusedFileSaysWhy();
    void missingSuffixIsAdded();
    void exportIsTheOwnersOnly_data();
    void exportIsTheOwnersOnly();
    void everyRowOfALargeSetWithFlatMemory();
    void shortcutsOnTheTable();
    void printCoversTheRowsAndCapsHugeSets_data();
    void printCoversTheRowsAndCapsHugeSets();
    void printOpensAPreview();
};

// Runs before each test and each data row. In scripted mode the boxes and file dialogs take queued
// answers, so no modal window waits for a user.
void TestExport::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
    FileDialog::reset();
    FileDialog::setScripted(true);
}

void TestExport::cleanup() {
    MessageBox::reset();
    FileDialog::reset();
}

// A field is quoted only if it holds a comma, a quote, CR or LF, and quotes inside it are doubled.
// Blanks at the ends are no reason to quote.
void TestExport::fieldQuoting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << "abc" << QByteArray("abc");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("blanks kept, unquoted") << "  a b  " << QByteArray("  a b  ");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quote doubled") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
    // Four quotes come out: the opening one, the single quote doubled, and the closing one.
    QTest::newRow("only a quote") << "\"" << QByteArray("\"\"\"\"");
    QTest::newRow("LF") << "a\nb" << QByteArray("\"a\nb\"");
    QTest::newRow("CR") << "a\rb" << QByteArray("\"a\rb\"");
    QTest::newRow("CRLF") << "a\r\nb" << QByteArray("\"a\r\nb\"");
    QTest::newRow("Chinese") << "北京饭店" << QByteArray("北京饭店");
    QTest::newRow("Chinese comma is no separator") << "北京，朝阳" << QByteArray("北京，朝阳");
}

void TestExport::fieldQuoting() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QCOMPARE(GridExport::csvField(text), field);
}

void TestExport::exactBytesOfASmallTable() {
    TestDb db;
    db.insert(Schema::Hotels, {"He said \"hi\"", 5, "北京, 朝阳区"});
    db.insert(Schema::Hotels, {"两行\n酒店", 3, "第一行\r\n第二行"});
    db.insert(Schema::Hotels, {"普通", 1, ""});
    BoundGrid g(db, Schema::Hotels);
    const QString path = db.folder() + "/out.csv";
    FileDialog::queueAnswer(path);
    g.grid.exportAction()->trigger();

    const QByteArray expected = "\xEF\xBB\xBF"
                                "编号,名称,星级,地址\r\n"
                                "1,\"He said \"\"hi\"\"\",5,\"北京, 朝阳区\"\r\n"
                                "2,\"两行\n酒店\",3,\"第一行\r\n第二行\"\r\n"
                                "3,普通,1,\r\n";
    QCOMPARE(readAll(path), expected);

    const QList<FileDialog::Asked> asked = FileDialog::takeAsked();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].caption, QString("导出为CSV文件"));
    QCOMPARE(asked[0].suggested, QString("酒店信息一览表.csv"));
    QCOMPARE(asked[0].filter, QString("CSV 文件 (*.csv)"));
    QCOMPARE(takeMessages(), QStringList{QString("已导出 3 行到 %1。").arg(path)});
    // The grid and its record set are where they were.
    QCOMPARE(g.grid.currentRow(), 0);
    QCOMPARE(g.control.recordset()->AbsolutePosition(), 0);
}

void TestExport::formulasStayText_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariantList>("values"); // the row, from column 1
    QTest::addColumn<int>("pendingColumn");   // a change not yet saved, or -1
    QTest::addColumn<QVariant>("pendingValue");
    QTest::addColumn<QByteArray>("line"); // the row's line in the file
    const QString H = Schema::Hotels, R = Schema::RoomTypes, O = Schema::Orders,
                  S = Schema::Salespersons;
    auto row = [](const char* name, const QString& table, const QVariantList& values,
                  const char* line, int column = -1, const QVariant& pending = {}) {
        QTest::newRow(name) << table << values << column << pending
                            << QByteArray(line).append("\r\n");
    };
    row("=", H, {"=1+2", 3, "路"}, "1,'=1+2,3,路");
    row("+", H, {"+A1", 3, "路"}, "1,'+A1,3,路");
    row("-", H, {"-2+3", 3, "路"}, "1,'-2+3,3,路");
    row("@", H, {"@SUM(A1:A9)", 3, "路"}, "1,'@SUM(A1:A9),3,路");
    row("TAB", H, {"\t=1", 3, "路"}, "1,'\t=1,3,路");
    row("CR, quoted after the apostrophe", H, {"\r=1", 3, "路"}, "1,\"'\r=1\",3,路");
    row("formula with commas and quotes", H, {"=HYPERLINK(\"http://x\",\"点\")", 3, "路"},
        "1,\"'=HYPERLINK(\"\"http://x\"\",\"\"点\"\")\",3,路");
    row("the last column", H, {"甲", 3, "=cmd|' /C calc'!A0"}, "1,甲,3,'=cmd|' /C calc'!A0");
    row("a text that reads as a negative number", H, {"-5", 3, "路"}, "1,'-5,3,路");
    row("a phone number with +", S, {"张三", "男", QVariant(), "+8613800000000", "", "", ""},
        "1,张三,男,,'+8613800000000,,,");
    row("sign inside the text, not first", H, {"A-1=2", 3, "路 +1"}, "1,A-1=2,3,路 +1");
    row("a blank before =", H, {" =1", 3, "路"}, "1, =1,3,路");
    row("negative whole number", H, {"甲", -1, "路"}, "1,甲,-1,路");
    row("negative prices", R, {"甲", "标准间", -50.5, -1, 0}, "1,甲,标准间,-50.5,-1,0");
    row("a price change not yet saved", R, {"甲", "标准间", 1, 2, 3}, "1,甲,标准间,-7.5,2,3",
        Schema::RoomTypeColumn::MemberPrice, QVariant(QStringLiteral("-7.5")));
    row("a formula typed into a price, not yet saved", R, {"甲", "标准间", 1, 2, 3},
        "1,甲,标准间,'-1+2,2,3", Schema::RoomTypeColumn::MemberPrice,
        QVariant(QStringLiteral("-1+2")));
    row("date and time", O, {"-客户", "酒店", "张三", "标准间", 2, 1, "2024-03-05 08:30:00"},
        "1,'-客户,酒店,张三,标准间,2,1,2024-03-05 08:30:00");
    row("birth date", S, {"张三", "男", "1980-02-29", "", "", "", "@家"},
        "1,张三,男,1980-02-29,,,,'@家");
}

void TestExport::formulasStayText() {
    QFETCH(QString, table);
    QFETCH(QVariantList, values);
    QFETCH(int, pendingColumn);
    QFETCH(QVariant, pendingValue);
    QFETCH(QByteArray, line);
    TestDb db;
    db.insert(table, values);
    BoundGrid g(db, table);
    if (pendingColumn >= 0) {
        g.control.recordset()->MoveFirst();
        g.control.recordset()->setValue(pendingColumn, pendingValue);
    }
    const QString path = db.folder() + "/out.csv";
    FileDialog::queueAnswer(path);
    g.grid.exportAction()->trigger();
    const QByteArray bytes = readAll(path);
    QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), bytes.left(20).constData());
    const qsizetype body = bytes.indexOf("\r\n") + 2;
    QCOMPARE(bytes.mid(body), line);
}

void TestExport::passwordsNeverLeave() {
    if (!WindowRegistry::contains("frmYHGL"))
        QSKIP("the users window is not built in");
    TestDb db;
    db.addUser("张三", "秘密口令");
    db.insert(Schema::Users, {"李四", "clear-text-pw", 1, 0, 1, 0});
    std::unique_ptr<QWidget> w(WindowRegistry::create("frmYHGL", db.session()));
    FIND(DataGrid, grid, w.get(), "DataGrid1");
    const QString path = db.folder() + "/users.csv";
    FileDialog::queueAnswer(path);
    grid->exportToCsv();
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF编号,用户名称,酒店管理,订单管理,业务管理,用户管理\r\n"));
    QVERIFY(bytes.contains("李四"));
    QVERIFY(!bytes.contains("密码"));
    QVERIFY(!bytes.contains("$argon2"));
    QVERIFY(!bytes.contains("clear-text-pw"));
}

void TestExport::columnsAsShown() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);
    // The user dragged 地址 to the front; the program hid 星级.
    QHeaderView* header = g.grid.view()->horizontalHeader();
    header->moveSection(3, 0);
    g.grid.view()->setColumnHidden(2, true);
    const QString path = db.folder() + "/shown.csv";
    FileDialog::queueAnswer(path);
    g.grid.exportToCsv();
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF地址,编号,名称\r\n东路,1,甲\r\n"));
}

void TestExport::cancelWritesNothing() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);
    g.grid.exportToCsv(); // nothing queued: the dialog is cancelled
    QCOMPARE(FileDialog::takeAsked().size(), 1);
    QVERIFY(takeMessages().isEmpty());
    QCOMPARE(QDir(db.folder()).entryList({"*.csv"}, QDir::Files), QStringList());
}

void TestExport::refusedFileSaysWhy() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);

    FileDialog::queueAnswer(db.folder() + "/no-such-folder/out.csv");
    g.grid.exportToCsv();
    const QStringList messages = takeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("无法创建文件"), qPrintable(messages[0]));

    QBuffer full; // a device that takes nothing
    QVERIFY(full.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY(!GridExport::writeCsv(*g.control.recordset(), GridExport::shownColumns(&g.grid), &full,
                                  nullptr, &error));
    QVERIFY(error.startsWith("写入文件失败"));
}

void TestExport::missingSuffixIsAdded() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);
    const QString old = db.folder() + "/old.csv";
    QFile f(old);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("previous");
    f.close();
    FileDialog::queueAnswer(db.folder() + "/old");
    g.grid.exportToCsv();
    QCOMPARE(readAll(old), QByteArray("\xEF\xBB\xBF编号,名称,星级,地址\r\n1,甲,4,东路\r\n"));
}

void TestExport::exportIsTheOwnersOnly_data() {
    QTest::addColumn<int>("existing"); // the mode of the file replaced, or -1 for none
    QTest::addColumn<int>("mode");     // the mode of the file exported
    QTest::newRow("a new file") << -1 << 0600;
    QTest::newRow("replacing a file others may read") << 0644 << 0644;
    QTest::newRow("replacing a file its group may read") << 0640 << 0640;
}

void TestExport::exportIsTheOwnersOnly() {
    QFETCH(int, existing);
    QFETCH(int, mode);
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);
    const QString path = db.folder() + "/hotels.csv";
    if (existing >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous");
        f.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existing)) == 0);
    }
    g.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    g.grid.view()->setFocus();
    // The usual umask, under which every local user could read the export.
    const mode_t before = ::umask(022);
    FileDialog::queueAnswer(path);
    QTest::keyClick(g.grid.view(), Qt::Key_E, Qt::ControlModifier);
    ::umask(before);
    QCOMPARE(takeMessages(), QStringList{QString("已导出 1 行到 %1。").arg(path)});
    QCOMPARE(readAll(path), QByteArray("\xEF\xBB\xBF编号,名称,星级,地址\r\n1,甲,4,东路\r\n"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(QString::number(st.st_mode & 0777, 8), QString::number(mode, 8));
}

// The row count can be raised for a manual measurement:
// VELMORA_EXPORT_ROWS=1000000 ./tests/tst_export everyRowOfALargeSetWithFlatMemory
void TestExport::everyRowOfALargeSetWithFlatMemory() {
    // A value that is not a number reads as 0. The query below still makes one row then, so the
    // check of RecordCount() fails.
    const int rows = qEnvironmentVariableIsSet("VELMORA_EXPORT_ROWS")
                         ? qEnvironmentVariableIntValue("VELMORA_EXPORT_ROWS")
                         : 200000;
    TestDb db;
    // One recursive statement makes all rows inside the database, numbered from 1. The columns
    // derived from i let the last exported line be worked out exactly.
    QVERIFY(db.exec("INSERT INTO 订单表 (客户名称, 酒店名称, 业务人员, 房间类型, 预定天数, "
                    "预定间数, 预定时间) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                    "FROM n WHERE i < ?) SELECT '客户' || i, '酒店' || (i % 50), '张三', "
                    "'标准间', i % 7 + 1, 1, '2024-01-01' FROM n",
                    {rows}));
    DataControl control("Adodc1");
    control.ConnectionString = db.connStr();
    control.setRecordSource(Schema::Orders);
    QVERIFY(control.Refresh());
    DataGrid grid("DataGrid1", "订单信息一览表");
    grid.setDataSource(&control);
    grid.ReBind();
    QCOMPARE(control.recordset()->RecordCount(), rows);

    const QString path = db.folder() + "/orders.csv";
    FileDialog::queueAnswer(path);
    // Measured once the record set is open and bound to the grid, so the growth is that of the
    // export and not of loading.
    const qint64 before = residentBytes();
    QElapsedTimer clock;
    clock.start();
    grid.exportToCsv();
    const qint64 ms = clock.elapsed();
    const qint64 grown = residentBytes() - before;
    qInfo("%d rows exported in %lld ms, resident memory grew by %lld KiB", rows, ms, grown / 1024);
    QCOMPARE(takeMessages(), QStringList{QString("已导出 %1 行到 %2。").arg(rows).arg(path)});

    // The file is far larger than what the export may hold in memory at once.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // For 200000 rows this asks for more than 8000000 bytes.
    QVERIFY(f.size() > 40LL * rows);
    // The limit is fixed and does not scale with the rows: a run with 1000000 rows has to stay
    // under the same 48 MiB.
    QVERIFY2(grown < 48LL * 1024 * 1024, qPrintable(QString("grew by %1 KiB").arg(grown / 1024)));
    int lines = 0;
    QByteArray last;
    // Read line by line, so the test does not load the whole file either. No field here holds a
    // line break, so one line is one record.
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        QVERIFY(line.endsWith("\r\n"));
        last = line;
        ++lines;
    }
    // One line more than the rows, for the headings.
    QCOMPARE(lines, rows + 1);
    // Both %1 markers are filled by the first arg(). For 200000 rows the line is
    // 200000,客户200000,酒店0,张三,标准间,4,1,2024-01-01, since 200000 % 7 is 3.
    QCOMPARE(last, QString("%1,客户%1,酒店%2,张三,标准间,%3,1,2024-01-01\r\n")
                       .arg(rows)
                       .arg(rows % 50)
                       .arg(rows % 7 + 1)
                       .toUtf8());
}

void TestExport::shortcutsOnTheTable() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);
    g.grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.grid));
    g.grid.view()->setFocus();
    const QString path = db.folder() + "/key.csv";
    FileDialog::queueAnswer(path);
    QTest::keyClick(g.grid.view(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(QFile::exists(path));
    // Both offered in the table's context menu.
    const QList<QAction*> actions = g.grid.view()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QString("导出为CSV文件…"));
    QCOMPARE(actions[1]->text(), QString("打印…"));
    QCOMPARE(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QCOMPARE(g.grid.view()->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// The cap counts rows, not pages: 300 rows with a cap of 120 print 120 and report capped, while
// 300 under a cap of 1000 print in full.
void TestExport::printCoversTheRowsAndCapsHugeSets_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("printed");
    QTest::addColumn<bool>("capped");
    QTest::newRow("empty: one page of headings") << 0 << 100 << 0 << false;
    QTest::newRow("a few rows") << 3 << 100 << 3 << false;
    QTest::newRow("several pages") << 300 << 1000 << 300 << false;
    QTest::newRow("capped") << 300 << 120 << 120 << true;
}

void TestExport::printCoversTheRowsAndCapsHugeSets() {
    QFETCH(int, rows);
    QFETCH(int, cap);
    QFETCH(int, printed);
    QFETCH(bool, capped);
    TestDb db;
    if (rows)
        QVERIFY(db.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) WITH RECURSIVE n(i) AS (SELECT 1 "
                        "UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT '酒店' || i, 3, '路' "
                        "FROM n",
                        {rows}));
    BoundGrid g(db, Schema::Hotels);
    QList<GridPrint::Column> columns;
    for (const GridExport::Column& c : GridExport::shownColumns(&g.grid))
        columns.append({c, 100});
    QBuffer pdf;
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    QPdfWriter writer(&pdf);
    const GridPrint::Result r =
        GridPrint::render(&writer, "酒店信息一览表", *g.control.recordset(), columns, cap);
    QCOMPARE(r.rows, printed);
    QCOMPARE(r.capped, capped);
    QVERIFY(r.pages >= 1);
    if (printed > 100)
        QVERIFY2(r.pages > 1, "a few hundred rows take more than one A4 page");
    QVERIFY(pdf.data().startsWith("%PDF"));
    // The pages said are the pages made.
    QCOMPARE(int(pdf.data().count("/Type /Page") - pdf.data().count("/Type /Pages")), r.pages);
}

void TestExport::printOpensAPreview() {
    TestDb db;
    db.insert(Schema::Hotels, {"甲", 4, "东路"});
    BoundGrid g(db, Schema::Hotels);
    QString seen;
    QTimer::singleShot(0, [&seen] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((preview = qobject_cast<QPrintPreviewDialog*>(w)) && preview->isVisible())
                    break;
        }
        if (preview) {
            seen = preview->windowTitle();
            preview->reject();
        }
    });
    g.grid.printAction()->trigger();
    QCOMPARE(seen, QString("打印预览 - 酒店信息一览表"));
    QVERIFY(takeMessages().isEmpty());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
