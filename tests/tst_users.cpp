// SPDX-License-Identifier: GPL-3.0-or-later
// The users and rights window driven as a user drives it: its checks and the
// confirmation of the rights, the duplicate rule, and the password box, which
// stores salted hashes and never puts back a password it did not type.
#include "AwkwardTexts.h"
#include "TestSupport.h"

#include "data/PasswordHash.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "records/frmYHGL.h"
#include "shell/ComboBox.h"
#include "shell/DataGrid.h"
#include "shell/MessageBox.h"
#include "shell/Twips.h"
#include "shell/frmLogin.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <memory>

using MessageBox::Answer;
using MessageBox::Buttons;
using MessageBox::Icon;

namespace {

std::unique_ptr<frmYHGL> openWindow(Session& session) {
    auto w = std::make_unique<frmYHGL>(session);
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the users window did not become active");
    return w;
}

// Ticks the boxes named by digits: "14" ticks Check1 and Check4, unticks the others.
void setRights(frmYHGL* w, const QString& digits) {
    // The list order ties a digit to its box: i = 2 gives '3', which is Check3. Boxes not named
    // are unticked, so the outcome does not depend on what was ticked before, and an empty text
    // clears all four.
    const QList<QCheckBox*> boxes{w->Check1, w->Check2, w->Check3, w->Check4};
    for (int i = 0; i < 4; ++i)
        boxes[i]->setChecked(digits.contains(QChar('1' + i)));
}

// The reverse of setRights. Digits come out in box order, so expected values must be written
// ascending: after setRights with "41" this returns "14".
QString rightsShown(frmYHGL* w) {
    QString out;
    const QList<QCheckBox*> boxes{w->Check1, w->Check2, w->Check3, w->Check4};
    for (int i = 0; i < 4; ++i)
        if (boxes[i]->isChecked())
            out += QChar('1' + i);
    return out;
}

// Key presses carrying each character, as a keyboard or an input method sends them.
void typeKeys(QWidget* w, const QString& text) {
    // Splitting by code point sends a character outside the BMP as one event carrying both
    // surrogates. A loop over QChar would send the two halves as separate keys.
    for (char32_t c : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(&c, 1),
                            Qt::NoModifier);
}

// Replaces the content through key events, because setText() would not count as an edit by the
// user. The selection makes the first key overwrite the old text; an empty text sends no
// characters, so Backspace deletes the selection instead.
void typeInto(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        typeKeys(e, text);
}

// A file that cannot be opened counts as empty, so the search also works when there is no log
// beside the database.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether a text lies anywhere in the database file or its write-ahead log.
bool inDatabaseBytes(TestDb& db, const QString& text) {
    // SQLite may hold recent commits in the log until a checkpoint moves them to the main file, so
    // both are searched.
    const QByteArray bytes = fileBytes(db.path()) + fileBytes(db.path() + "-wal");
    // SQLite can store text as UTF-8 or UTF-16, so both forms are looked for. The length is in
    // bytes, two per code unit: "ab" becomes 4 bytes.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()),
                           text.size() * qsizetype(sizeof(char16_t)));
    return bytes.contains(text.toUtf8()) || bytes.contains(utf16);
}

// Names need not be unique, so the order puts the user with the lowest 编号 first. A NULL password
// and an empty one both come back as an empty string.
QString storedPassword(TestDb& db, const QString& name) {
    return db.scalar("SELECT 密码 FROM 用户表 WHERE 用户名称 = ? ORDER BY 编号", {name}).toString();
}

// The title expected on messages without an icon. The confirmation is titled 确定？ and the
// missing-rights message 用户管理.
const QString AppTitle = MessageBox::applicationTitle();

