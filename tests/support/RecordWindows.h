// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"

#include "records/RecordEditor.h"
#include "shell/MessageBox.h"

#include <QStringList>
#include <functional>

class DataGrid;
class Session;

// What a window needs for the shared cases: how to put rows into its table, and
// how to fill its editor with a valid record whose key is 'key'.
struct WindowCase {
    QString window;
    QString table;
    int keyColumn; // the column of its duplicate rule (or a text column shown)
    std::function<void(TestDb&, const QString& key)> seedRow;
    std::function<void(QWidget*, const QString& key)> fillValid;
    bool hasDuplicateRule = true;
    // Rows the window needs before its own (the hotel a room type belongs to).
    std::function<void(TestDb&)> prepare = {};
    // The editor's text that shows the key; Text1's text when not given.
    std::function<QString(QWidget*)> shownKey = {};
    // The title of a confirmation the window's own checks ask before the shared
    // save frame runs (answered Yes in these cases), or empty.
    QString ownConfirmation = {};
    // What the user does right after opening so that the window shows its current
    // row (a window whose load leaves its first states), or nothing.
    std::function<void(RecordEditor*)> afterOpen = {};
    // Cases of the state table that cannot apply to the window.
    QStringList notApplicable = {};
};

// Every record window, with what the shared cases need of it.
const QList<WindowCase>& windows();
// The column "which" of a test's table of cases: the index of a window in windows().
void addWindowColumn();
// The quoted name of the table's column the window's key is in, for SQL.
QString keyColumnName(const WindowCase& wc);

void setText(QWidget* w, const char* name, const QString& text);
void setComboText(QWidget* w, const char* name, const QString& text);
void prepareDb(const WindowCase& wc, TestDb& db);
// The editor's text that shows the key.
QString shownKey(const WindowCase& wc, QWidget* w);

struct Open {
    RecordEditor* w = nullptr;
    ~Open() { delete w; }
};
// Creates and shows a record window for a session, then does what the user does
// first.
RecordEditor* openWindow(const QString& name, Session& session);
// Keys "记录0", "记录1" ... for n rows, the number padded with zeros to 'width'.
QStringList numbered(int n, int width = 1);
// Puts in the rows the window needs first and one row for each key, then opens
// the window on the database.
RecordEditor* openSeeded(const WindowCase& wc, TestDb& db, const QStringList& keys);
// A fresh database holding the rows the window needs and one for each key, the
// window open on it, message boxes scripted; closed in the reverse order.
struct SeededWindow {
    const WindowCase& wc;
    TestDb db;
    ScriptedMessages msgs;
    Open o;
    SeededWindow(const WindowCase& c, const QStringList& keys)
        : wc(c), o{openSeeded(c, db, keys)} {}
};
// Starts an add (Command1), or a modification (Command2) of the row clicked, and
// fills the editor with a valid record whose key is 'key'.
void startEdit(const WindowCase& wc, RecordEditor* w, bool adding, int row, const QString& key);
// A mouse click (press and release) on a cell of a grid, scrolled into view first;
// 'row' is the record set's row (the grid's line when the set is shown whole).
void clickCell(DataGrid* grid, int row, int column = 1);
// A mouse click on a row's header, at the grid's left edge.
void clickRowHeader(DataGrid* grid, int row);
// A mouse click on the blank area of the grid under its last row; false when the
// rows fill the grid.
bool clickBelowLastRow(DataGrid* grid);
// The grid's current row and the rows it shows selected, as "2 [2]" (rows of the
// record set).
QString gridCurrent(const DataGrid* grid);
// "添加+" = caption 添加, enabled; "修改-" = caption 修改, disabled; Command1 to 4.
QString buttonStates(const RecordEditor* w);
// The boxes shown since the last call, without the window's own confirmation.
QList<MessageBox::Shown> takeShown(const WindowCase& wc);
