// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/GridPrint.h"

#include "data/Recordset.h"
#include "data/RecordsetModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <numeric>

namespace GridPrint {

namespace {

// The fonts and the bands of a page, in device units.
struct Frame {
    QFont body;
    QFont head;
    QFont title;
    double gap = 0;
    double lineHeight = 0;
    double titleHeight = 0;
    double footHeight = 0;
    double width = 0;
    double height = 0;
};

Frame frameFor(QPagedPaintDevice* device) {
    Frame f;
    f.body = QApplication::font();
    f.body.setPointSizeF(9);
    f.head = f.body;
    f.head.setBold(true);
    f.title = f.body;
    f.title.setPointSizeF(14);
    f.title.setBold(true);
    const QFontMetricsF body(f.body, device);
    f.gap = device->logicalDpiY() / 24.0;
    f.lineHeight = std::max(body.lineSpacing(), QFontMetricsF(f.head, device).lineSpacing());
    f.titleHeight = QFontMetricsF(f.title, device).height() * 1.5;
    f.footHeight = body.height() * 2;
    f.width = device->width();
    f.height = device->height();
    return f;
}

// The lines a text takes in a column 'width' wide: broken between words, and
// within a word only where one word is wider than the column. Line breaks in the
// text are kept.
QStringList wrap(const QString& text, const QFont& font, double width, QPaintDevice* device) {
    // Most texts fit their column: they need no layout.
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) &&
        QFontMetricsF(font, device).horizontalAdvance(text) <= width)
        return {text.trimmed()};
    QStringList lines;
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : plain.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1.0));
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

// Column widths in the proportions of the screen, across the page; no column is
// left narrower than two characters while the page has room for that.
QList<double> columnWidths(const QList<Column>& columns, const Frame& f, QPaintDevice* device) {
    QList<double> widths;
    double screenTotal = 0;
    for (const Column& c : columns)
        screenTotal += std::max(c.width, 1);
    for (const Column& c : columns)
        widths << f.width * std::max(c.width, 1) / std::max(screenTotal, 1.0);
    const double least =
        std::min(2 * QFontMetricsF(f.head, device).horizontalAdvance(QChar(0x4e2d)) + 2 * f.gap,
                 f.width / std::max<qsizetype>(columns.size(), 1));
    double short_ = 0, rest = 0;
    for (double& w : widths) {
        if (w < least) {
            short_ += least - w;
            w = least;
        } else {
            rest += w;
        }
    }
    if (short_ > 0 && rest > 0) {
        const double scale = (rest - short_) / rest;
        for (double& w : widths)
            if (w > least)
                w = std::max(least, w * scale);
    }
    return widths;
}

// Everything a page needs but its rows: the frame, the column widths and the
// header, worked out once for a print.
class Pager {
public:
    Pager(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns, int maxRows)
        : m_device(device), m_rs(rs), m_columns(columns), m_frame(frameFor(device)),
          m_body(m_frame.body, device) {
        m_layout.bodyFont = m_frame.body;
        m_layout.headFont = m_frame.head;
        m_layout.gap = m_frame.gap;
        m_layout.lineHeight = m_frame.lineHeight;
        m_layout.widths = columnWidths(columns, m_frame, device);
        m_layout.total = rs.RecordCount();
        m_layout.rows = std::min(m_layout.total, std::max(maxRows, 0));
        m_layout.capped = m_layout.rows < m_layout.total;
        m_bodyBottom = m_frame.height - m_frame.footHeight;
        for (QChar c : m_plainChars)
            m_plainWidth = std::max(m_plainWidth, m_body.horizontalAdvance(c));
        QStringList headers;
        for (const Column& c : columns)
            headers << c.column.header;
        m_head = makeRow(-1, headers, m_frame.head, m_bodyBottom - m_frame.titleHeight);
        m_head.top = m_frame.titleHeight;
        m_bodyTop = m_head.top + m_head.height;
        // A row never takes more lines than a page holds.
        m_fit =
            std::max(1, int((m_bodyBottom - m_bodyTop - 2 * m_layout.gap) / m_layout.lineHeight));
    }

    const Frame& frame() const { return m_frame; }
    const Layout& shape() const { return m_layout; }