// Logs in through the login window as a user does: the name and the password
// typed key by key, then 确定. Returns the messages shown; none when it let in.
QStringList logIn(Session& session, const QString& name, const QString& password) {
    QPointer<frmLogin> login = new frmLogin(session);
    login->show();
    login->Combo1->lineEdit()->setFocus();
    typeKeys(login->Combo1->lineEdit(), name);
    login->txtPassword->setFocus();
    typeKeys(login->txtPassword, password);
    login->cmdOK->click();
    const QStringList shown = takeMessages();
    if (shown.isEmpty() && (!login || login->result() != QDialog::Accepted))
        return {"the login did not end"};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete login;
    return shown;
}

} // namespace

class TestUsers : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void controlsWhereTheDesignPutsThem_data();
    void controlsWhereTheDesignPutsThem();
    void gridNeverShowsPasswords();
    void rightsPrompt_data();
    void rightsPrompt();
    void checksInOrder_data();
    void checksInOrder();
    void noToTheConfirmationKeepsTheModification();
    void duplicateAddAfterTheConfirmation();
    void modificationMayTakeAnothersName();
    void savedPasswordLogsIn_data();
    void savedPasswordLogsIn();
    void replacedPasswordLeavesNoTrace();
    void untouchedPasswordIsNotWritten_data();
    void untouchedPasswordIsNotWritten();
    void editingTheStandIn_data();
    void editingTheStandIn();
    void passwordStoredAsTypedOrPasted_data();
    void passwordStoredAsTypedOrPasted();
    void userWithoutPasswordShowsEmptyBox();
    void rightsReadAsTheLoginGrantsThem_data();
    void rightsReadAsTheLoginGrantsThem();
};

// The row name doubles as the object name to look up. Positions are in twips and relative to the
// direct parent, so the check boxes are measured from Frame2 and not from Frame1.
void TestUsers::controlsWhereTheDesignPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    auto row = [](const char* n, const char* p, QRect r, const char* t) {
        QTest::newRow(n) << QString(n) << QString(p) << r << QString::fromUtf8(t);
    };
    // The text column stays empty for the two line edits, because the test compares it only for
    // buttons and group boxes.
    row("Text1", "Frame1", {1140, 300, 1815, 270}, "");
    row("Text2", "Frame1", {1140, 660, 1815, 315}, "");
    row("Command1", "Frame1", {3120, 240, 1215, 315}, "添加");
    row("Command2", "Frame1", {4440, 240, 1215, 315}, "修改");
    row("Command4", "Frame1", {3120, 720, 1215, 315}, "保存");
    row("Command3", "Frame1", {4440, 720, 1215, 315}, "删除");
    row("Frame2", "Frame1", {120, 1200, 5475, 855}, "权限设置");
    row("Check1", "Frame2", {240, 360, 1035, 195}, "酒店管理");
    row("Check2", "Frame2", {1560, 360, 1035, 195}, "订单管理");
    row("Check3", "Frame2", {2880, 360, 1035, 195}, "业务管理");
    row("Check4", "Frame2", {4200, 360, 1035, 195}, "用户管理");
}

void TestUsers::controlsWhereTheDesignPutsThem() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    TestDb db;
    frmYHGL w(db.session());
    QWidget* c = w.findChild<QWidget*>(name);
    QVERIFY2(c, qPrintable("missing control " + name));
    QCOMPARE(c->parentWidget()->objectName(), parent);
    const QRect design = Twips::rect(twips.x(), twips.y(), twips.width(), twips.height());
    if (auto* box = qobject_cast<QCheckBox*>(c)) {
        // At its design place, but whole: the design's height is less than the
        // indicator. It stays inside its frame and clear of its neighbours.
        QCOMPARE(box->pos(), design.topLeft());
        QVERIFY2(box->height() >= box->sizeHint().height(),
                 qPrintable(QString("%1 < %2").arg(box->height()).arg(box->sizeHint().height())));
        QVERIFY(box->width() >= box->sizeHint().width());
        QVERIFY(box->width() >= design.width());
        QVERIFY(w.Frame2->rect().contains(box->geometry()));
        for (QCheckBox* other : w.Frame2->findChildren<QCheckBox*>())
            if (other != box)
                QVERIFY2(!other->geometry().intersects(box->geometry()),
                         qPrintable(other->objectName()));
    } else {
        QCOMPARE(c->geometry(), design);
    }
    if (auto* b = qobject_cast<QAbstractButton*>(c))
        QCOMPARE(b->text(), text);
    if (auto* g = qobject_cast<QGroupBox*>(c))
        QCOMPARE(g->title(), text);
    QCOMPARE(w.Frame1->title(), QString("详细资料"));
    QCOMPARE(w.DataGrid1->captionLabel()->text(), QString("用户列表"));
    QCOMPARE(w.Text2->echoMode(), QLineEdit::Password);
}

