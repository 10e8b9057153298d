// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/PageCache.h"

#include <algorithm>

PageCache::PageCache(int pageSize, int maxPages)
    : m_pageSize(std::max(1, pageSize)), m_maxPages(std::max(1, maxPages)) {}

bool PageCache::holds(int position) const {
    if (position < 0)
        return false;
    const auto it = m_pages.constFind(position / m_pageSize);
    const int offset = position % m_pageSize;
    return it != m_pages.constEnd() && offset < it->rows.size() && it->rows[offset].has_value();
}

const PageCache::Row* PageCache::row(int position) {
    if (position < 0)
        return nullptr;
    const int index = position / m_pageSize;
    const int offset = position % m_pageSize;
    if (!holds(position)) {
        if (!load(index))
            return nullptr;
    } else if (m_order.back() != index) {
        m_order.removeOne(index);
        m_order.append(index);
    }
    const Page& page = m_pages[index];
    if (offset >= page.rows.size() || !page.rows[offset] || page.rows[offset]->isEmpty())
        return nullptr;
    return &*page.rows[offset];
}

bool PageCache::load(int index) {
    QVector<Row> rows;
    if (!m_loader || !m_loader(index * m_pageSize, m_pageSize, &rows))
        return false;
    // Looked up only now: the loader may have cleared the cache.
    drop(index);
    while (m_pages.size() >= m_maxPages && !m_order.isEmpty())
        m_pages.remove(m_order.takeFirst());
    Page page;
    page.rows.reserve(std::min<qsizetype>(rows.size(), m_pageSize));
    for (qsizetype i = 0; i < rows.size() && i < m_pageSize; ++i)
        page.rows.append(std::move(rows[i]));
    m_pages.insert(index, std::move(page));
    m_order.append(index);
    return true;
}

void PageCache::drop(int index) {
    if (m_pages.remove(index))
        m_order.removeOne(index);
}

QList<int> PageCache::heldFrom(int index) const {
    QList<int> held;
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        if (it.key() >= index)
            held.append(it.key());
    std::sort(held.begin(), held.end());
    return held;
}

void PageCache::clear() {
    m_pages.clear();
    m_order.clear();
}

void PageCache::invalidateRow(int position) {
    if (position < 0)
        return;
    const auto it = m_pages.find(position / m_pageSize);
    const int offset = position % m_pageSize;
    if (it != m_pages.end() && offset < it->rows.size())
        it->rows[offset].reset();
}

void PageCache::invalidateFrom(int position) {
    position = std::max(0, position);
    const int index = position / m_pageSize;
    for (int held : heldFrom(index + 1))
        drop(held);
    const auto it = m_pages.find(index);
    if (it == m_pages.end())
        return;
    for (qsizetype i = position % m_pageSize; i < it->rows.size(); ++i)
        it->rows[i].reset();
}

void PageCache::insertRow(int position) {
    if (position < 0)
        return;
    const int index = position / m_pageSize;
    // Each page passes its last row on to the next page's first place; a page
    // whose predecessor is not held does not know its first row.
    std::optional<Row> carried;
    int carriedTo = -1;
    for (int held : heldFrom(index)) {
        auto& rows = m_pages[held].rows;
        std::optional<Row> incoming = carriedTo == held ? std::move(carried) : std::nullopt;
        if (held == index) {
            const int offset = position % m_pageSize;
            if (rows.size() < offset)
                rows.resize(offset);
            rows.insert(offset, std::nullopt);
        } else {
            rows.prepend(std::move(incoming));
        }
        carriedTo = -1;
        if (rows.size() > m_pageSize) {
            carried = rows.takeLast();
            carriedTo = held + 1;
        }
    }
}

void PageCache::removeRow(int position) {
    if (position < 0)
        return;
    const int index = position / m_pageSize;
    // Each page takes the next page's first row into its last place, when it was
    // full; a page ending the rows just gets shorter.
    for (int held : heldFrom(index)) {
        auto& rows = m_pages[held].rows;
        const bool full = rows.size() == m_pageSize;
        const qsizetype gone = held == index ? position % m_pageSize : 0;
        if (gone < rows.size())
            rows.remove(gone);
        if (full) {
            const auto next = m_pages.constFind(held + 1);
            rows.append(next != m_pages.constEnd() && !next->rows.isEmpty() ? next->rows.front()
                                                                            : std::optional<Row>());
        }
        if (rows.isEmpty())
            drop(held);
    }
}
