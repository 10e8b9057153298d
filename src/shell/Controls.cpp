// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Controls.h"

#include "data/DataControl.h"
#include "shell/ComboBox.h"
#include "shell/DatePicker.h"
#include "shell/Twips.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

namespace Controls {

namespace {
// "*" for each character of a password, whatever style or style sheet is around.
class PasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Marks every window as one whose focus came by the keyboard, as it is shown and
// whenever a control in it takes the focus: the styles draw focus frames only in
// such a window.
class FocusShown : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::FocusIn) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window()) {
                QWidget* window = w->window();
                if (!window->testAttribute(Qt::WA_KeyboardFocusChange))
                    window->setAttribute(Qt::WA_KeyboardFocusChange);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// One for the application, owned by the application object and found there.
QStyle* passwordStyle() {
    const QString name = QStringLiteral("velmora-password-style");
    if (auto* style = qApp->findChild<QStyle*>(name, Qt::FindDirectChildrenOnly))
        return style;
    auto* style = new PasswordStyle;
    style->setObjectName(name);
    style->setParent(qApp);
    return style;
}
} // namespace

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    Twips::place(l, left, top, width, height);
    return l;
}

QLineEdit* textBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* t = new QLineEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setMaxLength(NoLengthLimit);
    Twips::place(t, left, top, width, height);
    return t;
}

QLineEdit* passwordBox(QWidget* parent, const char* name, int left, int top, int width,
                       int height) {
    QLineEdit* t = textBox(parent, name, left, top, width, height);
    t->setEchoMode(QLineEdit::Password);
    t->setStyle(passwordStyle());
    return t;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                 int width, int height) {
    auto* f = new QGroupBox(caption, parent);
    // The name must be set before the style sheet, which reads it back for its selectors. Style
    // sheets also reach child widgets, so selecting by name keeps this border off other group
    // boxes nested inside the frame.
    f->setObjectName(QString::fromLatin1(name));
    if (!caption.isEmpty()) {
        // The caption sits on the top border line, as the designs have it, so
        // that controls placed near the top stay clear of the border.
        f->setStyleSheet(QStringLiteral("QGroupBox#%1 { border: 1px solid palette(mid); "
                                        "border-radius: 2px; margin-top: 7px; }"
                                        "QGroupBox#%1::title { subcontrol-origin: margin; "
                                        "left: 8px; padding: 0 2px; }")
                             .arg(f->objectName()));
    }
    Twips::place(f, left, top, width, height);
    return f;
}

ComboBox* comboBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* c = new ComboBox(QString::fromLatin1(name), parent);
    Twips::place(c, left, top, width, height);
    return c;
}

DatePicker* datePicker(QWidget* parent, const char* name, int left, int top, int width,
                       int height) {
    auto* p = new DatePicker(QString::fromLatin1(name), parent);
    Twips::place(p, left, top, width, height);
    return p;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    Twips::place(b, left, top, width, height);
    return b;
}

void nameBy(QLabel* label, QWidget* control, const QString& name) {
    label->setBuddy(control);
    control->setAccessibleName(name.isEmpty() ? label->text() : name);
}

void showFocusAlways() {
    const QString name = QStringLiteral("velmora-focus-shown");
    if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new FocusShown(qApp);
    filter->setObjectName(name);
    qApp->installEventFilter(filter);
}

DataControl* dataControl(QObject* parent, const char* name, const QString& connStr, int height) {
    auto* c = new DataControl(QString::fromLatin1(name), parent);
    c->ConnectionString = connStr;
    c->Height = height;
    return c;
}

} // namespace Controls
