// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/ChildWindow.h"
#include "shell/QueryWindow.h"

#include <QString>

class ColumnListModel;
class ComboBox;
class DataControl;
class DataGrid;
class QGroupBox;
class QLabel;
class QPushButton;
class Session;
class QRadioButton;

// The ad-hoc query: the rows of one table (hotels, orders or salespersons) whose
// chosen column compares with a value by one of six operators. The main window's
// query items choose the table through the object options.
class frmCX : public ChildWindow, public QueryWindow {
    Q_OBJECT
public:
    explicit frmCX(Session& session, QWidget* parent = nullptr);

    // The table of the chosen object option; empty until one is chosen.
    QString QueryTable;
    // The caption of the chosen operator option.
    QString QueryOperator;

    QGroupBox* Frame1;
    QLabel* Label1;
    QGroupBox* Frame2;
    QRadioButton* Option1; // 酒店
    QRadioButton* Option2; // 订单
    QRadioButton* Option3; // 员工
    QLabel* Label2;
    ComboBox* Combo1; // the column
    QLabel* Label3;
    QGroupBox* Frame3;
    QRadioButton* Option4; // =
    QRadioButton* Option5; // >
    QRadioButton* Option6; // >=
    QRadioButton* Option7; // <
    QRadioButton* Option8; // <=
    QRadioButton* Option9; // <>
    QLabel* Label4;
    ComboBox* Combo2; // the value, chosen from the list or typed
    QPushButton* Command1;
    DataGrid* DataGrid1;
    DataControl* Adodc1;

    // The object options' reactions, run after one is ticked.
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void offerOnly(int object) override;
    // Fills the value list from the chosen column of the whole table.
    void Combo1_Click();
    // Runs the query.
    void Command1_Click();

    ColumnListModel* valueList() const { return m_values; }

private:
    Session& m_session;
    void Form_Load();
    void chooseObject(int option);
    QRadioButton* option(QGroupBox* frame, const char* name, const QString& caption, int left,
                         int width);

    ColumnListModel* m_values;
    bool m_gridBound = false;
};
