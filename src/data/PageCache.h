// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

// The column values of rows by position, kept a fixed-size page at a time: a page
// is read whole when a row of it is asked for and not held, and the least recently
// used page goes when more than the bound would be held. What a position holds
// comes from the loader alone; the cache knows nothing of where rows come from.
//
// When rows come or go, the rows after them move up or down a position, across
// pages, so that the rows already read stay held at their new places; a place
// whose row is not known after the move is read again when asked for.
class PageCache {
public:
    using Row = QVector<QVariant>;
    // Reads the rows at positions [first, first + count), in order; fewer where the
    // rows end. A row that cannot be read is left empty. False when nothing could be
    // read: no page is kept and the next question tries again. The loader may clear
    // the cache (its positions moved while it read); the page it returns is kept.
    using Loader = std::function<bool(int first, int count, QVector<Row>* rows)>;

    explicit PageCache(int pageSize = 256, int maxPages = 64);
    void setLoader(Loader loader) { m_loader = std::move(loader); }
    int pageSize() const { return m_pageSize; }
    int maxPages() const { return m_maxPages; }

    // The values at a position, its page read first when the row is not held; the
    // page becomes the most recently used. nullptr when the row could not be read.
    const Row* row(int position);
    // The row is held, known without reading.
    bool holds(int position) const;
    // The pages held, least recently used first.
    QList<int> pages() const { return m_order; }

    // The row is read again when next asked for.
    void invalidateRow(int position);
    // Every row from the position on is read again when asked for.
    void invalidateFrom(int position);
    void clear();
    // A row comes in at the position: the rows from there on move one position on.
    void insertRow(int position);
    // The row at the position goes: the rows after it move one position back.
    void removeRow(int position);

private:
    // A place is empty (std::nullopt) when the row there is to be read.
    struct Page {
        QVector<std::optional<Row>> rows;
    };
    bool load(int index);
    void drop(int index);
    QList<int> heldFrom(int index) const;

    int m_pageSize;
    int m_maxPages;
    Loader m_loader;
    QHash<int, Page> m_pages;
    QList<int> m_order; // least recently used first
};
