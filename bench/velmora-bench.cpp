// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the program where its users feel it: the real windows, driven
// headless in this process, on databases of demo data of several sizes, beside the
// engine's own full scan of the orders table.
//
//   velmora-bench [--orders N] [--json] [--quick] [--keep DIR] [--server DBNAME] [--stall S]
//   (--server: the same data copied to that empty PostgreSQL database, measured there;
//   --stall: the database stops answering for S seconds under each of a few steps)
#include "data/ConnectionString.h"
#include "data/DatabaseSetup.h"
#include "data/DatabaseThread.h"
#include "data/Recordset.h"
#include "data/SqlDialect.h"
#include "records/RecordEditor.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/DatabaseWait.h"
#include "shell/DatePicker.h"
#include "shell/Fonts.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmChart.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

struct Options {
    int stallMs = 0; // --stall: how long the database stops answering
    QList<int> sizes{1000, 100000, 1000000};
    bool json = false;
    int repeats = 7;
    QString keep;   // a folder whose databases are kept and reused between runs
    QString server; // a PostgreSQL database (empty, on the server libpq's environment names)
};

// Resident memory in MB: the second field of statm counts resident pages, so 25600 pages of 4096
// bytes give 100. An unreadable file gives 0.
double rssMb() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024)
                            : 0;
}

// Lets the windows catch up between steps. Handling one event can post others, hence several
// passes; deferred deletions are sent explicitly because processEvents() does not deliver them
// outside a running event loop.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One warm-up, then the median of the timed runs. 'prepare' runs untimed first.
double measure(int repeats, const std::function<void()>& prepare,
               const std::function<void()>& step) {
    QList<double> ms;
    for (int i = 0; i <= repeats; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        step();
        const double e = double(t.nsecsElapsed()) / 1e6;
        if (i > 0)
            ms << e;
    }
    std::sort(ms.begin(), ms.end());
    return ms.isEmpty() ? 0 : ms[ms.size() / 2];
}

// Ends the process when the parent is null or has no such child, so callers use the result without
// a null check.
template <typename T> T* find(QObject* parent, const char* name) {
    T* w = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!w) {
        std::fprintf(stderr, "velmora-bench: missing %s in %s\n", name,
                     parent ? qPrintable(parent->objectName()) : "-");
        std::exit(1);
    }
    return w;
}

void paint(QWidget* w) {
    (void)w->grab();
}

// A value read where the windows' connections live (the bench reads them too).
QVariant scalar(const QString& connStr, const QString& sql, const QVariantList& binds = {}) {
    QVariant v;
    DatabaseThread::run([&] {
        QSqlDatabase db = SqlDialect::connection(connStr);
        v = DatabaseSetup::firstValue(db, sql, binds);
    });
    return v;
}

// Runs a child process with VELMORA_HOME set for it alone. Its stderr is passed through, while its
// stdout stays in the pipe and cannot mix with the tables or JSON printed here.
bool run(const QString& program, const QStringList& args, const QString& home) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", home);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitCode() != 0) {
        std::fprintf(stderr, "velmora-bench: %s %s failed\n", qPrintable(program),
                     qPrintable(args.join(' ')));
        return false;
    }
    return true;
}

