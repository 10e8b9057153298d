// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ComboBox.h"

#include "shell/Controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace {

class AccessibleComboBox : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(ComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    ComboBox* box() const { return static_cast<ComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return box()->currentText();
        // The name: the accessible name, else the label whose buddy the box is.
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value)
            box()->setEditText(text);
        else
            QAccessibleWidget::setText(t, text);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    // Its list opens and closes as by the arrow beside the text.
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }
    QString localizedActionDescription(const QString& name) const override {
        if (name == showMenuAction() || name == pressAction())
            return QStringLiteral("打开或关闭列表");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
};

QAccessibleInterface* accessibleComboBox(const QString& className, QObject* object) {
    if (className == QLatin1String("ComboBox") && object && object->isWidgetType())
        if (auto* box = qobject_cast<ComboBox*>(object))
            return new AccessibleComboBox(box);
    return nullptr;
}

} // namespace

ComboBox::ComboBox(const QString& objectName, QWidget* parent) : QComboBox(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleComboBox);
        return true;
    }();
    Q_UNUSED(accessible);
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

// Typing does not move currentIndex, so the text decides: with entries 男 and 女, index 0 current
// and 女 typed, the result is 1. If entries repeat, the current one wins over the first match.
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

// A position out of range does nothing and emits nothing. This covers the -1 that findText gives
// chooseText for an unknown text.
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
        // Alt with an arrow key opens or closes the popup, which is not a choice.
        if (!(event->modifiers() & Qt::AltModifier))
            m_choosing = true;
        QComboBox::keyPressEvent(event);
        // At the end of the list a key changes nothing and activated stays away; a flag left set
        // would turn a later activation into a false Click.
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
