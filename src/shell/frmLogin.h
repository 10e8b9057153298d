// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class ComboBox;
class DataControl;
class QLineEdit;
class QPushButton;
class Session;

// The login: a user name (picked or typed) and a password against the user table.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(Session& session, QWidget* parent = nullptr);
    ~frmLogin() override;

    ComboBox* Combo1;
    QLineEdit* txtPassword;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    DataControl* Adodc1;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Session& m_session;
    void Form_Load();
    // Reads the user table again, on the server, when the load could not.
    void rereadUsers(const QString& typed);
    bool m_done = false;
};
