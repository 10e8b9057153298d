// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/KeyList.h"

#include <algorithm>

namespace {
constexpr int EndChunk = 256;
}

void KeyList::clear() {
    m_keys.clear();
    m_front = m_back = 0;
    m_fetch = nullptr;
}

void KeyList::reset(int count, Fetch fetch) {
    m_keys = QVector<qint64>(std::max(0, count));
    m_front = m_back = 0;
    m_fetch = std::move(fetch);
    m_shrunk = false;
    if (count <= 2 * EndChunk) {
        loadFront(count);
    } else {
        loadFront(EndChunk);
        loadBack(count - EndChunk);
    }
}

void KeyList::assign(QVector<qint64> keys) {
    m_keys = std::move(keys);
    m_front = int(m_keys.size());
    m_back = 0;
    m_fetch = nullptr;
    m_shrunk = false;
}

bool KeyList::loadFront(int upTo) {
    const int gapEnd = size() - m_back;
    upTo = std::min(upTo, gapEnd);
    if (m_front >= upTo)
        return true;
    QVector<qint64> got;
    const std::optional<qint64> bound =
        m_front > 0 ? std::optional<qint64>(m_keys[m_front - 1]) : std::nullopt;
    const int want = upTo - m_front;
    if (!m_fetch || !m_fetch(bound, true, want, &got))
        return false;
    const qint64 stop = m_back > 0 ? m_keys[gapEnd] : 0;
    int n = 0;
    for (qint64 k : got) {
        if (m_back > 0 && k >= stop)
            break;
        m_keys[m_front + n] = k;
        ++n;
    }
    m_front += n;
    if (n < want)
        closeGap(); // fewer rows than counted: someone deleted rows meanwhile
    return true;
}

bool KeyList::loadBack(int downTo) {
    const int gapEnd = size() - m_back;
    downTo = std::max(downTo, m_front);
    if (downTo >= gapEnd)
        return true;
    QVector<qint64> got;
    const std::optional<qint64> bound =
        m_back > 0 ? std::optional<qint64>(m_keys[gapEnd]) : std::nullopt;
    const int want = gapEnd - downTo;
    if (!m_fetch || !m_fetch(bound, false, want, &got))
        return false;
    const qint64 stop = m_front > 0 ? m_keys[m_front - 1] : 0;
    int n = 0;
    for (qint64 k : got) {
        if (m_front > 0 && k <= stop)
            break;
        m_keys[gapEnd - 1 - n] = k;
        ++n;
    }
    m_back += n;
    if (n < want)
        closeGap();
    return true;
}

void KeyList::closeGap() {
    const int gapStart = m_front;
    const int gapEnd = size() - m_back;
    if (gapEnd > gapStart) {
        m_keys.remove(gapStart, gapEnd - gapStart);
        m_shrunk = true;
    }
}

bool KeyList::takeShrunk() {
    const bool s = m_shrunk;
    m_shrunk = false;
    return s;
}

bool KeyList::ensure(int from, int to) {
    from = std::max(0, from);
    to = std::min(to, size());
    if (from >= to || isComplete())
        return true;
    const int gapEnd = size() - m_back;
    if (to <= m_front || from >= gapEnd)
        return true;
    // Read from whichever end is nearer.
    if (from - m_front <= gapEnd - to)
        return loadFront(to);
    return loadBack(from);
}

qint64 KeyList::at(int i) {
    if (i < 0 || i >= size())
        return 0;
    if (!ensure(i, i + 1))
        return 0;
    return i < size() ? m_keys[i] : 0;
}

int KeyList::indexOf(qint64 key) {
    auto search = [this, key](int from, int to) {
        const auto first = m_keys.cbegin() + from;
        const auto last = m_keys.cbegin() + to;
        const auto it = std::lower_bound(first, last, key);
        return it != last && *it == key ? int(it - m_keys.cbegin()) : -1;
    };
    if (isComplete())
        return search(0, size());
    if (m_front > 0 && key <= m_keys[m_front - 1])
        return search(0, m_front);
    if (m_back > 0 && key >= m_keys[size() - m_back])
        return search(size() - m_back, size());
    ensure(0, size());
    return search(0, size());
}

bool KeyList::loadMore(int chunk) {
    if (isComplete())
        return false;
    loadFront(m_front + chunk);
    return !isComplete();
}

void KeyList::append(qint64 key) {
    m_keys.append(key);
    ++m_back;
}

void KeyList::remove(int i) {
    if (i < 0 || i >= size())
        return;
    const int gapEnd = size() - m_back;
    if (i < m_front)
        --m_front;
    else if (i >= gapEnd)
        --m_back;
    m_keys.remove(i);
}

bool KeyList::inGap(qint64 key) const {
    if (isComplete())
        return false;
    const bool afterFront = m_front == 0 || key > m_keys[m_front - 1];
    const bool beforeBack = m_back == 0 || key < m_keys[size() - m_back];
    return afterFront && beforeBack;
}

int KeyList::insertionPoint(qint64 key) const {
    if (inGap(key))
        return -1;
    auto point = [this, key](int from, int to) {
        return int(std::lower_bound(m_keys.cbegin() + from, m_keys.cbegin() + to, key) -
                   m_keys.cbegin());
    };
    if (isComplete())
        return point(0, size());
    if (m_front > 0 && key <= m_keys[m_front - 1])
        return point(0, m_front);
    return point(size() - m_back, size());
}

void KeyList::insertAt(int i, qint64 key) {
    i = std::clamp(i, 0, size());
    const bool complete = isComplete();
    m_keys.insert(i, key);
    if (complete) {
        m_front = size();
        m_back = 0;
    } else if (i <= m_front) {
        ++m_front;
    } else {
        ++m_back;
    }
}
