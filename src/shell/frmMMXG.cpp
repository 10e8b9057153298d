// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmMMXG.h"

#include "data/DataControl.h"
#include "data/PasswordHash.h"
#include "data/RecordSource.h"
#include "data/Schema.h"
#include "shell/Controls.h"
#include "shell/DatabaseWait.h"
#include "shell/MessageBox.h"
#include "shell/Placement.h"
#include "shell/Session.h"
#include "shell/Twips.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString Title = QStringLiteral("修改密码");
} // namespace

frmMMXG::frmMMXG(Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_session(session) {
    DatabaseWait::install(); // its calls wait without freezing the program
    setObjectName(QStringLiteral("frmMMXG"));
    setWindowTitle(QStringLiteral("用户密码修改"));
    setModal(true);
    setFixedSize(Twips::toPx(3750), Twips::toPx(1860));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Twips::place(Frame1, 240, 120, 3192, 1152);

    auto* l1 = new QLabel(QStringLiteral("当前用户"), Frame1);
    l1->setObjectName(QStringLiteral("Label1"));
    Twips::place(l1, 180, 300);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Twips::place(Text1, 960, 240, 1935, 315);
    auto* l2 = new QLabel(QStringLiteral("密码"), Frame1);
    l2->setObjectName(QStringLiteral("Label2"));
    Twips::place(l2, 360, 720);
    Text2 = Controls::passwordBox(Frame1, "Text2", 960, 660, 1935, 315);

    Command1 = new QPushButton(QStringLiteral("确定"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Twips::place(Command1, 1320, 1440, 1092, 315);
    Command2 = new QPushButton(QStringLiteral("取消"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Twips::place(Command2, 2520, 1440, 1092, 315);
    // Enter presses the button that has the focus (keyPressEvent), never a
    // default button chosen by the dialog.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    Controls::nameBy(l1, Text1);
    Controls::nameBy(l2, Text2);
    Controls::showFocusAlways();

    setTabOrder(Command2, Command1);
    setTabOrder(Command1, Text2);
    setTabOrder(Text2, Text1);
    Command2->setFocus();

    connect(Command1, &QPushButton::clicked, this, &frmMMXG::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMMXG::Command2_Click);

    Adodc1 = new DataControl(QStringLiteral("Adodc1"), this);
    Form_Load();
}

void frmMMXG::Form_Load() {
    Placement::placeOnScreen(this, 3750, 1860);
    // The name can be seen and selected, not edited.
    Text1->setText(m_session.CurUserName);
    Text1->setReadOnly(true);
    Text2->setText(m_session.CurUserPwd);

    // The logged-in user's rows only, the name bound. A database that cannot be
    // read leaves an empty record set: the dialog opens, and 确定 reports the
    // failure like any other.
    Adodc1->ConnectionString = m_session.ConnStr;
    RecordSource source = RecordSource::table(Schema::Users);
    source.where(Schema::columnName(Schema::Users, Schema::UserColumn::Name), RecordSource::Op::Eq,
                 m_session.CurUserName);
    Adodc1->setRecordSource(source);
    Adodc1->Refresh();
}

void frmMMXG::Command1_Click() {
    QString password = Text2->text();
    if (password.isEmpty() &&
        !MessageBox::askYes(this, QStringLiteral("密码为空！你确定不设置密码吗？"), Title)) {
        Text2->setFocus();
        return;
    }
    if (!savePassword(password)) {
        MessageBox::info(this, QStringLiteral("修改密码失败！"), Title);
        reject();
        return;
    }
    // The session takes the new password only once it is stored, so that the
    // dialog never shows as current a password the database does not hold.
    // In characters of its own; the box's and the old password's are written over
    // once nothing else holds them.
    const QString kept(password.constData(), password.size());
    Text2->setText(QString());
    PasswordHash::wipe(password);
    PasswordHash::wipe(m_session.CurUserPwd);
    m_session.CurUserPwd = kept;
    MessageBox::info(this, QStringLiteral("修改密码成功！"), Title);
    accept();
}

// Writes the password's hash into the first of the user's rows; false when there
// is no such row or the database refuses.
bool frmMMXG::savePassword(const QString& password) {
    Recordset* rs = Adodc1->recordset();
    if (!rs || !rs->isOpen())
        return false;
    rs->MoveFirst();
    if (rs->Eof())
        return false;
    const QString hash = PasswordHash::hash(password);
    if (hash.isEmpty())
        return false;
    rs->Fields(Schema::UserColumn::Password).setValue(hash);
    if (!rs->UpdateBatch()) {
        rs->CancelBatch();
        return false;
    }
    // The replaced value (a hash, or a clear-text password from older data) must
    // not stay behind in the write-ahead log.
    Adodc1->flushLog();
    return true;
}

void frmMMXG::Command2_Click() {
    reject();
}

void frmMMXG::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Command2_Click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()))
            b->click();
        else
            Command1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
