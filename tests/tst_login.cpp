// SPDX-License-Identifier: GPL-3.0-or-later
// The login against real user tables: who gets in with which password and
// rights, what a refusal shows and leaves, the session it fills, the upgrade of
// clear-text passwords from older data, and cancelling.
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/Twips.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

const QString Users = Schema::Users;

// One row of the user table as a test writes it: "name|password|form|rights",
// form being hash (a stored hash), clear (older data) or null (nothing stored);
// rights the four column values, comma-separated.
void addRow(TestDb& db, const QString& description) {
    // split keeps empty fields, so "空||clear|1,1,1,1" still gives four parts, with an empty
    // password in f[1] and the rights in f[3]. A "|" inside a name or password would shift the
    // parts after it.
    const QStringList f = description.split('|');
    // Stays an invalid QVariant unless a branch below fills it; that is how the form null hands
    // the insert a missing value instead of an empty text.
    QVariant stored;
    if (f[2] == "hash")
        stored = PasswordHash::hash(f[1]);
    else if (f[2] == "clear")
        stored = f[1];
    // The values start at the name. A row read back has the id in front of them, so attempts()
    // finds the id at index 0 and the stored password at index 2.
    QVariantList values{f[0], stored};
    // The numbers go in as written, not reduced to 0 and 1: "2,0,-1,0" must reach the table as 2,
    // 0, -1, 0 for the case about non-zero values to mean anything.
    for (const QString& r : f[3].split(','))
        values << r.toInt();
    db.insert(Users, values);
}

// The windows Main loads, for one test: the hidden main window, then the login
// (which reads the user names at load).
struct LoginFixture {
    QPointer<frmMain> main;
    QPointer<frmLogin> login;
    explicit LoginFixture(Session& session) {
        main = new frmMain(session);
        session.MainWindow = main;
        login = new frmLogin(session);
        session.Login = login;
        login->show();
    }
    ~LoginFixture() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete login;
        delete main;
    }
};

// Who the session holds as logged in, with the rights.
struct LoggedIn {
    QString id, name, pwd;
    QList<bool> rights;
    static LoggedIn of(const Session& s) {
        return {s.CurUserID,
                s.CurUserName,
                s.CurUserPwd,
                {s.RightJDGL, s.RightDDGL, s.RightYWGL, s.RightYHGL}};
    }
    bool operator==(const LoggedIn&) const = default;
};

// A session left by someone else, to see that a refusal leaves it alone.
void setSentinelSession(Session& s) {
    s.CurUserID = "before-id";
    s.CurUserName = "before-name";
    s.CurUserPwd = "before-pwd";
    s.RightJDGL = true;
    s.RightDDGL = false;
    s.RightYWGL = true;
    s.RightYHGL = false;
}

QString describe(const MessageBox::Shown& s) {
    return s.title + "|" + s.text + "|" + QString::number(int(s.icon)) + "|" +
           QString::number(int(s.buttons));
}
QStringList shownBoxes() {
    QStringList out;
    for (const auto& s : MessageBox::takeShown())
        out << describe(s);
    return out;
}
QString error(const char* text) {
    return describe({QString::fromUtf8(text),
                     "错误",
                     MessageBox::Icon::Information,
                     MessageBox::Buttons::Ok,
                     {}});
}

// Counts a menu as enabled when both the QMenu and its action in the menu bar are, since either
// one being disabled is enough to keep the user out.
QList<bool> menusEnabled(frmMain* m) {
    QList<bool> out;
    for (QMenu* menu : {m->mnuJDGL, m->mnuDDGL, m->mnuYWGL, m->mnuYHGL})
        out << (menu->isEnabled() && menu->menuAction()->isEnabled());
    return out;
}

// The focus of an editable combo box sits on its inner line edit, so a descendant counts as well
// as the control itself. QWidget::focusWidget() is asked of the window, which also answers when
// that window is not the active one.
bool hasFocusIn(QWidget* window, QWidget* control) {
    QWidget* f = window->focusWidget();
    return f && (f == control || control->isAncestorOf(f));
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void layoutAndList();
    void attempts_data();
    void attempts();
    void tryAgainAfterARefusal();
    void enterInTheName_data();
    void enterInTheName();
    void unreadableDatabaseGivesAnEmptyList();
    void cancel_data();
    void cancel();
    void closingThroughTheFrameEndsTheProgram();
};

