// SPDX-License-Identifier: GPL-3.0-or-later
// Faults from outside the program: another process holding the database locked,
// and the program killed at any moment while it saves. Nothing reported as saved
// may be lost, and the file must stay sound.
#include "TestSupport.h"

#include "data/DatabaseSetup.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "records/RecordEditor.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/WindowRegistry.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <csignal>
#include <cstdio>

namespace {

// Child mode 2: save hotels through the real window, one after the other, and
// report each one that the window reported as written.
int saveForever(const QString& connStr, int first) {
    // A session for the database the parent gave, whatever folder holds it.
    Session session{QString()};
    session.ConnStr = connStr;
    MessageBox::setScripted(true);
    auto* w = qobject_cast<RecordEditor*>(WindowRegistry::create("frmJDXX", session));
    if (!w)
        return 2;
    auto* text1 = w->findChild<QLineEdit*>("Text1");
    auto* text2 = w->findChild<QLineEdit*>("Text2");
    for (int n = first;; ++n) {
        w->Command1->click();
        text1->setText(QString("酒店%1").arg(n));
        text2->setText(QString(200, QChar(u'路'))); // rows large enough to fill pages
        w->Command4->click();
        if (w->Editing || !MessageBox::takeShown().isEmpty())
            return 3; // refused: the parent sees the missing line
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void lockedByAnotherProcess();
    void damagedFileIsReportedNotFatal_data();
    void damagedFileIsReportedNotFatal();
    void killedWhileSaving();
};

void TestFaults::lockedByAnotherProcess() {
    TestDb db;
    ScriptedMessages msgs;
    db.insert(Schema::Hotels, {"甲", 1, "路"});
    auto* w = qobject_cast<RecordEditor*>(WindowRegistry::create("frmJDXX", db.session()));
    QVERIFY(w);
    std::unique_ptr<QWidget> owner(w);
    QSqlDatabase own = SqlDialect::connection(db.connStr());
    own.exec("PRAGMA busy_timeout = 200");

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {"--hold-lock", db.connStr()});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    w->Command1->click();
    w->findChild<QLineEdit*>("Text1")->setText("乙");
    w->findChild<QLineEdit*>("Text2")->setText("路");
    w->Command4->click();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    // The first sentence says what to do, the second which file is locked.
    const QString locked = "数据库正被其他程序锁定，请稍后再试。数据库文件：" + db.path();
    QCOMPARE(shown[0].text, "无法保存：\n" + locked);
    QVERIFY(w->Editing);

    // Delete is refused the same way and deletes nothing.
    w->Command1->click(); // abandon the add
    w->Command3->click();
    shown = MessageBox::takeShown();
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown.last().text, "无法删除这条记录：" + locked);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(db.count(Schema::Hotels), 1);

    // With the lock gone the window works again.
    w->Command1->click();
    w->findChild<QLineEdit*>("Text1")->setText("乙");
    w->findChild<QLineEdit*>("Text2")->setText("路");
    w->Command4->click();
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(db.count(Schema::Hotels), 2);
}

void TestFaults::damagedFileIsReportedNotFatal_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("saved");
    // The hotels are appended in key order, so the last page holds the last rows,
    // where a new one goes; the pages in the middle hold rows a save never reads.
    QTest::newRow("pages in the middle") << "middle" << true;
    QTest::newRow("the last page") << "last" << false;
}

// A file whose pages were damaged on disk: the check reports it, the window shows
// what it can, and a save is written when it touches no damaged page, else says why
// it failed; nothing crashes and the window stays usable.
void TestFaults::damagedFileIsReportedNotFatal() {
    QFETCH(QString, where);
    QFETCH(bool, saved);
    TestDb db;
    ScriptedMessages msgs;
    db.exec("BEGIN");
    for (int i = 0; i < 3000; ++i)
        db.insert(Schema::Hotels,
                  {QString("酒店%1").arg(i), i % 5 + 1, QString(100, QChar(u'路'))});
    db.exec("COMMIT");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    SqlDialect::closeAll();
    {
        QFile f(db.path());
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        QVERIFY(size > 200 * 1024);
        const QList<qint64> damaged = where == "middle"
                                          ? QList<qint64>{size / 3, size / 2, size * 2 / 3}
                                          : QList<qint64>{size - 1};
        for (qint64 at : damaged) {
            f.seek(at - at % 4096);
            f.write(QByteArray(4096, '\xA5'));
        }
    }
    QString report;
    QVERIFY(!DatabaseSetup::check(db.path(), &report));
    QVERIFY2(!report.isEmpty(), qPrintable(report));

    auto* w = qobject_cast<RecordEditor*>(WindowRegistry::create("frmJDXX", db.session()));
    QVERIFY(w);
    std::unique_ptr<QWidget> owner(w);
    w->show();
    Recordset* rs = w->recordset();
    for (int row = 0; row < rs->RecordCount(); row += 7)
        (void)rs->valueAt(row, 1);
    auto shown = MessageBox::takeShown();
    if (!saved) {
        // The last rows cannot be read: the window says so as it opens.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains("损坏"), qPrintable(shown[0].text));
    } else {
        QCOMPARE(shown.size(), 0);
    }
    w->Command1->click();
    w->findChild<QLineEdit*>("Text1")->setText("新酒店");
    w->findChild<QLineEdit*>("Text2")->setText("路");
    w->Command4->click();
    shown = MessageBox::takeShown();
    if (saved) {
        QCOMPARE(shown.size(), 0);
        QVERIFY(!w->Editing);
        QCOMPARE(db.count(Schema::Hotels, "名称 = ?", {"新酒店"}), 1);
        return;
    }
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains("损坏"), qPrintable(shown[0].text));
    QVERIFY(w->Editing); // the add stays under way with what was typed
    QCOMPARE(db.count(Schema::Hotels, "名称 = ?", {"新酒店"}), 0);
    MessageBox::queueAnswer(MessageBox::Answer::Yes);
    w->Command1->click(); // abandoned
    QVERIFY(!w->Editing);
    QCOMPARE(w->Command1->text(), QString("添加"));
}

void TestFaults::killedWhileSaving() {
    TestDb db;
    db.insert(Schema::Hotels, {"起点", 1, "路"});
    const int runs = 25;
    QSet<int> reported;
    int next = 0;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--save-forever", db.connStr(), QString::number(next)});
        QVERIFY(child.waitForStarted());
        QTest::qWait(int(QRandomGenerator::global()->bounded(30, 250)));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& l : lines)
            if (l.startsWith("saved "))
                reported.insert(l.mid(6).toInt());
        next += 100000;
    }
    QString report;
    QVERIFY2(DatabaseSetup::check(db.path(), &report), qPrintable(report));
    QSet<int> stored;
    for (const auto& r : db.rows(Schema::Hotels))
        if (r[1].toString().startsWith("酒店"))
            stored.insert(r[1].toString().mid(2).toInt());
    const QSet<int> lost = reported - stored;
    qInfo("kill runs: %d, saves reported: %lld, stored: %lld, lost: %lld", runs,
          qint64(reported.size()), qint64(stored.size()), qint64(lost.size()));
    QVERIFY(reported.size() > 0);
    QVERIFY2(lost.isEmpty(), "a save reported as written is missing");
}

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdFileLock(QString::fromUtf8(argv[2]));
    }
    if (argc >= 4 && qstrcmp(argv[1], "--save-forever") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return saveForever(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]).toInt());
    }
    QApplication app(argc, argv);
    TestFaults t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_faults.moc"
