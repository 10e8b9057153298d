// SPDX-License-Identifier: GPL-3.0-or-later
// The page cache on its own, over rows held in memory: which pages it keeps, what
// it reads again after rows were invalidated, and that rows coming or going move
// the rows it holds to their new places without reading them again.
#include "data/PageCache.h"

#include <QTest>

namespace {

constexpr int PageSize = 4;

// Rows whose only column is a number, read through the cache with every read
// counted; a row "gone" is one the loader cannot read.
struct Rows {
    QList<int> values;
    QList<int> gone;
    QList<int> reads; // first position of each read
    bool failing = false;
    PageCache cache;

    explicit Rows(int count, int maxPages = 8) : cache(PageSize, maxPages) {
        for (int i = 0; i < count; ++i)
            values << 100 + i;
        cache.setLoader([this](int first, int n, QVector<PageCache::Row>* rows) {
            reads << first;
            if (failing)
                return false;
            for (int i = first; i < first + n && i < values.size(); ++i)
                rows->append(gone.contains(values[i]) ? PageCache::Row()
                                                      : PageCache::Row{values[i]});
            return true;
        });
    }
    // The value the cache gives for a position, -1 for none.
    int at(int position) {
        const PageCache::Row* row = cache.row(position);
        return row ? row->front().toInt() : -1;
    }
    void readAll() {
        for (int i = 0; i < values.size(); ++i)
            at(i);
    }
};

} // namespace

class TestPageCache : public QObject {
    Q_OBJECT
private slots:
    void keepsTheRecentlyUsedPages_data();
    void keepsTheRecentlyUsedPages();
    void invalidatedRowsAreReadAgain();
    void rowsMoveOnInsertAndRemove_data();
    void rowsMoveOnInsertAndRemove();
    void failingLoaderKeepsNothing();
    void loaderMayClearTheCache();
};

void TestPageCache::keepsTheRecentlyUsedPages_data() {
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<QList<int>>("asked"); // positions, in order
    QTest::addColumn<QList<int>>("held");  // pages, least recently used first
    QTest::addColumn<int>("reads");
    QTest::newRow("within the bound") << 3 << QList<int>{0, 5, 9, 1, 6} << QList<int>{2, 0, 1} << 3;
    QTest::newRow("oldest goes") << 3 << QList<int>{0, 4, 8, 12} << QList<int>{1, 2, 3} << 4;
    QTest::newRow("a page used again stays")
        << 3 << QList<int>{0, 4, 8, 3, 12} << QList<int>{2, 0, 3} << 4;
    QTest::newRow("a page that went is read again")
        << 2 << QList<int>{0, 4, 8, 0} << QList<int>{2, 0} << 4;
    QTest::newRow("one page") << 1 << QList<int>{0, 1, 4, 5, 0} << QList<int>{0} << 3;
    QTest::newRow("many pages, bound held")
        << 4 << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36} << QList<int>{6, 7, 8, 9} << 10;
}

void TestPageCache::keepsTheRecentlyUsedPages() {
    QFETCH(int, maxPages);
    QFETCH(QList<int>, asked);
    QFETCH(QList<int>, held);
    QFETCH(int, reads);
    Rows rows(40, maxPages);
    for (int position : asked)
        QCOMPARE(rows.at(position), 100 + position);
    QCOMPARE(rows.cache.pages(), held);
    QCOMPARE(rows.reads.size(), reads);
    QVERIFY(rows.cache.pages().size() <= maxPages);
}

void TestPageCache::invalidatedRowsAreReadAgain() {
    Rows rows(14);
    rows.readAll();
    QCOMPARE(rows.reads, (QList<int>{0, 4, 8, 12}));
    rows.reads.clear();

    // One row: the rest of its page is still held; the row itself is read again.
    rows.values[5] = 999;
    rows.cache.invalidateRow(5);
    QVERIFY(rows.cache.holds(4) && !rows.cache.holds(5));
    QCOMPARE(rows.at(4), 104);
    QVERIFY(rows.reads.isEmpty());
    QCOMPARE(rows.at(5), 999);
    QCOMPARE(rows.reads, QList<int>{4});
    rows.reads.clear();

    // Every row from a position on: rows before it in its page stay.
    for (int i = 9; i < 14; ++i)
        rows.values[i] = 900 + i;
    rows.cache.invalidateFrom(9);
    QCOMPARE(rows.at(8), 108);
    QCOMPARE(rows.at(0), 100);
    QVERIFY(rows.reads.isEmpty());
    QCOMPARE(rows.at(9), 909);
    QCOMPARE(rows.at(13), 913);
    QCOMPARE(rows.reads, (QList<int>{8, 12}));
    rows.reads.clear();

    rows.cache.clear();
    QVERIFY(rows.cache.pages().isEmpty());
    QCOMPARE(rows.at(0), 100);
    QCOMPARE(rows.reads, QList<int>{0});
}

