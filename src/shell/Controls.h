// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <limits>

class ComboBox;
class DataControl;
class DatePicker;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

// The plain controls of the window designs, made and placed in twips.
namespace Controls {

// Qt cuts a line edit's text at 32,767 characters by default; a text box here
// keeps whatever is typed or pasted, so nothing is lost silently.
constexpr int NoLengthLimit = std::numeric_limits<int>::max();

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top,
              int width = -1, int height = -1);
QLineEdit* textBox(QWidget* parent, const char* name, int left, int top, int width, int height);
// A text box that shows every character as "*".
QLineEdit* passwordBox(QWidget* parent, const char* name, int left, int top, int width, int height);
// A frame: a group box, with or without a caption.
QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                 int width, int height);
ComboBox* comboBox(QWidget* parent, const char* name, int left, int top, int width, int height);
DatePicker* datePicker(QWidget* parent, const char* name, int left, int top, int width, int height);
QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height);
// Names a control for assistive technology after the label beside it: the label
// becomes its buddy (what a screen reader reads as labelling it) and the label's
// text, or 'name' where the window holds that text twice, its accessible name.
void nameBy(QLabel* label, QWidget* control, const QString& name = QString());
// From now on every window shows where the focus is from the moment it opens,
// not only once a key moved the focus: the focus frame of a button, of a check
// box, of a grid's current cell. Installed once for the application.
void showFocusAlways();
// A hidden data control on a connection string; 'height' (twips) is what the
// layout rule keeps below the grid.
DataControl* dataControl(QObject* parent, const char* name, const QString& connStr, int height);

// A column's value as the editor shows it: nothing for a null.
inline QString asText(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace Controls
