// SPDX-License-Identifier: GPL-3.0-or-later
// The statements every record-set operation sends to the file, traced as SQLite
// sees them: each has one of the listed shapes (the list the record set builds its
// statements from and the fuzz harness checks against), and every listed shape is
// made by some operation, so the list holds nothing the program no longer makes.
#include "TestSupport.h"

#include "data/RecordSource.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/Statements.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlDriver>
#include <QThread>
#include <functional>
#include <mutex>
#include <sqlite3.h>

using Statements::Shape;

namespace {

// What the program's connections sent; the one that follows other programs sends
// from a thread of its own.
std::mutex tracedMutex;
QStringList traced;

// Connections traced from their start, whose session settings (the pragmas every
// connection begins with) are not yet over.
QSet<sqlite3*> settingUp;

int trace(unsigned, void*, void* p, void*) {
    auto* st = static_cast<sqlite3_stmt*>(p);
    const char* sql = sqlite3_sql(st);
    const QString text = QString::fromUtf8(sql ? sql : "");
    const std::lock_guard lock(tracedMutex);
    sqlite3* db = sqlite3_db_handle(st);
    if (settingUp.contains(db)) {
        static const QStringList settings = {"PRAGMA busy_timeout", "PRAGMA journal_mode",
                                             "PRAGMA synchronous", "PRAGMA secure_delete"};
        for (const QString& setting : settings)
            if (text.startsWith(setting))
                return 0;
        settingUp.remove(db);
    }
    traced << text;
    return 0;
}

void clearTraced() {
    const std::lock_guard lock(tracedMutex);
    traced.clear();
}

QStringList tracedNow() {
    const std::lock_guard lock(tracedMutex);
    return traced;
}

// Every connection the program opens away from the test's own thread is traced
// from its start (the test's own connections, on this thread, are not).
int traceWhenOpened(sqlite3* db, const char**, const sqlite3_api_routines*) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return SQLITE_OK;
    {
        const std::lock_guard lock(tracedMutex);
        settingUp.insert(db);
    }
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, nullptr);
    return SQLITE_OK;
}

void traceConnection(const QString& connStr) {
    QSqlDatabase db = SqlDialect::connection(connStr);
    const QVariant h = db.driver()->handle();
    sqlite3* handle = *static_cast<sqlite3* const*>(h.data());
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, trace, nullptr);
}

// More hotels than a whole table reads at its two ends when it opens.
constexpr int Hotels = 700;

using Operation = std::function<void(TestDb&)>;

std::shared_ptr<Recordset> whole(TestDb& db) {
    return Recordset::open(db.connStr(), RecordSource::table(Schema::Hotels));
}

// A deleted row in the middle: the keys there are no longer every number between
// the two ends, so the set must read them.
void holeInTheMiddle(TestDb& db) {
    db.exec("DELETE FROM 酒店信息 WHERE 编号 = 420");
}

std::shared_ptr<Recordset> narrowed(TestDb& db) {
    return Recordset::open(db.connStr(), RecordSource::table(Schema::Hotels)
                                             .whereAny({{"星级", RecordSource::Op::Ge, 4},
                                                        {"名称", RecordSource::Op::Eq, "酒店3"}})
                                             .where("地址", RecordSource::Op::Ne, "无"));
}

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(QSet<Shape>)

class TestStatements : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceWhenOpened)); }
    void placeholdersNormalise_data();
    void placeholdersNormalise();
    void everyOperationMakesListedShapes_data();
    void everyOperationMakesListedShapes();
    void everyListedShapeIsMade();
    void serverConditionsAreListed_data();
    void serverConditionsAreListed();

private:
    QSet<Shape> m_made;
};

void TestStatements::placeholdersNormalise_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("normal");
    QTest::newRow("positional") << "SELECT \"a\" FROM \"t\" WHERE \"a\" = ?"
                                << "SELECT \"a\" FROM \"t\" WHERE \"a\" = ?";
    QTest::newRow("named by the driver") << "SELECT \"a\" FROM \"t\" WHERE \"k\" IN (:0, :1, :12)"
                                         << "SELECT \"a\" FROM \"t\" WHERE \"k\" IN (?, ?, ?)";
    QTest::newRow("numbered") << "DELETE FROM \"t\" WHERE \"k\" = ?1 AND \"j\" = $2"
                              << "DELETE FROM \"t\" WHERE \"k\" = ? AND \"j\" = ?";
    QTest::newRow("inside a name, kept") << "SELECT \"a:0?\" FROM \"t\""
                                         << "SELECT \"a:0?\" FROM \"t\"";
}

