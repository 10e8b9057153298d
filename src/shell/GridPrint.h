// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/GridExport.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>

class QPagedPaintDevice;
class Recordset;

// Printing a grid's rows: a title, the column headings on every page, the rows
// in a table across the whole width of the page, the page number and the time of
// printing at the foot. Columns keep the proportions of their widths on screen;
// a text longer than its column wraps within it, so nothing is cut.
//
// A long list is printed without laying out every page at once: one pass
// measures the rows and keeps only where each page begins (a wrapped text makes
// its row taller, so pages hold different numbers of rows); a page is laid out
// when it is drawn. Both passes can report their progress and be stopped.
namespace GridPrint {

// Above this many pages the user is told the count and may choose a range
// before printing or previewing.
constexpr int AskAbovePages = 300;
// A preview holds at most this many pages; a longer range goes to the printer
// without one.
constexpr int PreviewPages = 300;
// From this many pages drawn on the work shows its progress and can be stopped.
constexpr int ProgressFromPages = 10;
// From this many rows on, counting the pages shows its progress and can be
// stopped.
constexpr int ProgressFromRows = 5000;

struct Column {
    GridExport::Column column;
    int width; // on screen, in pixels
};

// Told how far the work is (rows measured, pages drawn); returning false stops it.
using Progress = std::function<bool(qint64 done)>;

// Where each page of a print begins, for one size of page.
struct Pagination {
    QList<int> firstRows; // of each page; a page may hold no row (a capped note)
    int rows = 0;         // rows printed
    int total = 0;        // rows in the set
    bool capped = false;
    double width = 0; // of the page it was measured for, in device units
    double height = 0;
    int dpi = 0;

    int pages() const { return int(firstRows.size()); }
    // The rows of page pageNo (counted from 1): [first, end).
    int firstRow(int pageNo) const { return firstRows[pageNo - 1]; }
    int endRow(int pageNo) const { return pageNo < pages() ? firstRows[pageNo] : rows; }
    // Whether it was measured for pages of this device.
    bool fits(QPagedPaintDevice* device) const;
};

// One line of the table as printed: the header or a row of the record set, each
// cell's text broken into the lines it takes in its column.
struct PrintedRow {
    int row = -1; // the record set's row; -1 for the header
    double top = 0;
    double height = 0;
    QList<QStringList> cells;
};

struct Page {
    QList<PrintedRow> rows; // the header first
};

// Where everything goes, in the device's units.
struct Layout {
    QList<double> widths; // of the columns; together the width of the page
    double gap = 0;       // between a cell's edge and its text
    double lineHeight = 0;
    QFont bodyFont;
    QFont headFont;
    QList<Page> pages;
    int rows = 0;  // rows printed
    int total = 0; // rows in the set
    bool capped = false;
};

// Measures every row (at most maxRows of them) and says where each page begins.
// Returns false, out untouched, when progress stopped it.
bool paginate(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns,
              Pagination* out, int maxRows = std::numeric_limits<int>::max(),
              const Progress& progress = {});

// Every page laid out: for a list of a few pages.
Layout layout(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns,
              int maxRows = std::numeric_limits<int>::max());

// The pages drawn, counted from 1 as their footers number them, where the pages
// begin (measured afresh when not given or made for another size of page) and
// whom to tell of each page drawn.
struct Pages {
    int from = 1;
    int to = std::numeric_limits<int>::max();
    const Pagination* pagination = nullptr;
    Progress progress;
};

struct Result {
    int pages = 0; // pages of the whole print
    int drawn = 0; // pages drawn
    int rows = 0;  // rows printed
    bool capped = false;
    bool stopped = false; // progress said stop
};

// Draws the chosen pages (all by default) of the rows, at most maxRows of them;
// when rows are left out the last page says so.
Result render(QPagedPaintDevice* device, const QString& title, const Recordset& rs,
              const QList<Column>& columns, int maxRows = std::numeric_limits<int>::max(),
              const Pages& pages = {});

// How many pages render() makes on this device, without drawing any.
int pageCount(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns,
              int maxRows = std::numeric_limits<int>::max());

} // namespace GridPrint