    // The height of a row as printed, without keeping its lines.
    double height(int row) const {
        int lines = 1;
        for (qsizetype i = 0; i < m_columns.size() && lines < m_fit; ++i) {
            const QString text = cellText(row, i);
            const double width = m_layout.widths[i] - 2 * m_layout.gap;
            // Most texts fit their column: they need no layout.
            if (fitsOnALine(text, width))
                continue;
            lines = std::max(lines, int(wrap(text, m_frame.body, width, m_device).size()));
        }
        return std::min(lines, m_fit) * m_layout.lineHeight + 2 * m_layout.gap;
    }

    bool paginate(Pagination* out, const Progress& progress) const {
        Pagination p;
        p.rows = m_layout.rows;
        p.total = m_layout.total;
        p.capped = m_layout.capped;
        p.width = m_frame.width;
        p.height = m_frame.height;
        p.dpi = m_device->logicalDpiY();
        p.firstRows << 0;
        double y = m_bodyTop;
        for (int row = 0; row < p.rows; ++row) {
            const double h = height(row);
            if (y + h > m_bodyBottom && row > p.firstRows.last()) {
                p.firstRows << row;
                y = m_bodyTop;
            }
            y += h;
            if (progress && !progress(row + 1))
                return false;
        }
        // The note on a capped print needs a line of its own below the last row.
        if (p.capped && y + m_layout.lineHeight + m_layout.gap > m_bodyBottom &&
            p.rows > p.firstRows.last())
            p.firstRows << p.rows;
        *out = p;
        return true;
    }

    // The rows [first, end) laid out on one page, under the header.
    Page page(int first, int end) const {
        Page page;
        page.rows << m_head;
        double y = m_bodyTop;
        for (int row = first; row < end; ++row) {
            QStringList texts;
            for (qsizetype i = 0; i < m_columns.size(); ++i)
                texts << cellText(row, i);
            PrintedRow r = makeRow(row, texts, m_frame.body, m_bodyBottom - m_bodyTop);
            r.top = y;
            y += r.height;
            page.rows << r;
        }
        return page;
    }

private:
    QString cellText(int row, qsizetype column) const {
        return RecordsetModel::displayText(m_rs.valueAt(row, m_columns[column].column.source));
    }

    // Whether a text takes one line in a column; the same answer when the pages are
    // counted and when they are drawn. Numbers and dates, most of a list, are
    // bounded by their widest character; other texts are measured once each.
    bool fitsOnALine(const QString& text, double width) const {
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
            return false;
        bool plain = true;
        for (QChar c : text)
            if (!m_plainChars.contains(c)) {
                plain = false;
                break;
            }
        if (plain && text.size() * m_plainWidth <= width)
            return true;
        if (m_measured.size() > 50000)
            m_measured.clear();
        auto it = m_measured.constFind(text);
        if (it == m_measured.constEnd())
            it = m_measured.insert(text, m_body.horizontalAdvance(text));
        return *it <= width;
    }

    PrintedRow makeRow(int row, const QStringList& texts, const QFont& font, double most) const {
        const Layout& l = m_layout;
        PrintedRow r;
        r.row = row;
        int lines = 1;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const double width = l.widths[i] - 2 * l.gap;
            if (font == m_frame.body && fitsOnALine(texts[i], width))
                r.cells << QStringList{texts[i].trimmed()};
            else
                r.cells << wrap(texts[i], font, width, m_device);
            lines = std::max(lines, int(r.cells.last().size()));
        }
        // A cell taller than a page (thousands of characters) is cut at the page's
        // foot; everything shorter is printed whole.
        const int fit = std::max(1, int((most - 2 * l.gap) / l.lineHeight));
        if (lines > fit) {
            for (QStringList& cell : r.cells) {
                if (cell.size() > fit) {
                    cell = cell.mid(0, fit);
                    cell.last() += QChar(0x2026);
                }
            }
            lines = fit;
        }
        r.height = lines * l.lineHeight + 2 * l.gap;
        return r;
    }

    QPagedPaintDevice* m_device;
    const Recordset& m_rs;
    const QList<Column>& m_columns;
    Frame m_frame;
    QFontMetricsF m_body;
    const QString m_plainChars = QStringLiteral("0123456789-:./ ");
    double m_plainWidth = 0;
    mutable QHash<QString, double> m_measured; // advance of texts seen
    Layout m_layout;
    PrintedRow m_head;
    double m_bodyTop = 0;
    double m_bodyBottom = 0;
    int m_fit = 1;
};

