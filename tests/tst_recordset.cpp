// SPDX-License-Identifier: GPL-3.0-or-later
// The record set against real database files: navigation, search with bound
// values, pending changes written all or nothing, deletes, paging.
#include "AwkwardTexts.h"
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>

class TestRecordset : public QObject {
    Q_OBJECT
private slots:
    void emptySet();
    void tableOrderAndMoves();
    void findComparesValues_data();
    void findComparesValues();
    void findSearchesForwardOnly();
    void longTextsFoundWhole();
    void addNewWritesAndKeysNeverReused();
    void updateBatchIsAllOrNothing();
    void refusedValuesNameTheColumn_data();
    void refusedValuesNameTheColumn();
    void deleteMovesLikeTheEditorExpects();
    void querySourceBindsItsValue();
    void pagesAcrossManyRows();
    void keysReadFromBothEnds();
    void rowsDeletedElsewhereWhileReadingKeys();
    void resetFoundWhilePaintingComesAfter();
    void keyRunsThroughEdits_data();
    void keyRunsThroughEdits();
    void modelFollowsRecordset();
    void invalidSourceIsHarmless();
};

// Opens the whole table without a condition. The result is handed back unchecked, so a source that
// failed to open shows up in the caller's first comparison rather than here.
static std::shared_ptr<Recordset> openTable(TestDb& db, const QString& table) {
    return Recordset::open(db.connStr(), RecordSource::table(table));
}

// An empty table still opens; emptiness is told by a count of 0 and Eof, not by an error.
void TestRecordset::emptySet() {
    TestDb db;
    auto rs = openTable(db, Schema::Hotels);
    QVERIFY(rs->isOpen());
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY(rs->Eof());
    // Moving in an empty set has to stay at Eof, otherwise a loop over the rows would read a row
    // that does not exist.
    rs->MoveFirst();
    QVERIFY(rs->Eof());
    rs->MoveLast();
    QVERIFY(rs->Eof());
    QVERIFY(!rs->Find("名称", "x"));
    // Without a current row a field gives an invalid QVariant, which callers can tell apart from
    // an empty text or a zero.
    QVERIFY(!rs->Fields(1).Value().isValid());
    // Delete with no current row is a failure with a message, not a silent success.
    QVERIFY(!rs->Delete());
    QVERIFY(!rs->lastError().isEmpty());
}

// The three names are inserted against their code point order (丙, 乙, 甲 would be sorted), so the
// expected list can only come from table order.
void TestRecordset::tableOrderAndMoves() {
    TestDb db;
    for (const char* n : {"甲", "乙", "丙"})
        db.insert(Schema::Hotels, {QString::fromUtf8(n), 3, "路"});
    auto rs = openTable(db, Schema::Hotels);
    QCOMPARE(rs->RecordCount(), 3);
    QStringList seen;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        seen << rs->Fields(1).Value().toString();
    QCOMPARE(seen, (QStringList{"甲", "乙", "丙"}));
    // The loop above ended at Eof, so this also proves that MoveLast finds its way back from past
    // the end.
    rs->MoveLast();
    QCOMPARE(rs->Fields("名称").Value().toString(), QString("丙"));
    // Field 0 is the key, so the values given to insert start at field 1: name, then the 3, then
    // the address.
    QCOMPARE(rs->Fields(2).Value().toInt(), 3);
}

void TestRecordset::findComparesValues_data() {
    QTest::addColumn<QString>("value");
    for (const AwkwardText& t : awkwardTexts())
        QTest::newRow(t.name) << t.text;
}

void TestRecordset::findComparesValues() {
    QFETCH(QString, value);
    TestDb db;
    // Decoys that a pattern or a spliced string would match.
    db.insert(Schema::Hotels, {"abc", 1, "x"});
    db.insert(Schema::Hotels, {"O", 1, "x"});
    db.insert(Schema::Hotels, {value + "tail", 1, "x"});
    const qint64 key = db.insert(Schema::Hotels, {value, 2, "target"});
    auto rs = openTable(db, Schema::Hotels);
    rs->MoveFirst();
    QVERIFY(rs->Find("名称", value));
    QCOMPARE(rs->Bookmark(), key);
    QCOMPARE(rs->Fields(3).Value().toString(), QString("target"));
    QCOMPARE(db.count(Schema::Hotels), 4);
}

