// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateEdit>
#include <QVariant>

// Date picker: yyyy-MM-dd, typed dates, arrow keys and a calendar popup, over every
// date from 0100-01-01 to 9999-12-31. It can also stand blank: a state of its own,
// for a stored value that holds no date it can show (nothing, a year before 100, a
// text that is not a date). Whatever it was given is handed back unchanged while
// the user leaves its date alone: a blank stays what it was, a stored text keeps
// its time of day. Tabbing or clicking into it selects the year, so that typing a
// date works at once.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(const QString& objectName, QWidget* parent = nullptr);

    // The value given to setValue() while the date shown is still the one it gave
    // (or the picker is still blank); otherwise the date shown, as a QDate.
    QVariant Value() const;
    // A QDate, a QDateTime, a stored text (yyyy-MM-dd[ HH:mm:ss]) or anything else;
    // what holds no date it can show leaves the picker blank.
    void setValue(const QVariant& value);
    // Blank: no date shown, none held.
    bool isNull() const { return m_blank; }

protected:
    // A blank picker that the user types into or steps with the arrow keys or the
    // wheel starts from today, so that typing gives the typed date.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBlank(bool blank);
    void startFromToday();
    void selectFirstSection();

    QVariant m_original;
    QDate m_originalDate; // the date m_original shows; invalid when it shows none
    bool m_blank = false;
    bool m_setting = false;
    bool m_focusSeen = false;    // the picker has had its focus-in event
    bool m_focusByPress = false; // ... and it came with a mouse press on the text
    bool m_entering = false;     // the press under way is a click into the picker
};