// The database stops answering the desk for a while: the file's write lock held by
// another connection, or the server's process serving the windows paused.
class Stall {
public:
    Stall(const QString& connStr, int ms) : m_ms(ms) {
        if (ConnectionString::parse(connStr).isServer()) {
            DatabaseThread::run([&] {
                QSqlQuery q(SqlDialect::connection(connStr));
                if (q.exec("SELECT pg_backend_pid()") && q.next())
                    m_backend = pid_t(q.value(0).toLongLong());
            });
            if (m_backend <= 0 || ::kill(m_backend, SIGSTOP) != 0) {
                std::fprintf(stderr, "velmora-bench: cannot pause the server's process\n");
                m_backend = 0;
                return;
            }
            m_holder = std::thread([this] {
                std::unique_lock lock(m_mutex);
                m_over.wait_for(lock, std::chrono::milliseconds(m_ms), [this] { return m_end; });
                ::kill(m_backend, SIGCONT);
            });
            return;
        }
        std::promise<bool> locked;
        auto held = locked.get_future();
        m_holder = std::thread([this, connStr, &locked] {
            const QString name = QStringLiteral("velmora-bench-stall");
            {
                QString error;
                QSqlDatabase db = SqlDialect::openPrivate(connStr, name, &error);
                QSqlQuery q(db);
                const bool ok = db.isOpen() && q.exec("BEGIN EXCLUSIVE");
                locked.set_value(ok);
                if (ok) {
                    std::unique_lock lock(m_mutex);
                    m_over.wait_for(lock, std::chrono::milliseconds(m_ms),
                                    [this] { return m_end; });
                    q.exec("ROLLBACK");
                }
            }
            SqlDialect::release(name);
        });
        if (!held.get())
            std::fprintf(stderr, "velmora-bench: cannot lock the file\n");
    }
    ~Stall() { end(); }
    void end() {
        {
            const std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_over.notify_all();
        if (m_holder.joinable())
            m_holder.join();
    }

private:
    int m_ms;
    pid_t m_backend = 0;
    std::thread m_holder;
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_end = false;
};

// What the user meets while one step waits on a stalled database: the longest time
// the interface thread handled no event, when the waiting showed, and, when 取消
// is pressed as soon as it is offered, how long until the step gave up.
struct StallFigures {
    double longestGapMs = 0;
    double waitingShownMs = -1;
    double cancelMs = -1;
};
StallFigures underStall(const std::function<void()>& step, bool pressCancel) {
    StallFigures f;
    QElapsedTimer since, tick, pressed;
    since.start();
    tick.start();
    QTimer meter;
    meter.setInterval(5);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        f.longestGapMs = std::max(f.longestGapMs, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
        QWidget* panel = DatabaseWait::shown();
        if (panel && f.waitingShownMs < 0)
            f.waitingShownMs = double(since.nsecsElapsed()) / 1e6;
        if (!pressCancel || !panel || pressed.isValid())
            return;
        auto* cancel = panel->findChild<QPushButton*>(QStringLiteral("WaitCancel"));
        if (cancel && cancel->isVisible() && cancel->isEnabled()) {
            pressed.start();
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    meter.start();
    step();
    meter.stop();
    if (pressed.isValid())
        f.cancelMs = double(pressed.nsecsElapsed()) / 1e6;
    return f;
}

QJsonObject benchSize(int orderCount, const Options& opt) {
    QTemporaryDir dir;
    const QString home =
        opt.keep.isEmpty() ? dir.path() : opt.keep + QString("/%1").arg(orderCount);
    QDir().mkpath(home);
    const bool reuse = QFile::exists(home + "/databases/Velmora.db");
    const QString pwFile = home + "/pw";
    {
        QFile f(pwFile);
        f.open(QIODevice::WriteOnly);
        f.write("bench-password\n");
    }
    QJsonObject r;
    r["orders"] = orderCount;
    if (!reuse &&
        (!run(VELMORA_ADMIN_EXE, {"init", "--password-file", pwFile}, home) ||
         !run(VELMORA_ADMIN_EXE, {"demo", "--orders", QString::number(orderCount)}, home)))
        return r;
    if (!opt.server.isEmpty()) {
        // The same data on the server: the program finds it through the settings file.
        QFile conf(ConnectionString::serverSettingsPath(home));
        const bool copied = conf.exists();
        conf.open(QIODevice::WriteOnly);
        conf.write("dbname=" + opt.server.toUtf8() + "\n");
        conf.close();
        if (!copied && !run(VELMORA_ADMIN_EXE, {"copy", "--to-server"}, home))
            return r;
    }
    Session session(home);
    session.CurUserName = "admin";
    const int reps = opt.repeats;

    // What the steps look for, taken from the data itself.
    const QString salesperson =
        scalar(session.ConnStr, "SELECT 业务人员 FROM 订单表 ORDER BY 订单编号 LIMIT 1").toString();
    const QString firstDay =
        scalar(session.ConnStr, "SELECT min(预定时间) FROM 订单表 WHERE 业务人员 = ?",
               {salesperson})
            .toString();
    const QString customer =
        scalar(session.ConnStr,
               QString("SELECT 客户名称 FROM 订单表 WHERE 订单编号 >= %1 ORDER BY 订单编号 LIMIT 1")
                   .arg(orderCount / 2))
            .toString();
    const QString tenthDay =
        scalar(session.ConnStr,
               QString("SELECT 预定时间 FROM 订单表 ORDER BY 预定时间 LIMIT 1 OFFSET %1")
                   .arg(orderCount - orderCount / 10))
            .toString();
    const QString hotel =
        scalar(session.ConnStr, "SELECT 酒店名称 FROM 房间类型表 LIMIT 1").toString();
    const QString room =
        scalar(session.ConnStr, "SELECT 房间类型 FROM 房间类型表 LIMIT 1").toString();

    // Login: 确定 with the right password until the main window shows.
    r["login_ms"] = measure(
        reps,
        [&] {
            settle();
            session.MainWindow = new frmMain(session);
            session.Login = new frmLogin(session);
            session.Login->Combo1->setEditText("admin");
            session.Login->txtPassword->setText("bench-password");
        },
        [&] {
            session.Login->cmdOK->click();
            if (!session.MainWindow->isVisible())
                std::fprintf(stderr, "velmora-bench: login failed\n");
            session.MainWindow->hide();
            delete session.MainWindow.data();
        });
    settle();

    frmMain main(session);
    main.resize(1280, 900);
    main.show();
    settle();
    auto closeChild = [&](const char* name) {
        if (QWidget* c = main.child(QString::fromLatin1(name)))
            if (auto* sub = qobject_cast<QMdiSubWindow*>(c->parentWidget()))
                sub->close();
        settle();
    };

    // The orders window: open from the menu, first rows painted; memory with it open,
    // and with the query window open beside it (each holds the orders' keys).
    const double rssBefore = rssMb();
    main.mnuDDXX->trigger();
    paint(find<DataGrid>(main.child("frmDDXX"), "DataGrid1")->view()->viewport());
    r["open_orders_rss_mb"] = std::max(0.0, rssMb() - rssBefore);
    main.mnuDDCX->trigger();
    if (QWidget* cx = main.child("frmCX"))
        paint(find<DataGrid>(cx, "DataGrid1")->view()->viewport());
    r["both_windows_rss_mb"] = std::max(0.0, rssMb() - rssBefore);
    closeChild("frmCX");
    closeChild("frmDDXX");
    r["open_orders_ms"] = measure(
        reps, [&] { closeChild("frmDDXX"); },
        [&] {
            main.mnuDDXX->trigger();
            paint(find<DataGrid>(main.child("frmDDXX"), "DataGrid1")->view()->viewport());
        });

    // A freshly opened orders window: the middle order becomes current (as from the
    // scroll bar or a search) and is painted, before the keys between have been read.
    r["jump_middle_ms"] = measure(
        reps,
        [&] {
            closeChild("frmDDXX");
            main.mnuDDXX->trigger();
            paint(find<DataGrid>(main.child("frmDDXX"), "DataGrid1")->view()->viewport());
        },
        [&] {
            auto* editor = qobject_cast<RecordEditor*>(main.child("frmDDXX"));
            QTableView* v = find<DataGrid>(editor, "DataGrid1")->view();
            const int middle = v->model()->rowCount() / 2;
            editor->recordset()->setAbsolutePosition(middle);
            paint(v->viewport());
            if (editor->recordset()->AbsolutePosition() != middle)
                std::fprintf(stderr, "velmora-bench: the middle row is not current\n");
        });
    closeChild("frmDDXX");
    main.mnuDDXX->trigger();
    settle();

    auto* orders = qobject_cast<RecordEditor*>(main.child("frmDDXX"));
    auto* grid = find<DataGrid>(orders, "DataGrid1");
    QTableView* view = grid->view();
    bool atEnd = false;
    r["scroll_end_ms"] = measure(
        reps,
        [&] {
            if (atEnd) {
                orders->recordset()->MoveFirst(); // the grid follows back to the top
                paint(view->viewport());
            }
        },
        [&] {
            // Ctrl+End in the grid: the last order becomes current and is shown.
            view->setFocus();
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            paint(view->viewport());
            atEnd = true;
        });

    // A chart of every order, from the grid's context menu until the chart is painted.
    auto closeCharts = [&] {
        for (frmChart* c : main.findChildren<frmChart*>())
            delete c;
        settle();
    };
    r["chart_ms"] = measure(reps, closeCharts, [&] {
        grid->chartAction()->trigger();
        QElapsedTimer waited;
        waited.start();
        frmChart* chart = nullptr;
        while (!(chart = main.findChild<frmChart*>()) && waited.elapsed() < 10 * 60 * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (chart)
            paint(chart);
        else
            std::fprintf(stderr, "velmora-bench: no chart\n");
    });
    closeCharts();

    MessageBox::setScripted(true);
    int n = 0;
    r["save_order_ms"] = measure(reps, nullptr, [&] {
        orders->Command1->click();
        find<QLineEdit>(orders, "Text1")->setText(QString("测速客户%1").arg(++n));
        find<ComboBox>(orders, "Combo1")->setEditText(hotel);
        find<ComboBox>(orders, "Combo2")->setEditText(room);
        find<QLineEdit>(orders, "Text2")->setText("2");
        find<QLineEdit>(orders, "Text3")->setText("1");
        orders->Command4->click();
        if (orders->Editing)
            std::fprintf(stderr, "velmora-bench: save refused\n");
    });

    r["delete_order_ms"] = measure(
        reps,
        [&] {
            // The middle order is current, as if the user had clicked it.
            orders->recordset()->setAbsolutePosition(orders->recordset()->RecordCount() / 2);
        },
        [&] {
            MessageBox::queueAnswer(MessageBox::Answer::Yes);
            orders->Command3->click();
        });

    if (opt.stallMs > 0) {
        // The same steps while the database does not answer for --stall seconds.
        QJsonObject stalls;
        auto count = [&] {
            return scalar(session.ConnStr, "SELECT count(*) FROM 订单表").toLongLong();
        };
        auto fillOrder = [&](const QString& name) {
            orders->Command1->click();
            find<QLineEdit>(orders, "Text1")->setText(name);
            find<ComboBox>(orders, "Combo1")->setEditText(hotel);
            find<ComboBox>(orders, "Combo2")->setEditText(room);
            find<QLineEdit>(orders, "Text2")->setText("2");
            find<QLineEdit>(orders, "Text3")->setText("1");
        };
        auto record = [&](const char* step, const StallFigures& f, const QString& outcome) {
            QJsonObject o;
            o["longest_gap_ms"] = f.longestGapMs;
            o["waiting_shown_ms"] = f.waitingShownMs;
            o["cancel_ms"] = f.cancelMs;
            o["outcome"] = outcome;
            stalls[QString::fromUtf8(step)] = o;
        };
        {
            Stall stall(session.ConnStr, opt.stallMs);
            record("idle orders window", underStall([&] { QTest::qWait(opt.stallMs); }, false),
                   "nothing asked");
        }
        for (bool cancel : {false, true}) {
            const qint64 before = count();
            fillOrder(QString("停顿客户%1").arg(cancel));
            StallFigures f;
            {
                Stall stall(session.ConnStr, opt.stallMs);
                f = underStall([&] { orders->Command4->click(); }, cancel);
            }
            (void)MessageBox::takeShown();
            // The same as a user's next press, which ends what a 取消 stopped.
            DatabaseThread::setActionCancelled(false);
            const qint64 added = count() - before;
            if (orders->Editing)
                orders->Command1->click(); // the add given up
            record(cancel ? "save, 取消" : "save", f,
                   added == 1   ? "saved once"
                   : added == 0 ? "not saved"
                                : "saved twice");
        }
        for (bool cancel : {false, true}) {
            const qint64 before = count();
            orders->recordset()->setAbsolutePosition(orders->recordset()->RecordCount() / 2);
            StallFigures f;
            {
                Stall stall(session.ConnStr, opt.stallMs);
                MessageBox::queueAnswer(MessageBox::Answer::Yes);
                f = underStall([&] { orders->Command3->click(); }, cancel);
            }
            (void)MessageBox::takeShown();
            DatabaseThread::setActionCancelled(false);
            const qint64 gone = before - count();
            record(cancel ? "delete, 取消" : "delete", f,
                   gone == 1   ? "deleted once"
                   : gone == 0 ? "not deleted"
                               : "deleted more");
        }
        r["stall"] = stalls;
    }

    // Another desk saves an order: from its commit until this desk's list shows it
    // (the file is looked at a few times a second, the server notifies).
    {
        const QString otherName = QStringLiteral("velmora-bench-other-desk");
        QString error;
        QSqlDatabase other = SqlDialect::openPrivate(session.ConnStr, otherName, &error);
        if (other.isOpen()) {
            r["follow_ms"] = measure(reps, nullptr, [&] {
                const int before = orders->recordset()->RecordCount();
                QSqlQuery q(other);
                q.prepare(
                    QStringLiteral("INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", "
                                   "\"业务人员\", \"房间类型\", \"预定天数\", "
                                   "\"预定间数\", \"预定时间\") VALUES (?, ?, ?, ?, 2, 1, ?)"));
                for (const QVariant& v : QVariantList{QString("另一台%1").arg(++n), hotel,
                                                      salesperson, room, firstDay.left(10)})
                    q.addBindValue(v);
                if (!q.exec())
                    std::fprintf(stderr, "velmora-bench: the other desk's save failed\n");
                QElapsedTimer waited;
                waited.start();
                while (orders->recordset()->RecordCount() == before && waited.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                paint(view->viewport());
            });
        } else {
            std::fprintf(stderr, "velmora-bench: no second desk: %s\n", qUtf8Printable(error));
        }
        other = QSqlDatabase();
        SqlDialect::release(otherName);
    }
    closeChild("frmDDXX");

    // Statistics: one salesperson over one month.
    main.mnuYJTJ->trigger();
    QWidget* stats = main.child("frmYJTJ");
    if (stats) {
        const QDate start = QDate::fromString(firstDay.left(10), "yyyy-MM-dd");
        find<ComboBox>(stats, "Combo1")->setEditText(salesperson);
        find<DatePicker>(stats, "DTPicker1")->setValue(start);
        find<DatePicker>(stats, "DTPicker2")->setValue(start.addMonths(1));
        r["stats_ms"] = measure(reps, nullptr, [&] {
            find<QPushButton>(stats, "Command1")->click();
            paint(find<DataGrid>(stats, "DataGrid1")->view()->viewport());
        });
        closeChild("frmYJTJ");
    }

    // The query window on the orders.
    main.mnuDDCX->trigger();
    QWidget* cx = main.child("frmCX");
    if (cx) {
        auto* column = find<ComboBox>(cx, "Combo1");
        auto* value = find<ComboBox>(cx, "Combo2");
        const int customerColumn = column->findText("客户名称");
        const int dateColumn = column->findText("预定时间");
        r["value_list_ms"] = measure(reps, nullptr, [&] {
            column->choose(customerColumn);
            (void)value->count();
        });
        find<QRadioButton>(cx, "Option4")->click();
        value->setEditText(customer);
        r["query_eq_ms"] = measure(reps, nullptr, [&] {
            find<QPushButton>(cx, "Command1")->click();
            paint(find<DataGrid>(cx, "DataGrid1")->view()->viewport());
        });
        column->choose(dateColumn);
        find<QRadioButton>(cx, "Option6")->click();
        value->setEditText(tenthDay.left(10));
        r["query_range_ms"] = measure(reps, nullptr, [&] {
            find<QPushButton>(cx, "Command1")->click();
            paint(find<DataGrid>(cx, "DataGrid1")->view()->viewport());
        });
        closeChild("frmCX");
    }
    main.closeChildren();
    settle();
    SqlDialect::closeAll();

    // The engine's own full scan of the same file, for reference.
    r["sqlite_scan_ms"] = measure(std::min(reps, 5), nullptr, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("sqlite3", {home + "/databases/Velmora.db", "SELECT * FROM 订单表"});
        p.waitForFinished(10 * 60 * 1000);
    });
    // The range query's keys as the engine reads them through the date's index.
    r["sqlite_range_ms"] = measure(std::min(reps, 5), nullptr, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(
            "sqlite3",
            {home + "/databases/Velmora.db",
             QString("SELECT 订单编号 FROM 订单表 WHERE 预定时间 >= '%1'").arg(tenthDay.left(10))});
        p.waitForFinished(10 * 60 * 1000);
    });
    // On the server, the same keys as its own shell reads them through the same index.
    if (!opt.server.isEmpty())
        r["psql_range_ms"] = measure(std::min(reps, 5), nullptr, [&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start("psql", {"-X", "-A", "-t", "-d", opt.server, "-c",
                             QString("SELECT 订单编号 FROM 订单表 WHERE 预定时间 >= '%1'")
                                 .arg(tenthDay.left(10))});
            p.waitForFinished(10 * 60 * 1000);
        });
    return r;
}

void printTable(const QJsonObject& r) {
    static const char* keys[] = {"open_orders_ms", "open_orders_rss_mb", "both_windows_rss_mb",
                                 "jump_middle_ms", "scroll_end_ms",      "chart_ms",
                                 "save_order_ms",  "delete_order_ms",    "stats_ms",
                                 "query_eq_ms",    "query_range_ms",     "sqlite_range_ms",
                                 "value_list_ms",  "login_ms",           "sqlite_scan_ms",
                                 "follow_ms",      "psql_range_ms"};
    std::printf("\n%d orders\n", r["orders"].toInt());
    for (const char* k : keys)
        if (r.contains(QLatin1String(k)))
            std::printf("  %-20s %10.2f\n", k, r[k].toDouble(-1));
    if (r.contains("stall")) {
        std::printf("  %-22s %14s %16s %10s  %s\n", "under a stall", "longest_gap_ms",
                    "waiting_shown_ms", "cancel_ms", "outcome");
        const QJsonObject stalls = r["stall"].toObject();
        for (auto it = stalls.begin(); it != stalls.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            std::printf("  %-22s %14.1f %16.1f %10.1f  %s\n", qUtf8Printable(it.key()),
                        o["longest_gap_ms"].toDouble(), o["waiting_shown_ms"].toDouble(),
                        o["cancel_ms"].toDouble(), qUtf8Printable(o["outcome"].toString()));
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Fonts::setupApplication(app);
    DatabaseWait::install();
    Options opt;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--orders" && i + 1 < args.size())
            opt.sizes = {args[++i].toInt()};
        else if (args[i] == "--json")
            opt.json = true;
        else if (args[i] == "--quick")
            opt.repeats = 5;
        else if (args[i] == "--keep" && i + 1 < args.size())
            opt.keep = args[++i];
        else if (args[i] == "--server" && i + 1 < args.size())
            opt.server = args[++i];
        else if (args[i] == "--stall" && i + 1 < args.size())
            opt.stallMs = args[++i].toInt() * 1000;
        else {
            std::fprintf(stderr, "usage: velmora-bench [--orders N] [--json] [--quick] [--keep "
                                 "DIR] [--server DBNAME] [--stall SECONDS]\n");
            return 2;
        }
    }
    for (int size : opt.sizes) {
        const QJsonObject r = benchSize(size, opt);
        if (!r.contains("open_orders_ms"))
            return 1;
        printTable(r);
        if (opt.json)
            std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
