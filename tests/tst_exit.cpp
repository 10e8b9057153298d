// SPDX-License-Identifier: GPL-3.0-or-later
// The ways out of the program. Each case runs the whole program as a process of
// its own (this test program again, through the same Mdl_Main::run as velmora),
// acts on its windows as a user would, and checks that the program then ends by
// itself, with status 0 and every connection released before it was removed.

// Mouse clicks go through the window system, so a window blocked by a modal one
// does not take them, as for a user.
#define QTEST_QPA_MOUSE_HANDLING

#include "TestSupport.h"

#include "data/ConnectionString.h"
#include "data/DatabaseThread.h"
#include "shell/ComboBox.h"
#include "shell/Mdl_Main.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

const char* const UserName = "admin";
const char* const Password = "pw";
// What the user in the program prints once every step is taken.
const char* const AllTaken = "all steps taken";

// ---- The user, inside the program's process --------------------------------

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "user: %s\n", qUtf8Printable(why));
    std::fflush(stderr);
    std::_Exit(3);
}

QMessageBox* messageBox(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->text() == text)
            return box;
    return nullptr;
}

bool loginUp(const Session& s) {
    return s.Login && s.Login->isVisible() && QApplication::activeModalWidget() == s.Login;
}

void click(QWidget* w, QPoint at = QPoint()) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Types into the control that has the focus.
void type(const char* text) {
    QWidget* f = QApplication::focusWidget();
    if (!f)
        fail(QStringLiteral("nothing has the focus to type \"%1\" into").arg(text));
    QTest::keyClicks(f, QString::fromLatin1(text));
}

// What the window manager does when the frame's close button is pressed.
void closeByFrame(QWidget* w) {
    if (!w->windowHandle())
        fail(QStringLiteral("%1 has no window").arg(w->objectName()));
    w->windowHandle()->close();
}

struct Step {
    QString what;
    std::function<bool()> ready; // the screen shows what the user waits for
    std::function<void()> act;
};

// Steps through the script: each step waits for what the user waits for, then
// acts. Each action runs from a posted call, so that the modal loops it opens
// leave the polling free to go on.
class User : public QObject {
public:
    // 'hurry' says when the splash's three seconds may pass at once.
    User(Session& session, QList<Step> steps, std::function<bool()> hurry, QObject* parent)
        : QObject(parent), m_session(session), m_steps(std::move(steps)),
          m_hurry(std::move(hurry)) {
        connect(&m_poll, &QTimer::timeout, this, &User::poll);
        m_poll.start(10);
        m_since.start();
    }

private:
    void poll() {
        frmFlash* splash = m_session.Flash;
        if (splash && splash->Timer1->isActive() && splash->Timer1->interval() != 0 && m_hurry()) {
            splash->Timer1->setInterval(0);
            splash->Timer1->start();
        }
        // A user acts once the program no longer waits for the database: what is
        // pressed while it waits goes nowhere.
        if (m_busy || m_next >= m_steps.size() || DatabaseThread::isWaiting())
            return;
        const Step& s = m_steps[m_next];
        if (!s.ready()) {
            if (m_since.elapsed() > 20000)
                fail(QStringLiteral("waited in vain for: ") + s.what);
            return;
        }
        ++m_next;
        m_busy = true;
        takeStep(s.what, s.act, m_next == m_steps.size());
    }

    void takeStep(const QString& what, const std::function<void()>& act, bool last) {
        QMetaObject::invokeMethod(
            this,
            [this, what, act, last] {
                if (DatabaseThread::isWaiting()) {
                    // A wait began meanwhile: the step is taken after it.
                    QTimer::singleShot(10, this,
                                       [this, what, act, last] { takeStep(what, act, last); });
                    return;
                }
                m_busy = false;
                m_since.restart();
                std::printf("%s\n", qUtf8Printable(what));
                if (last)
                    std::printf("%s\n", AllTaken);
                std::fflush(stdout);
                act();
            },
            Qt::QueuedConnection);
    }