// Names longer than an ordered index entry may be (the server's is about 2,700
// bytes), and names alike in their first hundreds of characters: stored whole,
// and a narrowed set or a search finds exactly the rows of the whole name. The
// decoys come before the rows sought.
void TestRecordset::longTextsFoundWhole() {
    TestDb db;
    const QString longName(3000, QChar(u'甲'));
    const QStringList names = {
        longName + "乙",                   // the long name and more
        QString(200, QChar(u'甲')),        // its first 200 characters only
        longName,                          // the name sought
        QString(199, QChar(u'甲')) + "乙", // alike but for the 200th
        "王",
        QString(2000, QChar(u'x')), // on either side of where the server's
        QString(1999, QChar(u'x')), // indexes part short texts from long ones
        longName,
    };
    QList<qint64> keys;
    for (const QString& n : names)
        keys << db.insert(Schema::Orders, {"客户", "酒店", n, "标准间", 1, 1, "2024-05-01"});
    for (const QString& n : QSet<QString>(names.begin(), names.end())) {
        QList<qint64> want;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i] == n)
                want << keys[i];
        auto narrowed = Recordset::open(
            db.connStr(),
            RecordSource::table(Schema::Orders).where("业务人员", RecordSource::Op::Eq, n));
        QVERIFY2(narrowed->isOpen(), qPrintable(narrowed->lastError()));
        QList<qint64> got;
        for (narrowed->MoveFirst(); !narrowed->Eof(); narrowed->MoveNext())
            got << narrowed->Bookmark();
        QCOMPARE(got, want);
        auto whole = openTable(db, Schema::Orders);
        whole->MoveFirst();
        QVERIFY(whole->Find("业务人员", n));
        QCOMPARE(whole->Bookmark(), want.front());
    }
    if (TestDb::onServer()) {
        // Each equality is one an index serves, a short name's the name's own and a
        // long one's that of the long names, also in a plan made once for any value,
        // as the driver's prepared statements are.
        QVERIFY(db.exec("SET enable_seqscan = off"));
        QVERIFY(db.exec("SET plan_cache_mode = force_generic_plan"));
        const struct {
            QString name;
            const char* index;
        } probes[] = {{"王", "订单表_业务人员"}, {longName, "订单表_业务人员_long"}};
        for (const auto& probe : probes) {
            QString where = RecordSource::table(Schema::Orders)
                                .where("业务人员", RecordSource::Op::Eq, probe.name)
                                .where("预定时间", RecordSource::Op::Ge, "2024-05-01")
                                .whereSql(db.db());
            where.replace(where.indexOf('?'), 1, "$1").replace(where.indexOf('?'), 1, "$2");
            QVERIFY(db.exec("PREPARE probe(text, text) AS SELECT \"订单编号\" FROM \"订单表\" "
                            "WHERE " +
                            where));
            QSqlQuery explain(db.db());
            QVERIFY(explain.exec("EXPLAIN (FORMAT JSON) EXECUTE probe('x', '2024-05-01')"));
            QVERIFY(explain.next());
            const QString plan = explain.value(0).toString();
            QVERIFY2(plan.contains(QString("\"%1\"").arg(probe.index)),
                     qPrintable(where + "\n" + plan));
            explain.finish();
            QVERIFY(db.exec("DEALLOCATE probe"));
        }
        QVERIFY(db.exec("RESET plan_cache_mode"));
        QVERIFY(db.exec("RESET enable_seqscan"));
    }
}

