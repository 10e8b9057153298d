// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DatabaseWait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {
DatabaseWait* g_installed = nullptr;

// A cancelled call's action is over once the user acts again, or once the program
// is back, idle, where the wait began: then connections may be opened again.
class ActionEnd final : public QObject {
public:
    void arm(int level) {
        if (m_armed)
            return;
        m_armed = true;
        m_level = level;
        qApp->installEventFilter(this);
        m_idle = connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                             if (QThread::currentThread()->loopLevel() <= m_level)
                                 end();
                         });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::KeyPress)
            end();
        return false;
    }

private:
    void end() {
        if (!m_armed)
            return;
        m_armed = false;
        qApp->removeEventFilter(this);
        disconnect(m_idle);
        DatabaseThread::setActionCancelled(false);
    }
    bool m_armed = false;
    int m_level = 0;
    QMetaObject::Connection m_idle;
};
ActionEnd* actionEnd() {
    static ActionEnd* a = new ActionEnd;
    return a;
}

bool isInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}
} // namespace

void DatabaseWait::install() {
    if (g_installed)
        return;
    g_installed = new DatabaseWait;
    DatabaseThread::setWaiter(g_installed);
}

QWidget* DatabaseWait::shown() {
    return g_installed && g_installed->m_panel && g_installed->m_panel->isVisible()
               ? g_installed->m_panel.data()
               : nullptr;
}

bool DatabaseWait::isPanel(QObject* o) const {
    for (; o; o = o->parent())
        if (o == m_panel)
            return true;
    return false;
}

bool DatabaseWait::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (isInput(t))
        return !isPanel(watched); // the 取消 below takes its clicks
    // A window the user closes (through the window system) meanwhile; the program's
    // own closing (the splash's end, say) goes on as it would.
    if (t == QEvent::Close && event->spontaneous() && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && !isPanel(w)) {
            // Closed once the call has ended, when its outcome is known.
            if (!m_closing.contains(w))
                m_closing << w;
            event->ignore();
            return true;
        }
    }
    return false;
}

void DatabaseWait::showPanel(DatabaseThread::Pending& p) {
    if (!m_cursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursor = true;
    }
    QWidget* over = QApplication::activeModalWidget();
    if (!over)
        over = QApplication::activeWindow();
    if (!m_panel || m_panel->parentWidget() != over) {
        delete m_panel;
        m_panel = new QFrame(over, over ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint);
        m_panel->setObjectName(QStringLiteral("DatabaseWait"));
        static_cast<QFrame*>(m_panel.data())->setFrameShape(QFrame::StyledPanel);
        m_panel->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(m_panel);
        m_text = new QLabel(m_panel);
        m_text->setObjectName(QStringLiteral("WaitText"));
        row->addWidget(m_text);
        m_cancel = new QPushButton(QStringLiteral("取消"), m_panel);
        m_cancel->setObjectName(QStringLiteral("WaitCancel"));
        m_cancel->setAutoDefault(false);
        row->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, this, &DatabaseWait::cancelPressed);
    }
    m_text->setText(p.call().server ? QStringLiteral("正在等待数据库服务器…")
                                    : QStringLiteral("正在等待数据库文件…"));
    m_cancel->setVisible(false);
    m_cancel->setEnabled(true);
    m_panel->show();
    place();
    m_panel->raise();
}

void DatabaseWait::place() {
    m_panel->layout()->activate();
    m_panel->resize(m_panel->sizeHint());
    if (QWidget* over = m_panel->parentWidget()) {
        // At the bottom of the window, in the middle, above what it shows there.
        m_panel->move((over->width() - m_panel->width()) / 2,
                      over->height() - m_panel->height() - 8);
    } else if (const QScreen* s = QGuiApplication::primaryScreen()) {
        m_panel->move(s->availableGeometry().center() - m_panel->rect().center());
    }
}

void DatabaseWait::offerCancel(DatabaseThread::Pending& p) {
    if (!m_panel)
        showPanel(p);
    m_cancel->setVisible(true);
    place();
}

void DatabaseWait::cancelPressed() {
    if (!m_pending)
        return;
    m_cancel->setEnabled(false);
    m_text->setText(QStringLiteral("正在取消…"));
    m_pending->cancel();
}

void DatabaseWait::wait(DatabaseThread::Pending& p) {
    QEventLoop loop;
    if (p.isDone())
        return;
    m_pending = &p;
    const int level = QThread::currentThread()->loopLevel();
    qApp->installEventFilter(this);
    QTimer show, offer, deadline;
    for (QTimer* t : {&show, &offer, &deadline})
        t->setSingleShot(true);
    connect(&show, &QTimer::timeout, this, [this, &p] { showPanel(p); });
    connect(&offer, &QTimer::timeout, this, [this, &p] { offerCancel(p); });
    connect(&deadline, &QTimer::timeout, this, [&p] { p.cancel(); });
    bool ended = false;
    // Everything the wait put up goes as soon as the call ends, even when the loop
    // below cannot return yet (a window opened meanwhile runs its own loop on top).
    const auto end = [&] {
        if (ended)
            return;
        ended = true;
        for (QTimer* t : {&show, &offer, &deadline})
            t->stop();
        m_pending = nullptr;
        qApp->removeEventFilter(this);
        if (m_panel)
            m_panel->hide();
        if (m_cursor) {
            QApplication::restoreOverrideCursor();
            m_cursor = false;
        }
        if (DatabaseThread::actionCancelled())
            actionEnd()->arm(level);
        const QList<QPointer<QWidget>> closing = std::exchange(m_closing, {});
        for (const QPointer<QWidget>& w : closing)
            if (w)
                QTimer::singleShot(0, w, [w] { w->close(); });
        loop.quit();
    };
    // The call's end is told by a queued signal, which any loop running then delivers.
    connect(p.notifier(), SIGNAL(finished()), &loop, SLOT(quit()));
    QTimer ending; // the signal's slot, in this function's terms
    ending.setSingleShot(true);
    connect(&ending, &QTimer::timeout, this, end);
    connect(p.notifier(), SIGNAL(finished()), &ending, SLOT(start()));
    show.start(std::max(0, ShowAfterMs - DatabaseThread::PlainWaitMs));
    offer.start(CancelAfterMs);
    deadline.start(DatabaseThread::DeadlineMs);
    if (!p.isDone())
        loop.exec();
    end();
}