void TestUsers::gridNeverShowsPasswords() {
    TestDb db;
    db.addUser("甲", "secret-甲");
    db.addUser("乙", "secret-乙");
    auto w = openWindow(db.session());
    QAbstractItemModel* m = w->DataGrid1->view()->model();
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             (QStringList{"编号", "用户名称", "酒店管理", "订单管理", "业务管理", "用户管理"}));
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            QVERIFY(!m->index(r, c).data().toString().startsWith("$argon2"));
    // Nor does the password box show the stored value.
    QCOMPARE(w->Text2->text(), frmYHGL::passwordMask());
}

// The four single rights tie each name to its box. The combined rows fix the separator and the
// order, with "14" covering boxes that are not neighbours.
void TestUsers::rightsPrompt_data() {
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("prompt");
    auto row = [](const char* rights, const char* prompt) {
        QTest::newRow(rights) << QString(rights) << QString::fromUtf8(prompt);
    };
    row("1", "当前用户拥有的权限有：酒店管理，设定正确吗？");
    row("2", "当前用户拥有的权限有：订单管理，设定正确吗？");
    row("3", "当前用户拥有的权限有：业务管理，设定正确吗？");
    row("4", "当前用户拥有的权限有：用户管理，设定正确吗？");
    row("14", "当前用户拥有的权限有：酒店管理，用户管理，设定正确吗？");
    row("23", "当前用户拥有的权限有：订单管理，业务管理，设定正确吗？");
    row("1234", "当前用户拥有的权限有：酒店管理，订单管理，业务管理，用户管理，设定正确吗？");
}

// The prompt lists the ticked rights in box order; No writes nothing and leaves
// the add under way with what was typed.
void TestUsers::rightsPrompt() {
    QFETCH(QString, rights);
    QFETCH(QString, prompt);
    TestDb db;
    db.addUser("甲", "pw");
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command1->click();
    typeInto(w->Text1, "新用户");
    typeInto(w->Text2, "新密码");
    setRights(w.get(), rights);
    MessageBox::queueAnswer(Answer::No);
    w->Command4->click();

    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, prompt);
    QCOMPARE(shown[0].title, QString("确定？"));
    QCOMPARE(shown[0].icon, Icon::Information);
    QCOMPARE(shown[0].buttons, Buttons::YesNo);

    QCOMPARE(db.count(Schema::Users), 1);
    QVERIFY(w->Editing);
    QCOMPARE(w->Command1->text(), QString("放弃"));
    QVERIFY(w->Command4->isEnabled());
    QCOMPARE(w->Text1->text(), QString("新用户"));
    QCOMPARE(w->Text2->text(), QString("新密码"));
    QCOMPARE(rightsShown(w.get()), rights);

    // Yes then saves the user with exactly these rights.
    MessageBox::queueAnswer(Answer::Yes);
    w->Command4->click();
    const auto saved = db.rows(Schema::Users, "用户名称 = ?", {"新用户"});
    QCOMPARE(saved.size(), 1);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(saved[0][3 + i].toInt(), rights.contains(QChar('1' + i)) ? 1 : 0);
    QVERIFY(!w->Editing);
}