// The matches sit at positions 0 and 2 with another name between them, which shows where each
// search starts.
void TestRecordset::findSearchesForwardOnly() {
    TestDb db;
    db.insert(Schema::Users, {"amy", "", 1, 0, 0, 0});
    db.insert(Schema::Users, {"bob", "", 0, 1, 0, 0});
    db.insert(Schema::Users, {"amy", "", 0, 0, 1, 0});
    auto rs = openTable(db, Schema::Users);
    rs->MoveFirst();
    QVERIFY(rs->Find("用户名称", "amy"));
    QCOMPARE(rs->AbsolutePosition(), 0); // the current row itself counts
    // Without this step the next Find would return position 0 again, because a search begins with
    // the current row.
    rs->MoveNext();
    QVERIFY(rs->Find("用户名称", "amy"));
    QCOMPARE(rs->AbsolutePosition(), 2);
    rs->MoveNext();
    // The set stands past its last row here. Find must fail and stay at Eof rather than wrap round
    // to the match at position 0.
    QVERIFY(!rs->Find("用户名称", "amy"));
    QVERIFY(rs->Eof());
    // Back to the start, so that the failure below is due to letter case and not to the position.
    rs->MoveFirst();
    QVERIFY(!rs->Find("用户名称", "AMY")); // letter case counts
}

void TestRecordset::addNewWritesAndKeysNeverReused() {
    TestDb db;
    auto rs = openTable(db, Schema::Orders);
    QSignalSpy current(rs.get(), &Recordset::currentChanged);
    rs->AddNew();
    // The new row counts at once, although the table itself is still empty until UpdateBatch.
    QCOMPARE(rs->RecordCount(), 1);
    rs->Fields(1).setValue("张三");
    rs->Fields(5).setValue("3");
    // A leap day given as a QDate; the table keeps it as ISO text, which is compared below.
    rs->Fields(7).setValue(QDate(2024, 2, 29));
    QCOMPARE(db.count(Schema::Orders), 0); // nothing written before UpdateBatch
    QVERIFY2(rs->UpdateBatch(), qPrintable(rs->lastError()));
    const auto row = db.rows(Schema::Orders).value(0);
    QCOMPARE(row.value(1).toString(), QString("张三"));
    QCOMPARE(row.value(5).toLongLong(), 3); // the text typed, stored as a number
    QCOMPARE(row.value(7).toString(), QString("2024-02-29"));
    // Read before Delete, as the key is needed for the comparison with the next row's key.
    const qint64 first = rs->Bookmark();
    QVERIFY(first > 0);
    QVERIFY(rs->Delete());
    // The table is empty again, so a numbering that takes the highest existing key plus one would
    // hand out the same key a second time.
    rs->AddNew();
    rs->Fields(1).setValue("李四");
    QVERIFY(rs->UpdateBatch());
    QVERIFY(rs->Bookmark() > first); // the deleted last number does not come back
}

void TestRecordset::updateBatchIsAllOrNothing() {
    TestDb db;
    db.insert(Schema::RoomTypes, {"甲", "标准间", 100, 200, 300});
    db.insert(Schema::RoomTypes, {"甲", "套房", 400, 500, 600});
    auto rs = Recordset::open(
        db.connStr(),
        RecordSource::table(Schema::RoomTypes).where("酒店名称", RecordSource::Op::Eq, "甲"));
    rs->MoveFirst();
    rs->Fields(2).setValue("大床房");
    rs->MoveNext();
    rs->Fields(4).setValue("五百");
    rs->AddNew();
    rs->Fields(1).setValue("甲");
    rs->Fields(2).setValue("新房型");
    rs->Fields(3).setValue("1");
    QVERIFY(!rs->UpdateBatch());
    QVERIFY(rs->lastError().contains("内部价"));
    QCOMPARE(rs->lastErrorColumn(), QString("内部价"));
    // Nothing reached the file...
    const auto rows = db.rows(Schema::RoomTypes);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][2].toString(), QString("标准间"));
    QCOMPARE(rows[1][4].toDouble(), 500.0);
    // ...and the changes are still pending until cancelled.
    QVERIFY(rs->hasPendingChanges());
    QCOMPARE(rs->valueAt(0, 2).toString(), QString("大床房"));
    rs->CancelBatch();
    QVERIFY(!rs->hasPendingChanges());
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->valueAt(0, 2).toString(), QString("标准间"));
}

