// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// Every message box of the program goes through here. Tests switch the service
// to scripted answers and read back what was shown.
namespace MessageBox {

enum class Icon { None, Information, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

struct Shown {
    QString text;
    QString title;
    Icon icon;
    Buttons buttons;
    Answer answer;
    // The box's informative text, beneath its text (what a user acts on: a file, a reason).
    QString informative = QString();
};

// The title of every box that is given none of its own.
QString applicationTitle();

// Shows the box modally and returns the button pressed. An empty title means the
// application's title; an empty informative text shows none.
Answer show(QWidget* parent, const QString& text, Buttons buttons, Icon icon,
            const QString& title = QString(), const QString& informative = QString());
inline Answer info(QWidget* parent, const QString& text, const QString& title = QString(),
                   const QString& informative = QString()) {
    return show(parent, text, Buttons::Ok, Icon::Information, title, informative);
}
inline Answer plain(QWidget* parent, const QString& text) {
    return show(parent, text, Buttons::Ok, Icon::None);
}
inline bool askYes(QWidget* parent, const QString& text, const QString& title) {
    return show(parent, text, Buttons::YesNo, Icon::Question, title) == Answer::Yes;
}

// Scripting. While scripted, no box is shown: the handler (or the queue of
// answers, or the default button: Ok, Ok, Yes) answers, and each box is recorded.
void setScripted(bool scripted);
bool isScripted();
void setHandler(std::function<Answer(const Shown&)> handler);
void queueAnswer(Answer answer);
QList<Shown> shown();
QList<Shown> takeShown();
void reset();

} // namespace MessageBox
