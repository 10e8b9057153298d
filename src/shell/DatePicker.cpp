// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DatePicker.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <utility>

namespace {
// The dates a QDateEdit can show.
const QDate First(100, 1, 1);
const QDate Last(9999, 12, 31);

// The date a stored value stands for, when the picker can show it.
QDate shownDate(const QVariant& value) {
    QDate d;
    if (value.typeId() == QMetaType::QDate)
        d = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        d = value.toDateTime().date();
    else if (!value.isNull() && value.isValid())
        d = QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() && d >= First && d <= Last ? d : QDate();
}
} // namespace

DatePicker::DatePicker(const QString& objectName, QWidget* parent) : QDateEdit(parent) {
    setObjectName(objectName);
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setDateRange(First, Last);
    setValue(QDate(2002, 5, 18));
    // Any date the user reaches ends a blank, however it was reached.
    connect(this, &QDateEdit::dateChanged, this, [this](QDate) {
        if (!m_setting && m_blank)
            setBlank(false);
    });
    if (QCalendarWidget* calendar = calendarWidget()) {
        // A blank picker's calendar opens on today, not on the stand-in date.
        calendar->installEventFilter(this);
        // A day picked in the calendar counts even when it is the one held.
        connect(calendar, &QCalendarWidget::clicked, this, [this](QDate) {
            if (m_blank)
                setBlank(false);
        });
    }
    lineEdit()->installEventFilter(this);
}

// The blank state shows nothing: the picker holds its first date behind a text of
// one blank, which QDateEdit shows for its minimum while a special text is set.
// Outside the blank state no special text is set, so the first date shows as itself.
void DatePicker::setBlank(bool blank) {
    const bool wasSetting = m_setting;
    m_setting = true;
    m_blank = blank;
    setSpecialValueText(blank ? QStringLiteral(" ") : QString());
    if (blank)
        setDate(minimumDate());
    m_setting = wasSetting;
}

void DatePicker::startFromToday() {
    setBlank(false);
    setDate(QDate::currentDate());
    selectFirstSection();
}

void DatePicker::selectFirstSection() {
    setSelectedSection(sectionAt(0));
}

void DatePicker::keyPressEvent(QKeyEvent* event) {
    if (m_blank) {
        const int key = event->key();
        const bool digit = !event->text().isEmpty() && event->text().at(0).isDigit();
        if (digit || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
            key == Qt::Key_PageDown) {
            startFromToday();
            if (!digit)
                return; // the first step shows today
        }
    }
    QDateEdit::keyPressEvent(event);
}

void DatePicker::wheelEvent(QWheelEvent* event) {
    if (m_blank && event->angleDelta().y() != 0) {
        startFromToday(); // as the first arrow step
        event->accept();
        return;
    }
    QDateEdit::wheelEvent(event);
}

void DatePicker::focusInEvent(QFocusEvent* event) {
    QDateEdit::focusInEvent(event);
    m_focusSeen = true;
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        selectFirstSection();
        break;
    case Qt::MouseFocusReason:
        // The press goes on to the text and puts the cursor there; the year is
        // selected once the button is released.
        m_focusByPress = true;
        break;
    default:
        break;
    }
}

void DatePicker::focusOutEvent(QFocusEvent* event) {
    m_focusSeen = false;
    m_focusByPress = false;
    QDateEdit::focusOutEvent(event);
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && (event->type() == QEvent::MouseButtonPress ||
                                  event->type() == QEvent::MouseButtonRelease)) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return QDateEdit::eventFilter(watched, event);
        if (event->type() == QEvent::MouseButtonPress) {
            // This press brought the focus, or came while the window had not given
            // the picker its focus yet.
            m_entering = std::exchange(m_focusByPress, false) || !m_focusSeen;
            return QDateEdit::eventFilter(watched, event);
        }
        // The text takes the release first (it ends a drag or a selection there),
        // then a click into the picker selects the year and a later click the part
        // clicked: digits typed next replace that part, as they do not at a bare
        // cursor. A selection the user dragged stays.
        static_cast<QObject*>(lineEdit())->event(event);
        if (!lineEdit()->hasSelectedText()) {
            if (m_entering)
                selectFirstSection();
            else if (!m_blank)
                setSelectedSection(currentSection());
        }
        m_entering = false;
        return true;
    }
    if (event->type() == QEvent::Show && m_blank && watched == calendarWidget()) {
        // Its keys then start from today too. Quietly: only a day the user picks or
        // moves to there is a date for the picker.
        QCalendarWidget* calendar = calendarWidget();
        const QSignalBlocker quiet(calendar);
        const QDate today = QDate::currentDate();
        calendar->setSelectedDate(today);
        calendar->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

QVariant DatePicker::Value() const {
    if (m_blank || date() == m_originalDate)
        return m_original;
    return date();
}

void DatePicker::setValue(const QVariant& value) {
    const bool wasSetting = m_setting;
    m_setting = true;
    m_original = value;
    m_originalDate = shownDate(value);
    if (m_originalDate.isValid()) {
        setBlank(false);
        setDate(m_originalDate);
    } else {
        setBlank(true);
    }
    m_setting = wasSetting;
}
