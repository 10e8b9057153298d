// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <QWidget>

// Whether the bytes of a database file, its write-ahead log or its rollback
// journal hold a text: a password kept in clear anywhere on disk shows here.
inline QStringList filesHolding(const QString& dbPath, const QString& text) {
    const QByteArray needle = text.toUtf8();
    QStringList out;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
        QFile f(dbPath + suffix);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            out << dbPath + suffix;
    }
    return out;
}

// The order in which Tab visits a window's controls, starting at 'first': the
// focus chain without what never takes the focus by Tab (labels, frames) and
// without the parts that hand their focus on (the text box of a combo box).
inline QStringList tabOrder(QWidget* window, QWidget* first) {
    QStringList out;
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w != window && !w->focusProxy())
            out << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first);
    return out;
}

// Types a text into a control key by key, as the user would (QTest::keyClicks
// takes Latin-1 only).
inline void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}
