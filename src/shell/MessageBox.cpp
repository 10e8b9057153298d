// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace MessageBox {
namespace {
struct State {
    bool scripted = false;
    std::function<Answer(const Shown&)> handler;
    QList<Answer> queue;
    QList<Shown> shown;
};
State& state() {
    static State s;
    return s;
}
} // namespace

QString applicationTitle() {
    return QStringLiteral("Velmora");
}

Answer show(QWidget* parent, const QString& text, Buttons buttons, Icon icon, const QString& title,
            const QString& informative) {
    Shown s{text,       title.isEmpty() ? applicationTitle() : title, icon, buttons, Answer::Ok,
            informative};
    State& st = state();
    if (st.scripted) {
        if (!st.queue.isEmpty())
            s.answer = st.queue.takeFirst();
        else if (st.handler)
            s.answer = st.handler(s);
        else
            s.answer = buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
        st.shown.append(s);
        return s.answer;
    }
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setText(text);
    box.setInformativeText(informative);
    box.setWindowTitle(s.title);
    box.setIcon(icon == Icon::Information ? QMessageBox::Information
                : icon == Icon::Question  ? QMessageBox::Question
                                          : QMessageBox::NoIcon);
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    const int r = box.exec();
    switch (r) {
    case QMessageBox::Yes:
        s.answer = Answer::Yes;
        break;
    case QMessageBox::No:
        s.answer = Answer::No;
        break;
    case QMessageBox::Cancel:
        s.answer = Answer::Cancel;
        break;
    default:
        // Closing a Yes/No box through its frame is not a Yes.
        s.answer = buttons == Buttons::YesNo                              ? Answer::No
                   : buttons == Buttons::OkCancel && r != QMessageBox::Ok ? Answer::Cancel
                                                                          : Answer::Ok;
        break;
    }
    st.shown.append(s);
    if (st.shown.size() > 100)
        st.shown.removeFirst();
    return s.answer;
}

void setScripted(bool scripted) {
    state().scripted = scripted;
}
bool isScripted() {
    return state().scripted;
}
void setHandler(std::function<Answer(const Shown&)> handler) {
    state().handler = std::move(handler);
}
void queueAnswer(Answer answer) {
    state().queue.append(answer);
}
QList<Shown> shown() {
    return state().shown;
}
QList<Shown> takeShown() {
    QList<Shown> out;
    out.swap(state().shown);
    return out;
}
void reset() {
    State& st = state();
    st.handler = nullptr;
    st.queue.clear();
    st.shown.clear();
}

} // namespace MessageBox