// The order is name, password, rights. "all missing" fails all three checks and must report the
// name; the other rows break one rule each and so pin down its own message, icon and focus.
void TestUsers::checksInOrder_data() {
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password"); // "<mask>": the box left as shown
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("infoIcon");
    QTest::addColumn<QString>("focus"); // where the focus ends
    auto row = [](const char* n, bool modify, const char* name, const char* pw, const char* rights,
                  const char* msg, bool info, const char* focus) {
        QTest::newRow(n) << modify << QString::fromUtf8(name) << QString::fromUtf8(pw)
                         << QString(rights) << QString::fromUtf8(msg) << info << QString(focus);
    };
    row("all missing", false, "", "", "", "请输入用户名！", false, "Text1");
    row("no name", false, "", "pw", "1", "请输入用户名！", false, "Text1");
    row("no password", false, "某人", "", "", "请输入用户密码！", false, "Text2");
    row("no rights", false, "某人", "pw", "", "您没有为当前用户添加任何权限！", true, "Check1");
    row("modify: name emptied", true, "", "<mask>", "1", "请输入用户名！", false, "Text1");
    row("modify: password emptied", true, "甲", "", "1", "请输入用户密码！", false, "Text2");
    row("modify: rights removed", true, "甲", "<mask>", "", "您没有为当前用户添加任何权限！", true,
        "Check1");
}

// Only the first failing check speaks; nothing is written, the edit goes on.
void TestUsers::checksInOrder() {
    QFETCH(bool, modify);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, rights);
    QFETCH(QString, message);
    QFETCH(bool, infoIcon);
    QFETCH(QString, focus);
    TestDb db;
    db.addUser("甲", "pw");
    const auto before = db.rows(Schema::Users);
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    (modify ? w->Command2 : w->Command1)->click();
    if (name.isEmpty())
        w->Text1->clear();
    else
        typeInto(w->Text1, name);
    if (password.isEmpty()) {
        // As the user empties it: Backspace over whatever it shows.
        w->Text2->setFocus();
        w->Text2->selectAll();
        QTest::keyClick(w->Text2, Qt::Key_Backspace);
    } else if (password != "<mask>") {
        typeInto(w->Text2, password);
    }
    QCOMPARE(w->Text2->text(), password == "<mask>" ? frmYHGL::passwordMask() : password);
    setRights(w.get(), rights);
    // The rights check leaves the focus where it was: on the box just unticked.
    w->Check1->setFocus();
    w->Command4->click();

    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].buttons, Buttons::Ok);
    QCOMPARE(shown[0].icon, infoIcon ? Icon::Information : Icon::None);
    QCOMPARE(shown[0].title, infoIcon ? QString("用户管理") : AppTitle);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(db.rows(Schema::Users), before);
    QVERIFY(w->Editing);
    QVERIFY(w->Command4->isEnabled());
}

void TestUsers::noToTheConfirmationKeepsTheModification() {
    TestDb db;
    db.addUser("甲", "pw", true, false, false, false);
    const auto before = db.rows(Schema::Users);
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command2->click();
    typeInto(w->Text1, "改名");
    typeInto(w->Text2, "新密码");
    setRights(w.get(), "234");
    MessageBox::queueAnswer(Answer::No);
    w->Command4->click();
    QCOMPARE(takeMessages(),
             QStringList{"当前用户拥有的权限有：订单管理，业务管理，用户管理，设定正确吗？"});
    QCOMPARE(db.rows(Schema::Users), before);
    QVERIFY(w->Editing);
    QCOMPARE(w->Command2->text(), QString("放弃"));
    QVERIFY(!w->Command1->isEnabled());
    QCOMPARE(w->Text1->text(), QString("改名"));
    QCOMPARE(w->Text2->text(), QString("新密码"));
    QCOMPARE(rightsShown(w.get()), QString("234"));
}

