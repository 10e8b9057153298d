/*
 * Paints the rows as a paged table straight onto a paged device. All measures are first worked out
 * in device units: fonts, row heights, column widths, then rows per page and the page count. One
 * loop then paints each page from title to foot, while a single row counter runs on across the
 * pages. The returned Result tells how much was printed and whether rows were left out.
 */
#include "shell/GridPrint.h"

#include "data/Recordset.h"
#include "data/RecordsetModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace GridPrint {

Result render(QPagedPaintDevice* device, const QString& title, const Recordset& rs,
              const QList<Column>& columns, int maxRows) {
    Result result;
    QPainter p;
    // A device that cannot be painted on gives a Result with zero pages and zero rows, which a
    // caller can tell from an empty table, since that still makes one page.
    if (!p.begin(device))
        return result;

    // Work in device units over the printable area.
    const QRectF page(0, 0, device->width(), device->height());
    const qreal dpi = device->logicalDpiY();
    const qreal gap = dpi / 24; // padding inside a cell

    QFont bodyFont = QApplication::font();
    bodyFont.setPointSizeF(9);
    QFont headFont = bodyFont;
    headFont.setBold(true);
    QFont titleFont = bodyFont;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    p.setFont(bodyFont);
    // The metrics are taken for the device, not the screen, so that heights and elided texts match
    // its resolution.
    const QFontMetricsF body(bodyFont, device);
    const QFontMetricsF head(headFont, device);
    const QFontMetricsF titleMetrics(titleFont, device);
    const qreal rowHeight = body.height() + 2 * gap;
    const qreal headHeight = head.height() + 2 * gap;
    const qreal titleHeight = titleMetrics.height() * 1.5;
    const qreal footHeight = body.height() * 2;

    // Column widths: the screen's proportions, fitted to the page width, never
    // wider than they were on screen at this resolution.
    QList<qreal> widths;
    qreal screenTotal = 0;
    for (const Column& c : columns)
        screenTotal += std::max(c.width, 1);
    // Screen pixels are taken as 96 to the inch. At 300 dpi, columns of 100 and 300 pixels need
    // 400 * 300 / 96 = 1250 units. On a page 2400 wide they become 312.5 and 937.5; on one 1000
    // wide the factor 0.8 shrinks them to 250 and 750.
    const qreal natural = screenTotal * dpi / 96.0;
    const qreal scale = (natural > page.width() ? page.width() / natural : 1.0) * dpi / 96.0;
    for (const Column& c : columns)
        widths.append(std::max(c.width, 1) * scale);

    const int total = rs.RecordCount();
    // A negative maxRows is treated as zero, which prints headings only.
    const int rows = std::min(total, std::max(maxRows, 0));
    result.capped = rows < total;
    const QString printed = QLocale().toString(QDateTime::currentDateTime(),
                                               QStringLiteral("yyyy-MM-dd HH:mm"));
    const qreal bodyTop = titleHeight + headHeight;
    const qreal bodyBottom = page.height() - footHeight;
    // At least one row per page keeps the division below defined on a very small page. The page
    // count rounds up: 61 rows at 30 a page give (61 + 29) / 30 = 3, and no rows still give one
    // page.
    const int perPage = std::max(1, int((bodyBottom - bodyTop) / rowHeight));
    const int pages = std::max(1, (rows + perPage - 1) / perPage);

    // Cells are filled with the painter's current brush, so the caller sets grey for headings and
    // no brush for rows. The metrics passed must belong to the font set on the painter, or the
    // text is shortened at the wrong place.
    auto drawRow = [&](qreal y, qreal h, const QStringList& texts, const QFontMetricsF& fm) {
        qreal x = 0;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QRectF cell(x, y, widths[i], h);
            p.drawRect(cell);
            const QRectF inner = cell.adjusted(gap, 0, -gap, 0);
            p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(texts[i], Qt::ElideRight, inner.width()));
            x += widths[i];
        }
    };
    QStringList headers;
    for (const Column& c : columns)
        headers.append(c.column.header);

    int row = 0;
    for (int pageNo = 1; pageNo <= pages; ++pageNo) {
        // begin() has already opened the first page, so a new one is asked for only from the
        // second on.
        if (pageNo > 1)
            device->newPage();
        p.setPen(Qt::black);
        p.setFont(titleFont);
        p.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop, title);
        p.setFont(headFont);
        p.setBrush(QColor(230, 230, 230));
        drawRow(titleHeight, headHeight, headers, head);
        p.setBrush(Qt::NoBrush);
        p.setFont(bodyFont);
        qreal y = bodyTop;
        // n restarts on each page while row carries on, so the last page simply stops when the
        // rows run out.
        for (int n = 0; n < perPage && row < rows; ++n, ++row, y += rowHeight) {
            QStringList texts;
            for (const Column& c : columns) {
                QString t = RecordsetModel::displayText(rs.valueAt(row, c.column.source));
                // Cells are one line high, so a line feed would push part of the text out of its
                // cell.
                t.replace(QLatin1Char('\n'), QLatin1Char(' '));
                texts.append(t);
            }
            drawRow(y, rowHeight, texts, body);
        }
        // After the loop y is just below the last row, which is where the note goes. With 6000
        // rows and a limit of 5000 it names both numbers.
        if (pageNo == pages && result.capped)
            p.drawText(QRectF(0, y + gap, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("共 %1 行，只打印了前 %2 行；全部的行请用“导出为CSV文件…”。")
                           .arg(total)
                           .arg(rows));
        const QRectF foot(0, bodyBottom, page.width(), footHeight);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, printed);
        p.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("第 %1 页，共 %2 页").arg(pageNo).arg(pages));
    }
    p.end();
    result.pages = pages;
    result.rows = rows;
    return result;
}

} // namespace GridPrint
