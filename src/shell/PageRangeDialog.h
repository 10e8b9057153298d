// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QRadioButton;
class QSpinBox;

// Asked before a long print or preview: says how many pages the list makes and
// lets the user print all of them or the pages from one number to another.
class PageRangeDialog : public QDialog {
    Q_OBJECT
public:
    // suggestedTo is the last page offered for the range (the first is 1).
    PageRangeDialog(QWidget* parent, int pages, int suggestedTo);

    // The pages chosen, counted from 1.
    int from() const;
    int to() const;

    // Shows the dialog; false when the user cancelled.
    static bool ask(QWidget* parent, int pages, int suggestedTo, int* from, int* to);

private:
    int m_pages;
    QRadioButton* m_all;
    QRadioButton* m_some;
    QSpinBox* m_from;
    QSpinBox* m_to;
};
