#pragma once

#include "shell/GridExport.h"

#include <QList>
#include <QString>

class QPagedPaintDevice;
class Recordset;

// Printing a grid's rows: a title, the column headings on every page, the rows
// in a table, the page number and the time of printing at the foot. Columns
// keep the proportions of their widths on screen and are fitted to the page.
namespace GridPrint {

// More rows than this make a very long print; the rest is left out and the last
// page says so (the CSV export gives all of them).
constexpr int MaxRows = 5000;

struct Column {
    GridExport::Column column;
    int width; // on screen, in pixels
};

struct Result {
    int pages = 0;
    int rows = 0;     // rows printed
    bool capped = false;
};

Result render(QPagedPaintDevice* device, const QString& title, const Recordset& rs,
              const QList<Column>& columns, int maxRows = MaxRows);

} // namespace GridPrint