// Ten rows in pages of four: [0 1 2 3] [4 5 6 7] [8 9].
void TestPageCache::rowsMoveOnInsertAndRemove_data() {
    QTest::addColumn<bool>("insert");
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<int>>("heldPages"); // held before the change
    QTest::addColumn<QList<int>>("reads");     // pages read to show every row after it
    QTest::newRow("insert first") << true << 0 << QList<int>{0, 1, 2} << QList<int>{0};
    QTest::newRow("insert at a page's end") << true << 3 << QList<int>{0, 1, 2} << QList<int>{0};
    QTest::newRow("insert middle") << true << 5 << QList<int>{0, 1, 2} << QList<int>{4};
    QTest::newRow("insert at a page's start") << true << 8 << QList<int>{0, 1, 2} << QList<int>{8};
    QTest::newRow("insert in the last page") << true << 9 << QList<int>{0, 1, 2} << QList<int>{8};
    QTest::newRow("append") << true << 10 << QList<int>{0, 1, 2} << QList<int>{8};
    QTest::newRow("insert, next page not held")
        << true << 1 << QList<int>{0, 2} << QList<int>{0, 4, 8};
    QTest::newRow("remove first") << false << 0 << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("remove at a page's end") << false << 3 << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("remove middle") << false << 6 << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("remove in the last page") << false << 8 << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("remove last") << false << 9 << QList<int>{0, 1, 2} << QList<int>{};
    QTest::newRow("remove, next page not held")
        << false << 2 << QList<int>{0, 2} << QList<int>{0, 4};
    QTest::newRow("remove in a page not held") << false << 5 << QList<int>{0, 2} << QList<int>{4};
}

void TestPageCache::rowsMoveOnInsertAndRemove() {
    QFETCH(bool, insert);
    QFETCH(int, position);
    QFETCH(QList<int>, heldPages);
    QFETCH(QList<int>, reads);
    Rows rows(10);
    for (int page : heldPages)
        rows.at(page * PageSize);
    rows.reads.clear();
    if (insert) {
        rows.values.insert(position, 500);
        rows.cache.insertRow(position);
    } else {
        rows.values.remove(position);
        rows.cache.removeRow(position);
    }
    for (int i = 0; i < rows.values.size(); ++i)
        QCOMPARE(rows.at(i), rows.values[i]);
    QCOMPARE(rows.reads, reads);
    // Once every row was read again, the pages hold nothing beyond the rows.
    QVERIFY(!rows.cache.holds(int(rows.values.size())));
}

void TestPageCache::failingLoaderKeepsNothing() {
    Rows rows(10);
    rows.failing = true;
    QCOMPARE(rows.at(5), -1);
    QVERIFY(rows.cache.pages().isEmpty());
    QCOMPARE(rows.at(5), -1); // asked again, read again
    QCOMPARE(rows.reads, (QList<int>{4, 4}));
    rows.failing = false;
    QCOMPARE(rows.at(5), 105);
    QCOMPARE(rows.cache.pages(), QList<int>{1});
    // A row the loader could not read is none, and is not read again each time.
    rows.gone << 106;
    rows.cache.invalidateRow(6);
    rows.reads.clear();
    QCOMPARE(rows.at(6), -1);
    QCOMPARE(rows.at(6), -1);
    QCOMPARE(rows.reads, QList<int>{4});
    // Past the rows' end there is nothing to read.
    QCOMPARE(rows.at(12), -1);
    QCOMPARE(rows.at(-1), -1);
}

// The record set's loader finds rows gone while it reads and clears the cache
// from inside the read: the pages held before go, the page it read is kept.
void TestPageCache::loaderMayClearTheCache() {
    Rows rows(12);
    rows.readAll();
    PageCache& cache = rows.cache;
    cache.setLoader([&rows, &cache](int first, int n, QVector<PageCache::Row>* out) {
        cache.clear();
        for (int i = first; i < first + n && i < rows.values.size(); ++i)
            out->append(PageCache::Row{rows.values[i] + 1000});
        return true;
    });
    cache.invalidateRow(5);
    QCOMPARE(rows.at(5), 1105);
    QCOMPARE(cache.pages(), QList<int>{1});
    QCOMPARE(rows.at(4), 1104);
    QCOMPARE(rows.at(0), 1100);
    QCOMPARE(cache.pages(), QList<int>{0});
}

QTEST_APPLESS_MAIN(TestPageCache)
#include "tst_pagecache.moc"