// The confirmation comes first, then the duplicate rule: the add ends showing
// the user who already has the name.
void TestUsers::duplicateAddAfterTheConfirmation() {
    TestDb db;
    db.addUser("甲", "pw1", true, true, true, true);
    db.addUser("O'Brien", "pw2", false, true, false, false);
    const auto before = db.rows(Schema::Users);
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command1->click();
    typeInto(w->Text1, "O'Brien");
    typeInto(w->Text2, "另一个密码");
    setRights(w.get(), "1");
    w->Command4->click(); // scripted: Yes, then OK

    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, QString("当前用户拥有的权限有：酒店管理，设定正确吗？"));
    QCOMPARE(shown[0].answer, Answer::Yes);
    QCOMPARE(shown[1].text, QString("该用户名称已经存在！将取消添加。"));
    QCOMPARE(shown[1].buttons, Buttons::Ok);
    QCOMPARE(shown[1].icon, Icon::None);
    QCOMPARE(shown[1].title, AppTitle);

    QCOMPARE(db.rows(Schema::Users), before);
    QVERIFY(!w->Editing);
    QCOMPARE(w->Command1->text(), QString("添加"));
    QVERIFY(!w->Command4->isEnabled());
    QCOMPARE(w->Text1->text(), QString("O'Brien"));
    QCOMPARE(w->Text2->text(), frmYHGL::passwordMask());
    QCOMPARE(rightsShown(w.get()), QString("2"));
}

void TestUsers::modificationMayTakeAnothersName() {
    TestDb db;
    db.addUser("甲", "pw1");
    db.addUser("乙", "pw2");
    const QString hash1 = storedPassword(db, "甲");
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    QCOMPARE(w->Text1->text(), QString("甲"));
    w->Command2->click();
    typeInto(w->Text1, "乙");
    setRights(w.get(), "3");
    w->Command4->click();
    QCOMPARE(takeMessages(), QStringList{"当前用户拥有的权限有：业务管理，设定正确吗？"});
    const auto rows = db.rows(Schema::Users);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][1].toString(), QString("乙"));
    QCOMPARE(rows[0][2].toString(), hash1);
    QCOMPARE((QVariantList{rows[0][3], rows[0][4], rows[0][5], rows[0][6]}),
             (QVariantList{0, 0, 1, 0}));
    QCOMPARE(rows[1][1].toString(), QString("乙"));
    QVERIFY(!w->Editing);
}

void TestUsers::savedPasswordLogsIn_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("searchBytes"); // distinctive enough to look for in the file
    QTest::newRow("latin") << "Tr0ub4dor&3-velmora" << true;
    QTest::newRow("chinese") << QString("旅行社口令甲乙丙") << true;
    QTest::newRow("the stand-in's look") << frmYHGL::passwordMask() << false;
    // The shared awkward texts that a keyboard can type (key by key, so not the very
    // long one, which the bad-input test pastes); blanks pass like any text.
    for (const AwkwardText& t : awkwardTexts())
        if (t.typeable && t.text.size() <= 1000)
            QTest::newRow(t.name) << t.text << (t.text.trimmed().size() >= 6);
}

// Added with a password: the stored value is a hash that the typed text matches,
// and the text itself is nowhere in the database's bytes.
void TestUsers::savedPasswordLogsIn() {
    QFETCH(QString, password);
    QFETCH(bool, searchBytes);
    TestDb db;
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command1->click();
    typeInto(w->Text1, "新用户");
    typeInto(w->Text2, password);
    setRights(w.get(), "12");
    w->Command4->click();
    QCOMPARE(db.count(Schema::Users), 1);
    const QString stored = storedPassword(db, "新用户");
    QVERIFY(PasswordHash::isHash(stored));
    QVERIFY(PasswordHash::matches(stored, password));
    QVERIFY(!PasswordHash::matches(stored, password + "x"));
    QVERIFY(!PasswordHash::matches(stored, QString()));
    // On the server there is no file of the program's to look into.
    if (searchBytes && !TestDb::onServer())
        QVERIFY(!inDatabaseBytes(db, password));
    // Shown again, the box holds the stand-in, not the password.
    QCOMPARE(w->Text2->text(), frmYHGL::passwordMask());
}

