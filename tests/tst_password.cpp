// SPDX-License-Identifier: GPL-3.0-or-later
// The password change dialog against real database files: what it shows, what it
// stores (a hash in the user's first row, nothing in clear on disk), the
// empty-password question, failures and cancelling.
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/Twips.h"
#include "shell/WindowRegistry.h"
#include "shell/frmMMXG.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTimer>

namespace {

// Runs the dialog inside the test process and checks it from three sides: the message boxes it
// raised, the Mdl_Main session values and the rows read back from the database. A test creates its
// TestDb and ScriptedMessages first, then adds users and calls logIn, because the dialog fills its
// boxes from the session when it opens. Clicks run the dialog's handlers synchronously, so results
// can be checked on the following line. Message boxes are flattened to strings, which lets one
// list comparison cover their number, order, wording, icon and buttons.
const QString Users = Schema::Users;

// The stored 密码 of every row, in table order.
QStringList storedPasswords(TestDb& db) {
    QStringList out;
    // Index 2 because column 0 comes before the inserted values: the name is read back at 1 and
    // the password at 2.
    for (const QVariantList& r : db.rows(Users))
        out << r[2].toString();
    return out;
}

// A logged-in session: the user's row holds 'stored' as it stands in the file
// (a hash, or clear text from older data).
void logIn(Session& session, const QString& name, const QString& password) {
    session.CurUserName = name;
    session.CurUserPwd = password;
}

std::unique_ptr<frmMMXG> openDialog(Session& session) {
    auto* w = WindowRegistry::create(QStringLiteral("frmMMXG"), session);
    auto* dlg = qobject_cast<frmMMXG*>(w);
    if (!dlg)
        delete w;
    else
        dlg->show();
    return std::unique_ptr<frmMMXG>(dlg);
}

// Joins the fields as title|text|icon|buttons, with the two enums as numbers, so that a mismatch
// prints readably in a list comparison.
QString describe(const MessageBox::Shown& s) {
    return s.title + "|" + s.text + "|" + QString::number(int(s.icon)) + "|" +
           QString::number(int(s.buttons));
}

QString info(const char* text) {
    return describe({QString::fromUtf8(text),
                     QStringLiteral("修改密码"),
                     MessageBox::Icon::Information,
                     MessageBox::Buttons::Ok,
                     {}});
}

// Taking the boxes also empties the record, so a second call in the same test sees only what was
// shown since the first.
QStringList shownBoxes() {
    QStringList out;
    for (const auto& s : MessageBox::takeShown())
        out << describe(s);
    return out;
}

} // namespace

// Qt Test runs a slot once per row of its _data partner, and cleanup() after each of those runs,
// so a queued answer or an unread box can't leak into the next row.
class TestPassword : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void layoutAndLoad();
    void success_data();
    void success();
    void emptyPassword_data();
    void emptyPassword();
    void failure_data();
    void failure();
    void onlyTheFirstOfTwoNamesakesChanges();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void menuItemOpensItModally();
};

