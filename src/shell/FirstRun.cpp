// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FirstRun.h"

#include "data/ApplicationFolder.h"
#include "data/DatabaseSetup.h"
#include "shell/Controls.h"
#include "shell/MessageBox.h"
#include "shell/Twips.h"

#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

namespace {
const QString Title = QStringLiteral("首次启动");
} // namespace

namespace FirstRun {

Finding look(const QString& folder, QString* why) {
    // Anything at all in the databases folder counts: a log without its database
    // or a copy kept by a restore means data that must not be started anew.
    const QDir databases(QDir(folder).filePath(QStringLiteral("databases")));
    if (databases.exists() &&
        !databases.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
             .isEmpty())
        return Finding::Present;
    const QString fault = ApplicationFolder::ownershipFault(folder);
    if (why)
        *why = fault;
    return fault.isEmpty() ? Finding::Offer : Finding::Unsafe;
}

bool step(const QString& folder) {
    QString why;
    switch (look(folder, &why)) {
    case Finding::Present:
        return true;
    case Finding::Unsafe:
        std::fprintf(stderr, "velmora: 没有创建数据库: %s\n", qUtf8Printable(why));
        MessageBox::info(nullptr, QStringLiteral("不能在这个应用程序文件夹中创建数据库。"), Title,
                         why);
        return true;
    case Finding::Offer:
        break;
    }
    frmFirstRun window(folder);
    return window.exec() == QDialog::Accepted;
}

} // namespace FirstRun

frmFirstRun::frmFirstRun(const QString& folder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_folder(folder) {
    setObjectName(QStringLiteral("frmFirstRun"));
    setWindowTitle(QStringLiteral("旅行社订房管理 - 首次启动"));
    setModal(true);
    setFixedSize(Twips::toPx(5400), Twips::toPx(2760));

    Label1 = Controls::label(this, "Label1",
                             QStringLiteral("还没有数据库。请设置第一个用户 admin 的密码（admin "
                                            "拥有全部权限），然后创建数据库。"),
                             240, 180, 4920, 720);
    Label1->setWordWrap(true);
    auto* frame = Controls::frame(this, "Frame1", QString(), 240, 900, 4920, 1080);
    auto* l2 = Controls::label(frame, "Label2", QStringLiteral("密码"), 360, 300);
    Text1 = Controls::passwordBox(frame, "Text1", 1560, 240, 3120, 315);
    auto* l3 = Controls::label(frame, "Label3", QStringLiteral("再输入一次"), 360, 660);
    Text2 = Controls::passwordBox(frame, "Text2", 1560, 600, 3120, 315);
    l2->setBuddy(Text1);
    l3->setBuddy(Text2);
    Text1->setAccessibleName(l2->text());
    Text2->setAccessibleName(l3->text());

    Command1 = Controls::button(this, "Command1", QStringLiteral("确定"), 2760, 2220, 1092, 315);
    Command2 = Controls::button(this, "Command2", QStringLiteral("取消"), 3960, 2220, 1092, 315);
    // Enter presses the button that has the focus (keyPressEvent), else 确定.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Command1);
    setTabOrder(Command1, Command2);
    connect(Command1, &QPushButton::clicked, this, &frmFirstRun::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    Text1->setFocus();
}

void frmFirstRun::Command1_Click() {
    const QString password = Text1->text();
    // The rules of velmora-admin init: not empty (blanks are characters like any
    // other), and the second entry the same as the first.
    if (password.isEmpty()) {
        MessageBox::info(this, QStringLiteral("密码不能为空。"), Title);
        Text1->setFocus();
        return;
    }
    if (Text2->text() != password) {
        MessageBox::info(this, QStringLiteral("两次输入的密码不同，请重新输入。"), Title);
        Text1->clear();
        Text2->clear();
        Text1->setFocus();
        return;
    }
    QString error;
    if (!DatabaseSetup::create(m_folder, password, &error)) {
        std::fprintf(stderr, "velmora: 数据库没有创建: %s\n", qUtf8Printable(error));
        MessageBox::info(this, QStringLiteral("数据库没有创建。"), Title, error);
        return;
    }
    Text1->clear();
    Text2->clear();
    accept();
}

void frmFirstRun::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()))
            b->click();
        else
            Command1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
