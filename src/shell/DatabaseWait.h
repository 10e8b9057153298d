// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/DatabaseThread.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// How the windows wait for a database call that did not end at once. The program
// goes on repainting and its timers run; the user's input goes nowhere meanwhile
// (nothing is pressed twice), and a window closed meanwhile closes once the call
// has ended. After ShowAfterMs the cursor and a line at the bottom of the active
// window say that the program waits; after CancelAfterMs a 取消 there cancels the
// call; after DatabaseThread::DeadlineMs the call is cancelled as if pressed.
class DatabaseWait final : public QObject, public DatabaseThread::Waiter {
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 300;
    static constexpr int CancelAfterMs = 3000;

    // Makes the program's database calls wait this way (once is enough).
    static void install();
    // The line shown while waiting (for tests: null when none is shown).
    static QWidget* shown();

    void wait(DatabaseThread::Pending& p) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DatabaseWait() = default;
    bool isPanel(QObject* o) const;
    void showPanel(DatabaseThread::Pending& p);
    void offerCancel(DatabaseThread::Pending& p);
    void cancelPressed();
    // Sizes the line to what it shows and puts it at the bottom of its window.
    void place();

    QPointer<QWidget> m_panel;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<QPointer<QWidget>> m_closing; // windows whose closing waits for the call
    bool m_cursor = false;
    DatabaseThread::Pending* m_pending = nullptr; // the call waited for now
};