void TestLogin::layoutAndList() {
    TestDb db;
    ScriptedMessages scripted;
    for (const char* row : {"张三|a|hash|1,1,1,1", "李四|b|hash|0,0,0,0", "张三|c|clear|1,0,0,0",
                            "O'Brien|d|hash|1,1,1,1"})
        addRow(db, QString::fromUtf8(row));
    LoginFixture fx(db.session());
    frmLogin* w = fx.login;
    QCOMPARE(w->windowTitle(), QString("登录"));
    QVERIFY(w->isModal());
    QCOMPARE(w->size(), QSize(Twips::toPx(3750), Twips::toPx(1350)));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(w->Combo1->geometry().topLeft(), Twips::rect(840, 120, 0, 0).topLeft());
    QCOMPARE(w->Combo1->width(), Twips::toPx(2415));
    QCOMPARE(w->txtPassword->geometry().topLeft(), Twips::rect(840, 516, 0, 0).topLeft());
    QCOMPARE(w->txtPassword->width(), Twips::toPx(2445));
    QCOMPARE(w->cmdOK->text(), QString("确定"));
    QCOMPARE(w->cmdOK->geometry(), Twips::rect(1260, 960, 1140, 330));
    QCOMPARE(w->cmdCancel->text(), QString("取消"));
    QCOMPARE(w->cmdCancel->geometry(), Twips::rect(2520, 960, 1140, 330));
    QVERIFY(w->Combo1->isEditable());

    // Every name in table order, duplicates included; both boxes empty.
    QStringList listed;
    for (int i = 0; i < w->Combo1->count(); ++i)
        listed << w->Combo1->itemText(i);
    QCOMPARE(listed, (QStringList{"张三", "李四", "张三", "O'Brien"}));
    QCOMPARE(w->Combo1->currentText(), QString());
    QCOMPARE(w->txtPassword->text(), QString());

    w->txtPassword->setText("abc");
    QCOMPARE(w->txtPassword->displayText(), QString("***"));
    QCOMPARE(w->focusWidget(), w->cmdOK);
    QCOMPARE(tabOrder(w, w->cmdOK), (QStringList{"cmdOK", "cmdCancel", "txtPassword", "Combo1"}));

    const QRect screen = w->screen()->geometry();
    const int left = w->x() - screen.x();
    const int top = w->y() - screen.y();
    QVERIFY(qAbs(left - (screen.width() - w->width() - left)) <= 1);
    QVERIFY(qAbs(2 * top - (screen.height() - w->height() - top)) <= 2);
    QVERIFY(shownBoxes().isEmpty());
}