void drawPage(QPainter& p, const Frame& f, const Layout& l, const Page& page, const QString& title,
              const QString& printed, int pageNo, int pages, bool withNote) {
    p.setPen(Qt::black);
    p.setFont(f.title);
    p.drawText(QRectF(0, 0, f.width, f.titleHeight), Qt::AlignHCenter | Qt::AlignTop, title);
    double bottom = f.titleHeight;
    for (const PrintedRow& r : page.rows) {
        const bool header = r.row < 0;
        p.setFont(header ? f.head : f.body);
        p.setBrush(header ? QBrush(QColor(230, 230, 230)) : QBrush(Qt::NoBrush));
        double x = 0;
        for (qsizetype i = 0; i < r.cells.size(); ++i) {
            p.drawRect(QRectF(x, r.top, l.widths[i], r.height));
            double y = r.top + l.gap;
            for (const QString& line : r.cells[i]) {
                p.drawText(QRectF(x + l.gap, y, l.widths[i] - 2 * l.gap, l.lineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter, line);
                y += l.lineHeight;
            }
            x += l.widths[i];
        }
        bottom = r.top + r.height;
    }
    p.setBrush(Qt::NoBrush);
    p.setFont(f.body);
    if (withNote)
        p.drawText(QRectF(0, bottom + l.gap, f.width, l.lineHeight), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("共 %1 行，只打印了前 %2 行；全部的行请用“导出为CSV文件…”。")
                       .arg(l.total)
                       .arg(l.rows));
    const QRectF foot(0, f.height - f.footHeight, f.width, f.footHeight);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, printed);
    p.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("第 %1 页，共 %2 页").arg(pageNo).arg(pages));
}

} // namespace

bool Pagination::fits(QPagedPaintDevice* device) const {
    return !firstRows.isEmpty() && width == device->width() && height == device->height() &&
           dpi == device->logicalDpiY();
}

bool paginate(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns,
              Pagination* out, int maxRows, const Progress& progress) {
    return Pager(device, rs, columns, maxRows).paginate(out, progress);
}

Layout layout(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns,
              int maxRows) {
    const Pager pager(device, rs, columns, maxRows);
    Pagination pagination;
    pager.paginate(&pagination, {});
    Layout l = pager.shape();
    for (int pageNo = 1; pageNo <= pagination.pages(); ++pageNo)
        l.pages << pager.page(pagination.firstRow(pageNo), pagination.endRow(pageNo));
    return l;
}

Result render(QPagedPaintDevice* device, const QString& title, const Recordset& rs,
              const QList<Column>& columns, int maxRows, const Pages& range) {
    Result result;
    const Pager pager(device, rs, columns, maxRows);
    Pagination own;
    const Pagination* pagination = range.pagination;
    if (!pagination || !pagination->fits(device) || pagination->rows != pager.shape().rows) {
        pager.paginate(&own, {});
        pagination = &own;
    }
    const int pages = pagination->pages();
    result.pages = pages;
    result.capped = pagination->capped;
    const int first = std::max(range.from, 1);
    const int last = std::min(range.to, pages);
    QPainter p;
    if (first > last || !p.begin(device))
        return result;
    const Frame& f = pager.frame();
    const QString printed =
        QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    for (int pageNo = first; pageNo <= last; ++pageNo) {
        if (pageNo > first)
            device->newPage();
        const int from = pagination->firstRow(pageNo);
        const int end = pagination->endRow(pageNo);
        drawPage(p, f, pager.shape(), pager.page(from, end), title, printed, pageNo, pages,
                 pageNo == pages && pagination->capped);
        result.rows += end - from;
        ++result.drawn;
        if (range.progress && !range.progress(result.drawn)) {
            result.stopped = true;
            break;
        }
    }
    p.end();
    return result;
}

int pageCount(QPagedPaintDevice* device, const Recordset& rs, const QList<Column>& columns,
              int maxRows) {
    Pagination pagination;
    paginate(device, rs, columns, &pagination, maxRows);
    return pagination.pages();
}

} // namespace GridPrint