// A new password typed over an existing one: the old hash is gone from the file
// and the log, so nothing of the old password can be tried offline.
void TestUsers::replacedPasswordLeavesNoTrace() {
    if (TestDb::onServer())
        QSKIP("the file only: the server keeps its own files, out of the program's reach");
    TestDb db;
    db.addUser("甲", "旧的口令");
    const QString oldHash = storedPassword(db, "甲");
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command2->click();
    typeInto(w->Text2, "新的口令abc");
    w->Command4->click();
    const QString stored = storedPassword(db, "甲");
    QVERIFY(PasswordHash::matches(stored, "新的口令abc"));
    QVERIFY(!inDatabaseBytes(db, "新的口令abc"));
    QVERIFY(!inDatabaseBytes(db, oldHash));
    QVERIFY(inDatabaseBytes(db, stored));
}

void TestUsers::untouchedPasswordIsNotWritten_data() {
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("as it was") << false;
    QTest::newRow("changed meanwhile in the password dialog") << true;
}

// Saving with the box as shown writes the name and the rights, never 密码: a
// password changed meanwhile stays, and none comes back.
void TestUsers::untouchedPasswordIsNotWritten() {
    QFETCH(bool, changedMeanwhile);
    TestDb db;
    db.addUser("甲", "第一个口令", true, false, false, false);
    db.addUser("乙", "pw");
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command2->click();
    typeInto(w->Text1, "甲改");
    setRights(w.get(), "24");
    QString expected = storedPassword(db, "甲");
    if (changedMeanwhile) {
        expected = PasswordHash::hash("第二个口令");
        QVERIFY(db.exec("UPDATE 用户表 SET 密码 = ? WHERE 用户名称 = ?", {expected, "甲"}));
    }
    w->Command4->click();
    QCOMPARE(takeMessages(), QStringList{"当前用户拥有的权限有：订单管理，用户管理，设定正确吗？"});
    const auto rows = db.rows(Schema::Users);
    QCOMPARE(rows[0][1].toString(), QString("甲改"));
    QCOMPARE(rows[0][2].toString(), expected);
    QCOMPARE(rows[0][4].toInt(), 1);
    QCOMPARE(rows[0][6].toInt(), 1);
    QCOMPARE(w->Text2->text(), frmYHGL::passwordMask());
}

// The row with two stars matters because they look like the mask: they must count as a typed
// password and stay exactly two.
void TestUsers::editingTheStandIn_data() {
    QTest::addColumn<QString>("keys"); // typed at the end of the stand-in; "\b" = Backspace
    QTest::addColumn<QString>("box");
    QTest::newRow("typing replaces it") << "abc"
                                        << "abc";
    QTest::newRow("typing stars replaces it") << "**"
                                              << "**";
    QTest::newRow("backspace empties it") << "\b"
                                          << "";
    QTest::newRow("backspace then typing") << "\bxy"
                                           << "xy";
}

// The first edit of the stand-in drops it: the box then holds only what the user
// typed, and that is what is stored.
void TestUsers::editingTheStandIn() {
    QFETCH(QString, keys);
    QFETCH(QString, box);
    TestDb db;
    db.addUser("甲", "旧口令");
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    w->Command2->click();
    w->Text2->setFocus();
    w->Text2->end(false);
    for (QChar c : keys) {
        if (c == '\b')
            QTest::keyClick(w->Text2, Qt::Key_Backspace);
        else
            typeKeys(w->Text2, QString(c));
    }
    QCOMPARE(w->Text2->text(), box);
    w->Command4->click();
    if (box.isEmpty()) {
        QCOMPARE(takeMessages(), QStringList{"请输入用户密码！"});
        QVERIFY(PasswordHash::matches(storedPassword(db, "甲"), "旧口令"));
        return;
    }
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QVERIFY(PasswordHash::matches(storedPassword(db, "甲"), box));
}