void TestLogin::attempts_data() {
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<int>("pick");     // list entry chosen, or -1: the name is typed
    QTest::addColumn<QString>("name"); // typed (when pick is -1)
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("outcome"); // ok, wrong, unknown, empty
    QTest::addColumn<int>("row");         // the row that logs in
    QTest::addColumn<QList<bool>>("rights");

    const QStringList two{"张三|pw-zhang|hash|1,1,1,1", "李四|pw-li|hash|0,1,0,1"};
    const QStringList twins{"王|first-pw|hash|1,0,0,0", "王|second-pw|hash|0,1,1,1"};
    const QList<bool> all{true, true, true, true};
    const QList<bool> none{false, false, false, false};
    const QList<bool> li{false, true, false, true};
    const QList<bool> first{true, false, false, false};

    QTest::newRow("typed name") << two << -1 << "李四"
                                << "pw-li"
                                << "ok" << 1 << li;
    QTest::newRow("name picked from the list") << two << 1 << ""
                                               << "pw-li"
                                               << "ok" << 1 << li;
    QTest::newRow("twins: the first row decides") << twins << -1 << "王"
                                                  << "first-pw"
                                                  << "ok" << 0 << first;
    QTest::newRow("twins: the second row's password is refused") << twins << -1 << "王"
                                                                 << "second-pw"
                                                                 << "wrong" << -1 << none;
    QTest::newRow("twins: picking the second entry still finds the first") << twins << 1 << ""
                                                                           << "first-pw"
                                                                           << "ok" << 0 << first;
    QTest::newRow("password differs in letter case")
        << QStringList{"赵|Secret|hash|1,1,1,1"} << -1 << "赵"
        << "secret"
        << "wrong" << -1 << none;
    QTest::newRow("clear-text password differs in letter case")
        << QStringList{"赵|Secret|clear|1,1,1,1"} << -1 << "赵"
        << "SECRET"
        << "wrong" << -1 << none;
    QTest::newRow("password with a trailing blank")
        << QStringList{"赵|pw|hash|1,1,1,1"} << -1 << "赵"
        << "pw "
        << "wrong" << -1 << none;
    QTest::newRow("name differs in letter case")
        << QStringList{"Admin|pw|hash|1,1,1,1"} << -1 << "admin"
        << "pw"
        << "unknown" << -1 << none;
    QTest::newRow("name with a trailing blank is not trimmed") << two << -1 << "张三 "
                                                               << "pw-zhang"
                                                               << "unknown" << -1 << none;
    QTest::newRow("stored password empty text") << QStringList{"空||clear|1,1,1,1"} << -1 << "空"
                                                << ""
                                                << "ok" << 0 << all;
    QTest::newRow("stored password null") << QStringList{"空||null|1,1,1,1"} << -1 << "空"
                                          << ""
                                          << "ok" << 0 << all;
    QTest::newRow("stored hash of the empty password")
        << QStringList{"空||hash|1,1,1,1"} << -1 << "空"
        << ""
        << "ok" << 0 << all;
    QTest::newRow("empty stored password, something typed")
        << QStringList{"空||clear|1,1,1,1"} << -1 << "空"
        << "x"
        << "wrong" << -1 << none;
    QTest::newRow("stored password, nothing typed") << two << -1 << "张三"
                                                    << ""
                                                    << "wrong" << -1 << none;
    QTest::newRow("no rights at all") << QStringList{"钱|pw|hash|0,0,0,0"} << -1 << "钱"
                                      << "pw"
                                      << "ok" << 0 << none;
    QTest::newRow("any non-zero value grants")
        << QStringList{"钱|pw|hash|2,0,-1,0"} << -1 << "钱"
        << "pw"
        << "ok" << 0 << QList<bool>{true, false, true, false};
    QTest::newRow("clear text from older data accepted")
        << QStringList{"老|klartext-Passwort-77|clear|1,1,0,0"} << -1 << "老"
        << "klartext-Passwort-77"
        << "ok" << 0 << QList<bool>{true, true, false, false};
    QTest::newRow("clear text from older data, wrong password")
        << QStringList{"老|klartext-Passwort-77|clear|1,1,0,0"} << -1 << "老"
        << "klartext-Passwort-78"
        << "wrong" << -1 << none;
    QTest::newRow("quotes in the name are a value")
        << QStringList{"O'Brien \"x\"|pw|hash|1,1,1,1"} << -1 << "O'Brien \"x\""
        << "pw"
        << "ok" << 0 << all;
    QTest::newRow("SQL in the name matches nothing") << two << -1 << "' OR 1=1 --"
                                                     << "pw-zhang"
                                                     << "unknown" << -1 << none;
    QTest::newRow("unknown name") << two << -1 << "王五"
                                  << "pw-zhang"
                                  << "unknown" << -1 << none;
    QTest::newRow("empty user table") << QStringList{} << -1 << "张三"
                                      << "pw"
                                      << "unknown" << -1 << none;
    QTest::newRow("empty name") << two << -1 << ""
                                << "pw-zhang"
                                << "empty" << -1 << none;
}