void TestRecordset::refusedValuesNameTheColumn_data() {
    using Why = RecordError::Reason;
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("reason");
    QTest::newRow("price text") << Schema::RoomTypes << 3 << QVariant("abc") << "会员价"
                                << int(Why::NotNumber);
    QTest::newRow("price blanks") << Schema::RoomTypes << 5 << QVariant("  ") << "门市价"
                                  << int(Why::NotNumber);
    QTest::newRow("nights fraction")
        << Schema::Orders << 5 << QVariant("2.5") << "预定天数" << int(Why::NotInteger);
    QTest::newRow("rooms text") << Schema::Orders << 6 << QVariant("两间") << "预定间数"
                                << int(Why::NotInteger);
    QTest::newRow("impossible date")
        << Schema::Orders << 7 << QVariant("2023-02-30") << "预定时间" << int(Why::NotDate);
    QTest::newRow("malformed date")
        << Schema::Salespersons << 3 << QVariant("2024-5-1") << "出生日期" << int(Why::NotDate);
}

void TestRecordset::refusedValuesNameTheColumn() {
    QFETCH(QString, table);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, named);
    TestDb db;
    auto rs = openTable(db, table);
    rs->AddNew();
    rs->Fields(column).setValue(value);
    QVERIFY(!rs->UpdateBatch());
    QVERIFY2(rs->lastError().contains(named), qPrintable(rs->lastError()));
    QCOMPARE(rs->lastErrorColumn(), named);
    QCOMPARE(rs->error().fault, SqlDialect::Fault::Constraint);
    QFETCH(int, reason);
    QCOMPARE(int(rs->error().reason), reason);
    QCOMPARE(rs->lastError(), RecordError::words(rs->error().reason, named, value.toString()));
    QVERIFY(!rs->lastErrorIsConflict());
    QCOMPARE(db.count(table), 0);
}

// Delete followed by MoveNext must reach the row after the deleted one. With 员工1 to 员工3, deleting
// the second and moving on gives 员工3; stepping from the row that slid into its place would skip
// it.
void TestRecordset::deleteMovesLikeTheEditorExpects() {
    TestDb db;
    for (int i = 1; i <= 3; ++i)
        db.insert(Schema::Salespersons, {QString("员工%1").arg(i), "男"});
    auto rs = openTable(db, Schema::Salespersons);
    rs->MoveFirst();
    rs->MoveNext(); // the middle one
    QVERIFY(rs->Delete());
    rs->MoveNext();
    QCOMPARE(rs->Fields(1).Value().toString(), QString("员工3"));
    QVERIFY(rs->Delete()); // the last one
    rs->MoveNext();
    QVERIFY(rs->Eof());
    QCOMPARE(rs->RecordCount(), 1);
    // Coming back from Eof after a delete: only 员工1 is left, so it is the last row too.
    rs->MoveLast();
    QCOMPARE(rs->Fields(1).Value().toString(), QString("员工1"));
    QVERIFY(rs->Delete()); // the only one
    rs->MoveNext();
    QVERIFY(rs->Eof());
    QCOMPARE(rs->RecordCount(), 0);
    // No UpdateBatch was called in this test, so Delete writes to the file by itself.
    QCOMPARE(db.count(Schema::Salespersons), 0);
}

void TestRecordset::querySourceBindsItsValue() {
    TestDb db;
    db.insert(Schema::RoomTypes, {"it's", "A", 1, 1, 1});
    db.insert(Schema::RoomTypes, {"other", "B", 1, 1, 1});
    db.insert(Schema::RoomTypes, {"it's", "C", 1, 1, 1});
    auto rs = Recordset::open(
        db.connStr(),
        RecordSource::table(Schema::RoomTypes).where("酒店名称", RecordSource::Op::Eq, "it's"));
    QVERIFY2(rs->isOpen(), qPrintable(rs->lastError()));
    QCOMPARE(rs->RecordCount(), 2);
    rs->MoveLast();
    QCOMPARE(rs->Fields(2).Value().toString(), QString("C"));
}

