// SPDX-License-Identifier: GPL-3.0-or-later
// The key list on its own, over a table held in memory: runs of consecutive keys
// joining and splitting as keys come and go, positions and keys found both ways,
// the unread middle read from either end or reached by counting, and rows another
// program deleted while the middle was unread.
#include "data/KeyList.h"

#include <QTest>
#include <algorithm>
#include <vector>

namespace {

// The keys of a table, in order, and what the list asked of it.
struct Table {
    std::vector<qint64> keys;
    qint64 keysRead = 0;
    int reads = 0;
    int counts = 0;

    KeyList::Fetch fetch() {
        return [this](std::optional<qint64> bound, bool forward, int limit, QVector<qint64>* out) {
            out->clear();
            ++reads;
            if (forward) {
                auto it =
                    bound ? std::upper_bound(keys.cbegin(), keys.cend(), *bound) : keys.cbegin();
                for (; it != keys.cend() && out->size() < limit; ++it)
                    out->append(*it);
            } else {
                auto it =
                    bound ? std::lower_bound(keys.cbegin(), keys.cend(), *bound) : keys.cend();
                while (it != keys.cbegin() && out->size() < limit)
                    out->append(*--it);
            }
            keysRead += out->size();
            return true;
        };
    }
    KeyList::Count count() {
        return [this](qint64 after, qint64 before, qint64* n) {
            ++counts;
            const auto a = std::upper_bound(keys.cbegin(), keys.cend(), after);
            const auto b = std::lower_bound(keys.cbegin(), keys.cend(), before);
            *n = b > a ? b - a : 0;
            return true;
        };
    }
    void erase(qint64 from, qint64 to) {
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](qint64 k) { return k >= from && k <= to; }),
                   keys.end());
    }
};

std::vector<qint64> range(qint64 from, qint64 to, qint64 step = 1) {
    std::vector<qint64> out;
    for (qint64 k = from; k <= to; k += step)
        out.push_back(k);
    return out;
}

std::vector<qint64> join(std::initializer_list<std::vector<qint64>> parts) {
    std::vector<qint64> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every position gives its key and every key its position; numbers between the
// keys are not held.
bool holdsExactly(KeyList& list, const std::vector<qint64>& keys) {
    if (list.size() != int(keys.size())) {
        qWarning("size %d, expected %d", list.size(), int(keys.size()));
        return false;
    }
    for (int i = 0; i < int(keys.size()); ++i) {
        if (list.at(i) != keys[size_t(i)]) {
            qWarning("at(%d) = %lld, expected %lld", i, list.at(i), keys[size_t(i)]);
            return false;
        }
        if (list.indexOf(keys[size_t(i)]) != i) {
            qWarning("indexOf(%lld) = %d, expected %d", keys[size_t(i)],
                     list.indexOf(keys[size_t(i)]), i);
            return false;
        }
        if (i > 0 && keys[size_t(i)] > keys[size_t(i) - 1] + 1 &&
            list.indexOf(keys[size_t(i)] - 1) != -1) {
            qWarning("indexOf(%lld) found a key not held", keys[size_t(i)] - 1);
            return false;
        }
    }
    return true;
}

// The number of runs of consecutive numbers in sorted keys.
int runsIn(const std::vector<qint64>& keys) {
    int runs = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        runs += i == 0 || keys[i] != keys[i - 1] + 1 ? 1 : 0;
    return runs;
}

// A change to a complete list: a key put at its place, or the key at a position
// removed (first, middle or last: -1 the last).
struct Change {
    enum Kind { Insert, Remove } kind;
    qint64 value;
};
using Changes = std::vector<Change>;

} // namespace

Q_DECLARE_METATYPE(Changes)
Q_DECLARE_METATYPE(std::vector<qint64>)

class TestKeyList : public QObject {
    Q_OBJECT
private slots:
    void runsJoinAndSplit_data();
    void runsJoinAndSplit();
    void keysInAnyOrderAreSorted();
    void insertionPointOfKeysNotHeld_data();
    void insertionPointOfKeysNotHeld();
    void middleReadOnDemand_data();
    void middleReadOnDemand();
    void middleHeldAsRuns();
    void keysOfTheMiddleWaitUntilRead();
    void changesWhileTheMiddleIsUnread();
    void rowsDeletedMeanwhile_data();
    void rowsDeletedMeanwhile();
};

