// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class DataControl;
class QGroupBox;
class QLineEdit;
class QPushButton;
class Session;

// The logged-in user's own password change: the name shown locked, the password
// masked; the new password's hash goes into the user's first row.
class frmMMXG : public QDialog {
    Q_OBJECT
public:
    explicit frmMMXG(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QLineEdit* Text1; // 当前用户 (locked)
    QLineEdit* Text2; // 密码 (masked)
    QPushButton* Command1;
    QPushButton* Command2;
    DataControl* Adodc1;

    void Command1_Click();
    void Command2_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Session& m_session;
    void Form_Load();
    bool savePassword(const QString& password);
};
