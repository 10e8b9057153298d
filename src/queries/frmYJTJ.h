// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/ChildWindow.h"

class ColumnListModel;
class ComboBox;
class DataControl;
class DataGrid;
class DatePicker;
class QGroupBox;
class QLabel;
class QPushButton;
class Session;

// Performance statistics: the orders one salesperson booked between two days.
// The window only reads.
class frmYJTJ : public ChildWindow {
    Q_OBJECT
public:
    explicit frmYJTJ(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QLabel* Label1;
    ComboBox* Combo1; // salesperson's name
    QLabel* Label2;
    DatePicker* DTPicker1; // start
    QLabel* Label4;
    DatePicker* DTPicker2; // end
    QPushButton* Command1;
    DataGrid* DataGrid1;
    DataControl* Adodc1;

    // Runs the statistics.
    void Command1_Click();

private:
    Session& m_session;
    void Form_Load();

    ColumnListModel* m_names;
};
