// SPDX-License-Identifier: GPL-3.0-or-later
// Several desks on one database: a save over a row another desk changed or deleted
// meanwhile is refused and shows the row as it is now; desks booking at once lose,
// duplicate and share nothing. Runs against the file and, with the server's
// environment, against PostgreSQL.
#include "RecordWindows.h"
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/DataGrid.h"
#include "shell/Session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTableView>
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

// A row's values as texts, nulls told apart, so that rows read on either engine
// compare whatever types the driver hands out.
QStringList texts(const QVariantList& row) {
    QStringList out;
    for (const QVariant& v : row)
        out << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    return out;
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
    void saveKeepsAnotherDesksColumn_data();
    void saveKeepsAnotherDesksColumn();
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
    // The file is named; the server has no file to name.
    QCOMPARE(desk1->lastError(), "数据库正被其他程序锁定，请稍后再试。" +
                                     (TestDb::onServer() ? QString() : "数据库文件：" + db.path()));
    QVERIFY(!desk1->lastErrorIsConflict());
    QVERIFY(desk1->hasPendingChanges());
    // Once the other desk is done the same save goes through (it changed another column).
    QVERIFY(tx.commit());
    QVERIFY2(desk1->UpdateBatch(), qPrintable(desk1->lastError()));
    QCOMPARE(db.rows(Schema::Orders).front().mid(1, 6),
             (QVariantList{"赵先生", "海景酒店", "张三", "标准间", 3, 1}));
}

void TestDesks::windowShowsTheRowAsItIsNow_data() {
    addWindowColumn();
    QTest::addColumn<bool>("deleted"); // the other desk deleted the row, or changed it
    for (int i = 0; i < windows().size(); ++i) {
        QTest::addRow("%s: changed elsewhere", qPrintable(windows()[i].window)) << i << false;
        QTest::addRow("%s: deleted elsewhere", qPrintable(windows()[i].window)) << i << true;
    }
}

void TestDesks::windowShowsTheRowAsItIsNow() {
    QFETCH(int, which);
    QFETCH(bool, deleted);
    SeededWindow seeded(windows()[which], numbered(2));
    auto& [wc, db, msgs, o] = seeded;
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

void TestDesks::saveKeepsAnotherDesksColumn_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("row");         // of five
    QTest::addColumn<QString>("control"); // typed into, or clicked when nothing is typed
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("column");      // the column that control shows
    QTest::addColumn<QString>("stored");  // what the save stores there
    QTest::addColumn<int>("otherColumn"); // what another program changed meanwhile
    QTest::addColumn<QVariant>("otherValue");
    auto row = [](const char* window, int r, const char* control, const char* typed, int column,
                  const char* stored, int otherColumn, const QVariant& otherValue) {
        QTest::addRow("%s, row %d: %s, %d changed elsewhere", window, r, control, otherColumn)
            << QString(window) << r << QString(control) << QString::fromUtf8(typed) << column
            << QString::fromUtf8(stored) << otherColumn << otherValue;
    };
    row("frmJDXX", 0, "Text2", "新地址", 3, "新地址", 2, 5);
    row("frmJDXX", 4, "Text1", "新名称", 1, "新名称", 3, "别处改的地址");
    row("frmFJXX", 2, "Text1", "310", 3, "310", 5, 450);
    row("frmFJXX", 4, "Text3", "420", 5, "420", 3, 333);
    row("frmDDXX", 0, "Text1", "赵先生", 1, "赵先生", 7, "2030-01-01 08:00:00");
    row("frmDDXX", 2, "Text2", "9", 5, "9", 4, "套房");
    row("frmDDXX", 4, "Text3", "4", 6, "4", 1, "别处的客户");
    row("frmYGBJ", 0, "Text5", "新住址", 7, "新住址", 3, "1981-03-04");
    row("frmYGBJ", 2, "Text2", "13700000000", 4, "13700000000", 3, "1975-12-31 08:00:00");
    row("frmYGBJ", 4, "Text3", "021-9", 5, "021-9", 2, "女");
    row("frmYHGL", 0, "Check2", "", 4, "1", 3, 0);
    row("frmYHGL", 2, "Text1", "新名字", 1, "新名字", 2, "别处的口令散列");
    row("frmYHGL", 4, "Check4", "", 6, "1", 5, 0);
}

// Another program changes a column of the row this desk shows; the user changes
// another column through the window and saves: both changes are kept. Only the
// orders' stamp is written besides what the user changed.
void TestDesks::saveKeepsAnotherDesksColumn() {
    QFETCH(QString, window);
    QFETCH(int, row);
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(int, column);
    QFETCH(QString, stored);
    QFETCH(int, otherColumn);
    QFETCH(QVariant, otherValue);
    const WindowCase* wc = nullptr;
    for (const WindowCase& c : windows())
        if (c.window == window)
            wc = &c;
    QVERIFY(wc);
    TestDb db;
    ScriptedMessages msgs;
    db.session().CurUserName = QStringLiteral("操作员甲");
    Open o{openSeeded(*wc, db, numbered(5))};
    QVERIFY(o.w);
    QTableView* view = o.w->DataGrid1->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 1)).center());
    QCOMPARE(shownKey(*wc, o.w), QString("记录%1").arg(row));

    // Meanwhile, another program:
    const Schema::Table* t = Schema::table(wc->table);
    const qint64 key = db.rows(wc->table)[row][0].toLongLong();
    QVERIFY(db.exec(QString("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                        .arg(SqlDialect::quote(wc->table),
                             SqlDialect::quote(t->columns[size_t(otherColumn)].name),
                             SqlDialect::quote(t->keyName())),
                    {otherValue, key}));
    const QList<QVariantList> before = db.rows(wc->table);

    o.w->Command2->click(); // 修改
    QWidget* c = o.w->findChild<QWidget*>(control);
    QVERIFY2(c, qPrintable(control));
    if (auto* box = qobject_cast<QCheckBox*>(c)) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    } else {
        auto* edit = qobject_cast<QLineEdit*>(c);
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        typeText(edit, typed);
        QCOMPARE(edit->text(), typed);
    }
    if (!wc->ownConfirmation.isEmpty())
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
    o.w->Command4->click(); // 保存
    const auto shown = takeShown(*wc);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown[0].text));
    QVERIFY(!o.w->Editing);

    const QList<QVariantList> after = db.rows(wc->table);
    QCOMPARE(after.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QStringList expected = texts(before[i]);
        if (i == row) {
            expected[column] = stored;
            if (wc->window == "frmDDXX")
                expected[3] = db.session().CurUserName; // stamped on every save
        }
        QCOMPARE(texts(after[i]), expected);
    }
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