    Session& m_session;
    QList<Step> m_steps;
    std::function<bool()> m_hurry;
    qsizetype m_next = 0;
    bool m_busy = false;
    QTimer m_poll;
    QElapsedTimer m_since;
};

Step loginShown(Session& s) {
    return {"the login", [&s] { return loginUp(s); }, [&s] {}};
}

// 取消, the question, and the answer.
QList<Step> cancel(Session& s, bool viaEsc, QMessageBox::StandardButton answer) {
    const QString question = QStringLiteral("确定退出本系统吗？");
    QList<Step> steps{loginShown(s)};
    steps << Step{"取消", [&s] { return loginUp(s); },
                  [&s, viaEsc] {
                      if (viaEsc)
                          QTest::keyClick(s.Login->windowHandle(), Qt::Key_Escape);
                      else
                          click(s.Login->cmdCancel);
                  }};
    steps << Step{question, [&s, question] { return messageBox(question) != nullptr; },
                  [&s, question, answer] { click(messageBox(question)->button(answer)); }};
    return steps;
}

QList<Step> leaveTheLogin(Session& s, const QString& how) {
    if (how == "frame")
        return {
            loginShown(s),
            {"the login's frame", [&s] { return loginUp(s); }, [&s] { closeByFrame(s.Login); }}};
    if (how == "esc")
        return cancel(s, true, QMessageBox::Yes);
    // 否 first leaves the login as it was; then 是.
    QList<Step> steps = cancel(s, false, QMessageBox::No);
    steps << Step{"the login after 否",
                  [&s] { return loginUp(s) && !messageBox(QStringLiteral("确定退出本系统吗？")); },
                  [&s] {}};
    steps << cancel(s, false, QMessageBox::Yes).mid(1);
    return steps;
}

// Chooses an item of the main window's menus with the mouse.
QList<Step> chooseMenu(Session& s, QMenu* frmMain::*menu, QAction* frmMain::*item) {
    return {{"a top menu", [&s] { return s.MainWindow && s.MainWindow->isVisible(); },
             [&s, menu] {
                 frmMain* m = s.MainWindow;
                 QMenuBar* bar = m->menuBar();
                 click(bar, bar->actionGeometry((m->*menu)->menuAction()).center());
             }},
            {"its item", [&s, menu] { return (s.MainWindow->*menu)->isVisible(); },
             [&s, menu, item] {
                 frmMain* m = s.MainWindow;
                 click(m->*menu, (m->*menu)->actionGeometry(m->*item).center());
             }}};
}

const QString CheckFailed = QStringLiteral("数据库连接失败!");

// The check's message is answered while the splash is still up ("early"), or
// after its time has run out, when the login is due.
bool splashMayEnd(const QString& way) {
    return !way.startsWith("early") || !messageBox(CheckFailed);
}

QList<Step> script(Session& s, const QString& way) {
    const QStringList parts = way.split(' ');
    QList<Step> steps;
    if (parts[0] == "missing" || parts[0] == "early") {
        const bool early = parts[0] == "early";
        steps << Step{CheckFailed,
                      [&s, early] {
                          if (!messageBox(CheckFailed))
                              return false;
                          if (s.Login && s.Login->isVisible())
                              fail(QStringLiteral("the login opened over the check's message"));
                          const bool splashUp = s.Flash && s.Flash->isVisible();
                          return splashUp == early;
                      },
                      [&s] { click(messageBox(CheckFailed)->button(QMessageBox::Ok)); }};
        steps << leaveTheLogin(s, parts[1]);
        return steps;
    }
    if (parts[0] == "login") {
        steps << leaveTheLogin(s, parts[1]);
        return steps;
    }
    // "main [window...]": log in, open the windows named, close the main window.
    steps << loginShown(s);
    steps << Step{"the name box", [&s] { return loginUp(s); },
                  [&s] { click(s.Login->Combo1->lineEdit()); }};
    steps << Step{"typing the name", [&s] { return loginUp(s); }, [&s] { type(UserName); }};
    steps << Step{"the password box", [&s] { return loginUp(s); },
                  [&s] { click(s.Login->txtPassword); }};
    steps << Step{"typing the password", [&s] { return loginUp(s); }, [&s] { type(Password); }};
    steps << Step{"确定", [&s] { return loginUp(s); }, [&s] { click(s.Login->cmdOK); }};
    for (const QString& window : parts.mid(1)) {
        if (window == "frmJDXX")
            steps << chooseMenu(s, &frmMain::mnuJDGL, &frmMain::mnuJDXX);
        else if (window == "frmDDXX")
            steps << chooseMenu(s, &frmMain::mnuDDGL, &frmMain::mnuDDXX);
        steps << Step{window + " open", [&s, window] { return s.MainWindow->child(window); },
                      [&s] {}};
    }
    steps << Step{"the main window's frame",
                  [&s] { return s.MainWindow && s.MainWindow->isVisible(); },
                  [&s] { closeByFrame(s.MainWindow); }};
    return steps;
}

