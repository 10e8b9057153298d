#pragma once

#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "data/DataControl.h"
class QLabel;
class RecordsetModel;

// The grid a data control is bound to: a caption bar over a table of the record
// set's rows. The grid's current row is the record set's current row. Moves made
// by the user (mouse or keyboard) are reported by RowColChange(), a click on a row
// by Click(); moves the program makes report nothing.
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

signals:
    void Click();
    void RowColChange();

private:
    void followRecordset(int row);

    QLabel* m_caption;
    QTableView* m_view;
    RecordsetModel* m_model;
    QPointer<DataControl> m_control;
    bool m_programmatic = false;
};