void TestKeyList::runsJoinAndSplit_data() {
    QTest::addColumn<std::vector<qint64>>("start");
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<std::vector<qint64>>("end");

    const auto three = join({range(1, 10), range(20, 29), range(40, 49)});
    using C = Change;
    QTest::newRow("remove the first key")
        << three << Changes{{C::Remove, 0}} << join({range(2, 10), range(20, 29), range(40, 49)});
    QTest::newRow("remove inside a run: it splits")
        << three << Changes{{C::Remove, 14}}
        << join({range(1, 10), range(20, 23), range(25, 29), range(40, 49)});
    QTest::newRow("remove a run's last key")
        << three << Changes{{C::Remove, 19}} << join({range(1, 10), range(20, 28), range(40, 49)});
    QTest::newRow("remove the last key")
        << three << Changes{{C::Remove, -1}} << join({range(1, 10), range(20, 29), range(40, 48)});
    QTest::newRow("remove a run of one")
        << join({range(1, 10), {15}, range(20, 29)}) << Changes{{C::Remove, 10}}
        << join({range(1, 10), range(20, 29)});
    QTest::newRow("remove every key")
        << range(1, 3) << Changes{{C::Remove, 1}, {C::Remove, 0}, {C::Remove, 0}}
        << std::vector<qint64>{};
    QTest::newRow("insert before the first key, joining")
        << three << Changes{{C::Insert, 0}} << join({range(0, 10), range(20, 29), range(40, 49)});
    QTest::newRow("insert before the first key, apart")
        << three << Changes{{C::Insert, -5}}
        << join({{-5}, range(1, 10), range(20, 29), range(40, 49)});
    QTest::newRow("insert joining two runs")
        << join({range(1, 10), range(12, 20)}) << Changes{{C::Insert, 11}} << range(1, 20);
    QTest::newRow("insert after a run")
        << three << Changes{{C::Insert, 11}} << join({range(1, 11), range(20, 29), range(40, 49)});
    QTest::newRow("insert before a run")
        << three << Changes{{C::Insert, 39}} << join({range(1, 10), range(20, 29), range(39, 49)});
    QTest::newRow("insert alone between runs")
        << three << Changes{{C::Insert, 15}}
        << join({range(1, 10), {15}, range(20, 29), range(40, 49)});
    QTest::newRow("insert after the last key")
        << three << Changes{{C::Insert, 50}, {C::Insert, 52}}
        << join({range(1, 10), range(20, 29), range(40, 50), {52}});
    QTest::newRow("into an empty list")
        << std::vector<qint64>{} << Changes{{C::Insert, 7}, {C::Insert, 8}, {C::Insert, 6}}
        << range(6, 8);
    QTest::newRow("a removed key put back")
        << three << Changes{{C::Remove, 14}, {C::Insert, 24}} << three;
}

void TestKeyList::runsJoinAndSplit() {
    QFETCH(std::vector<qint64>, start);
    QFETCH(Changes, changes);
    QFETCH(std::vector<qint64>, end);
    KeyList list;
    list.assign(QVector<qint64>(start.begin(), start.end()));
    QVERIFY(list.isComplete());
    for (const Change& c : changes) {
        if (c.kind == Change::Insert) {
            const int at = list.insertionPoint(c.value);
            QVERIFY(at >= 0);
            list.insertAt(at, c.value);
        } else {
            list.remove(c.value < 0 ? list.size() - 1 : int(c.value));
        }
    }
    QVERIFY(holdsExactly(list, end));
    QCOMPARE(list.segmentCount(), runsIn(end));
}

void TestKeyList::keysInAnyOrderAreSorted() {
    // A narrowed set's keys come in the order of the condition's index.
    KeyList list;
    list.assign({30, 2, 31, 1, 3, 100, 32});
    QVERIFY(holdsExactly(list, {1, 2, 3, 30, 31, 32, 100}));
    QCOMPARE(list.segmentCount(), 3);
}

void TestKeyList::insertionPointOfKeysNotHeld_data() {
    QTest::addColumn<qint64>("key");
    QTest::addColumn<int>("point");
    // Keys 1..10, 20..29, 40..49.
    QTest::newRow("before every key") << qint64(-3) << 0;
    QTest::newRow("just after a run") << qint64(11) << 10;
    QTest::newRow("between runs") << qint64(35) << 20;
    QTest::newRow("just before a run") << qint64(39) << 20;
    QTest::newRow("after every key") << qint64(1000) << 30;
}

