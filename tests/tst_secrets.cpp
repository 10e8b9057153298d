// SPDX-License-Identifier: GPL-3.0-or-later
// No password in clear anywhere: after an old clear-text password is replaced at
// login, a password changed in the password dialog and one set in the users
// window, none of them is in the database file, its logs, a backup, or what the
// tools print; every password box masks.
#include "ShellTest.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "records/frmYHGL.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmLogin.h"
#include "shell/frmMMXG.h"
#include "shell/frmMain.h"

#include <QLineEdit>
#include <QPushButton>

namespace {
const QString OldPassword = QStringLiteral("Cl3ar-Old-Pw");
const QString DialogPassword = QStringLiteral("N3w-Dialog-Pw");
const QString UsersPassword = QStringLiteral("Us3r-Window-Pw");

QStringList holding(const QString& path, const QString& secret) {
    QStringList out = filesHolding(path, secret);
    // Also as UTF-16, the other way a text could land in a file.
    QFile f(path);
    const QByteArray wide(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(wide))
        out << path + " (UTF-16)";
    return out;
}
} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void noPasswordInClearAnywhere();
};

void TestSecrets::noPasswordInClearAnywhere() {
    TestDb db;
    ScriptedMessages msgs;
    // A user from older data, password in clear; and a second user.
    db.insert(Schema::Users, {"老王", OldPassword, 1, 1, 1, 1});
    db.addUser("小李", "whatever", 1, 0, 0, 0);

    // Logging in replaces the clear text by its hash.
    {
        frmMain main(db.session());
        db.session().MainWindow = &main;
        auto* login = new frmLogin(db.session());
        QCOMPARE(login->txtPassword->echoMode(), QLineEdit::Password);
        login->Combo1->setEditText("老王");
        login->txtPassword->setText(OldPassword);
        login->cmdOK->click();
        QCOMPARE(db.session().CurUserName, QString("老王"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.session().MainWindow = nullptr;
    }
    // The user changes it in the password dialog...
    {
        frmMMXG dialog(db.session());
        QCOMPARE(dialog.Text2->echoMode(), QLineEdit::Password);
        dialog.Text2->setText(DialogPassword);
        dialog.Command1->click();
        QCOMPARE(MessageBox::takeShown().value(0).text, QString("修改密码成功！"));
    }
    // ...and sets another user's in the users window.
    {
        frmYHGL users(db.session());
        users.show();
        QCOMPARE(users.Text2->echoMode(), QLineEdit::Password);
        users.recordset()->setAbsolutePosition(1);
        users.ShowCurrentRow();
        QVERIFY(!users.Text2->text().startsWith("$argon2")); // the box never holds the hash
        users.Command2->click();
        users.Text2->selectAll();
        typeText(users.Text2, UsersPassword);
        MessageBox::queueAnswer(MessageBox::Answer::Yes);
        users.Command4->click();
        QVERIFY(!users.Editing);
    }
    const auto rows = db.rows(Schema::Users);
    QVERIFY(PasswordHash::matches(rows[0][2].toString(), DialogPassword));
    QVERIFY(PasswordHash::matches(rows[1][2].toString(), UsersPassword));

    // A backup, taken while the program's connection is open.
    const QString backup = db.folder() + "/backup.db";
    const ProcessRun admin = runAdmin(db.folder(), {"backup", backup});
    QCOMPARE(admin.code, 0);
    const QString printed = admin.out + admin.err;

    for (const QString& secret : {OldPassword, DialogPassword, UsersPassword}) {
        QCOMPARE(holding(db.path(), secret), QStringList());
        QCOMPARE(holding(db.path() + "-wal", secret), QStringList());
        QCOMPARE(holding(backup, secret), QStringList());
        QVERIFY(!printed.contains(secret));
    }
}

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
