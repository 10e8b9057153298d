// SPDX-License-Identifier: GPL-3.0-or-later
#include "ComboChoice.h"

#include "ShellTest.h"

#include "shell/ComboBox.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWindow>
#include <algorithm>

bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* focused = QGuiApplication::focusWindow();
    if (!focused)
        return false;
    QTest::keyClick(focused, key, modifiers);
    return true;
}

namespace {
QRect arrowRect(QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.subControls = QStyle::SC_All;
    return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, c);
}
} // namespace

QString chooseFromList(ComboBox* c, int target, ComboWay way) {
    if (target < 0 || target >= c->count())
        return QString("no entry %1 in a list of %2").arg(target).arg(c->count());
    c->setFocus(Qt::MouseFocusReason);
    if (!c->hasFocus())
        return "the box takes no focus";
    QAbstractItemView* view = c->view();
    const QString wanted = c->itemText(target);
    if (way == ComboWay::Typed) {
        c->lineEdit()->selectAll();
        typeText(c->lineEdit(), wanted);
        pressKey(Qt::Key_Return);
        return c->currentText() == wanted ? QString() : "typed text lost: " + c->currentText();
    }
    if (way == ComboWay::Mouse) {
        QTest::mouseClick(c, Qt::LeftButton, {}, arrowRect(c).center());
        if (!view->isVisible())
            return "the arrow opened no list";
        const QPoint at = view->visualRect(view->model()->index(target, 0)).center();
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    } else {
        if (way == ComboWay::AltDown)
            pressKey(Qt::Key_Down, Qt::AltModifier);
        else
            pressKey(Qt::Key_F4);
        if (!view->isVisible())
            return "the key opened no list";
        auto moveTo = [&](int row) {
            for (int guard = 0; view->currentIndex().row() != row; ++guard) {
                if (guard > c->count() + 1)
                    return false;
                pressKey(view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
            }
            return true;
        };
        if (!moveTo(std::min(target + 1, c->count() - 1)) || !moveTo(target))
            return QString("the arrows did not reach entry %1").arg(target);
        pressKey(way == ComboWay::F4 ? Qt::Key_Enter : Qt::Key_Return);
    }
    if (view->isVisible())
        return "the list stayed open";
    return c->currentText() == wanted ? QString() : "the box shows " + c->currentText();
}