void TestKeyList::insertionPointOfKeysNotHeld() {
    QFETCH(qint64, key);
    QFETCH(int, point);
    KeyList list;
    const auto keys = join({range(1, 10), range(20, 29), range(40, 49)});
    list.assign(QVector<qint64>(keys.begin(), keys.end()));
    QCOMPARE(list.insertionPoint(key), point);
    QCOMPARE(list.indexOf(key), -1);
    QVERIFY(!list.inGap(key));
}

void TestKeyList::middleReadOnDemand_data() {
    QTest::addColumn<std::vector<qint64>>("keys");
    QTest::addColumn<bool>("counting");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<qint64>("mostRead"); // keys read to answer the positions

    const auto n = 1000000;
    const QList<int> middle{n / 2, n / 2 + 300, n / 3, 2 * n / 3};
    // Rows deleted at the start, in the middle and near the end.
    const auto holes =
        join({range(1, 999), range(1003, 499999), range(500100, 999000), range(999002, n + 200)});
    QTest::newRow("no deletions: no reading at all")
        << range(1, n) << true << QList<int>{0, n / 2, n - 1, 300, n - 300} << qint64(0);
    QTest::newRow("holes, counted past") << holes << true << middle << qint64(n / 10);
    QTest::newRow("holes, near the front")
        << holes << true << QList<int>{300, 2000} << qint64(n / 10);
    QTest::newRow("holes, near the back")
        << holes << true << QList<int>{n - 300, n - 5000} << qint64(n / 10);
    QTest::newRow("holes, without counting: read from the nearer end")
        << holes << false << middle << qint64(n);
    QTest::newRow("sparse keys, counted past")
        << range(5, 7 * n, 7) << true << middle << qint64(n / 10);
    QTest::newRow("a jump in the numbers, counted past")
        << join({range(1, n / 4), range(qint64(1) << 40, (qint64(1) << 40) + n)}) << true
        << QList<int>{n / 8, n / 2, n / 4 - 1, n / 4, n} << qint64(n / 10);
    QTest::newRow("negative keys")
        << join({range(-n, -1000), range(-990, -1)}) << true << middle << qint64(n / 10);
    QTest::newRow("fewer keys than the two ends")
        << range(1, 300, 2) << true << QList<int>{0, 77, 149} << qint64(150);
}

void TestKeyList::middleReadOnDemand() {
    QFETCH(std::vector<qint64>, keys);
    QFETCH(bool, counting);
    QFETCH(QList<int>, positions);
    QFETCH(qint64, mostRead);
    Table table{keys};
    KeyList list;
    if (counting)
        list.setCounter(table.count());
    list.reset(int(keys.size()), table.fetch());
    QCOMPARE(list.size(), int(keys.size()));
    const qint64 atOpen = table.keysRead;
    QVERIFY(atOpen <= 512);
    for (int p : positions) {
        if (p >= int(keys.size()))
            continue;
        QCOMPARE(list.at(p), keys[size_t(p)]);
        QCOMPARE(list.indexOf(keys[size_t(p)]), p);
        // The page around it is known now.
        QVERIFY(list.ensure(p, p + 256));
        for (int i = p; i < std::min<int>(p + 256, int(keys.size())); i += 51)
            QCOMPARE(list.at(i), keys[size_t(i)]);
    }
    QVERIFY2(table.keysRead - atOpen <= mostRead,
             qPrintable(QString("%1 keys read").arg(table.keysRead - atOpen)));
    // Keys found by key in the unread middle too.
    Table again{keys};
    KeyList byKey;
    if (counting)
        byKey.setCounter(again.count());
    byKey.reset(int(keys.size()), again.fetch());
    for (int p : positions) {
        if (p >= int(keys.size()))
            continue;
        QCOMPARE(byKey.indexOf(keys[size_t(p)]), p);
        QCOMPARE(byKey.indexOf(keys[size_t(p)] + 1),
                 size_t(p) + 1 < keys.size() && keys[size_t(p) + 1] == keys[size_t(p)] + 1 ? p + 1
                                                                                           : -1);
    }
    QVERIFY(!table.counts || counting);
    QVERIFY(!list.takeShrunk());
    // Read to the end while idle, it holds every key.
    while (list.loadMore(65536)) {
    }
    QVERIFY(list.isComplete());
    QVERIFY(holdsExactly(list, keys));
    QVERIFY(!list.takeShrunk());
}