void TestUsers::passwordStoredAsTypedOrPasted_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("where"); // where on the stand-in: all (selected), start, middle, end
    QTest::addColumn<bool>("paste");    // pasted with Ctrl+V, or typed key by key
    QTest::addColumn<QString>("password");
    auto row = [](const char* name, int r, const char* where, bool paste, const char* pw) {
        QTest::newRow(name) << r << QString(where) << paste << QString::fromUtf8(pw);
    };
    row("a star first, typed over the selected stand-in", 0, "all", false, "*abc");
    row("stars at both ends, pasted over the selected stand-in", 2, "all", true, "**pw**");
    row("a star last, typed at the start", 4, "start", false, "abc*");
    row("stars inside, typed in the middle", 2, "middle", false, "a*b*c");
    row("stars only, typed at the end", 4, "end", false, "***");
    row("stars at both ends, pasted at the end", 0, "end", true, "**pw**");
    row("stars and Chinese, pasted in the middle", 4, "middle", true, "*口令*");
    row("the stand-in's look, pasted at the start", 2, "start", true, "********");
    row("no star, typed in the middle", 0, "middle", false, "abc");
}

// Whatever the user types or pastes over the stand-in, wherever in it, is the new
// password, stars included: it is what the login then takes.
void TestUsers::passwordStoredAsTypedOrPasted() {
    QFETCH(int, row);
    QFETCH(QString, where);
    QFETCH(bool, paste);
    QFETCH(QString, password);
    TestDb db;
    for (int i = 0; i < 5; ++i)
        db.addUser(QString("用户%1").arg(i), QString("旧口令%1").arg(i));
    const QString name = QString("用户%1").arg(row);
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    QTableView* view = w->DataGrid1->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 1)).center());
    QCOMPARE(w->Text1->text(), name);
    QCOMPARE(w->Text2->text(), frmYHGL::passwordMask());
    w->Command2->click();

    w->Text2->setFocus();
    if (where == "all") {
        QTest::keyClick(w->Text2, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w->Text2->selectedText(), frmYHGL::passwordMask());
    } else {
        QTest::keyClick(w->Text2, where == "end" ? Qt::Key_End : Qt::Key_Home);
        if (where == "middle")
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(w->Text2, Qt::Key_Right);
    }
    if (paste) {
        QGuiApplication::clipboard()->setText(password);
        QTest::keyClick(w->Text2, Qt::Key_V, Qt::ControlModifier);
    } else {
        typeKeys(w->Text2, password);
    }
    QCOMPARE(w->Text2->text(), password);
    w->Command4->click(); // the rights confirmed
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QVERIFY(!w->Editing);
    QVERIFY(PasswordHash::matches(storedPassword(db, name), password));

    QCOMPARE(logIn(db.session(), name, password), QStringList());
    const QStringList refused{"密码输入不正确！请确认密码。"};
    QCOMPARE(logIn(db.session(), name, QString("旧口令%1").arg(row)), refused);
    QString starless = password;
    starless.remove('*');
    if (starless != password)
        QCOMPARE(logIn(db.session(), name, starless), refused);
    // The other users keep theirs.
    const int other = (row + 1) % 5;
    QCOMPARE(logIn(db.session(), QString("用户%1").arg(other), QString("旧口令%1").arg(other)),
             QStringList());
}