void TestStatements::placeholdersNormalise() {
    QFETCH(QString, sql);
    QFETCH(QString, normal);
    QCOMPARE(Statements::normalise(sql), normal);
}

void TestStatements::everyOperationMakesListedShapes_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QSet<Shape>>("shapes");

    QTest::newRow("open a whole table")
        << Operation([](TestDb& db) { whole(db); })
        << QSet<Shape>{Shape::StoredCount, Shape::KeysFirst, Shape::KeysLast};
    QTest::newRow("read its keys while idle") << Operation([](TestDb& db) {
        holeInTheMiddle(db);
        auto rs = whole(db);
        clearTraced();
        QTest::qWait(100);
        QTRY_VERIFY(rs->Bookmark() > 0 && rs->indexOfKey(Hotels / 2) >= 0);
    }) << QSet<Shape>{Shape::KeysAfter};
    QTest::newRow("jump near the end") << Operation([](TestDb& db) {
        holeInTheMiddle(db);
        auto rs = whole(db);
        clearTraced();
        rs->setAbsolutePosition(Hotels - 300);
        QCOMPARE(rs->Fields(1).Value().toString(), QString("酒店%1").arg(Hotels - 299));
    }) << QSet<Shape>{Shape::KeysBefore, Shape::PageByRange};
    QTest::newRow("jump deep into a long table") << Operation([](TestDb& db) {
        db.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) SELECT '酒店' || x, 1, '路' FROM "
                "(WITH RECURSIVE c(x) AS (SELECT 701 UNION ALL SELECT x + 1 FROM c "
                "WHERE x < 40000) SELECT x FROM c) AS c");
        db.exec("DELETE FROM 酒店信息 WHERE 编号 = 30000");
        auto rs = whole(db);
        clearTraced();
        rs->setAbsolutePosition(19000);
        QCOMPARE(rs->Fields(1).Value().toString(), QString("酒店19001"));
    }) << QSet<Shape>{Shape::CountBetween, Shape::KeysAfter, Shape::PageByRange};
    QTest::newRow("open a narrowed set and read it") << Operation([](TestDb& db) {
        auto rs = narrowed(db);
        QVERIFY(rs->RecordCount() > 0);
        (void)rs->Fields(1).Value();
    }) << QSet<Shape>{Shape::KeysWhere, Shape::PageByKeys};
    QTest::newRow("find in a whole table") << Operation([](TestDb& db) {
        auto rs = whole(db);
        clearTraced();
        QVERIFY(rs->Find("名称", "酒店5"));
    }) << QSet<Shape>{Shape::FindFirstFrom};
    QTest::newRow("find in a narrowed set") << Operation([](TestDb& db) {
        auto rs = narrowed(db);
        clearTraced();
        QVERIFY(rs->Find("星级", 5));
    }) << QSet<Shape>{Shape::FindFrom};
    QTest::newRow("add a row") << Operation([](TestDb& db) {
        auto rs = whole(db);
        clearTraced();
        rs->AddNew();
        rs->Fields(1).setValue("新酒店");
        rs->Fields(2).setValue(3);
        rs->Fields(3).setValue("路");
        QVERIFY2(rs->UpdateBatch(), qPrintable(rs->lastError()));
        rs->MoveLast();
        QCOMPARE(rs->Fields(1).Value().toString(), QString("新酒店"));
    }) << QSet<Shape>{Shape::InsertRow, Shape::PageByRange};
    QTest::newRow("modify a row") << Operation([](TestDb& db) {
        auto rs = whole(db);
        rs->MoveFirst();
        (void)rs->Fields(1).Value();
        clearTraced();
        rs->Fields(3).setValue("新路");
        QVERIFY2(rs->UpdateBatch(), qPrintable(rs->lastError()));
        QCOMPARE(rs->Fields(3).Value().toString(), QString("新路"));
    }) << QSet<Shape>{Shape::UpdateRow, Shape::PageByRange};
    QTest::newRow("modify a row another program deleted") << Operation([](TestDb& db) {
        auto rs = whole(db);
        rs->MoveFirst();
        (void)rs->Fields(1).Value();
        db.exec("DELETE FROM 酒店信息 WHERE 编号 = ?", {rs->Bookmark()});
        clearTraced();
        rs->Fields(3).setValue("新路");
        QVERIFY(!rs->UpdateBatch());
    }) << QSet<Shape>{Shape::UpdateRow, Shape::RowExists};
    QTest::newRow("delete a row") << Operation([](TestDb& db) {
        auto rs = whole(db);
        rs->MoveFirst();
        clearTraced();
        QVERIFY2(rs->Delete(), qPrintable(rs->lastError()));
    }) << QSet<Shape>{Shape::DeleteRow};
    QTest::newRow("follow another program's changes") << Operation([](TestDb& db) {
        holeInTheMiddle(db);
        auto rs = whole(db);
        QTRY_VERIFY(rs->indexOfKey(Hotels / 2) >= 0); // every key read
        clearTraced();
        rs->follow();
        db.exec("UPDATE 酒店信息 SET 地址 = '别处' WHERE 编号 = ?", {Hotels});
        db.exec("DELETE FROM 酒店信息 WHERE 编号 = 1");
        QTRY_COMPARE(rs->RecordCount(), Hotels - 2);
    }) << QSet<Shape>{Shape::LastChange, Shape::DataVersion, Shape::ChangesAfter, Shape::KeysAmong};
    QTest::newRow("follow another program's changes to a narrowed set")
        << Operation([](TestDb& db) {
               auto rs = narrowed(db);
               const int before = rs->RecordCount();
               clearTraced();
               rs->follow();
               db.insert(Schema::Hotels, {"新酒店", 5, "路"});
               QTRY_COMPARE(rs->RecordCount(), before + 1);
           })
        << QSet<Shape>{Shape::LastChange, Shape::DataVersion, Shape::ChangesAfter, Shape::KeysAmong,
                       Shape::KeysAmongWhere};
}