QString theWay;

// The user starts once the program's session exists, before its startup runs: the
// check's message, when there is one, comes up inside the startup.
void startUser(Session& s) {
    new User(
        s, script(s, theWay), [] { return splashMayEnd(theWay); }, qApp);
}

} // namespace

// ---- The tests ---------------------------------------------------------------

class TestExit : public QObject {
    Q_OBJECT
private slots:
    void waysOut_data();
    void waysOut();
};

void TestExit::waysOut_data() {
    QTest::addColumn<QString>("folder"); // what the application folder holds
    QTest::addColumn<QString>("way");
    QTest::newRow("login: 取消, 否, 取消, 是") << "database"
                                               << "login cancel";
    QTest::newRow("login: Esc, 是") << "database"
                                    << "login esc";
    QTest::newRow("login: closed by its frame") << "database"
                                                << "login frame";
    QTest::newRow("main window closed after a login") << "database"
                                                      << "main";
    QTest::newRow("main window closed with two record windows open") << "database"
                                                                     << "main frmJDXX frmDDXX";
    QTest::newRow("no database: the message answered, then 取消, 是") << "nothing"
                                                                      << "missing cancel";
    QTest::newRow("no database: the message answered, then the login's frame") << "nothing"
                                                                               << "missing frame";
    QTest::newRow("no database: the message answered while the splash is up, then 取消, 是")
        << "nothing"
        << "early cancel";
    QTest::newRow("server unreachable: the message answered, then 取消, 是") << "unreachable server"
                                                                             << "missing cancel";
}

void TestExit::waysOut() {
    QFETCH(QString, folder);
    QFETCH(QString, way);
    TestDb db;
    QVERIFY(db.isValid());
    db.addUser(UserName, Password);
    QTemporaryDir other;
    if (folder == "unreachable server") {
        QVERIFY(QDir().mkpath(other.path() + "/databases"));
        QFile conf(ConnectionString::serverSettingsPath(other.path()));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("host=127.0.0.1\nport=1\ndbname=velmora\nconnect_timeout=5\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", folder == "database" ? db.folder() : other.path());

    const ProcessRun run =
        runProcess(QCoreApplication::applicationFilePath(), {"--way-out", way}, env, 60000);
    const QString said = QString("exit %1\n%2%3").arg(run.code).arg(run.out, run.err);
    // Every step was taken, then the program ended by itself (a program left
    // running is killed and counts as not finished).
    QVERIFY2(run.out.contains(AllTaken), qPrintable(said));
    QVERIFY2(run.code == 0, qPrintable(said));
    // No connection was removed while something still held it.
    QVERIFY2(!run.err.contains("still in use"), qPrintable(said));
}

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--way-out") == 0) {
        theWay = QString::fromUtf8(argv[2]);
        static int programArgc = 1;
        return Mdl_Main::run(programArgc, argv, startUser);
    }
    QApplication app(argc, argv);
    TestExit t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_exit.moc"
