#pragma once

#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "data/DataControl.h"
class QAction;
class QLabel;
class RecordsetModel;

// The grid a data control is bound to: a caption bar over a table of the record
// set's rows. The grid's current row is the record set's current row. Moves made
// by the user (mouse or keyboard) are reported by RowColChange(), a click on a row
// by Click(); moves the program makes report nothing.
// Its context menu (and Ctrl+E, Ctrl+P on the table) exports every row of the
// record set to a CSV file and prints the rows with a preview.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    DataGrid(const QString& objectName, const QString& caption, QWidget* parent = nullptr);

    void setDataSource(DataControl* control);
    DataControl* dataSource() const { return m_control; }
    // Shows the data control's current record set afresh.
    void ReBind();
    void setHiddenColumns(const QVector<int>& columns);

    // The text the grid shows in column i of the current row.
    QString Columns(int i) const;
    int currentRow() const;

    QTableView* view() const { return m_view; }
    RecordsetModel* model() const { return m_model; }
    QLabel* captionLabel() const { return m_caption; }
    QAction* exportAction() const { return m_exportAction; }
    QAction* printAction() const { return m_printAction; }

public slots:
    // "导出为CSV文件…": asks for a file (FileDialog) and writes the rows there.
    void exportToCsv();
    // "打印…": the rows in a print preview, from which the user prints.
    void printRows();

signals:
    void Click();
    void RowColChange();

private:
    void followRecordset(int row);
    QString documentTitle() const;

    QLabel* m_caption;
    QTableView* m_view;
    RecordsetModel* m_model;
    QPointer<DataControl> m_control;
    bool m_programmatic = false;
    QAction* m_exportAction;
    QAction* m_printAction;
};