void TestRecordset::pagesAcrossManyRows() {
    TestDb db;
    db.exec("BEGIN");
    for (int i = 0; i < 1000; ++i)
        db.insert(Schema::Orders,
                  {QString("客户%1").arg(i), i % 2 ? "奇" : "偶", "u", "房", i, 1, "2024-01-01"});
    db.exec("COMMIT");
    auto whole = openTable(db, Schema::Orders);
    QCOMPARE(whole->RecordCount(), 1000);
    QCOMPARE(whole->valueAt(999, 1).toString(), QString("客户999"));
    QCOMPARE(whole->valueAt(256, 5).toInt(), 256);
    auto odd = Recordset::open(
        db.connStr(),
        RecordSource::table(Schema::Orders).where("酒店名称", RecordSource::Op::Eq, "奇"));
    QCOMPARE(odd->RecordCount(), 500);
    for (int row : {0, 255, 256, 499})
        QCOMPARE(odd->valueAt(row, 5).toInt(), row * 2 + 1);
    odd->setAbsolutePosition(300);
    QVERIFY(odd->Find("客户名称", "客户999"));
    QCOMPARE(odd->AbsolutePosition(), 499);
}

// A large table opens knowing only its count and its two ends; rows anywhere are
// still right, in table order, with gaps in the keys and the set growing and
// shrinking before all keys are known. A narrowed set reads its keys at once.
void TestRecordset::keysReadFromBothEnds() {
    TestDb db;
    db.exec("BEGIN");
    for (int i = 0; i < 3000; ++i)
        db.insert(Schema::Salespersons, {QString("员工%1").arg(i), i % 3 ? "男" : "女"});
    db.exec("COMMIT");
    db.exec("DELETE FROM 业务员表 WHERE 编号 % 7 = 0"); // gaps everywhere
    const auto expected = db.rows(Schema::Salespersons, "性别 = ?", {"男"});
    auto rs = Recordset::open(
        db.connStr(),
        RecordSource::table(Schema::Salespersons).where("性别", RecordSource::Op::Eq, "男"));
    QCOMPARE(rs->RecordCount(), expected.size());
    // Middle rows before anything else asks for them, then the ends.
    for (int row : {int(expected.size() / 2), 0, int(expected.size()) - 1, 700, 1300})
        QCOMPARE(rs->valueAt(row, 1).toString(), expected[row][1].toString());
    // A key from the unread middle is found by position.
    auto whole = openTable(db, Schema::Salespersons);
    const auto all = db.rows(Schema::Salespersons);
    QVERIFY(whole->setBookmark(all[1200][0].toLongLong()));
    QCOMPARE(whole->AbsolutePosition(), 1200);
    QVERIFY(whole->Delete());
    whole->AddNew();
    whole->Fields(1).setValue("新人");
    QVERIFY(whole->UpdateBatch());
    QCOMPARE(whole->RecordCount(), all.size());
    QCOMPARE(whole->valueAt(1200, 1).toString(), all[1201][1].toString());
    QCOMPARE(whole->valueAt(whole->RecordCount() - 1, 1).toString(), QString("新人"));
    // The rest is read while idle.
    QTRY_VERIFY(whole->indexOfKey(all[2000][0].toLongLong()) == 1999);
}

void TestRecordset::rowsDeletedElsewhereWhileReadingKeys() {
    TestDb db;
    db.exec("BEGIN");
    for (int i = 0; i < 2000; ++i)
        db.insert(Schema::Hotels, {QString("酒店%1").arg(i), 1, "路"});
    db.exec("COMMIT");
    // Opened before the delete, so the set starts from a count that is about to become wrong.
    auto rs = openTable(db, Schema::Hotels);
    // Connected before any row disappears, so the one reset expected below cannot be missed.
    QSignalSpy reset(rs.get(), &Recordset::rowsReset);
    QCOMPARE(rs->RecordCount(), 2000);
    db.exec("DELETE FROM 酒店信息 WHERE 编号 BETWEEN 601 AND 900"); // another program
    // Reading the keys in between finds the hole; the set closes it and says so.
    QCOMPARE(rs->valueAt(500, 1).toString(), QString("酒店500"));
    QTRY_COMPARE(reset.count(), 1);
    // 2000 rows less the 300 keys from 601 to 900.
    QCOMPARE(rs->RecordCount(), 1700);
    QCOMPARE(rs->valueAt(599, 1).toString(), QString("酒店599"));
    // Keys start at 1 and names at 0, so the missing keys belonged to 酒店600 up to 酒店899. Position
    // 599 is unaffected and position 600 now holds 酒店900.
    QCOMPARE(rs->valueAt(600, 1).toString(), QString("酒店900"));
    QCOMPARE(rs->valueAt(1699, 1).toString(), QString("酒店1999"));
}