void TestPassword::layoutAndLoad() {
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("王芳", "abc");
    logIn(db.session(), "王芳", "abc");
    auto dlg = openDialog(db.session());
    QVERIFY(dlg);
    QCOMPARE(dlg->windowTitle(), QString("用户密码修改"));
    QVERIFY(dlg->isModal());
    QCOMPARE(dlg->size(), QSize(Twips::toPx(3750), Twips::toPx(1860)));
    QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
    QVERIFY(!(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    FIND(QGroupBox, frame, dlg.get(), "Frame1");
    QVERIFY(frame->title().isEmpty());
    QCOMPARE(frame->geometry(), Twips::rect(240, 120, 3192, 1152));
    FIND(QLineEdit, text1, dlg.get(), "Text1");
    FIND(QLineEdit, text2, dlg.get(), "Text2");
    FIND(QPushButton, ok, dlg.get(), "Command1");
    FIND(QPushButton, cancel, dlg.get(), "Command2");
    QCOMPARE(text1->parentWidget(), frame);
    QCOMPARE(text1->geometry(), Twips::rect(960, 240, 1935, 315));
    QCOMPARE(text2->geometry(), Twips::rect(960, 660, 1935, 315));
    QCOMPARE(ok->text(), QString("确定"));
    QCOMPARE(ok->geometry(), Twips::rect(1320, 1440, 1092, 315));
    QCOMPARE(cancel->text(), QString("取消"));
    QCOMPARE(cancel->geometry(), Twips::rect(2520, 1440, 1092, 315));

    // The name locked but selectable, the password masked with '*'.
    QCOMPARE(text1->text(), QString("王芳"));
    QVERIFY(text1->isReadOnly());
    QCOMPARE(text2->text(), QString("abc"));
    QCOMPARE(text2->echoMode(), QLineEdit::Password);
    QCOMPARE(text2->displayText(), QString("***"));

    // Tab order 取消, 确定, 密码, 用户; the focus starts on 取消.
    QCOMPARE(dlg->focusWidget(), cancel);
    QCOMPARE(tabOrder(dlg.get(), cancel), (QStringList{"Command2", "Command1", "Text2", "Text1"}));

    // Centred across, a third of the way down.
    const QRect screen = dlg->screen()->geometry();
    const int left = dlg->x() - screen.x();
    const int top = dlg->y() - screen.y();
    QVERIFY(qAbs(left - (screen.width() - dlg->width() - left)) <= 1);
    QVERIFY(qAbs(2 * top - (screen.height() - dlg->height() - top)) <= 2);
    QVERIFY(shownBoxes().isEmpty());
}

void TestPassword::success_data() {
    QTest::addColumn<bool>("legacyClearText");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::newRow("new password") << false << "Alt-Kennwort7"
                                  << "Neu-Geheim#42";
    QTest::newRow("unchanged: written again") << false << "Alt-Kennwort7"
                                              << "Alt-Kennwort7";
    QTest::newRow("clear text from older data replaced") << true << "klartext-alt-9"
                                                         << "Neu-Geheim#42";
    QTest::newRow("chinese password") << false << "旧密码甲乙丙"
                                      << "新密码丁戊己庚";
}

void TestPassword::success() {
    QFETCH(bool, legacyClearText);
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("甲", "other-user-pw");
    const QString oldStored = legacyClearText ? oldPassword : PasswordHash::hash(oldPassword);
    db.insert(Users, {"李明", oldStored, 1, 0, 1, 0});
    logIn(db.session(), "李明", oldPassword);

    auto dlg = openDialog(db.session());
    QVERIFY(dlg);
    dlg->Text2->setText(newPassword);
    dlg->Command1->click();

    QCOMPARE(shownBoxes(), QStringList{info("修改密码成功！")});
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QVERIFY(!dlg->isVisible());
    QCOMPARE(db.session().CurUserPwd, newPassword);

    // A login with the new password succeeds against what is stored; the old one fails.
    const QList<QVariantList> rows = db.rows(Users);
    const QString stored = rows[1][2].toString();
    QVERIFY(PasswordHash::isHash(stored));
    QVERIFY(PasswordHash::matches(stored, newPassword));
    if (newPassword != oldPassword)
        QVERIFY(!PasswordHash::matches(stored, oldPassword));
    // Nothing else of the row, nor the other user, changed.
    QCOMPARE(rows[1][1].toString(), QString("李明"));
    QCOMPARE((QList<int>{rows[1][3].toInt(), rows[1][4].toInt(), rows[1][5].toInt(),
                         rows[1][6].toInt()}),
             (QList<int>{1, 0, 1, 0}));
    QVERIFY(PasswordHash::matches(rows[0][2].toString(), "other-user-pw"));

    // Neither the new nor the old password is anywhere on disk in clear.
    QCOMPARE(filesHolding(db.path(), newPassword), QStringList());
    QCOMPARE(filesHolding(db.path(), oldPassword), QStringList());

    // Reopened, the dialog shows the new password (masked).
    auto again = openDialog(db.session());
    QCOMPARE(again->Text2->text(), newPassword);
}

void TestPassword::emptyPassword_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes: stores the empty password") << true;
    QTest::newRow("no: stays open") << false;
}

void TestPassword::emptyPassword() {
    QFETCH(bool, yes);
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("赵", "secret");
    logIn(db.session(), "赵", "secret");
    const QStringList before = storedPasswords(db);

    auto dlg = openDialog(db.session());
    dlg->Text2->clear();
    dlg->Command2->setFocus();
    MessageBox::queueAnswer(yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
    dlg->Command1->click();

    const QString question = describe({"密码为空！你确定不设置密码吗？",
                                       "修改密码",
                                       MessageBox::Icon::Question,
                                       MessageBox::Buttons::YesNo,
                                       {}});
    if (yes) {
        QCOMPARE(shownBoxes(), (QStringList{question, info("修改密码成功！")}));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(db.session().CurUserPwd, QString());
        const QString stored = storedPasswords(db).value(0);
        // Stored as the hash of the empty text: the next login needs an empty box.
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::matches(stored, QString()));
        QVERIFY(!PasswordHash::matches(stored, "secret"));
    } else {
        QCOMPARE(shownBoxes(), QStringList{question});
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->focusWidget(), dlg->Text2);
        QCOMPARE(storedPasswords(db), before);
        QCOMPARE(db.session().CurUserPwd, QString("secret"));
        // And the dialog is still usable: a typed password is then saved.
        dlg->Text2->setText("after-no");
        dlg->Command1->click();
        QCOMPARE(shownBoxes(), QStringList{info("修改密码成功！")});
        QVERIFY(PasswordHash::matches(storedPasswords(db).value(0), "after-no"));
    }
}

