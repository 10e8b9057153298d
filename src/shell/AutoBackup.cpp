// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/AutoBackup.h"

#include "shell/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {
// Looks at the main window's Show to tell a failure that came before it.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* window, std::function<void()> shown)
        : QObject(window), m_shown(std::move(shown)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            // Told from the event loop, after the window is drawn and the login gone.
            QTimer::singleShot(0, parent(), m_shown);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_shown;
};
} // namespace

AutoBackup::AutoBackup(QObject* parent) : QObject(parent) {}

AutoBackup::~AutoBackup() {
    stop();
}

void AutoBackup::start(const QString& dbPath, QWidget* window) {
    if (m_thread)
        return;
    m_window = window;
    m_stop = false;
    m_thread =
        QThread::create([this, dbPath] { m_result = BackupSet::makeToday(dbPath, &m_stop); });
    m_thread->setObjectName(QStringLiteral("velmora-backup"));
    connect(m_thread, &QThread::finished, this, &AutoBackup::done);
    // Below the windows' own work: the copy reads the whole file.
    m_thread->start(QThread::LowPriority);
}

void AutoBackup::stop() {
    if (!m_thread)
        return;
    m_stop = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

bool AutoBackup::isRunning() const {
    return m_thread && m_thread->isRunning();
}

void AutoBackup::done() {
    if (!m_thread)
        return; // stopped: nothing to tell
    m_thread->wait();
    m_thread->deleteLater();
    m_thread = nullptr;
    if (m_result.outcome == BackupSet::Result::Failed && !m_told) {
        std::fprintf(stderr, "velmora: %s\n", qUtf8Printable(m_result.error));
        tellWhenShown();
    }
    emit finished();
}

void AutoBackup::tellWhenShown() {
    if (m_told || !m_window)
        return;
    if (!m_window->isVisible()) {
        new ShowWatcher(m_window, [this] { tellWhenShown(); });
        return;
    }
    if (QApplication::activeModalWidget()) {
        // Another box or dialog is being answered: this one comes after it.
        QTimer::singleShot(500, this, [this] { tellWhenShown(); });
        return;
    }
    m_told = true;
    MessageBox::info(m_window, m_result.error, QStringLiteral("自动备份"));
}
