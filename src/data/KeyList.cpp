// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/KeyList.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int EndChunk = 256;
// Keys read rather than counted past to reach a row inside a gap: reading a key
// costs about twice as much as counting it, and counting takes a statement or more.
constexpr qint64 NearRead = 16384;
// Keys read at a time when looking for a key without a counter.
constexpr int SeekChunk = 65536;
constexpr qint64 KeyMin = std::numeric_limits<qint64>::min();
constexpr qint64 KeyMax = std::numeric_limits<qint64>::max();

// How many numbers [first, last] holds, saturated.
quint64 spanOf(qint64 first, qint64 last) {
    if (last < first)
        return 0;
    const quint64 d = quint64(last) - quint64(first);
    return d == std::numeric_limits<quint64>::max() ? d : d + 1;
}
} // namespace

void KeyList::clear() {
    m_first.clear();
    m_start.clear();
    m_gaps.clear();
    m_size = 0;
    m_fetch = nullptr;
    m_count = nullptr;
}

void KeyList::reset(int count, Fetch fetch) {
    m_first.clear();
    m_start.clear();
    m_gaps.clear();
    m_size = 0;
    m_fetch = std::move(fetch);
    m_shrunk = false;
    if (count <= 0)
        return;
    // One gap of every possible key; its two ends are read now.
    m_first = {KeyMin};
    m_start = {0};
    m_gaps = {{KeyMin, KeyMax}};
    m_size = count;
    if (count <= 2 * EndChunk) {
        loadGap(0, 0, count, true);
        return;
    }
    if (!loadGap(0, 0, EndChunk, true))
        return;
    const int last = segmentCount() - 1;
    if (last >= 0 && gapOf(last))
        loadGap(last, std::max(m_start[size_t(last)], m_size - EndChunk), m_size, false);
}

void KeyList::assign(QVector<qint64> keys) {
    if (!std::is_sorted(keys.cbegin(), keys.cend()))
        std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    m_first.clear();
    m_start.clear();
    m_gaps.clear();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i == 0 || keys[i] != keys[i - 1] + 1) {
            m_first.push_back(keys[i]);
            m_start.push_back(int(i));
        }
    }
    m_size = int(keys.size());
    m_fetch = nullptr;
    m_shrunk = false;
}

int KeyList::segmentAt(int position) const {
    return int(std::upper_bound(m_start.cbegin(), m_start.cend(), position) - m_start.cbegin()) - 1;
}

int KeyList::segmentOfKey(qint64 key) const {
    return int(std::upper_bound(m_first.cbegin(), m_first.cend(), key) - m_first.cbegin()) - 1;
}

int KeyList::lengthOf(int seg) const {
    const size_t next = size_t(seg) + 1;
    return (next < m_start.size() ? m_start[next] : m_size) - m_start[size_t(seg)];
}

const KeyList::Gap* KeyList::gapOf(int seg) const {
    if (m_gaps.empty())
        return nullptr;
    const qint64 first = m_first[size_t(seg)];
    const auto it = std::lower_bound(m_gaps.cbegin(), m_gaps.cend(), first,
                                     [](const Gap& g, qint64 k) { return g.first < k; });
    return it != m_gaps.cend() && it->first == first ? &*it : nullptr;
}

bool KeyList::isPredicted(int seg) const {
    const Gap* g = gapOf(seg);
    return g && spanOf(g->first, g->last) == quint64(lengthOf(seg));
}

bool KeyList::isKnown(int seg) const {
    return !gapOf(seg) || isPredicted(seg);
}

void KeyList::shiftStarts(int fromSeg, int delta) {
    for (size_t i = size_t(std::max(0, fromSeg)); i < m_start.size(); ++i)
        m_start[i] += delta;
}

std::vector<KeyList::Piece> KeyList::runsOf(const std::vector<qint64>& ascending) {
    std::vector<Piece> out;
    for (size_t i = 0; i < ascending.size(); ++i) {
        if (i > 0 && ascending[i] == ascending[i - 1] + 1)
            ++out.back().length;
        else
            out.push_back({ascending[i], 1, std::nullopt});
    }
    return out;
}