void TestPassword::failure_data() {
    QTest::addColumn<QString>("fault");
    // An UPDATE that matches no row is not an SQL error, so the dialog must also treat zero
    // changed rows as a failure.
    QTest::newRow("no row for the user") << "renamed";
    QTest::newRow("write refused") << "query_only";
    QTest::newRow("database gone before load") << "missing";
}

void TestPassword::failure() {
    QFETCH(QString, fault);
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("钱", "old-pw");
    logIn(db.session(), "钱", "old-pw");
    if (fault == "renamed") // renamed in the users window since the login
        db.exec("UPDATE 用户表 SET 用户名称 = '钱二'");
    const QStringList before = storedPasswords(db);
    const QString connStr = db.session().ConnStr;
    if (fault == "missing")
        db.session().ConnStr = db.connStr() + "-gone";

    auto dlg = openDialog(db.session());
    QVERIFY(dlg);
    if (fault == "query_only") {
        // The program's own shared connection refuses every write from now on.
        QSqlQuery q(SqlDialect::connection(db.session().ConnStr));
        QVERIFY(q.exec("PRAGMA query_only = 1"));
    }
    dlg->Text2->setText("new-pw");
    dlg->Command1->click();
    db.session().ConnStr = connStr;

    QCOMPARE(shownBoxes(), QStringList{info("修改密码失败！")});
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QVERIFY(!dlg->isVisible());
    QCOMPARE(storedPasswords(db), before);
    QVERIFY(PasswordHash::matches(before.value(0), "old-pw"));
    // The session keeps the password the database still holds.
    QCOMPARE(db.session().CurUserPwd, QString("old-pw"));
}

void TestPassword::onlyTheFirstOfTwoNamesakesChanges() {
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("别人", "x");
    db.addUser("孙", "first");
    db.addUser("孙", "second");
    logIn(db.session(), "孙", "first");
    const QStringList before = storedPasswords(db);

    auto dlg = openDialog(db.session());
    dlg->Text2->setText("changed");
    dlg->Command1->click();

    QCOMPARE(shownBoxes(), QStringList{info("修改密码成功！")});
    const QStringList after = storedPasswords(db);
    QCOMPARE(after[0], before[0]);
    QVERIFY(PasswordHash::matches(after[1], "changed"));
    QCOMPARE(after[2], before[2]);
}

void TestPassword::cancelChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("取消") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Esc with the focus in the password box") << "esc-in-text";
    QTest::newRow("closed through its frame") << "close";
}

void TestPassword::cancelChangesNothing() {
    QFETCH(QString, how);
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("周", "keep-me");
    logIn(db.session(), "周", "keep-me");
    const QStringList before = storedPasswords(db);

    auto dlg = openDialog(db.session());
    dlg->Text2->setText("typed-but-cancelled");
    if (how == "button") {
        dlg->Command2->click();
    } else if (how == "esc") {
        QTest::keyClick(dlg->Command2, Qt::Key_Escape);
    } else if (how == "esc-in-text") {
        QTest::keyClick(dlg->Text2, Qt::Key_Escape);
    } else {
        dlg->close();
    }

    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(shownBoxes(), QStringList());
    QCOMPARE(storedPasswords(db), before);
    QCOMPARE(db.session().CurUserPwd, QString("keep-me"));
}

void TestPassword::menuItemOpensItModally() {
    TestDb db;
    ScriptedMessages scripted;
    db.addUser("吴", "pw");
    logIn(db.session(), "吴", "pw");
    frmMain main(db.session());
    main.show();

    QString seen;
    QTimer::singleShot(0, &main, [&] {
        auto* dlg = qobject_cast<frmMMXG*>(QApplication::activeModalWidget());
        if (!dlg) {
            seen = "no modal password dialog";
            return;
        }
        seen = dlg->objectName() + "|" + dlg->Text1->text();
        QTest::keyClick(dlg->Command2, Qt::Key_Escape);
    });
    main.mnuXGMM->trigger();
    QCOMPARE(seen, QString("frmMMXG|吴"));
    // Unloaded on the way out: the next opening loads afresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!main.findChild<frmMMXG*>());
    QCOMPARE(storedPasswords(db).size(), 1);
}

// Supplies a main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestPassword)
#include "tst_password.moc"