void TestKeyList::middleHeldAsRuns() {
    // A million keys with a few deletions are a few runs once read.
    auto keys = range(1, 1000000);
    for (qint64 k : {10, 400000, 400001, 777777, 999990})
        keys.erase(std::find(keys.begin(), keys.end(), k));
    Table table{keys};
    KeyList list;
    list.reset(int(keys.size()), table.fetch());
    while (list.loadMore(65536)) {
    }
    QCOMPARE(list.segmentCount(), 5);
    QCOMPARE(list.at(399998), qint64(400002));
    QCOMPARE(list.indexOf(400001), -1);
}

void TestKeyList::keysOfTheMiddleWaitUntilRead() {
    // Another program's new rows among keys not read yet have no place until then.
    auto keys = join({range(1, 5000), range(5003, 10000)});
    Table table{keys};
    KeyList list;
    list.reset(int(keys.size()), table.fetch());
    QVERIFY(!list.isComplete());
    for (qint64 k : {300, 5001, 9700}) {
        QVERIFY(list.inGap(k));
        QCOMPARE(list.insertionPoint(k), -1);
    }
    for (qint64 k : {100, 9900, 20000})
        QVERIFY(!list.inGap(k));
    QCOMPARE(list.insertionPoint(20000), int(keys.size()));
    while (list.loadMore(1000)) {
    }
    QVERIFY(!list.inGap(5001));
    QCOMPARE(list.insertionPoint(5001), 5000);
}

void TestKeyList::changesWhileTheMiddleIsUnread() {
    // Rows this desk deletes in the middle, and adds at the end, before the middle
    // was read: the list agrees with the table once it is.
    for (bool dense : {true, false}) {
        Table table{dense ? range(1, 100000) : join({range(1, 40000), range(40010, 100000)})};
        KeyList list;
        list.setCounter(table.count());
        list.reset(int(table.keys.size()), table.fetch());
        const qint64 atOpen = table.keysRead;
        for (int p : {50000, 50000, 2000, list.size() - 1000, 256}) {
            const qint64 key = list.at(p);
            QCOMPARE(key, table.keys[size_t(p)]);
            table.erase(key, key);
            list.remove(p);
        }
        for (qint64 k : {200001, 200002, 200004}) {
            table.keys.push_back(k);
            list.append(k);
        }
        QVERIFY(holdsExactly(list, table.keys));
        // Without deletions before, the keys were known without reading them.
        if (dense)
            QCOMPARE(table.keysRead, atOpen);
        while (list.loadMore(4096)) {
        }
        QVERIFY(holdsExactly(list, table.keys));
        QVERIFY(!list.takeShrunk());
        QCOMPARE(list.segmentCount(), runsIn(table.keys));
    }
}

void TestKeyList::rowsDeletedMeanwhile_data() {
    QTest::addColumn<std::vector<qint64>>("keys");
    QTest::addColumn<qint64>("from"); // deleted by another program after the list opened
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("jump"); // a position asked for first

    const auto holes = join({range(1, 20000), range(20005, 100000)});
    QTest::newRow("no deletions before, read from the front")
        << range(1, 2000) << qint64(601) << qint64(900) << 500;
    QTest::newRow("holes before, read from the back")
        << holes << qint64(99000) << qint64(99500) << 98000;
    QTest::newRow("holes before, counted past the deleted rows")
        << holes << qint64(30000) << qint64(30999) << 60000;
    QTest::newRow("holes before, deleted where the jump lands")
        << holes << qint64(59000) << qint64(61000) << 60000;
    QTest::newRow("every row of the middle") << holes << qint64(257) << qint64(99744) << 50000;
}

void TestKeyList::rowsDeletedMeanwhile() {
    QFETCH(std::vector<qint64>, keys);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, jump);
    Table table{keys};
    KeyList list;
    list.setCounter(table.count());
    list.reset(int(keys.size()), table.fetch());
    table.erase(from, to);
    // Whatever the jump finds, once every key is read the list is the table's, and
    // says once that it shrank.
    (void)list.at(jump);
    while (list.loadMore(8192)) {
    }
    QVERIFY(list.isComplete());
    QVERIFY(list.takeShrunk());
    QVERIFY(!list.takeShrunk());
    QVERIFY(holdsExactly(list, table.keys));
}

QTEST_GUILESS_MAIN(TestKeyList)
#include "tst_keylist.moc"