void KeyList::splice(int seg, int count, const std::vector<Piece>& pieces) {
    const int oldStart = size_t(seg) < m_start.size() ? m_start[size_t(seg)] : m_size;
    const size_t end = size_t(seg + count);
    const int oldEnd = end < m_start.size() ? m_start[end] : m_size;
    for (int i = seg; i < seg + count; ++i) {
        if (const Gap* g = gapOf(i))
            m_gaps.erase(m_gaps.begin() + (g - m_gaps.data()));
    }
    std::vector<qint64> firsts;
    std::vector<int> starts;
    int at = oldStart;
    for (const Piece& p : pieces) {
        if (p.length <= 0)
            continue;
        firsts.push_back(p.first);
        starts.push_back(at);
        at += p.length;
        if (p.gapLast) {
            const Gap g{p.first, *p.gapLast};
            m_gaps.insert(
                std::upper_bound(m_gaps.begin(), m_gaps.end(), g,
                                 [](const Gap& a, const Gap& b) { return a.first < b.first; }),
                g);
        }
    }
    const int delta = (at - oldStart) - (oldEnd - oldStart);
    m_first.erase(m_first.begin() + seg, m_first.begin() + seg + count);
    m_start.erase(m_start.begin() + seg, m_start.begin() + seg + count);
    m_first.insert(m_first.begin() + seg, firsts.cbegin(), firsts.cend());
    m_start.insert(m_start.begin() + seg, starts.cbegin(), starts.cend());
    const int added = int(firsts.size());
    shiftStarts(seg + added, delta);
    m_size += delta;
    // Runs that meet become one: the later one's entry goes, its length joins the
    // earlier one's.
    const int last = std::min(segmentCount() - 1, seg + added);
    for (int j = last - 1; j >= std::max(0, seg - 1); --j) {
        if (gapOf(j) || gapOf(j + 1))
            continue;
        if (quint64(m_first[size_t(j) + 1]) - quint64(m_first[size_t(j)]) == quint64(lengthOf(j))) {
            m_first.erase(m_first.begin() + j + 1);
            m_start.erase(m_start.begin() + j + 1);
        }
    }
}

bool KeyList::loadGap(int seg, int from, int to, bool fromFront) {
    const Gap g = *gapOf(seg);
    const int s = m_start[size_t(seg)];
    const int len = lengthOf(seg);
    const int e = s + len;
    from = std::max(from, s);
    to = std::min(to, e);
    if (from >= to)
        return true;
    const bool bounded = g.first != KeyMin && g.last != KeyMax;
    // Keys to pass on the way from the gap's end to 'from' (to 'to', from the back).
    qint64 skip = fromFront ? from - s : e - to;
    const int need = to - from;
    if (skip > NearRead && bounded && m_count) {
        // Counting past most of them: each round counts the numbers that would hold
        // the keys still to pass at the density seen so far, first as if none were
        // missing (keys are mostly dense, and a count past the row looked for is
        // wasted).
        double numbersPerKey = 1.0;
        qint64 lo = g.first - 1; // counted: keys in [g.first, lo]
        qint64 hi = g.last + 1;  // or from the back: keys in [hi, g.last]
        for (int round = 0; skip > NearRead && round < 64; ++round) {
            const quint64 room = fromFront ? spanOf(lo + 1, g.last) : spanOf(g.first, hi - 1);
            if (room == 0)
                break;
            const double guess = double(skip) * numbersPerKey;
            quint64 span = guess >= double(room) ? room : quint64(guess);
            span = std::clamp<quint64>(span, std::min<quint64>(quint64(skip), room), room);
            const qint64 a = fromFront ? lo : qint64(quint64(hi) - span - 1);
            const qint64 b = fromFront ? qint64(quint64(lo) + span + 1) : hi;
            qint64 n = 0;
            if (!m_count(a, b, &n))
                return false;
            if (n <= skip) {
                skip -= n;
                if (fromFront)
                    lo = b - 1;
                else
                    hi = a + 1;
                numbersPerKey = n > 0 ? double(span) / double(n) : numbersPerKey * 2;
            } else {
                // Too far: fewer numbers next time.
                numbersPerKey *= double(skip) / double(n);
            }
        }
        const quint64 room = fromFront ? spanOf(lo + 1, g.last) : spanOf(g.first, hi - 1);
        if (room == 0 && skip > 0) {
            // Every number of the gap was counted and it holds fewer keys than it was
            // said to: another program deleted rows meanwhile.
            const int held = int((fromFront ? from - s : e - to) - skip);
            m_shrunk = true;
            splice(seg, 1, {{g.first, held, g.last}});
            return true;
        }
        QVector<qint64> got;
        const int want = int(skip) + need;
        if (fromFront) {
            if (!m_fetch || !m_fetch(lo, true, want, &got))
                return false;
            placeFront(seg, g, lo, int(from - s - skip), got, want);
        } else {
            if (!m_fetch || !m_fetch(hi, false, want, &got))
                return false;
            placeBack(seg, g, hi, int(e - to - skip), got, want);
        }
        return true;
    }
    QVector<qint64> got;
    const int want = int(skip) + need;
    if (fromFront) {
        const std::optional<qint64> bound =
            g.first == KeyMin ? std::nullopt : std::optional<qint64>(g.first - 1);
        if (!m_fetch || !m_fetch(bound, true, want, &got))
            return false;
        placeFront(seg, g, g.first == KeyMin ? KeyMin : g.first - 1, 0, got, want);
    } else {
        const std::optional<qint64> bound =
            g.last == KeyMax ? std::nullopt : std::optional<qint64>(g.last + 1);
        if (!m_fetch || !m_fetch(bound, false, want, &got))
            return false;
        placeBack(seg, g, g.last == KeyMax ? KeyMax : g.last + 1, 0, got, want);
    }
    return true;
}

