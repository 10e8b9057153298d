// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QTimer;
class Session;

// The splash: borderless, not in the task bar, three seconds on screen; its timer
// unloads it and shows the login modally.
class frmFlash : public QWidget {
    Q_OBJECT
public:
    explicit frmFlash(Session& session, QWidget* parent = nullptr);

    QLabel* Picture1;
    QLabel* Label1;
    QTimer* Timer1;

    void Timer1_Timer();

private:
    Session& m_session;
};
