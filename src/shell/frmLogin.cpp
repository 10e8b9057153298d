// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmLogin.h"

#include "data/ConnectionString.h"
#include "data/DataControl.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DatabaseWait.h"
#include "shell/MessageBox.h"
#include "shell/Placement.h"
#include "shell/Session.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace U = Schema::UserColumn;

frmLogin::frmLogin(Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_session(session) {
    DatabaseWait::install(); // its calls wait without freezing the program
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("登录"));
    setModal(true);
    setFixedSize(Twips::toPx(3750), Twips::toPx(1350));

    auto* l1 = new QLabel(QStringLiteral("用户"), this);
    l1->setObjectName(QStringLiteral("Label1"));
    Twips::place(l1, 360, 150);
    Combo1 = new ComboBox(QStringLiteral("Combo1"), this);
    Twips::place(Combo1, 840, 120, 2415, 300);
    auto* l2 = new QLabel(QStringLiteral("密码"), this);
    l2->setObjectName(QStringLiteral("Label2"));
    Twips::place(l2, 360, 530);
    txtPassword = Controls::passwordBox(this, "txtPassword", 840, 516, 2445, 300);
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    Twips::place(cmdOK, 1260, 960, 1140, 330);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Twips::place(cmdCancel, 2520, 960, 1140, 330);
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    Controls::nameBy(l1, Combo1);
    Controls::nameBy(l2, txtPassword);
    // Enter in the name presses 确定, as it does in the password; Enter in the
    // open list only chooses there (the list is a window of its own).
    Combo1->installEventFilter(this);
    Controls::showFocusAlways();

    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, txtPassword);
    setTabOrder(txtPassword, Combo1);
    cmdOK->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

    Adodc1 = new DataControl(QStringLiteral("Adodc1"), this);
    Form_Load();
}

frmLogin::~frmLogin() = default;

void frmLogin::Form_Load() {
    Placement::placeOnScreen(this, 3750, 1350);
    Adodc1->ConnectionString = m_session.ConnStr;
    Adodc1->setRecordSource(Schema::Users);
    // A table that cannot be read leaves the list empty and says nothing here: the
    // name typed is then not found, and on the server 确定 reads the table again.
    Adodc1->Refresh();
    Combo1->clear();
    Recordset* rs = Adodc1->recordset();
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        Combo1->addItem(rs->Fields(U::Name).Value().toString());
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(QString());
}

void frmLogin::rereadUsers(const QString& typed) {
    // The server could not be read when the window loaded (it was down, or the
    // network was): a desk started then gets in once the server is back, without
    // starting the program again. The list is filled afresh, the name kept as typed.
    Adodc1->Refresh();
    Recordset* rs = Adodc1->recordset();
    if (!rs->isOpen())
        return;
    Combo1->clear();
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        Combo1->addItem(rs->Fields(U::Name).Value().toString());
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(typed);
}

void frmLogin::cmdOK_Click() {
    const QString name = Combo1->currentText();
    if (name.isEmpty()) {
        MessageBox::info(this, QStringLiteral("请输入用户名。"), QStringLiteral("错误"));
        Combo1->setFocus();
        return;
    }
    // Shares the box's characters: no copy of the password is made here.
    QString password = txtPassword->text();
    if (!Adodc1->recordset()->isOpen() &&
        ConnectionString::parse(Adodc1->ConnectionString).isServer())
        rereadUsers(name);
    Recordset* rs = Adodc1->recordset();
    rs->MoveFirst();
    if (!rs->Eof())
        rs->Find(Schema::columnName(Schema::Users, U::Name), name);
    if (rs->Eof()) {
        MessageBox::info(this, QStringLiteral("没有这个用户！请确认用户名。"),
                         QStringLiteral("错误"));
        Combo1->setFocus();
        if (Combo1->lineEdit())
            Combo1->lineEdit()->setSelection(0, int(name.size()));
        return;
    }
    const QString stored = rs->Fields(U::Password).Value().toString();
    if (!PasswordHash::matches(stored, password)) {
        MessageBox::info(this, QStringLiteral("密码输入不正确！请确认密码。"),
                         QStringLiteral("错误"));
        txtPassword->setFocus();
        txtPassword->setSelection(0, int(password.size()));
        return;
    }
    if (!PasswordHash::isHash(stored) || PasswordHash::needsRehash(stored)) {
        // A password kept in clear by older data: keep only its hash from now on.
        const QString h = PasswordHash::hash(password);
        if (!h.isEmpty()) {
            rs->Fields(U::Password).setValue(h);
            if (rs->UpdateBatch()) {
                Adodc1->flushLog();
            } else {
                rs->CancelBatch();
            }
        }
    }

    m_session.CurUserID = rs->Fields(U::Key).Value().toString();
    m_session.CurUserName = name;
    // The session keeps the one copy the program goes on needing (the password
    // dialog shows it), in characters of its own; the previous user's is written
    // over, and so are the box's once the box lets go of them.
    PasswordHash::wipe(m_session.CurUserPwd);
    m_session.CurUserPwd = QString(password.constData(), password.size());
    txtPassword->setText(QString());
    PasswordHash::wipe(password);
    m_session.RightJDGL = rs->Fields(U::HotelRight).Value().toLongLong() != 0;
    m_session.RightDDGL = rs->Fields(U::OrderRight).Value().toLongLong() != 0;
    m_session.RightYWGL = rs->Fields(U::SalesRight).Value().toLongLong() != 0;
    m_session.RightYHGL = rs->Fields(U::UserRight).Value().toLongLong() != 0;

    frmMain* main = m_session.MainWindow;
    if (main) {
        main->setRights(m_session.RightJDGL, m_session.RightDDGL, m_session.RightYWGL,
                        m_session.RightYHGL);
        main->setWindowTitle(QStringLiteral("旅行社Velmora--当前用户：") + m_session.CurUserName);
    }
    m_done = true;
    // The main window is up before the login goes, so the program never stands
    // without a window.
    if (main)
        main->showMaximized();
    accept();
    deleteLater();
}

void frmLogin::cmdCancel_Click() {
    if (!MessageBox::askYes(this, QStringLiteral("确定退出本系统吗？"), QStringLiteral("退出系统")))
        return;
    m_done = true;
    reject();
    m_session.quit();
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Combo1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            cmdOK->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::keyPressEvent(QKeyEvent* event) {
    // Caught here because QDialog's own handling of Escape rejects without asking the question.
    if (event->key() == Qt::Key_Escape) {
        cmdCancel_Click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the button that has the focus, or 确定.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()))
            b->click();
        else
            cmdOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLogin::closeEvent(QCloseEvent* event) {
    // Closed through its frame: nothing is asked, and with no window left on screen
    // the program ends.
    event->accept();
    if (!m_done) {
        m_done = true;
        QDialog::closeEvent(event);
        m_session.quit();
        return;
    }
    QDialog::closeEvent(event);
}