// A grid painting rows whose keys are read only then finds that another program
// deleted rows: the grid is reset once it has painted, not from inside its paint.
void TestRecordset::resetFoundWhilePaintingComesAfter() {
    TestDb db;
    db.exec("BEGIN");
    // More than the two ends read at opening: the middle keys are read when shown.
    for (int i = 0; i < 700; ++i)
        db.insert(Schema::Hotels, {QString("酒店%1").arg(i), 1, "路"});
    db.exec("COMMIT");
    // A row gone before the set opens: the middle's keys are then not the plain run
    // of numbers between the ends, and are read only when shown.
    db.exec("DELETE FROM 酒店信息 WHERE 编号 = 400");
    auto rs = openTable(db, Schema::Hotels);
    // The model shows these 700 rows whole, one line each, as a plain view paints them.
    RecordsetModel::setWindowLimit(1000);
    const auto limit = qScopeGuard([] { RecordsetModel::setWindowLimit(0); });
    RecordsetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRecordset(rs);
    QTableView view;
    view.setModel(&model);
    view.resize(600, 400);
    view.show(); // no event is handled before the paint: the keys stay unread
    bool painting = false;
    int resetsWhilePainting = 0;
    connect(rs.get(), &Recordset::rowsReset, this, [&] { resetsWhilePainting += painting; });
    QSignalSpy reset(rs.get(), &Recordset::rowsReset);
    rs->setAbsolutePosition(690); // among the rows that will move up past the end
    db.exec("DELETE FROM 酒店信息 WHERE 编号 BETWEEN 301 AND 350"); // another program
    view.doItemsLayout();
    view.scrollTo(model.index(300, 1), QAbstractItemView::PositionAtTop);
    QCOMPARE(view.rowAt(0), 300);
    QCOMPARE(rs->RecordCount(), 699); // nothing read of the middle yet

    painting = true;
    const QPixmap painted = view.viewport()->grab();
    painting = false;
    QVERIFY(!painted.isNull());
    QCOMPARE(rs->RecordCount(), 649); // the paint read the keys and found the hole
    QCOMPARE(reset.count(), 0);
    // Until then the position reads as the end, and moving back from it reaches
    // the last row.
    QVERIFY(rs->Eof());
    QCOMPARE(rs->AbsolutePosition(), 649);
    rs->MovePrevious();
    QCOMPARE(rs->AbsolutePosition(), 648);
    QCOMPARE(rs->Fields(1).Value().toString(), QString("酒店699"));
    // Until then the rows read are those at their new places.
    QCOMPARE(model.data(model.index(300, 1)).toString(), QString("酒店350"));
    QTRY_COMPARE(reset.count(), 1);
    QCOMPARE(resetsWhilePainting, 0);
    QCOMPARE(rs->AbsolutePosition(), 648);
    QCoreApplication::processEvents();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 649);
    QCOMPARE(model.data(model.index(299, 1)).toString(), QString("酒店299"));
    QCOMPARE(model.data(model.index(648, 1)).toString(), QString("酒店699"));
}