void TestStatements::everyOperationMakesListedShapes() {
    QFETCH(Operation, operation);
    QFETCH(QSet<Shape>, shapes);
    if (TestDb::onServer())
        QSKIP("traced on the file");
    TestDb db;
    db.exec("BEGIN");
    for (int i = 1; i <= Hotels; ++i)
        db.insert(Schema::Hotels, {QString("酒店%1").arg(i), i % 5 + 1, "路"});
    db.exec("COMMIT");
    traceConnection(db.connStr());
    clearTraced();

    operation(db);
    if (QTest::currentTestFailed())
        return;

    QSet<Shape> seen;
    const QStringList sent = tracedNow();
    for (const QString& sql : sent) {
        if (Statements::isTransactionControl(sql))
            continue;
        const std::optional<Shape> shape = Statements::shapeOf(sql);
        QVERIFY2(shape, qPrintable("a statement of no listed shape: " + sql));
        seen.insert(*shape);
    }
    auto names = [](const QSet<Shape>& set) {
        QStringList out;
        for (const Statements::Template& t : Statements::all())
            if (set.contains(t.shape))
                out << QString::fromUtf8(t.text);
        return out.join(" | ");
    };
    QCOMPARE(names(seen), names(shapes));
    m_made.unite(seen);
    SqlDialect::closeAll();
}

void TestStatements::everyListedShapeIsMade() {
    if (TestDb::onServer())
        QSKIP("traced on the file");
    for (const Statements::Template& t : Statements::all())
        QVERIFY2(m_made.contains(t.shape), t.text);
}

// The server writes an equality of texts its own way (naming the part of the
// table its indexes hold the value in): the narrowed sets' and the searches'
// statements on the server have the listed shapes too. The statements are built
// for a connection of the server's driver that is never opened.
void TestStatements::serverConditionsAreListed_data() {
    QTest::addColumn<QVariant>("value");
    QTest::newRow("a short text") << QVariant("酒店3");
    QTest::newRow("a long text") << QVariant(QString(2000, QChar(u'x')));
    QTest::newRow("a number") << QVariant(4);
    QTest::newRow("none") << QVariant();
}

void TestStatements::serverConditionsAreListed() {
    QFETCH(QVariant, value);
    const QString name = QStringLiteral("statements-server");
    {
        QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        QVERIFY(SqlDialect::isServer(server));
        const Schema::Table* hotels = Schema::table(Schema::Hotels);
        const QString column = value.typeId() == QMetaType::Int ? "星级" : "名称";
        Statements::Slots parts;
        parts.table = SqlDialect::quote(hotels->name);
        parts.key = SqlDialect::quote(hotels->keyName());
        parts.marks = 2;
        parts.where = RecordSource::table(Schema::Hotels)
                          .whereAny({{column, RecordSource::Op::Eq, value},
                                     {"星级", RecordSource::Op::Ge, 4}})
                          .where(column, RecordSource::Op::Eq, value)
                          .whereSql(server);
        parts.equal = SqlDialect::equalTo(server, hotels->column(column)->kind,
                                          SqlDialect::quote(column), value);
        for (Shape shape :
             {Shape::KeysWhere, Shape::KeysAmongWhere, Shape::FindFrom, Shape::FindFirstFrom}) {
            const QString sql = Statements::make(shape, parts);
            QVERIFY2(Statements::shapeOf(sql) == shape, qPrintable(sql));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_MAIN(TestStatements)
#include "tst_statements.moc"
