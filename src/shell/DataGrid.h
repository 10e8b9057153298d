// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "data/DataControl.h"
class QAction;
class QKeyEvent;
class QLabel;
class QScrollBar;
class QWheelEvent;
class RecordsetModel;

// The grid a data control is bound to: a caption bar over a table of the record
// set's rows. The grid's current row is the record set's current row, and the
// record set owns it: the grid follows every move of the set, and only a move the
// user makes in the grid (mouse or keyboard) moves the set, reported by
// RowColChange(). Moves of the table's own, such as the one Qt makes when the
// current row leaves the table, are undone by showing the set's row again.
// Click() is a mouse click anywhere on the rows' area or on a row header, the
// blank area under the last row included.
// Its context menu (and Ctrl+E, Ctrl+P on the table) exports every row of the
// record set to a CSV file and prints the rows with a preview; over the orders
// table it also charts them. Opened from the keyboard (the menu key, Shift+F10)
// it opens at the current row's cell.
// While the table has the focus a frame in the highlight colour runs round it.
// A set of more rows than the model holds lines (RecordsetModel::windowLimit) is
// shown through the model's window: the grid's row scroll bar spans the whole set,
// and as the user scrolls, moves the current row by keys or the program moves it,
// the window is moved so that it holds the rows shown. The table's own scroll bar
// then only scrolls within the window, hidden behind the grid's.
class DataGrid : public QWidget {
    Q_OBJECT
public:
    DataGrid(const QString& objectName, const QString& caption, QWidget* parent = nullptr);

    void setDataSource(DataControl* control);
    DataControl* dataSource() const { return m_control; }
    // How ReBind sets the column widths: as the same columns had them before,
    // widened where the rows now shown need more (a record window showing its
    // table again, another hotel's room types), or fitted afresh to the rows
    // shown, narrower too (the query window's next result). A width the user
    // dragged stays in both.
    enum class Widths { Kept, Refitted };
    // Shows the data control's current record set afresh.
    void ReBind(Widths widths = Widths::Kept);
    // The name assistive technology gives the table: its caption, or this for a
    // grid without a caption bar.
    void setAccessibleCaption(const QString& name);
    void setHiddenColumns(const QVector<int>& columns);

    // The text the grid shows in column i of the current row.
    QString Columns(int i) const;
    // The record set's row the grid shows current, -1 when none.
    int currentRow() const;
    // The record set's row shown first (at the top of the rows' area).
    int topRow() const;
    // The scroll bar that scrolls the rows: over the whole set, also when the set is
    // shown through a window.
    QScrollBar* rowScrollBar() const;

    QTableView* view() const { return m_view; }
    RecordsetModel* model() const { return m_model; }
    QLabel* captionLabel() const { return m_caption; }
    QAction* exportAction() const { return m_exportAction; }
    QAction* printAction() const { return m_printAction; }
    // In the table's context menu only while the grid holds a record set over the
    // orders table.
    QAction* chartAction() const { return m_chartAction; }

    // The widest a column is made to fit its texts: a third of the screen's width,
    // and no less than MaxFitChars characters of the grid's font. A long address
    // does not push the other columns away; a longer text is shown cut (the user
    // may widen the column) and whole in print.
    static constexpr int MaxFitChars = 25;
    int maxFitWidth() const;

public slots:
    // "导出为CSV文件…": asks for a file (FileDialog) and writes the rows there.
    void exportToCsv();
    // "打印…": the rows in a print preview, from which the user prints; a long
    // list first says how many pages it makes and offers a range of them.
    void printRows();
    // "图表…": a chart of the orders the grid holds (the record set's condition).
    void showChart();

signals:
    void Click();
    void RowColChange();

private:
    void followRecordset(int row);
    // After rows came or went: the set's current row shown again, and the rows the
    // user was looking at left in place (the first one shown stays the first).
    void keepPlace(int topRow);
    void viewRowChanged(const QModelIndex& current);
    // The window: the grid's scroll bar shown in place of the table's while the set
    // is larger than the model's lines.
    void updateWindowing();
    int records() const;
    // The grid's scroll bar brought up to the set's rows and the window's place.
    void syncRowBar();
    // Shows the set's rows from 'top' on, moving the window when they lie outside it.
    void showTop(int top);
    // Scrolls as little as needed to show a row of the set whole.
    void ensureShown(int row);
    // The set's current row selected when it lies in the window; the rows shown stay.
    void selectCurrent();
    // Rows are about to come or go under the window: where the rows shown are.
    void windowAboutToShift(int row, int count);
    // Rows came or went under the window: the rows shown stay where they were.
    void windowShifted(int row, int count);
    // Keys that move the current row, handled over the whole set; false when the
    // table handles the key itself.
    bool windowedKey(QKeyEvent* e);
    bool windowedWheel(QWheelEvent* e);
    // Column widths: when the grid shows a set of columns, each column is made as
    // wide as its header and the texts of the rows a screen shows (bounded by
    // maxFitWidth()); the user's own widths stay while the grid lives.
    void fitColumns(Widths widths);
    // Whenever other rows come into view (rows added or changed, here or at another
    // desk, the list scrolled, the grid made taller) a column narrower than one of
    // the rows shown now, or than the set's last row, is widened to it, within the
    // same bound. Columns never narrow by this, so nothing jumps while scrolling.
    // Measured once the events at hand are handled, however many of them came.
    void growColumnsSoon();
    void growColumns();
    // The context menu at the current row's cell (the top left of the rows' area
    // when there is no current row), for the keyboard.
    void contextMenuAtCurrent();
    int fitWidth(int column, int firstRow, int lastRow) const;
    QString columnKey(int column) const;
    void keepUserWidth(int column, int newSize);
    QString documentTitle() const;

    QLabel* m_caption;
    QTableView* m_view;
    RecordsetModel* m_model;
    QPointer<DataControl> m_control;
    bool m_programmatic = false;
    int m_userInput = 0;          // the user's mouse or key event being handled by the table
    bool m_modelChanging = false; // rows are being inserted, removed or reset
    int m_topRow = -1;            // the first row shown when rows began to come or go
    QAction* m_exportAction;
    QAction* m_printAction;
    QHash<QString, int> m_fittedWidths; // by columnKey, measured with rows
    QHash<QString, int> m_userWidths;   // by columnKey, as the user left them
    bool m_fitting = false;
    bool m_growPending = false;
    QAction* m_chartAction;
    QScrollBar* m_rowBar;      // the grid's scroll bar over the whole set
    bool m_windowed = false;   // the set is shown through the model's window
    bool m_syncing = false;    // the two scroll bars are being brought in line
    bool m_reWindow = false;   // the window is to be moved once the event is handled
    int m_smallScrollMode = 0; // the table's scroll mode when shown whole
};