// The keys of a long table are held as runs of consecutive numbers: deletions at
// the start, inside and at the end of a run, rows added, and a hole another program
// made in the unread middle all keep every position right, and a row deep in the
// middle is reached (and moved from) before the keys around it are read.
void TestRecordset::keyRunsThroughEdits_data() {
    QTest::addColumn<QList<int>>("deletes"); // positions, in order; -1 the last row
    QTest::addColumn<int>("added");
    QTest::addColumn<QList<int>>("elsewhere"); // keys another program deleted, from..to
    QTest::addColumn<int>("target");
    // 40000 rows: positions 16384 rows or more from either end are reached by
    // counting the keys before them.
    QTest::newRow("no edits") << QList<int>{} << 0 << QList<int>{} << 20000;
    QTest::newRow("inside a run, then at the start and end of the runs it leaves")
        << QList<int>{20000, 20000, 19999} << 0 << QList<int>{} << 19998;
    QTest::newRow("the row just past deletions inside a run")
        << QList<int>{20000, 20000, 19999} << 0 << QList<int>{} << 19999;
    QTest::newRow("the first and the last row")
        << QList<int>{0, -1, 0} << 0 << QList<int>{} << 21000;
    QTest::newRow("a hole made elsewhere, counted past")
        << QList<int>{} << 0 << QList<int>{5001, 5100} << 20000;
    QTest::newRow("the row just past a hole made elsewhere")
        << QList<int>{} << 0 << QList<int>{19901, 20000} << 19900;
    QTest::newRow("rows added at the end, one deleted again")
        << QList<int>{-1} << 3 << QList<int>{} << 18000;
    QTest::newRow("every kind at once")
        << QList<int>{0, 1, -1, 21000, 21000, 20999} << 2 << QList<int>{7000, 7010} << 22000;
}

void TestRecordset::keyRunsThroughEdits() {
    QFETCH(QList<int>, deletes);
    QFETCH(int, added);
    QFETCH(QList<int>, elsewhere);
    QFETCH(int, target);
    TestDb db;
    constexpr int rows = 40000;
    const QString numbers = TestDb::onServer()
                                ? "generate_series(1, %1) AS c(x)"
                                : "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                  "FROM c WHERE x < %1) SELECT x FROM c) AS c";
    // On the server the change log's trigger costs more per row the more rows one
    // transaction writes; the fill does without it, as a database copy does.
    if (TestDb::onServer())
        QVERIFY(db.exec("ALTER TABLE 酒店信息 DISABLE TRIGGER USER"));
    QVERIFY(db.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) SELECT '酒店' || x, 1, '路' FROM " +
                    numbers.arg(rows)));
    if (TestDb::onServer()) {
        QVERIFY(db.exec("ALTER TABLE 酒店信息 ENABLE TRIGGER USER"));
        // The count the triggers keep is set as the copy sets it.
        QVERIFY(db.exec("UPDATE velmora_counts SET n = (SELECT count(*) FROM 酒店信息) "
                        "WHERE tbl = '酒店信息'"));
    }
    if (!elsewhere.isEmpty())
        QVERIFY(db.exec("DELETE FROM 酒店信息 WHERE 编号 BETWEEN ? AND ?",
                        {elsewhere[0], elsewhere[1]}));
    auto rs = openTable(db, Schema::Hotels);
    QCOMPARE(rs->RecordCount(), int(db.count(Schema::Hotels)));
    for (int p : deletes) {
        rs->setAbsolutePosition(p < 0 ? rs->RecordCount() - 1 : p);
        QVERIFY2(rs->Delete(), qPrintable(rs->lastError()));
    }
    for (int i = 0; i < added; ++i) {
        rs->AddNew();
        rs->Fields(1).setValue(QString("新人%1").arg(i));
        QVERIFY2(rs->UpdateBatch(), qPrintable(rs->lastError()));
    }
    const auto expected = db.rows(Schema::Hotels);
    QCOMPARE(rs->RecordCount(), expected.size());

    const auto isRow = [&](int i) {
        return rs->AbsolutePosition() == i && rs->Bookmark() == expected[i][0].toLongLong() &&
               rs->Fields(1).Value() == expected[i][1];
    };
    rs->setAbsolutePosition(target);
    QVERIFY(isRow(target));
    rs->MoveNext();
    QVERIFY(isRow(target + 1));
    rs->MovePrevious();
    rs->MovePrevious();
    QVERIFY(isRow(target - 1));
    rs->MoveLast();
    QVERIFY(isRow(int(expected.size()) - 1));
    rs->MoveFirst();
    QVERIFY(isRow(0));
    for (int i = 0; i < expected.size(); i += 997)
        QCOMPARE(rs->valueAt(i, 1), expected[i][1]);
    // Once every key is read, each one is where the table has it.
    const auto allPlaced = [&] {
        for (int i = 0; i < expected.size(); ++i)
            if (rs->indexOfKey(expected[i][0].toLongLong()) != i)
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allPlaced(), 20000);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rs->indexOfKey(expected[i][0].toLongLong()), i);
    QCOMPARE(rs->indexOfKey(elsewhere.isEmpty() ? 0 : elsewhere[0]), -1);
}

