// Several desks on one database: a save over a row another desk changed or deleted
// meanwhile is refused and shows the row as it is now; desks booking at once lose,
// duplicate and share nothing. Runs against the file and, with the server's
// environment, against PostgreSQL.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <cstdio>

namespace {
// A second desk: the same database through a connection of its own.
QString otherDesk(const TestDb& db) {
    return db.connStr() + ";application_name=desk2";
}

std::shared_ptr<Recordset> openOrders(const QString& connStr) {
    auto rs = Recordset::open(connStr, RecordSource::table(Schema::Orders));
    rs->MoveFirst();
    return rs;
}

QVariantList order(const QString& customer) {
    return {customer, "海景酒店", "张三", "标准间", 2, 1, "2024-05-01"};
}

// One desk of the load test: books orders until the time is up and prints one line
// per save: "saved <n> <key>" or "refused <n> <reason>".
int runDesk(const QString& connStr, const QString& desk, int ms) {
    auto rs = Recordset::open(connStr, RecordSource::table(Schema::Orders));
    if (!rs->isOpen()) {
        std::printf("cannot open %s\n", qUtf8Printable(rs->lastError()));
        return 1;
    }
    const QDeadlineTimer deadline(ms);
    for (int n = 1; !deadline.hasExpired(); ++n) {
        rs->AddNew();
        const QVariantList v = order(QString("%1-%2").arg(desk).arg(n));
        for (int c = 0; c < v.size(); ++c)
            rs->setValue(c + 1, v[c]);
        if (rs->UpdateBatch()) {
            rs->MoveLast();
            std::printf("saved %d %lld\n", n, rs->Bookmark());
        } else {
            std::printf("refused %d %s\n", n, qUtf8Printable(rs->lastError()));
            rs->CancelBatch();
        }
        std::fflush(stdout);
    }
    return 0;
}
} // namespace

class TestDesks : public QObject {
    Q_OBJECT
private slots:
    void saveOverAnotherDesksChange_data();
    void saveOverAnotherDesksChange();
    void deleteOfRowDeletedElsewhere();
    void rowBeingWrittenElsewhereIsBusy();
    void windowShowsTheRowAsItIsNow_data();
    void windowShowsTheRowAsItIsNow();
    void desksBookingAtOnce();
};

void TestDesks::saveOverAnotherDesksChange_data() {
    QTest::addColumn<QString>("elsewhere"); // what the other desk did since this one read the row
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rowsLeft");
    QTest::newRow("nothing") << "" << true << "" << 1;
    QTest::newRow("changed the same column") << "customer" << false << "已被其他用户修改" << 1;
    QTest::newRow("changed to the same value") << "same" << true << "" << 1;
    QTest::newRow("changed another column") << "nights" << true << "" << 1;
    QTest::newRow("deleted the row") << "delete" << false << "已被删除" << 0;
}

