#include "shell/DatePicker.h"

#include <QCalendarWidget>
#include <QDateTime>

QDate DatePicker::blankDate() { return QDate(1752, 9, 14); }

DatePicker::DatePicker(const QString& objectName, QWidget* parent) : QDateEdit(parent) {
    setObjectName(objectName);
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(blankDate());
    setMaximumDate(QDate(9999, 12, 31));
    setSpecialValueText(QStringLiteral(" "));
    setDate(QDate(2002, 5, 18));
    connect(this, &QDateEdit::dateChanged, this, [this](QDate) {
        if (!m_setting)
            m_touched = true;
    });
}

bool DatePicker::isNull() const { return date() == blankDate(); }

QVariant DatePicker::Value() const {
    if (isNull())
        return QVariant();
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
    if (value.typeId() == QMetaType::QDate)
        d = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        d = value.toDateTime().date();
    else if (!value.isNull() && value.isValid())
        d = QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    setDate(d.isValid() ? d : blankDate());
    m_setting = false;
}
