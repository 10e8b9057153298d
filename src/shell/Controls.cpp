#include "shell/Controls.h"

#include "shell/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace Controls {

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

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                 int width, int height) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    Twips::place(f, left, top, width, height);
    return f;
}

} // namespace Controls