void KeyList::placeFront(int seg, const Gap& g, qint64 lo, int before, const QVector<qint64>& got,
                         int want) {
    const int len = lengthOf(seg);
    std::vector<qint64> keys;
    keys.reserve(size_t(std::min<qsizetype>(got.size(), want)));
    for (qint64 k : got) {
        if (k > g.last || int(keys.size()) == want)
            break;
        if ((lo != KeyMin && k <= lo) || (!keys.empty() && k <= keys.back()))
            continue;
        keys.push_back(k);
    }
    std::vector<Piece> pieces;
    if (before > 0)
        pieces.push_back({g.first, before, lo});
    const std::vector<Piece> runs = runsOf(keys);
    pieces.insert(pieces.end(), runs.cbegin(), runs.cend());
    int held = before + int(keys.size());
    // Fewer keys than asked for: the gap holds no more.
    const int rest = len - held;
    if (int(keys.size()) == want && rest > 0) {
        const qint64 next = keys.empty() ? lo : keys.back();
        if (next < g.last) {
            pieces.push_back({next + 1, rest, g.last});
            held += rest;
        }
    }
    if (held != len)
        m_shrunk = true;
    splice(seg, 1, pieces);
}

void KeyList::placeBack(int seg, const Gap& g, qint64 hi, int after, const QVector<qint64>& got,
                        int want) {
    const int len = lengthOf(seg);
    std::vector<qint64> keys;
    keys.reserve(size_t(std::min<qsizetype>(got.size(), want)));
    for (qint64 k : got) {
        if (k < g.first || int(keys.size()) == want)
            break;
        if ((hi != KeyMax && k >= hi) || (!keys.empty() && k >= keys.back()))
            continue;
        keys.push_back(k);
    }
    std::reverse(keys.begin(), keys.end());
    std::vector<Piece> pieces;
    int held = after + int(keys.size());
    const int rest = len - held;
    if (int(keys.size()) == want && rest > 0) {
        const qint64 next = keys.empty() ? hi : keys.front();
        if (next > g.first) {
            pieces.push_back({g.first, rest, next - 1});
            held += rest;
        }
    }
    const std::vector<Piece> runs = runsOf(keys);
    pieces.insert(pieces.end(), runs.cbegin(), runs.cend());
    if (after > 0)
        pieces.push_back({hi, after, g.last});
    if (held != len)
        m_shrunk = true;
    splice(seg, 1, pieces);
}

bool KeyList::takeShrunk() {
    const bool s = m_shrunk;
    m_shrunk = false;
    return s;
}

int KeyList::firstUnknown(int from, int to) const {
    for (const Gap& g : m_gaps) {
        const int seg = segmentOfKey(g.first);
        const int s = m_start[size_t(seg)];
        if (s >= to)
            break;
        if (s + lengthOf(seg) > from && !isPredicted(seg))
            return seg;
    }
    return -1;
}

bool KeyList::ensure(int from, int to) {
    from = std::max(0, from);
    for (;;) {
        to = std::min(to, size());
        if (from >= to)
            return true;
        const int seg = firstUnknown(from, to);
        if (seg < 0)
            return true;
        const int s = m_start[size_t(seg)];
        const int e = endOf(seg);
        const int a = std::max(from, s);
        const int b = std::min(to, e);
        // Read from whichever end of the gap is nearer.
        if (!loadGap(seg, a, b, a - s <= e - b))
            return false;
    }
}

qint64 KeyList::at(int i) {
    if (i < 0 || i >= size())
        return 0;
    int seg = segmentAt(i);
    if (!isKnown(seg)) {
        if (!ensure(i, i + 1) || i >= size())
            return 0;
        seg = segmentAt(i);
        if (!isKnown(seg))
            return 0;
    }
    return m_first[size_t(seg)] + (i - m_start[size_t(seg)]);
}