void TestDesks::saveOverAnotherDesksChange() {
    QFETCH(QString, elsewhere);
    QFETCH(bool, saved);
    QFETCH(QString, message);
    QFETCH(int, rowsLeft);
    TestDb db;
    const qint64 key = db.insert(Schema::Orders, order("王先生"));
    auto desk1 = openOrders(db.connStr());
    QCOMPARE(desk1->Fields("客户名称").Value().toString(), QString("王先生")); // shown

    auto desk2 = openOrders(otherDesk(db));
    QVERIFY(desk2->setBookmark(key));
    if (elsewhere == "delete") {
        QVERIFY(desk2->Delete());
    } else if (!elsewhere.isEmpty()) {
        if (elsewhere == "customer")
            desk2->Fields("客户名称").setValue("李女士");
        else if (elsewhere == "same")
            desk2->Fields("客户名称").setValue("王先生");
        else
            desk2->Fields("预定天数").setValue(5);
        QVERIFY2(desk2->UpdateBatch(), qPrintable(desk2->lastError()));
    }

    desk1->Fields("客户名称").setValue("赵先生");
    QCOMPARE(desk1->UpdateBatch(), saved);
    QCOMPARE(desk1->lastErrorIsConflict(), !saved);
    QVERIFY2(desk1->lastError().contains(message), qPrintable(desk1->lastError()));
    QCOMPARE(desk1->RecordCount(), rowsLeft);
    QCOMPARE(db.count(Schema::Orders), qint64(rowsLeft));
    if (saved) {
        QCOMPARE(db.scalar("SELECT \"客户名称\" FROM \"订单表\"").toString(), QString("赵先生"));
        if (elsewhere == "nights") // the other desk's change is kept beside this one's
            QCOMPARE(db.scalar("SELECT \"预定天数\" FROM \"订单表\"").toInt(), 5);
        return;
    }
    desk1->CancelBatch();
    if (rowsLeft == 0)
        return;
    // Nothing overwritten; this desk now shows the row as the other left it, and a
    // second try over what it now shows is saved.
    QCOMPARE(db.scalar("SELECT \"客户名称\" FROM \"订单表\"").toString(), QString("李女士"));
    QVERIFY(desk1->setBookmark(key));
    QCOMPARE(desk1->Fields("客户名称").Value().toString(), QString("李女士"));
    desk1->Fields("客户名称").setValue("赵先生");
    QVERIFY2(desk1->UpdateBatch(), qPrintable(desk1->lastError()));
    QCOMPARE(db.scalar("SELECT \"客户名称\" FROM \"订单表\"").toString(), QString("赵先生"));
}

void TestDesks::deleteOfRowDeletedElsewhere() {
    TestDb db;
    db.insert(Schema::Orders, order("甲"));
    const qint64 second = db.insert(Schema::Orders, order("乙"));
    db.insert(Schema::Orders, order("丙"));
    auto desk1 = openOrders(db.connStr());
    QVERIFY(desk1->setBookmark(second));
    auto desk2 = openOrders(otherDesk(db));
    QVERIFY(desk2->setBookmark(second));
    QVERIFY(desk2->Delete());

    QVERIFY(!desk1->Delete());
    QVERIFY(desk1->lastErrorIsConflict());
    QVERIFY2(desk1->lastError().contains("已被其他用户删除"), qPrintable(desk1->lastError()));
    QCOMPARE(desk1->RecordCount(), 2);
    desk1->MoveNext();
    QCOMPARE(desk1->Fields("客户名称").Value().toString(), QString("丙"));
    QCOMPARE(db.count(Schema::Orders), qint64(2));
}

void TestDesks::rowBeingWrittenElsewhereIsBusy() {
    TestDb db;
    const qint64 key = db.insert(Schema::Orders, order("王先生"));
    auto desk1 = openOrders(db.connStr());
    desk1->Fields("客户名称").Value();
    // The other desk is in the middle of writing that row.
    QSqlDatabase other = db.db();
    WriteTransaction tx(other);
    QVERIFY(tx.isActive());
    QVERIFY(db.exec("UPDATE \"订单表\" SET \"预定天数\" = 3 WHERE \"订单编号\" = ?", {key}));

    desk1->Fields("客户名称").setValue("赵先生");
    QVERIFY(!desk1->UpdateBatch()); // after the 5 s wait
    QCOMPARE(desk1->lastError(), QString("数据库正被其他程序锁定，请稍后再试。"));
    QVERIFY(!desk1->lastErrorIsConflict());
    QVERIFY(desk1->hasPendingChanges());
    // Once the other desk is done the same save goes through (it changed another column).
    QVERIFY(tx.commit());
    QVERIFY2(desk1->UpdateBatch(), qPrintable(desk1->lastError()));
    QCOMPARE(db.rows(Schema::Orders).front().mid(1, 6),
             (QVariantList{"赵先生", "海景酒店", "张三", "标准间", 3, 1}));
}

void TestDesks::windowShowsTheRowAsItIsNow_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("deleted"); // the other desk deleted the row, or changed it
    for (int i = 0; i < windows().size(); ++i) {
        QTest::addRow("%s: changed elsewhere", qPrintable(windows()[i].window)) << i << false;
        QTest::addRow("%s: deleted elsewhere", qPrintable(windows()[i].window)) << i << true;
    }
}

