// SPDX-License-Identifier: GPL-3.0-or-later
// The count of rows the database keeps for each table, which a whole table's record
// set reads instead of counting: it stays the number of rows through saves and
// deletions, a transaction or savepoint undone, a save the database refuses, and
// other desks (other processes) adding and deleting at once; a database of the
// version before it is refused and mended by check --repair, as is a count that
// went wrong. Runs against the file and, with the server's environment, PostgreSQL.
#include "TestSupport.h"

#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>

namespace {

QVariantList order(const QString& customer) {
    return {customer, "海景酒店", "张三", "标准间", 2, 1, "2024-05-01"};
}

std::shared_ptr<Recordset> openOrders(const QString& connStr) {
    return Recordset::open(connStr, RecordSource::table(Schema::Orders));
}

qint64 stored(TestDb& db, const QString& table) {
    const QVariant n = db.scalar(
        "SELECT n FROM " + SqlDialect::quote(QString::fromUtf8(Schema::Counts)) + " WHERE tbl = ?",
        {table});
    return n.isValid() ? n.toLongLong() : -1;
}

// The kept count, what a whole table's record set opened now shows, and the rows
// counted, agree for every table.
#define VERIFY_COUNTS(db)                                                                          \
    for (const Schema::Table& t : Schema::tables()) {                                              \
        const qint64 rows = (db).count(t.name);                                                    \
        QCOMPARE(stored((db), t.name), rows);                                                      \
        auto fresh = Recordset::open((db).connStr(), RecordSource::table(t.name));                 \
        QVERIFY2(fresh->isOpen(), qPrintable(fresh->lastError()));                                 \
        QCOMPARE(qint64(fresh->RecordCount()), rows);                                              \
    }

// One of the other desks: adds 'rows' orders one save at a time, deleting every
// third of its own after it, through a record set of its own.
int runWriter(const QString& connStr, const QString& desk, int rows) {
    auto rs = openOrders(connStr);
    if (!rs->isOpen())
        return 1;
    for (int n = 1; n <= rows; ++n) {
        rs->AddNew();
        const QVariantList v = order(QString("%1-%2").arg(desk).arg(n));
        for (int c = 0; c < v.size(); ++c)
            rs->setValue(c + 1, v[c]);
        if (!rs->UpdateBatch())
            return 2;
        if (n % 3 == 0) {
            rs->MoveLast();
            if (!rs->Delete())
                return 3;
        }
    }
    return 0;
}

using Change = std::function<void(TestDb&, Recordset&)>;

// Fills a field through the record set.
void set(Recordset& rs, const QVariantList& values) {
    for (int c = 0; c < values.size(); ++c)
        rs.setValue(c + 1, values[c]);
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestCounts : public QObject {
    Q_OBJECT
private slots:
    void countFollowsTheRows_data();
    void countFollowsTheRows();
    void countFollowsOtherDesks();
    void earlierVersionRefusedThenMended();
    void wrongCountFoundAndSet();
};

void TestCounts::countFollowsTheRows_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("difference"); // orders after the change less the seven before

    QTest::newRow("three saves") << Change([](TestDb&, Recordset& rs) {
        for (int i = 0; i < 3; ++i) {
            rs.AddNew();
            set(rs, order(QString("新客户%1").arg(i)));
            QVERIFY2(rs.UpdateBatch(), qPrintable(rs.lastError()));
        }
    }) << 3;
    QTest::newRow("the first, a middle and the last row deleted")
        << Change([](TestDb&, Recordset& rs) {
               for (int at : {0, 2, 4}) {
                   rs.setAbsolutePosition(at);
                   QVERIFY2(rs.Delete(), qPrintable(rs.lastError()));
               }
           })
        << -3;
    QTest::newRow("a change of a row") << Change([](TestDb&, Recordset& rs) {
        rs.setAbsolutePosition(3);
        rs.setValue(1, "改名");
        QVERIFY2(rs.UpdateBatch(), qPrintable(rs.lastError()));
    }) << 0;
    QTest::newRow("a save the database refuses") << Change([](TestDb&, Recordset& rs) {
        rs.AddNew();
        QVariantList v = order("日期不对");
        v[6] = "2024-02-30";
        set(rs, v);
        QVERIFY(!rs.UpdateBatch());
        rs.CancelBatch();
    }) << 0;
    QTest::newRow("a transaction rolled back") << Change([](TestDb& db, Recordset&) {
        QSqlDatabase other = db.db();
        WriteTransaction tx(other);
        QVERIFY(tx.isActive());
        db.insert(Schema::Orders, order("撤销的"));
        db.insert(Schema::Orders, order("撤销的"));
        QVERIFY(db.exec("DELETE FROM \"订单表\" WHERE \"客户名称\" = ?", {"客户1"}));
        tx.rollback();
    }) << 0;
    QTest::newRow("a savepoint rolled back, the rest committed")
        << Change([](TestDb& db, Recordset&) {
               QSqlDatabase other = db.db();
               WriteTransaction tx(other);
               QVERIFY(tx.isActive());
               db.insert(Schema::Orders, order("留下的"));
               QVERIFY(db.exec("SAVEPOINT part"));
               db.insert(Schema::Orders, order("撤销的"));
               QVERIFY(db.exec("DELETE FROM \"订单表\" WHERE \"客户名称\" = ?", {"客户2"}));
               QVERIFY(db.exec("ROLLBACK TO SAVEPOINT part"));
               QVERIFY(db.exec("DELETE FROM \"订单表\" WHERE \"客户名称\" = ?", {"客户3"}));
               QVERIFY(tx.commit());
           })
        << 0;
    QTest::newRow("many rows in one statement, then many deleted")
        << Change([](TestDb& db, Recordset&) {
               QVERIFY(db.exec("INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", \"业务人员\", "
                               "\"房间类型\", \"预定天数\", \"预定间数\", \"预定时间\") SELECT "
                               "\"客户名称\" || '+', \"酒店名称\", \"业务人员\", \"房间类型\", "
                               "\"预定天数\", \"预定间数\", \"预定时间\" FROM \"订单表\""));
               QVERIFY(db.exec("DELETE FROM \"订单表\" WHERE \"订单编号\" % 3 = 0"));
           })
        << 14 - 7 - 4; // 14 rows, numbered 1 to 14: 3, 6, 9 and 12 go
}

void TestCounts::countFollowsTheRows() {
    QFETCH(Change, change);
    QFETCH(int, difference);
    TestDb db;
    QVERIFY(db.isValid());
    for (int i = 1; i <= 7; ++i)
        db.insert(Schema::Orders, order(QString("客户%1").arg(i)));
    db.insert(Schema::Hotels, {"海景酒店", 5, "海边"});
    auto rs = openOrders(db.connStr());
    QVERIFY2(rs->isOpen(), qPrintable(rs->lastError()));
    QCOMPARE(rs->RecordCount(), 7);

    change(db, *rs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(db.count(Schema::Orders), qint64(7 + difference));
    VERIFY_COUNTS(db);
}

void TestCounts::countFollowsOtherDesks() {
    // Four other desks add and delete orders at once while this desk's record set
    // follows them and this desk adds its own.
    TestDb db;
    for (int i = 1; i <= 5; ++i)
        db.insert(Schema::Orders, order(QString("客户%1").arg(i)));
    auto rs = openOrders(db.connStr());
    QVERIFY2(rs->isOpen(), qPrintable(rs->lastError()));
    rs->follow();
    constexpr int Desks = 4;
    constexpr int Rows = 30;
    QList<QProcess*> desks;
    for (int d = 0; d < Desks; ++d) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--writer", db.connStr(), QString("desk%1").arg(d), QString::number(Rows)});
        desks << p;
    }
    for (int i = 0; i < 10; ++i) {
        rs->AddNew();
        set(*rs, order(QString("本台%1").arg(i)));
        QVERIFY2(rs->UpdateBatch(), qPrintable(rs->lastError()));
        QCoreApplication::processEvents();
    }
    for (QProcess* p : std::as_const(desks)) {
        // A desk may have ended while this one was saving.
        QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    qDeleteAll(desks);
    const qint64 expected = 5 + 10 + Desks * (Rows - Rows / 3);
    QCOMPARE(db.count(Schema::Orders), expected);
    QTRY_COMPARE(qint64(rs->RecordCount()), expected);
    VERIFY_COUNTS(db);
}

void TestCounts::earlierVersionRefusedThenMended() {
    // A database of version 2, with rows: no counts kept.
    TestDb db;
    for (int i = 1; i <= 6; ++i)
        db.insert(Schema::Orders, order(QString("客户%1").arg(i)));
    db.insert(Schema::Hotels, {"海景酒店", 5, "海边"});
    db.exec("DELETE FROM \"订单表\" WHERE \"客户名称\" = ?", {"客户6"});
    for (const QString& s : withoutCounts(TestDb::onServer()))
        QVERIFY(db.exec(s));
    QVERIFY(db.exec(TestDb::onServer()
                        ? "UPDATE " + SqlDialect::quote(QString::fromUtf8(Schema::VersionTable)) +
                              " SET version = 2"
                        : QString("PRAGMA user_version = 2")));
    refusedAsEarlierThenRepaired(db, 2);
    if (QTest::currentTestFailed())
        return;
    // The file was rebuilt under the test's connections: they open it afresh.
    SqlDialect::closeAll();
    db.db().close();
    {
        Connection startup;
        QVERIFY2(startup.Open(db.connStr()), qPrintable(startup.lastError()));
    }
    QCOMPARE(db.count(Schema::Orders), qint64(5));
    VERIFY_COUNTS(db);
    // And the counts follow from then on.
    db.insert(Schema::Orders, order("新客户"));
    VERIFY_COUNTS(db);
}

void TestCounts::wrongCountFoundAndSet() {
    // A count gone wrong (written by hand, or by a tool that wrote rows with the
    // triggers off): check says which, check --repair sets it to the rows.
    TestDb db;
    for (int i = 1; i <= 5; ++i)
        db.insert(Schema::Orders, order(QString("客户%1").arg(i)));
    QVERIFY(db.exec("UPDATE " + SqlDialect::quote(QString::fromUtf8(Schema::Counts)) +
                        " SET n = n + 7 WHERE tbl = ?",
                    {Schema::Orders}));
    db.closeConnections();
    ProcessRun check = runAdmin(db.folder(), {"check"});
    QCOMPARE(check.code, 1);
    QVERIFY2(check.out.contains("数据表“订单表”记下的行数（12）与实际行数（5）不符"),
             qPrintable(check.out));
    QVERIFY2(check.out.contains("velmora-admin check --repair"), qPrintable(check.out));
    const ProcessRun repair = runAdmin(db.folder(), {"check", "--repair"});
    QVERIFY2(repair.code == 0, qPrintable(repair.out + repair.err));
    QVERIFY2(repair.out.contains("已把各数据表记下的行数改为实际行数"), qPrintable(repair.out));
    check = runAdmin(db.folder(), {"check"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));
    VERIFY_COUNTS(db);
}

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TestCounts t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_counts.moc"