void TestLogin::attempts() {
    QFETCH(QStringList, users);
    QFETCH(int, pick);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, outcome);
    QFETCH(int, row);
    QFETCH(QList<bool>, rights);

    TestDb db;
    ScriptedMessages scripted;
    for (const QString& u : users)
        addRow(db, u);
    const QList<QVariantList> before = db.rows(Users);
    LoginFixture fx(db.session());
    frmLogin* w = fx.login;

    if (pick >= 0) {
        w->Combo1->choose(pick);
        name = w->Combo1->currentText();
    } else {
        typeText(w->Combo1->lineEdit(), name);
        QCOMPARE(w->Combo1->currentText(), name);
    }
    typeText(w->txtPassword, password);
    setSentinelSession(db.session());
    const LoggedIn sentinel = LoggedIn::of(db.session());
    w->cmdOK->click();

    if (outcome == "ok") {
        QCOMPARE(shownBoxes(), QStringList());
        const QVariantList& r = before[row];
        QCOMPARE(LoggedIn::of(db.session()), (LoggedIn{r[0].toString(), name, password, rights}));
        QCOMPARE(menusEnabled(fx.main), rights);
        QCOMPARE(fx.main->windowTitle(), "旅行社Velmora--当前用户：" + name);
        QVERIFY(fx.main->isVisible());
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Accepted));
        // The session holds the password; the box no longer does, nor can it be
        // brought back by an undo.
        QCOMPARE(w->txtPassword->text(), QString());
        QVERIFY(!w->txtPassword->isUndoAvailable());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!fx.login); // unloaded

        // A hash stays as it was; anything else is replaced by its hash, and the
        // clear text leaves no trace in the file or its logs.
        const QList<QVariantList> after = db.rows(Users);
        const QString stored = after[row][2].toString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::matches(stored, password));
        if (PasswordHash::isHash(r[2].toString()))
            QCOMPARE(after, before);
        for (int i = 0; i < after.size(); ++i)
            if (i != row)
                QCOMPARE(after[i], before[i]);
        // Only a clear text that was stored can have left a trace; a short password
        // searched for in the bytes of a file of hashes would be found by chance.
        if (!password.isEmpty() && !PasswordHash::isHash(r[2].toString()))
            QCOMPARE(filesHolding(db.path(), password), QStringList());
        return;
    }

    // Refused: the message, the focus and selection; the window as it was, the
    // session and the table untouched.
    if (outcome == "empty") {
        QCOMPARE(shownBoxes(), QStringList{error("请输入用户名。")});
        QVERIFY(hasFocusIn(w, w->Combo1));
    } else if (outcome == "unknown") {
        QCOMPARE(shownBoxes(), QStringList{error("没有这个用户！请确认用户名。")});
        QVERIFY(hasFocusIn(w, w->Combo1));
        QCOMPARE(w->Combo1->lineEdit()->selectionStart(), 0);
        QCOMPARE(w->Combo1->lineEdit()->selectedText(), name);
    } else {
        QCOMPARE(shownBoxes(), QStringList{error("密码输入不正确！请确认密码。")});
        QCOMPARE(w->focusWidget(), w->txtPassword);
        if (!password.isEmpty())
            QCOMPARE(w->txtPassword->selectionStart(), 0);
        QCOMPARE(w->txtPassword->selectionLength(), int(password.size()));
    }
    QCOMPARE(LoggedIn::of(db.session()), sentinel);
    QVERIFY(w->isVisible());
    QVERIFY(!fx.main->isVisible());
    QCOMPARE(fx.main->windowTitle(), QString("Velmora"));
    QCOMPARE(w->Combo1->currentText(), name);
    QCOMPARE(w->txtPassword->text(), password);
    QCOMPARE(db.rows(Users), before);
}

void TestLogin::tryAgainAfterARefusal() {
    TestDb db;
    ScriptedMessages scripted;
    addRow(db, "孙|right-pw|hash|1,1,1,1");
    LoginFixture fx(db.session());
    frmLogin* w = fx.login;
    typeText(w->Combo1->lineEdit(), "孙");
    typeText(w->txtPassword, "wrong-pw");
    w->cmdOK->click();
    QCOMPARE(shownBoxes(), QStringList{error("密码输入不正确！请确认密码。")});
    // The whole password is selected: typing replaces it. Enter in the box presses 确定.
    typeText(w->txtPassword, "right-pw");
    QCOMPARE(w->txtPassword->text(), QString("right-pw"));
    QTest::keyClick(w->txtPassword, Qt::Key_Return);
    QCOMPARE(shownBoxes(), QStringList());
    QCOMPARE(db.session().CurUserName, QString("孙"));
    QVERIFY(fx.main->isVisible());
}

void TestLogin::enterInTheName_data() {
    QTest::addColumn<QString>("name"); // typed into the name box
    QTest::addColumn<int>("pick");     // the list entry chosen with F4, arrows and Enter, or -1
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome"); // ok, wrong, unknown, empty
    const int ret = Qt::Key_Return, enter = Qt::Key_Enter;
    QTest::newRow("typed, Enter") << "李四" << -1 << ret << "ok";
    QTest::newRow("typed, keypad Enter") << "李四" << -1 << enter << "ok";
    QTest::newRow("typed with the other's password") << "张三" << -1 << ret << "wrong";
    QTest::newRow("an unknown name") << "王五" << -1 << ret << "unknown";
    QTest::newRow("nothing typed") << "" << -1 << ret << "empty";
    QTest::newRow("the first entry of the list") << "" << 0 << ret << "wrong";
    QTest::newRow("the middle entry of the list") << "" << 2 << ret << "ok";
    QTest::newRow("the last entry of the list") << "" << 4 << enter << "wrong";
}

