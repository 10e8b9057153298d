// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ComboBox.h"

#include "shell/Controls.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

ComboBox::ComboBox(const QString& objectName, QWidget* parent) : QComboBox(parent) {
    setObjectName(objectName);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->setMaxLength(Controls::NoLengthLimit);
    setMaxVisibleItems(12);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this](int) {
        if (!m_choosing)
            return;
        m_choosing = false;
        emit Click();
    });
}

int ComboBox::ListIndex() const {
    const QString text = currentText();
    if (currentIndex() >= 0 && itemText(currentIndex()) == text)
        return currentIndex();
    return findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ComboBox::setListIndex(int index) {
    setCurrentIndex(index);
    if (index < 0)
        setEditText(QString());
}

void ComboBox::choose(int index) {
    if (index < 0 || index >= count())
        return;
    setCurrentIndex(index);
    setEditText(itemText(index));
    emit Click();
}

void ComboBox::chooseText(const QString& text) {
    choose(findText(text, Qt::MatchExactly));
}

void ComboBox::showPopup() {
    // Only what the user does in this popup counts as its choice.
    m_choosing = false;
    QComboBox::showPopup();
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease)
        m_choosing = true;
    // Qt's popup takes Enter as its shortcut: it chooses the current entry on the
    // ShortcutOverride that comes before the key press, and the key press itself
    // never arrives. Both are watched, so that Enter chooses however it is sent.
    if (watched == view() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && view()->currentIndex().isValid())
            m_choosing = true;
    }
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::wheelEvent(QWheelEvent* event) {
    // Turning the wheel over a closed list is no choice; the window may scroll.
    event->ignore();
}

void ComboBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!(event->modifiers() & Qt::AltModifier))
            m_choosing = true;
        QComboBox::keyPressEvent(event);
        m_choosing = false;
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in the text is not a choice, and saves nothing by surprise.
        m_choosing = false;
        event->accept();
        return;
    default:
        QComboBox::keyPressEvent(event);
    }
}
