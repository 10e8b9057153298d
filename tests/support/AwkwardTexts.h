// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Texts that trip up code which glues values into SQL or patterns, cuts them short
// or loses characters on the way: quotes, pattern characters, pieces of SQL,
// blanks, control characters, characters outside the Basic Multilingual Plane and
// a very long text. None is empty. The tests of every place that takes a text
// from the user run through this one table.
struct AwkwardText {
    const char* name;
    QString text;
    // Every character can be typed into a text box key by key (a text box takes
    // no control character from the keyboard).
    bool typeable = true;
};

const QList<AwkwardText>& awkwardTexts();
