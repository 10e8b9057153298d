// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Controls.h"

#include "shell/Twips.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>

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

} // namespace Controls