// A user with nothing stored as a password (data from outside the program) shows
// an empty box: the login lets that user in with an empty password, and saving
// asks for one.
void TestUsers::userWithoutPasswordShowsEmptyBox() {
    TestDb db;
    db.insert(Schema::Users, {"空", "", 1, 0, 0, 0});
    db.insert(Schema::Users, {"无", QVariant(), 1, 0, 0, 0});
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    QTableView* view = w->DataGrid1->view();
    for (int row = 0; row < 2; ++row) {
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w->Text1->text(), row == 0 ? QString("空") : QString("无"));
        QCOMPARE(w->Text2->text(), QString());
        w->Command2->click();
        w->Command4->click();
        QCOMPARE(takeMessages(), QStringList{"请输入用户密码！"});
        MessageBox::queueAnswer(Answer::Yes);
        w->Command2->click(); // abandon
        MessageBox::takeShown();
    }
    QCOMPARE(db.count(Schema::Users, "密码 = ''"), 1);
    QCOMPARE(db.count(Schema::Users, "密码 IS NULL"), 1);
}

void TestUsers::rightsReadAsTheLoginGrantsThem_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("clicked"); // the boxes the user clicks, in order
    QTest::addColumn<QVariantList>("saved");
    const QVariant none;
    QTest::newRow("zeros and ones, one ticked") << 0 << QVariantList{1, 0, 0, 1} << "14"
                                                << "2" << QVariantList{1, 1, 0, 1};
    QTest::newRow("other non-zero values left alone") << 2 << QVariantList{2, -1, 0, 255} << "124"
                                                      << "" << QVariantList{2, -1, 0, 255};
    QTest::newRow("other non-zero values, two clicked") << 4 << QVariantList{2, -1, 0, 255} << "124"
                                                        << "13" << QVariantList{0, -1, 1, 255};
    QTest::newRow("clicked twice is no change") << 2 << QVariantList{2, -1, 0, 255} << "124"
                                                << "1133" << QVariantList{2, -1, 0, 255};
    QTest::newRow("no values left alone") << 0 << QVariantList{none, 1, none, none} << "2"
                                          << "" << QVariantList{none, 1, none, none};
    QTest::newRow("no value, clicked") << 4 << QVariantList{none, 1, none, none} << "2"
                                       << "3" << QVariantList{none, 1, 1, none};
}

// Any non-zero right shows ticked. A save writes only the boxes the user changed,
// as 0 or 1; the others keep what they hold.
void TestUsers::rightsReadAsTheLoginGrantsThem() {
    QFETCH(int, row);
    QFETCH(QVariantList, stored);
    QFETCH(QString, ticked);
    QFETCH(QString, clicked);
    QFETCH(QVariantList, saved);
    TestDb db;
    for (int i = 0; i < 5; ++i)
        db.insert(Schema::Users, i == row ? QVariantList{"甲", PasswordHash::hash("pw")} + stored
                                          : QVariantList{QString("别人%1").arg(i), "", 1, 1, 1, 1});
    const auto before = db.rows(Schema::Users);
    ScriptedMessages msgs;
    auto w = openWindow(db.session());
    QTableView* view = w->DataGrid1->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 1)).center());
    QCOMPARE(w->Text1->text(), QString("甲"));
    QCOMPARE(rightsShown(w.get()), ticked);
    w->Command2->click();
    const QList<QCheckBox*> boxes{w->Check1, w->Check2, w->Check3, w->Check4};
    for (QChar c : clicked) {
        QCheckBox* box = boxes[c.digitValue() - 1];
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    }
    w->Command4->click();
    QVERIFY(!w->Editing);
    const auto rows = db.rows(Schema::Users);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rows[row][3 + i].isNull(), saved[i].isNull());
        QCOMPARE(rows[row][3 + i].toLongLong(), saved[i].toLongLong());
    }
    QCOMPARE(rows[row].mid(0, 3), before[row].mid(0, 3));
    for (int i = 0; i < 5; ++i)
        if (i != row)
            QCOMPARE(rows[i], before[i]);
}

// Supplies main() with the QApplication that widgets need. The moc file is included below because
// a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestUsers)
#include "tst_users.moc"
