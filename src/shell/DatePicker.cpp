/*
 * Reserves one date, blankDate(), to mean no value, so the date editor can stand blank. setValue()
 * keeps the incoming variant and clears m_touched; the dateChanged handler sets that flag for
 * changes made outside setValue(), and Value() uses both to decide whether the stored text goes
 * back unchanged. Typing, stepping and the calendar popup leave the blank state by way of today.
 */
#include "shell/DatePicker.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QKeyEvent>

QDate DatePicker::blankDate() { return QDate(1752, 9, 14); }

DatePicker::DatePicker(const QString& objectName, QWidget* parent) : QDateEdit(parent) {
    setObjectName(objectName);
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The minimum must stay equal to blankDate(), because Qt shows the special value text only at
    // the minimum date. That text is a space since an empty one would turn the feature off.
    setMinimumDate(blankDate());
    setMaximumDate(QDate(9999, 12, 31));
    setSpecialValueText(QStringLiteral(" "));
    setDate(QDate(2002, 5, 18));
    connect(this, &QDateEdit::dateChanged, this, [this](QDate) {
        if (!m_setting)
            m_touched = true;
    });
    // A blank picker's calendar opens on this month, not on the stand-in date.
    if (QCalendarWidget* calendar = calendarWidget())
        calendar->installEventFilter(this);
}

void DatePicker::startFromToday() {
    m_setting = false;
    setDate(QDate::currentDate());
    setSelectedSection(QDateTimeEdit::YearSection);
}

void DatePicker::keyPressEvent(QKeyEvent* event) {
    if (isNull()) {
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

bool DatePicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && isNull() && watched == calendarWidget()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

bool DatePicker::isNull() const { return date() == blankDate(); }

QVariant DatePicker::Value() const {
    if (isNull())
        return QVariant();
    // Stored "2002-05-18 14:30:00", left alone, is longer than 10 characters and its first ten
    // match the date, so the whole text goes back. Once touched, even a return to the same day
    // gives a plain QDate.
    if (!m_touched && m_original.typeId() == QMetaType::QString) {
        const QString s = m_original.toString();
        if (s.size() > 10 && s.left(10) == date().toString(QStringLiteral("yyyy-MM-dd")))
            return s;
    }
    return date();
}

void DatePicker::setValue(const QVariant& value) {
    m_setting = true;
    m_original = value;
    m_touched = false;
    QDate d;
    // Text is cut to its first ten characters, which drops a time of day; null, empty or
    // unreadable input leaves d invalid and so ends as blank.
    if (value.typeId() == QMetaType::QDate)
        d = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        d = value.toDateTime().date();
    else if (!value.isNull() && value.isValid())
        d = QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    setDate(d.isValid() ? d : blankDate());
    m_setting = false;
}
