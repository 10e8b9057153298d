// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVector>
#include <functional>
#include <optional>

// The row keys of a record set, in table order, known from both ends inwards.
// Opening needs only the count and a few keys at each end, so a million-row set
// opens in milliseconds; the keys between are read in chunks when a row there is
// asked for, or a chunk at a time while the program is idle.
class KeyList {
public:
    // Reads up to 'limit' keys after (forward) or before (backward) 'bound', or from
    // the first (last) key when there is no bound, in that direction's order.
    using Fetch = std::function<bool(std::optional<qint64> bound, bool forward, int limit,
                                     QVector<qint64>* out)>;

    void reset(int count, Fetch fetch);
    // All keys at once, already in order.
    void assign(QVector<qint64> keys);
    void clear();

    int size() const { return int(m_keys.size()); }
    bool isComplete() const { return m_front + m_back >= size(); }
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

    // A key between the keys known at the two ends, whose place is not known until
    // the keys there are read.
    bool inGap(qint64 key) const;
    // Where a key not held goes in table order; -1 for a key in the gap.
    int insertionPoint(qint64 key) const;
    void insertAt(int i, qint64 key);

    // True (once) when reading found fewer keys than counted (rows deleted by
    // another program meanwhile): the list was shortened.
    bool takeShrunk();
    QString lastError;

private:
    bool loadFront(int upTo);
    bool loadBack(int downTo);
    void closeGap();

    QVector<qint64> m_keys;
    int m_front = 0; // keys [0, m_front) are known
    int m_back = 0;  // keys [size - m_back, size) are known
    Fetch m_fetch;
    bool m_shrunk = false;
};
