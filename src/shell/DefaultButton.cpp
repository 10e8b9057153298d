// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DefaultButton.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

class EnterPresses : public QObject {
public:
    EnterPresses(QPushButton* button, QObject* parent) : QObject(parent), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !m_button)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        if (m_button->isEnabled() && m_button->isVisible())
            m_button->click();
        return true;
    }

private:
    QPointer<QPushButton> m_button;
};

} // namespace

namespace DefaultButton {

void install(QPushButton* button, QWidget* inputs) {
    button->setDefault(true);
    auto* filter = new EnterPresses(button, inputs);
    // Enter that a control leaves unused (a text box, an option, a date picker,
    // which takes the typed date first) travels up to the frame. A combo box
    // keeps Enter in its text to itself, so it is watched on its own.
    inputs->installEventFilter(filter);
    for (QComboBox* combo : inputs->findChildren<QComboBox*>())
        combo->installEventFilter(filter);
}

} // namespace DefaultButton