// Enter in the name box presses 确定, as Enter in the password does; Enter in the
// open list only chooses the entry, and the next Enter presses 确定.
void TestLogin::enterInTheName() {
    QFETCH(QString, name);
    QFETCH(int, pick);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    TestDb db;
    ScriptedMessages scripted;
    for (const char* user :
         {"张三|pw-zhang|hash|1,1,1,1", "赵六|pw-zhao|hash|1,1,1,1", "李四|pw-li|hash|0,1,0,1",
          "孙七|pw-sun|hash|1,1,1,1", "周八|pw-zhou|hash|1,1,1,1"})
        addRow(db, QString::fromUtf8(user));
    LoginFixture fx(db.session());
    frmLogin* w = fx.login;
    QVERIFY(QTest::qWaitForWindowExposed(w));
    typeText(w->txtPassword, "pw-li");
    w->Combo1->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), w->Combo1);
    const Qt::KeyboardModifiers keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    if (pick >= 0) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        QVERIFY2(QApplication::activePopupWidget(), "the list opened");
        QAbstractItemView* list = w->Combo1->view();
        if (list->currentIndex().row() < 0)
            QTest::keyClick(list, Qt::Key_Down);
        for (int i = list->currentIndex().row(); i < pick; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key(key), keypad);
        // Chosen, and nothing more: the list is closed, the login still there.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(w->Combo1->currentText(), w->Combo1->itemText(pick));
        QCOMPARE(shownBoxes(), QStringList());
        QVERIFY(w->isVisible());
        QVERIFY(db.session().CurUserName.isEmpty());
        name = w->Combo1->currentText();
    } else {
        typeText(QApplication::focusWidget(), name);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), keypad);
    if (outcome == "ok") {
        QCOMPARE(shownBoxes(), QStringList());
        QCOMPARE(db.session().CurUserName, name);
        QVERIFY(fx.main->isVisible());
        QVERIFY(!w->isVisible());
        return;
    }
    const char* text = outcome == "empty"     ? "请输入用户名。"
                       : outcome == "unknown" ? "没有这个用户！请确认用户名。"
                                              : "密码输入不正确！请确认密码。";
    QCOMPARE(shownBoxes(), QStringList{error(text)});
    QVERIFY(db.session().CurUserName.isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(!fx.main->isVisible());
}

void TestLogin::unreadableDatabaseGivesAnEmptyList() {
    TestDb db;
    ScriptedMessages scripted;
    addRow(db, "孙|pw|hash|1,1,1,1");
    db.session().ConnStr = db.connStr() + "-missing";
    LoginFixture fx(db.session());
    QCOMPARE(fx.login->Combo1->count(), 0);
    QCOMPARE(shownBoxes(), QStringList()); // the startup check reports it, not the login
    typeText(fx.login->Combo1->lineEdit(), "孙");
    typeText(fx.login->txtPassword, "pw");
    fx.login->cmdOK->click();
    QCOMPARE(shownBoxes(), QStringList{error("没有这个用户！请确认用户名。")});
    QVERIFY(fx.login->isVisible());
}

void TestLogin::cancel_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::newRow("取消, No") << "button" << false;
    QTest::newRow("取消, Yes") << "button" << true;
    QTest::newRow("Esc, No") << "esc" << false;
    QTest::newRow("Esc in the password box, Yes") << "esc-in-text" << true;
}

void TestLogin::cancel() {
    QFETCH(QString, how);
    QFETCH(bool, yes);
    TestDb db;
    ScriptedMessages scripted;
    addRow(db, "孙|pw|hash|1,1,1,1");
    LoginFixture fx(db.session());
    typeText(fx.login->Combo1->lineEdit(), "孙");
    typeText(fx.login->txtPassword, "pw");
    MessageBox::queueAnswer(yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
    if (how == "button")
        fx.login->cmdCancel->click();
    else if (how == "esc")
        QTest::keyClick(fx.login, Qt::Key_Escape);
    else
        QTest::keyClick(fx.login->txtPassword, Qt::Key_Escape);

    QCOMPARE(shownBoxes(), QStringList{describe({"确定退出本系统吗？",
                                                 "退出系统",
                                                 MessageBox::Icon::Question,
                                                 MessageBox::Buttons::YesNo,
                                                 {}})});
    QCOMPARE(db.session().CurUserName, QString());
    QVERIFY(!fx.main->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (yes) {
        // Every window unloaded: the login and the hidden main window.
        QVERIFY(!fx.login);
        QVERIFY(!fx.main);
    } else {
        QVERIFY(fx.login && fx.login->isVisible());
        QVERIFY(fx.main);
        QCOMPARE(fx.login->txtPassword->text(), QString("pw"));
    }
}

void TestLogin::closingThroughTheFrameEndsTheProgram() {
    TestDb db;
    ScriptedMessages scripted;
    addRow(db, "孙|pw|hash|1,1,1,1");
    LoginFixture fx(db.session());
    fx.login->close();
    QCOMPARE(shownBoxes(), QStringList()); // nothing asked
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fx.login);
    QVERIFY(!fx.main);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
