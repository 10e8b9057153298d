// SPDX-License-Identifier: GPL-3.0-or-later
// A database that stops answering while a window works: the file locked by another
// program, the server's process serving this desk paused. The program goes on
// handling events, says that it waits, takes no input meanwhile, and its 取消 ends
// the wait; what was saved is what the user was told.
#include "RecordWindows.h"
#include "TestSupport.h"

#include "data/DatabaseThread.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/DatabaseWait.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The desk's database stops answering while this lives, or until end().
class Stall {
public:
    explicit Stall(TestDb& db) {
        if (TestDb::onServer()) {
            // The process serving the windows' shared connection, asked where the
            // connection lives (its feed may be reading on it meanwhile).
            DatabaseThread::run([&] {
                QSqlQuery q(SqlDialect::connection(db.session().ConnStr));
                if (q.exec("SELECT pg_backend_pid()") && q.next())
                    m_backend = pid_t(q.value(0).toLongLong());
            });
            if (m_backend <= 0)
                return;
            // A paused process holds up every DROP DATABASE of the cluster: a child
            // resumes it when this ends, also when this test dies first.
            int fds[2];
            if (::pipe(fds) != 0)
                return;
            m_resumer = ::fork();
            if (m_resumer == 0) {
                // Outlives a test stopped by a signal to its whole group.
                ::signal(SIGTERM, SIG_IGN);
                ::signal(SIGINT, SIG_IGN);
                ::signal(SIGHUP, SIG_IGN);
                ::close(fds[1]);
                char c;
                while (::read(fds[0], &c, 1) > 0) {
                }
                ::kill(m_backend, SIGCONT);
                ::_exit(0);
            }
            ::close(fds[0]);
            m_resume = fds[1];
            m_stalled = m_resumer > 0 && ::kill(m_backend, SIGSTOP) == 0;
            return;
        }
        m_holder.start(QCoreApplication::applicationFilePath(), {"--hold-lock", db.connStr()});
        m_stalled = m_holder.waitForReadyRead(10000) && m_holder.readLine().trimmed() == "locked";
    }
    ~Stall() { end(); }
    bool isStalled() const { return m_stalled; }
    void end() {
        if (!m_stalled)
            return;
        m_stalled = false;
        if (m_backend > 0) {
            ::close(m_resume);
            ::waitpid(m_resumer, nullptr, 0);
            return;
        }
        m_holder.closeWriteChannel();
        m_holder.waitForFinished(10000);
    }

private:
    QProcess m_holder;
    pid_t m_backend = 0;
    pid_t m_resumer = -1; // resumes the backend once m_resume closes
    int m_resume = -1;
    bool m_stalled = false;
};

QString waitText() {
    QWidget* p = DatabaseWait::shown();
    auto* text = p ? p->findChild<QLabel*>("WaitText") : nullptr;
    return text ? text->text() : QString();
}
QPushButton* cancelOffered() {
    QWidget* p = DatabaseWait::shown();
    auto* b = p ? p->findChild<QPushButton*>("WaitCancel") : nullptr;
    return b && b->isVisible() && b->isEnabled() ? b : nullptr;
}

} // namespace

class TestStall : public QObject {
    Q_OBJECT
private slots:
    void saveDuringAStall_data();
    void saveDuringAStall();
};

void TestStall::saveDuringAStall_data() {
    addWindowColumn();
    QTest::addColumn<bool>("cancel");
    for (int i = 0; i < windows().size(); ++i) {
        const QByteArray w = windows()[i].window.toUtf8();
        QTest::addRow("%s: the database answers again", w.constData()) << i << false;
        QTest::addRow("%s: 取消 pressed", w.constData()) << i << true;
    }
}

void TestStall::saveDuringAStall() {
    QFETCH(int, which);
    QFETCH(bool, cancel);
    const WindowCase& wc = windows()[which];
    SeededWindow sw(wc, numbered(5));
    RecordEditor* w = sw.o.w;
    QVERIFY(w);
    startEdit(wc, w, true, 0, "新的酒店");
    Stall stall(sw.db);
    QVERIFY(stall.isStalled());

    // What happens while 保存 waits: a timer queued before fires, the wait is shown
    // and then offered to be cancelled; a second press of 保存 goes nowhere.
    bool ticked = false;
    QTimer::singleShot(50, this, [&] { ticked = true; });
    QString shownText;
    bool pressedAgain = false;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (shownText.isEmpty())
            shownText = waitText();
        if (shownText.isEmpty())
            return;
        if (!pressedAgain) {
            pressedAgain = true;
            QTest::mouseClick(w->Command4, Qt::LeftButton);
        }
        if (!cancel) {
            stall.end();
        } else if (QPushButton* b = cancelOffered()) {
            QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    watcher.start();
    QTest::mouseClick(w->Command4, Qt::LeftButton);
    watcher.stop();
    stall.end();

    QVERIFY(ticked);
    QCOMPARE(shownText, TestDb::onServer() ? QString("正在等待数据库服务器…")
                                           : QString("正在等待数据库文件…"));
    QVERIFY(pressedAgain);
    QVERIFY(!DatabaseWait::shown());
    const auto shown = takeShown(wc);
    if (!cancel) {
        // Saved once, as if the database had answered at once.
        QCOMPARE(shown.size(), 0);
        QVERIFY(!w->Editing);
        QCOMPARE(sw.db.count(wc.table), 6);
        return;
    }
    // One box says it was not saved; what was typed stays in the editor.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains("没有保存") || shown[0].text.contains("锁定"),
             qPrintable(shown[0].text));
    QVERIFY(w->Editing);
    QCOMPARE(shownKey(wc, w), QString("新的酒店"));
    QCOMPARE(sw.db.count(wc.table), 5);
    // Saving again once the database answers saves it once.
    QTest::mouseClick(w->Command4, Qt::LeftButton);
    QCOMPARE(takeShown(wc).size(), 0);
    QVERIFY(!w->Editing);
    QCOMPARE(sw.db.count(wc.table), 6);
}

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        return holdFileLock(QString::fromUtf8(argv[2]));
    }
    QApplication app(argc, argv);
    TestStall t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_stall.moc"
