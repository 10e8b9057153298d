// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The first start from the desktop's menu (velmora --first-run): when the
// application folder holds no database at all, a window asks for the password of
// the first user, admin, with the rules of velmora-admin init, creates the
// database, and the program then starts as always.
namespace FirstRun {

enum class Finding {
    Offer,   // no databases folder, or an empty one: nothing was ever set up here
    Present, // something of a database is there (the file, its log, a copy kept
             // beside it, the server's settings): the program's own start deals with it
    Unsafe,  // nothing there, but the folder fails the ownership checks
};
// What the application folder holds; 'why' gets the ownership fault.
Finding look(const QString& folder, QString* why = nullptr);

// Runs the step for the folder. False when the user cancelled the window: the
// program then ends without starting.
bool step(const QString& folder);

} // namespace FirstRun

// The window asking for admin's password (twice); 确定 creates the database.
class frmFirstRun : public QDialog {
    Q_OBJECT
public:
    explicit frmFirstRun(const QString& folder, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Text1; // 密码
    QLineEdit* Text2; // 再输入一次
    QPushButton* Command1;
    QPushButton* Command2;

    void Command1_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_folder;
};
