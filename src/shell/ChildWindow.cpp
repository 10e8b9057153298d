// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ChildWindow.h"

#include "data/DataControl.h"
#include "shell/Controls.h"
#include "shell/DatabaseWait.h"
#include "shell/Twips.h"

#include <QEvent>
#include <QMdiSubWindow>

ChildWindow::ChildWindow(const QString& objectName, const QString& caption, int innerWidth,
                         int innerHeight, QWidget* parent)
    : QWidget(parent), m_designSize(Twips::toPx(innerWidth), Twips::toPx(innerHeight)) {
    DatabaseWait::install(); // its calls wait without freezing the program
    setObjectName(objectName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(m_designSize);
    Controls::showFocusAlways();
}

void ChildWindow::setLayoutControls(QWidget* frame, int frameWidth, int frameHeight, QWidget* grid,
                                    DataControl* control, Rule rule) {
    m_frame = frame;
    m_frameWidth = frameWidth;
    m_frameHeight = frameHeight;
    m_grid = grid;
    m_control = control;
    m_rule = rule;
    relayout();
}

void ChildWindow::applyLayout(float outerWidth, float outerHeight) {
    // Resize events can come before the controls are set, and a QPointer turns null once its
    // widget is destroyed.
    if (!m_frame || !m_grid)
        return;
    if (m_rule == Rule::Full) {
        m_frameLeft = (outerWidth - float(m_frameWidth)) / 2.0f;
        m_frame->move(qRound(m_frameLeft / Twips::PerPixel), Twips::toPx(120));
    }
    const float adodc = float(m_control ? m_control->Height : 0);
    const float rest = outerHeight - float(m_frameHeight);
    // With a frame height of 2325, a control height of 375 and an outer height of 7260, this
    // leaves 7260 - 2325 - 375 - 200 = 4360 twips.
    m_gridHeight = rest - adodc - 200.0f;
    // A window too low for the grid gives it no height rather than a negative one.
    const int gridPx = m_gridHeight < 0 ? 0 : qRound(m_gridHeight / Twips::PerPixel);
    const int bottom = height() - Twips::toPx(adodc);
    m_grid->setGeometry(0, bottom - gridPx, width(), gridPx);
}

QSize ChildWindow::outerSizePx() const {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return sub->size();
    if (isWindow())
        return frameGeometry().size();
    return size();
}

void ChildWindow::relayout() {
    QWidget* top = parentWidget() ? parentWidget() : this;
    // A minimized window has no useful size, so the last layout is kept.
    if (top->isMinimized() || isMinimized())
        return;
    const QSize outer = outerSizePx();
    applyLayout(float(outer.width() * Twips::PerPixel), float(outer.height() * Twips::PerPixel));
}

// Called on show because the window may get its MDI wrapper only after construction.
void ChildWindow::watchSubWindow() {
    QWidget* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (sub && m_watched != sub) {
        sub->installEventFilter(this);
        m_watched = sub;
    }
}

bool ChildWindow::eventFilter(QObject* watched, QEvent* event) {
    // WindowStateChange matters when a minimized window is restored, as relayout skipped it until
    // then.
    if (watched == m_watched &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange))
        relayout();
    return QWidget::eventFilter(watched, event);
}

void ChildWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ChildWindow::showEvent(QShowEvent* event) {
    watchSubWindow();
    QWidget::showEvent(event);
    relayout();
}
