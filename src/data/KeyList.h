// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

// The row keys of a record set, in table order, known from both ends inwards.
// Opening needs only the count and a few keys at each end, so a large set opens in
// milliseconds; the keys between are read in chunks when a row there is asked for,
// or a chunk at a time while the program is idle.
//
// The keys are held as runs of consecutive numbers (order numbers are dense: a
// million rows with a few deletions are a few runs), so memory and the cost of an
// insertion or removal follow the number of runs, not of rows. A stretch not read
// yet is a gap of known size between two known keys; a gap exactly as long as the
// numbers between its ends holds every one of them, and answers positions without
// being read (it is still read while idle, to notice rows that went meanwhile).
class KeyList {
public:
    // Reads up to 'limit' keys after (forward) or before (backward) 'bound', or from
    // the first (last) key when there is no bound, in that direction's order.
    using Fetch = std::function<bool(std::optional<qint64> bound, bool forward, int limit,
                                     QVector<qint64>* out)>;
    // Counts the keys strictly between 'after' and 'before'.
    using Count = std::function<bool(qint64 after, qint64 before, qint64* n)>;

    void reset(int count, Fetch fetch);
    // All keys at once, in any order.
    void assign(QVector<qint64> keys);
    void clear();
    // How to find a row deep inside a gap without reading the keys before it: by
    // counting them. Kept across reset(); without it such a row is reached by
    // reading from the nearer end.
    void setCounter(Count count) { m_count = std::move(count); }

    int size() const { return m_size; }
    bool isComplete() const { return m_gaps.empty(); }
    // The key at a position, read first when not yet known; 0 when it cannot be read.
    qint64 at(int i);
    // Makes the keys of positions [from, to) known.
    bool ensure(int from, int to);
    // Position of a key, -1 when the set does not hold it.
    int indexOf(qint64 key);
    // Reads the next chunk from the front; false once complete.
    bool loadMore(int chunk);

    void append(qint64 key);
    void remove(int i);

    // A key between the keys known at the two ends of a gap, whose place is not known
    // until the keys there are read.
    bool inGap(qint64 key) const;
    // Where a key not held goes in table order; -1 for a key in the gap.
    int insertionPoint(qint64 key) const;
    void insertAt(int i, qint64 key);

    // True (once) when reading found fewer keys than counted (rows deleted by
    // another program meanwhile): the list was shortened.
    bool takeShrunk();
    QString lastError;

    // How many runs and gaps hold the keys (what the memory follows).
    int segmentCount() const { return int(m_first.size()); }

private:
    // A stretch of positions: a run of consecutive keys from m_first, or a gap whose
    // keys all lie in [m_first, last].
    struct Gap {
        qint64 first;
        qint64 last;
    };
    struct Piece {
        qint64 first;
        int length;
        std::optional<qint64> gapLast; // set for a gap
    };

    int segmentAt(int position) const;
    int segmentOfKey(qint64 key) const;
    int lengthOf(int seg) const;
    int endOf(int seg) const { return m_start[size_t(seg)] + lengthOf(seg); }
    const Gap* gapOf(int seg) const;
    // A gap exactly as long as the numbers it spans: its keys are those numbers.
    bool isPredicted(int seg) const;
    bool isKnown(int seg) const;
    // The first gap not predicted among positions [from, to); -1 when none.
    int firstUnknown(int from, int to) const;
    static std::vector<Piece> runsOf(const std::vector<qint64>& ascending);
    // Replaces 'count' segments from 'seg' with the pieces, which begin at the same
    // position; runs that meet are joined.
    void splice(int seg, int count, const std::vector<Piece>& pieces);
    void shiftStarts(int fromSeg, int delta);

    // Makes positions [from, to) of a gap known, read from its front or back end;
    // far from that end they are reached by counting the keys before them.
    bool loadGap(int seg, int from, int to, bool fromFront);
    // Puts the keys read after 'lo' (before 'hi') in place of a gap, of which
    // 'before' keys lie in [gap first, lo] ('after' keys in [hi, gap last]).
    void placeFront(int seg, const Gap& g, qint64 lo, int before, const QVector<qint64>& got,
                    int want);
    void placeBack(int seg, const Gap& g, qint64 hi, int after, const QVector<qint64>& got,
                   int want);
    // Reads the keys of a gap around 'key', or towards it.
    bool seek(int seg, qint64 key);

    std::vector<qint64> m_first; // first key of each segment, increasing
    std::vector<int> m_start;    // position of each segment's first key
    std::vector<Gap> m_gaps;     // the gaps among the segments, by first key
    int m_size = 0;
    Fetch m_fetch;
    Count m_count;
    bool m_shrunk = false;
};
