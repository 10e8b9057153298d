#pragma once

#include <QByteArray>
#include <QFile>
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
// focus chain without what never takes the focus by Tab (labels, frames).
inline QStringList tabOrder(QWidget* window, QWidget* first) {
    QStringList out;
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w != window)
            out << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first);
    return out;
}