void TestRecordset::modelFollowsRecordset() {
    TestDb db;
    db.insert(Schema::Users, {"a", "secret", 1, 1, 1, 1});
    db.insert(Schema::Users, {"b", "secret", 1, 1, 1, 1});
    DataControl ctl("Adodc1");
    ctl.ConnectionString = db.connStr();
    ctl.setRecordSource(Schema::Users);
    // The connection string and the source are only settings; Refresh opens the set, so it has to
    // come after both.
    QVERIFY(ctl.Refresh());
    RecordsetModel model;
    // Attached before the model has data, so that the tester checks the signals and indexes of
    // each change that follows and reports breaches as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRecordset(ctl.sharedRecordset());
    // Column 2 holds the password. Hiding it leaves 6 of the 7 columns, and the loop below makes
    // sure its heading is not among them.
    model.setHiddenColumns({2});
    QCOMPARE(model.columnCount(), 6);
    for (int c = 0; c < model.columnCount(); ++c)
        QVERIFY(model.headerData(c, Qt::Horizontal).toString() != "密码");
    Recordset* rs = ctl.recordset();
    rs->AddNew();
    QCOMPARE(model.rowCount(), 3);
    rs->Fields(1).setValue("c");
    // Row 2 is the pending row, which the model shows before it is written. Column 1 lies ahead of
    // the hidden column, so its number is the same in model and set.
    QCOMPARE(model.data(model.index(2, 1)).toString(), QString("c"));
    rs->CancelBatch();
    QCOMPARE(model.rowCount(), 2);
    rs->MoveFirst();
    QVERIFY(rs->Delete());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("b"));
}

void TestRecordset::invalidSourceIsHarmless() {
    TestDb db;
    auto rs = Recordset::open(db.connStr(), RecordSource::table("sqlite_master"));
    QVERIFY(!rs->isOpen());
    QVERIFY(!rs->lastError().isEmpty());
    // No table: no columns either, and whatever is asked of it is harmless.
    const QString why = rs->lastError();
    QCOMPARE(rs->FieldCount(), 0);
    QVERIFY(rs->source().tableName().isEmpty());
    RecordsetModel model;
    model.setRecordset(rs);
    QCOMPARE(model.columnCount(), 0);
    rs->AddNew();
    rs->Fields(1).setValue("x");
    rs->Fields("名称").setValue("x");
    QVERIFY(!rs->Fields(1).Value().isValid());
    QVERIFY(rs->FieldName(1).isEmpty());
    QVERIFY(!rs->UpdateBatch());
    QCOMPARE(rs->lastError(), why);
    QVERIFY(!rs->Find("名称", "x"));
    rs->CancelBatch();
    QCOMPARE(rs->RecordCount(), 0);
    QVERIFY(!rs->Delete());
    QCOMPARE(rs->Bookmark(), 0);
    auto bad = Recordset::open(
        db.connStr(),
        RecordSource::table(Schema::Hotels).where("名称; DROP TABLE x", RecordSource::Op::Eq, 1));
    QVERIFY(!bad->isOpen());
    QCOMPARE(bad->RecordCount(), 0);
    QCOMPARE(bad->table().name, Schema::Hotels);
    bad->AddNew();
    QVERIFY(!bad->UpdateBatch());
}

// The include below is needed because a Q_OBJECT class declared in a .cpp file has its generated
// code compiled as part of that file.
QTEST_MAIN(TestRecordset)
#include "tst_recordset.moc"