void TestDesks::windowShowsTheRowAsItIsNow() {
    QFETCH(int, which);
    QFETCH(bool, deleted);
    const WindowCase& wc = windows()[which];
    TestDb db;
    ScriptedMessages msgs;
    prepareDb(wc, db);
    wc.seedRow(db, "记录0");
    wc.seedRow(db, "记录1");
    Open o;
    o.w = openWindow(wc.window);
    QVERIFY(o.w);
    o.w->recordset()->setAbsolutePosition(0);
    o.w->ShowCurrentRow();
    QCOMPARE(shownKey(wc, o.w), QString("记录0"));
    o.w->Command2->click(); // 修改
    wc.fillValid(o.w, "本台的修改");

    // Meanwhile, at the other desk:
    const Schema::Table* t = Schema::table(wc.table);
    const QString column = SqlDialect::quote(t->columns[size_t(wc.keyColumn)].name);
    const QString table = SqlDialect::quote(wc.table);
    if (deleted)
        QVERIFY(db.exec("DELETE FROM " + table + " WHERE " + column + " = ?", {"记录0"}));
    else
        QVERIFY(db.exec("UPDATE " + table + " SET " + column + " = ? WHERE " + column + " = ?",
                        {"另一台的修改", "记录0"}));

    if (!wc.ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command4->click(); // 保存
    const auto shown = takeShown(wc);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(deleted ? "已被删除" : "已被其他用户修改"),
             qPrintable(shown[0].text));
    // Nothing overwritten, the modification over, the row shown as it is now.
    QCOMPARE(db.count(wc.table, column + " = ?", {"本台的修改"}), qint64(0));
    QVERIFY(!o.w->Editing);
    QCOMPARE(buttonStates(o.w).left(3), QString("添加+"));
    QCOMPARE(shownKey(wc, o.w), deleted ? QString("记录1") : QString("另一台的修改"));
    QCOMPARE(o.w->recordset()->RecordCount(), deleted ? 1 : 2);
}

void TestDesks::desksBookingAtOnce() {
    TestDb db;
    constexpr int Desks = 8;
    constexpr int Ms = 3000;
    QList<QProcess*> procs;
    for (int d = 0; d < Desks; ++d) {
        auto* p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--desk", db.connStr(), QString("desk%1").arg(d), QString::number(Ms)});
        procs << p;
    }
    QSet<qint64> keys;
    qint64 saved = 0;
    for (int d = 0; d < Desks; ++d) {
        QProcess* p = procs[d];
        QVERIFY(p->waitForFinished(Ms + 60000));
        QCOMPARE(p->exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        int mine = 0;
        for (const QString& line : lines) {
            const QStringList f = line.split(' ');
            const QString customer = QString("desk%1-%2").arg(d).arg(f.value(1));
            if (f.value(0) == "saved") {
                ++mine;
                const qint64 k = f.value(2).toLongLong();
                QVERIFY2(!keys.contains(k), qPrintable("number given twice: " + line));
                keys.insert(k);
                // Saved once, under the number the desk was shown.
                const auto rows = db.rows(Schema::Orders, "\"客户名称\" = ?", {customer});
                QCOMPARE(rows.size(), 1);
                QCOMPARE(rows.front().front().toLongLong(), k);
            } else {
                // A refused save says why and left nothing behind.
                QVERIFY2(f.value(0) == "refused" && !f.value(2).isEmpty(), qPrintable(line));
                QCOMPARE(db.count(Schema::Orders, "\"客户名称\" = ?", {customer}), qint64(0));
            }
        }
        QVERIFY2(mine > 0, qPrintable(QString("desk%1 saved nothing").arg(d)));
        saved += mine;
    }
    QCOMPARE(db.count(Schema::Orders), saved);
    qDeleteAll(procs);
}

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--desk") == 0) {
        QCoreApplication app(argc, argv);
        return runDesk(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), atoi(argv[4]));
    }
    QApplication app(argc, argv);
    TestDesks t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_desks.moc"