int KeyList::indexOf(qint64 key) {
    for (;;) {
        const int seg = segmentOfKey(key);
        if (seg < 0)
            return -1;
        const int s = m_start[size_t(seg)];
        const qint64 offset = key - m_first[size_t(seg)];
        const Gap* g = gapOf(seg);
        if (!g)
            return offset < lengthOf(seg) ? s + int(offset) : -1;
        if (key > g->last)
            return -1;
        if (isPredicted(seg))
            return s + int(offset);
        if (!seek(seg, key))
            return -1;
    }
}

bool KeyList::seek(int seg, qint64 key) {
    const Gap g = *gapOf(seg);
    const int s = m_start[size_t(seg)];
    const int len = lengthOf(seg);
    const bool nearFront = quint64(key) - quint64(g.first) <= quint64(g.last) - quint64(key);
    const bool bounded = g.first != KeyMin && g.last != KeyMax;
    const int want = std::min(len, EndChunk);
    if (m_count && bounded &&
        (nearFront ? spanOf(g.first, key) : spanOf(key, g.last)) > quint64(NearRead)) {
        // Counting the keys on the nearer side gives the key's place; the keys from
        // there on are read.
        qint64 n = 0;
        QVector<qint64> got;
        if (nearFront) {
            if (!m_count(g.first - 1, key, &n) || !m_fetch || !m_fetch(key - 1, true, want, &got))
                return false;
            placeFront(seg, g, key - 1, int(std::min<qint64>(n, len)), got, want);
        } else {
            if (!m_count(key, g.last + 1, &n) || !m_fetch || !m_fetch(key + 1, false, want, &got))
                return false;
            placeBack(seg, g, key + 1, int(std::min<qint64>(n, len)), got, want);
        }
        return true;
    }
    // Without counting: read from the nearer end towards the key.
    const int chunk = std::min(len, SeekChunk);
    return nearFront ? loadGap(seg, s, s + chunk, true)
                     : loadGap(seg, s + len - chunk, s + len, false);
}

bool KeyList::loadMore(int chunk) {
    if (isComplete())
        return false;
    const int seg = segmentOfKey(m_gaps.front().first);
    const int s = m_start[size_t(seg)];
    loadGap(seg, s, s + chunk, true);
    return !isComplete();
}

void KeyList::append(qint64 key) {
    insertAt(size(), key);
}

void KeyList::remove(int i) {
    if (i < 0 || i >= size())
        return;
    const int seg = segmentAt(i);
    const int o = i - m_start[size_t(seg)];
    const int len = lengthOf(seg);
    const qint64 first = m_first[size_t(seg)];
    if (const Gap* g = gapOf(seg)) {
        const qint64 last = g->last;
        if (isPredicted(seg)) {
            // Its key is known: the gap splits around it.
            const qint64 key = first + o;
            splice(seg, 1, {{first, o, key - 1}, {key + 1, len - o - 1, last}});
        } else {
            splice(seg, 1, {{first, len - 1, last}});
        }
        return;
    }
    splice(seg, 1, {{first, o, std::nullopt}, {first + o + 1, len - o - 1, std::nullopt}});
}

bool KeyList::inGap(qint64 key) const {
    if (isComplete())
        return false;
    const int seg = segmentOfKey(key);
    if (seg < 0)
        return false;
    const Gap* g = gapOf(seg);
    return g && key <= g->last;
}

int KeyList::insertionPoint(qint64 key) const {
    if (inGap(key))
        return -1;
    const int seg = segmentOfKey(key);
    if (seg < 0)
        return 0;
    const qint64 offset = key - m_first[size_t(seg)];
    if (!gapOf(seg) && offset < lengthOf(seg))
        return m_start[size_t(seg)] + int(offset);
    return endOf(seg);
}

void KeyList::insertAt(int i, qint64 key) {
    i = std::clamp(i, 0, size());
    const int seg = i == size() ? segmentCount() : segmentAt(i);
    if (seg < segmentCount() && m_start[size_t(seg)] < i) {
        // Inside a segment.
        const qint64 first = m_first[size_t(seg)];
        const int o = i - m_start[size_t(seg)];
        const int len = lengthOf(seg);
        if (const Gap* g = gapOf(seg)) {
            // A gap holds one more key, read with the others.
            const qint64 last = g->last;
            splice(seg, 1, {{first, len + 1, last}});
            return;
        }
        splice(
            seg, 1,
            {{first, o, std::nullopt}, {key, 1, std::nullopt}, {first + o, len - o, std::nullopt}});
        return;
    }
    splice(seg, 0, {{key, 1, std::nullopt}});
}
