#pragma once

#include <QDateEdit>
#include <QVariant>

// Date picker: yyyy-MM-dd, typed dates, arrow keys and a calendar popup. It can
// also stand blank, for a stored date that holds nothing; a blank stays blank (and
// saves as nothing) until the user picks a date. A stored time of day is kept when
// the user does not change the date.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(const QString& objectName, QWidget* parent = nullptr);

    // Null, a QDate, or the stored text when it carries a time of day that the
    // user left alone.
    QVariant Value() const;
    // A QDate, a QDateTime, a stored text (yyyy-MM-dd[ HH:mm:ss]) or null (blank).
    void setValue(const QVariant& value);
    bool isNull() const;

    static QDate blankDate();

protected:
    // A blank picker that the user types into or steps with the arrow keys starts
    // from today, so that typing gives the typed date rather than nonsense.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startFromToday();

    QVariant m_original;
    bool m_touched = false;
    bool m_setting = false;
};
