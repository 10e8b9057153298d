// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/BackupSet.h"

#include <QObject>
#include <QPointer>
#include <atomic>

class QThread;
class QWidget;

// Today's copy of the database file, made at the program's start in a thread of
// its own (its own connections; the pages copied a few megabytes a step inside one
// snapshot), so that the login and the windows are usable while it runs. A failure
// is told once: a line on standard error at once, and a message box over the main
// window once that window is on screen and no other box is up.
class AutoBackup : public QObject {
    Q_OBJECT
public:
    explicit AutoBackup(QObject* parent = nullptr);
    // Stops the copy (nothing of it left behind) and waits for the thread.
    ~AutoBackup() override;

    // Starts the copy of the database at 'dbPath'; a failure is told over 'window'.
    void start(const QString& dbPath, QWidget* window);
    // Asks the copy to stop and waits until its thread has ended.
    void stop();
    bool isRunning() const;
    // What the last copy came to (valid once finished() was sent).
    const BackupSet::Result& result() const { return m_result; }

signals:
    void finished();

private:
    void done();
    void tellWhenShown();

    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    BackupSet::Result m_result;
    QPointer<QWidget> m_window;
    bool m_told = false;
};
