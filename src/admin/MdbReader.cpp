// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/MdbReader.h"

// mdbtools' header needs glib's declarations first when compiled as C++.
#include <glib.h>

#include <mdbtools.h>

#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace MdbReader {

namespace {
constexpr unsigned RowDeleted = 0x8000;
constexpr unsigned RowMoved = 0x4000;
constexpr unsigned OffsetMask = 0x1fff;
constexpr int MaxMoveHops = 8;
constexpr quint32 MaxIndexes = 256; // Jet allows 32 a table

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
quint32 le16(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8;
}
quint32 le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
qint64 le64(const unsigned char* p) {
    quint64 v = 0;
    // Begins with the highest byte, p[7], and shifts it up as the lower ones follow.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return qint64(v);
}
double leDouble(const unsigned char* p) {
    const quint64 bits = quint64(le64(p));
    double d;
    // Copying the bits avoids the alignment and aliasing trouble of casting the pointer.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
float leFloat(const unsigned char* p) {
    const quint32 bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A single-precision value as the double nearest to its shortest decimal form,
// so that 0.1f becomes 0.1 and not 0.100000001490116.
double floatValue(float f) {
    if (!std::isfinite(f))
        return double(f);
    char buf[64];
    // to_chars writes no terminator but strtod needs one, so one byte of the buffer is held back
    // for it.
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, f);
    *res.ptr = '\0';
    return std::strtod(buf, nullptr);
}

QString guidText(const unsigned char* p) {
    // Stored as a GUID structure: the first three groups little-endian.
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", le32(p),
                             le16(p + 4), le16(p + 6), p[8], p[9], p[10], p[11], p[12], p[13],
                             p[14], p[15]);
}

// The bounds of row slot 'row' on a page, or false when the slot table is bad.
bool slotBounds(const unsigned char* page, int pageSize, int rco, int row, unsigned* raw,
                int* start, int* end) {
    *raw = 0;
    // At rco stands the row count, followed by one two-byte slot per row. Rows fill the page from
    // its end downwards, so a row ends where the one before it starts, and row 0 at the page end.
    // With slots 4000 and 3900 on a 4096-byte page, row 1 is bytes 3900 to 4000.
    const int rows = int(le16(page + rco));
    if (row < 0 || row >= rows || rco + 2 + rows * 2 > pageSize)
        return false;
    *raw = le16(page + rco + 2 + row * 2);
    *start = int(*raw & OffsetMask);
    *end = row == 0 ? pageSize : int(le16(page + rco + row * 2) & OffsetMask);
    // An empty row gives false too, but *raw is already set by then, and readRows looks there for
    // the deleted flag. A row may not reach into the slot table either.
    return *start < *end && *end <= pageSize && *start >= rco + 2 + rows * 2;
}
} // namespace

// The name must match exactly, including case; -1 means there is no such column, which the import
// reports as missing.
int TableInfo::indexOf(const QString& column) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name == column)
            return i;
    return -1;
}

// Turns Jet's day count, with day 0 on 1899-12-30, into text; a null string means out of range.
// The sign belongs to the days alone and the fraction runs forward: 45000.5 is 2023-03-15
// 12:00:00, and -1.25 is 1899-12-29 06:00:00.
QString dateText(double days) {
    // The bound keeps the later conversion to qint64 in range and cuts off no usable date, since
    // the end of year 9999 is below day 3,000,000.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    double whole = std::trunc(days);
    qint64 secs = std::llround(std::fabs(days - whole) * 86400.0);
    // Rounding to seconds can fill up the day: 45000.999999 gives 86400 seconds, which becomes
    // midnight of 2023-03-16.
    if (secs >= 86400) {
        secs -= 86400;
        whole += 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return {};
    const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
    // Midnight is written as the date alone, so the result has either 10 or 19 characters.
    if (secs == 0)
        return day;
    return day + QString::asprintf(" %02d:%02d:%02d", int(secs / 3600), int(secs / 60 % 60),
                                   int(secs % 60));
}

double currencyValue(qint64 tenThousandths) {
    // Both operands are exact doubles below 2^53, and IEEE division rounds once:
    // the result is the double nearest to the decimal amount (350.5 stays 350.5).
    return double(tenThousandths) / 10000.0;
}

QString decodeText(const unsigned char* data, int size) {
    QString out;
    if (size >= 2 && data[0] == 0xff && data[1] == 0xfe) {
        // Compressed: runs of one-byte characters (high byte zero) and runs of
        // UTF-16LE units, switched by a zero byte; it starts compressed.
        out.reserve(size);
        bool compressed = true;
        int i = 2;
        // Example: after the mark, 41 42 00 2D 4E 00 43 reads as A and B, a switch, the unit 4E2D
        // (中), a switch back, and C.
        while (i < size) {
            if (data[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.append(QChar(char16_t(data[i])));
                ++i;
            } else if (i + 1 < size) {
                out.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
                i += 2;
            } else {
                // A single byte left over in a two-byte run is half a character and ends the text.
                break;
            }
        }
        return out;
    }
    // Without the mark the bytes are plain UTF-16LE; an odd last byte is dropped.
    out.resize(size / 2);
    for (int i = 0; i < size / 2; ++i)
        out[i] = QChar(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    return out;
}

QString damagedMessage(const QString& path, const QString& detail) {
    return QString("旧数据文件已损坏：%1\n%2").arg(path, detail);
}

struct File::Private {
    MdbHandle* mdb = nullptr;
    qint64 fileSize = 0;
    quint32 pageCount = 0; // whole pages in the file; no page number reaches it
    QStringList tableNames;
    QHash<QString, MdbCatalogEntry*> entries;
    std::vector<std::unique_ptr<MdbCatalogEntry>> ownEntries;
    mutable QHash<QString, MdbTableDef*> defs;
    // What one walk over a table has read. In a sound file each byte belongs to
    // one row (a table's row, a moved row's copy, a piece of a long value), and
    // each row of a long value to one value: a walk never reads more bytes than
    // the file has, nor a piece twice.
    mutable qint64 bytesRead = 0;
    mutable QSet<quint32> longRows;

    // Definitions are freed first, while the handle they came from is still open.
    ~Private() {
        for (MdbTableDef* t : std::as_const(defs))
            mdb_free_tabledef(t);
        if (mdb)
            mdb_close(mdb);
    }

    int pageSize() const { return int(mdb->fmt->pg_size); }
    int rowCountOffset() const { return mdb->fmt->row_count_offset; }

    // Reads page 'pg' into mdb->pg_buf. mdb_read_pg skips the read when it takes the
    // page for loaded already, so that belief is cleared first.
    bool load(quint32 pg) const {
        if (pg >= pageCount)
            return false;
        mdb->cur_pg = 0;
        return mdb_read_pg(mdb, pg) == mdb->fmt->pg_size;
    }
    // Reads page 'pg' into mdb->alt_pg_buf, leaving mdb->pg_buf as it is.
    bool loadOther(quint32 pg) const {
        return pg < pageCount && mdb_read_alt_pg(mdb, pg) == mdb->fmt->pg_size;
    }

    // Counts 'bytes' more read by the walk; false once that is more than the file.
    bool take(qint64 bytes) const {
        bytesRead += bytes;
        return bytesRead <= fileSize;
    }

    MdbCatalogEntry* addEntry(const QString& name, int type, quint32 definitionPage) {
        auto e = std::make_unique<MdbCatalogEntry>();
        e->mdb = mdb;
        const QByteArray utf8 = name.toUtf8();
        std::snprintf(e->object_name, sizeof e->object_name, "%s", utf8.constData());
        e->object_type = type;
        e->table_pg = definitionPage;
        ownEntries.push_back(std::move(e));
        return ownEntries.back().get();
    }

    MdbTableDef* def(const QString& name, QString* error) const {
        if (MdbTableDef* t = defs.value(name))
            return t;
        MdbCatalogEntry* e = entries.value(name);
        if (!e) {
            *error = QString("旧数据文件中没有数据表“%1”").arg(name);
            return nullptr;
        }
        MdbTableDef* t = readDefinition(e, name, error);
        if (t)
            defs.insert(name, t);
        return t;
    }

    // A table's definition. Its page and the counts libmdb walks by are checked
    // first, so that libmdb reads only pages of the file and no more columns or
    // indexes than a table can have; the usage map (the pages the table owns) is
    // checked after, before any row is read by it.
    MdbTableDef* readDefinition(MdbCatalogEntry* e, const QString& name, QString* error) const {
        const MdbFormatConstants* fmt = mdb->fmt;
        auto bad = [&](const QString& why) -> MdbTableDef* {
            *error = QString("无法读取数据表“%1”的定义（第 %2 页）：%3")
                         .arg(name)
                         .arg(e->table_pg)
                         .arg(why);
            return nullptr;
        };
        if (e->table_pg == 0 || e->table_pg >= pageCount)
            return bad(QStringLiteral("这一页不在文件中"));
        if (!load(quint32(e->table_pg)) || mdb->pg_buf[0] != MDB_PAGE_TABLE)
            return bad(QStringLiteral("这一页不是表定义"));
        const unsigned char* p = mdb->pg_buf;
        const quint32 columns = le16(p + fmt->tab_num_cols_offset);
        const quint32 indexes = le32(p + fmt->tab_num_ridxs_offset);
        if (columns == 0 || columns > MDB_MAX_COLS || indexes > MaxIndexes)
            return bad(QString("列数 %1、索引数 %2 不可能").arg(columns).arg(indexes));
        for (const int at : {fmt->tab_usage_map_offset, fmt->tab_free_map_offset})
            if ((le32(p + at) >> 8) >= pageCount)
                return bad(QStringLiteral("页面分配表不在文件中"));
        MdbTableDef* t = mdb_read_table(e);
        if (!t)
            return bad(QStringLiteral("页面分配表已损坏"));
        if (!mdb_read_columns(t) || t->columns->len != t->num_cols) {
            mdb_free_tabledef(t);
            return bad(QStringLiteral("列的定义已损坏"));
        }
        const QString shared = sharedPlace(t);
        if (!shared.isEmpty()) {
            mdb_free_tabledef(t);
            return bad(shared);
        }
        // A usage map is a one-byte kind and at least a four-byte page number or
        // reference; libmdb keeps an empty one as no map at all.
        if (!t->usage_map || t->map_sz < 5) {
            mdb_free_tabledef(t);
            return bad(QStringLiteral("页面分配表已损坏"));
        }
        return t;
    }

    // Each column has bytes of its own in a row: no two variable columns share a
    // place in the row's table of offsets, and no two fixed columns overlap. The
    // two columns that do, if any, as a message.
    static QString sharedPlace(const MdbTableDef* t) {
        QHash<unsigned, const MdbColumn*> variable;
        std::vector<const MdbColumn*> fixed;
        for (unsigned i = 0; i < t->num_cols; ++i) {
            const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(t->columns, i));
            if (!col->is_fixed) {
                if (const MdbColumn* other = variable.value(col->var_col_num))
                    return sharing(other, col);
                variable.insert(col->var_col_num, col);
            } else if (col->col_type != MDB_BOOL) { // a yes/no is a bit of the null mask
                fixed.push_back(col);
            }
        }
        std::sort(fixed.begin(), fixed.end(), [](const MdbColumn* a, const MdbColumn* b) {
            return a->fixed_offset < b->fixed_offset;
        });
        for (size_t i = 1; i < fixed.size(); ++i)
            if (fixed[i - 1]->fixed_offset + fixed[i - 1]->col_size > fixed[i]->fixed_offset)
                return sharing(fixed[i - 1], fixed[i]);
        return {};
    }
    static QString sharing(const MdbColumn* a, const MdbColumn* b) {
        return QString("列“%1”和列“%2”占用行中的同一位置")
            .arg(QString::fromUtf8(a->name), QString::fromUtf8(b->name));
    }

    // The pages a table's usage map names, in file order, each once. Kind 0 is a
    // bitmap from a first page; kind 1 names bitmap pages that each cover a range
    // of pages. Jet writes no other kind; for one, every page is taken. The walk
    // then passes by a named page that is not a data page of this table, as libmdb
    // does (maps of large files have been seen to name such pages).
    bool dataPages(const MdbTableDef* t, const QString& name, std::vector<quint32>* pages,
                   QString* error) const {
        const unsigned char* map = t->usage_map;
        const size_t size = t->map_sz;
        std::vector<bool> named(pageCount);
        auto add = [&](quint64 pg) {
            if (pg < pageCount)
                named[size_t(pg)] = true;
        };
        if (map[0] == 0) {
            const quint64 first = le32(map + 1);
            for (size_t i = 0; i < (size - 5) * 8; ++i)
                if (map[5 + i / 8] & (1u << (i % 8)))
                    add(first + i);
        } else if (map[0] == 1) {
            const quint32 bits = quint32(pageSize() - 4) * 8;
            for (size_t k = 0; k < (size - 1) / 4; ++k) {
                const quint32 bitmap = le32(map + 1 + 4 * k);
                if (bitmap == 0)
                    continue;
                if (!loadOther(bitmap) || mdb->alt_pg_buf[0] != MDB_PAGE_MAP) {
                    *error =
                        QString("数据表“%1”的页面分配表（第 %2 页）已损坏").arg(name).arg(bitmap);
                    return false;
                }
                for (quint32 i = 0; i < bits; ++i)
                    if (mdb->alt_pg_buf[4 + i / 8] & (1u << (i % 8)))
                        add(quint64(k) * bits + i);
            }
        } else {
            std::fill(named.begin(), named.end(), true);
        }
        pages->clear();
        for (quint32 pg = 1; pg < pageCount; ++pg) // page 0 is the file's header
            if (named[pg])
                pages->push_back(pg);
        return true;
    }

    // The bytes of a memo or OLE value whose 12-byte header starts at 'field'.
    bool longValue(const unsigned char* field, int size, QByteArray* out, QString* error) const {
        out->clear();
        if (size < MDB_MEMO_OVERHEAD)
            return true;
        const quint32 head = le32(field);
        const quint32 length = head & 0x3fffffff;
        if (head & 0x80000000u) { // kept in the row itself
            out->append(reinterpret_cast<const char*>(field) + MDB_MEMO_OVERHEAD,
                        qMin<qsizetype>(size - MDB_MEMO_OVERHEAD, length));
            return true;
        }
        auto damaged = [&](const QString& why) {
            *error = why;
            return false;
        };
        // The value lies in rows of the file's pages: it is never longer than the
        // file, and each of those rows belongs to it alone, so a row reached a second
        // time (in this value or another) is a chain that loops (see bytesRead).
        if (qint64(length) > fileSize)
            return damaged(QString("备注字段记载的长度 %1 字节超过了整个文件").arg(length));
        const bool singlePage = head & 0x40000000u;
        quint32 ref = le32(field + 4);
        const int pageSize = this->pageSize();
        while (ref != 0 && quint32(out->size()) < length) {
            if (longRows.contains(ref))
                return damaged(QStringLiteral("备注字段的数据页链接成环"));
            longRows.insert(ref);
            if (!loadOther(ref >> 8) || mdb->alt_pg_buf[0] != MDB_PAGE_DATA)
                return damaged(QStringLiteral("备注字段的数据页已损坏"));
            const unsigned char* page = mdb->alt_pg_buf;
            unsigned raw;
            int start, end;
            if (!slotBounds(page, pageSize, rowCountOffset(), int(ref & 0xff), &raw, &start, &end))
                return damaged(QStringLiteral("备注字段的数据页已损坏"));
            if (!take(end - start))
                return damaged(QStringLiteral("备注字段的数据与其他数据重叠"));
            if (singlePage) {
                out->append(reinterpret_cast<const char*>(page) + start, end - start);
                break;
            }
            if (end - start < 4)
                return damaged(QStringLiteral("备注字段的数据页已损坏"));
            ref = le32(page + start);
            out->append(reinterpret_cast<const char*>(page) + start + 4, end - start - 4);
        }
        if (quint32(out->size()) < length)
            return damaged(QStringLiteral("备注字段的数据不完整"));
        out->truncate(length);
        return true;
    }

    bool value(MdbTableDef* t, const MdbField& f, QVariant* v, QString* error) const {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, f.colnum));
        if (col->col_type == MDB_BOOL) { // the value is the bit in the null mask
            *v = qint64(f.is_null ? 0 : 1);
            return true;
        }
        if (f.is_null) {
            *v = QVariant();
            return true;
        }
        auto damaged = [&] {
            *error = QString("列“%1”的值已损坏").arg(QString::fromUtf8(col->name));
            return false;
        };
        // The value's place is checked before anything points into the page.
        if (f.start < 0 || f.siz < 0 || qint64(f.start) + f.siz > pageSize())
            return damaged();
        const unsigned char* p = mdb->pg_buf + f.start;
        auto need = [&](int n) { return f.siz >= n || damaged(); };
        switch (col->col_type) {
        case MDB_BYTE:
            if (!need(1))
                return false;
            *v = qint64(p[0]);
            return true;
        case MDB_INT:
            if (!need(2))
                return false;
            *v = qint64(qint16(le16(p)));
            return true;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            if (!need(4))
                return false;
            *v = qint64(qint32(le32(p)));
            return true;
        case MDB_MONEY:
            if (!need(8))
                return false;
            *v = currencyValue(le64(p));
            return true;
        case MDB_FLOAT:
            if (!need(4))
                return false;
            *v = floatValue(leFloat(p));
            return true;
        case MDB_DOUBLE:
            if (!need(8))
                return false;
            *v = leDouble(p);
            return true;
        case MDB_DATETIME: {
            if (!need(8))
                return false;
            const QString s = dateText(leDouble(p));
            if (s.isNull()) {
                *error = QString("列“%1”的日期超出范围").arg(QString::fromUtf8(col->name));
                return false;
            }
            *v = s;
            return true;
        }
        case MDB_TEXT:
            // Jet keeps no more of a text than its column holds (compressed or not).
            if (f.siz > col->col_size) {
                *error = QString("列“%1”的值有 %2 字节，超过了列的长度 %3 字节")
                             .arg(QString::fromUtf8(col->name))
                             .arg(f.siz)
                             .arg(col->col_size);
                return false;
            }
            *v = decodeText(p, f.siz);
            return true;
        case MDB_MEMO: {
            QByteArray bytes;
            if (!longValue(p, f.siz, &bytes, error))
                return false;
            *v = decodeText(reinterpret_cast<const unsigned char*>(bytes.constData()),
                            int(bytes.size()));
            return true;
        }
        case MDB_OLE: {
            QByteArray bytes;
            if (!longValue(p, f.siz, &bytes, error))
                return false;
            *v = bytes;
            return true;
        }
        case MDB_REPID:
            if (!need(16))
                return false;
            *v = guidText(p);
            return true;
        case MDB_NUMERIC: {
            if (!need(17))
                return false;
            char* s = mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec);
            *v = QString::fromUtf8(s);
            g_free(s);
            return true;
        }
        default:
            *v = QByteArray(reinterpret_cast<const char*>(p), f.siz);
            return true;
        }
    }

    // Calls 'row' with the values of each live row of the table, page by page; with
    // 'only', the columns it leaves out stay null and are not read.
    bool walk(MdbTableDef* t, const QString& name,
              const std::function<bool(const QVariantList&)>& row, ReadStats* stats, QString* error,
              const std::function<void(qint64)>& progress,
              const std::vector<bool>* only = nullptr) const {
        const int pageSize = this->pageSize();
        const int rco = rowCountOffset();
        const auto owner = quint32(t->entry->table_pg);
        *stats = ReadStats();
        qint64 flaggedDeleted = 0;
        bytesRead = 0;
        longRows.clear();
        QSet<quint32> copies; // the moved rows' copies reached so far

        auto corrupt = [&](quint32 pg) {
            *error = QString("数据表“%1”的数据页 %2 已损坏").arg(name).arg(pg);
            return false;
        };
        std::vector<quint32> pages;
        if (!dataPages(t, name, &pages, error))
            return false;

        std::vector<MdbField> fields(std::max(1u, t->num_cols));
        std::array<unsigned char, MDB_PGSIZE> page{};
        QVariantList values;
        values.reserve(int(t->num_cols));

        // Cracks the row at [start, end) of the page in mdb->pg_buf into 'values'.
        // Its columns never share bytes: together they fit in the row.
        auto crack = [&](int start, int end, quint32 pg) {
            if (!take(end - start) ||
                mdb_crack_row(t, start, size_t(end - start), fields.data()) < 0)
                return corrupt(pg);
            qint64 used = 0;
            for (unsigned i = 0; i < t->num_cols; ++i)
                if (!fields[i].is_null && fields[i].siz > 0)
                    used += fields[i].siz;
            if (used > end - start)
                return corrupt(pg);
            values.clear();
            for (unsigned i = 0; i < t->num_cols; ++i) {
                QVariant v;
                if (only && !(*only)[i]) {
                    values.append(v);
                    continue;
                }
                if (!value(t, fields[i], &v, error)) {
                    *error = QString("数据表“%1”（数据页 %2）：%3").arg(name).arg(pg).arg(*error);
                    return false;
                }
                values.append(v);
            }
            return true;
        };

        for (const quint32 pg : pages) {
            if (!load(pg))
                return corrupt(pg);
            if (mdb->pg_buf[0] != MDB_PAGE_DATA || le32(mdb->pg_buf + 4) != owner)
                continue; // not (or no longer) a page of this table
            ++stats->pages;
            std::memcpy(page.data(), mdb->pg_buf, size_t(pageSize));
            const int rows = int(le16(page.data() + rco));
            const int slotsEnd = rco + 2 + rows * 2;
            if (slotsEnd > pageSize)
                return corrupt(pg);
            // Live rows never share bytes: together they fit in the page.
            int liveBytes = 0;
            for (int r = 0; r < rows; ++r) {
                unsigned raw;
                int start, end;
                if (!slotBounds(page.data(), pageSize, rco, r, &raw, &start, &end)) {
                    // An emptied slot (no bytes) of a deleted row is harmless.
                    if (raw & RowDeleted)
                        ++flaggedDeleted;
                    else
                        return corrupt(pg);
                    continue;
                }
                if (raw & RowDeleted) {
                    ++flaggedDeleted;
                    continue;
                }
                liveBytes += end - start;
                if (liveBytes > pageSize - slotsEnd)
                    return corrupt(pg);
                if (raw & RowMoved) {
                    // The slot holds the row number (1 byte) and page (3 bytes) of the
                    // data. The copy there is flagged deleted, so that the walk over
                    // its own page passes it by, and belongs to this row alone.
                    if (end - start < 4)
                        return corrupt(pg);
                    quint32 toRow = page[size_t(start)];
                    quint32 toPage = le32(page.data() + start) >> 8;
                    bool found = false;
                    for (int hop = 0; hop < MaxMoveHops && !found; ++hop) {
                        if (!load(toPage) || mdb->pg_buf[0] != MDB_PAGE_DATA ||
                            le32(mdb->pg_buf + 4) != owner)
                            return corrupt(toPage);
                        unsigned raw2;
                        int s2, e2;
                        if (!slotBounds(mdb->pg_buf, pageSize, rco, int(toRow), &raw2, &s2, &e2) ||
                            !(raw2 & RowDeleted))
                            return corrupt(toPage);
                        const quint32 copy = toPage << 8 | toRow;
                        if (copies.contains(copy))
                            return corrupt(toPage);
                        copies.insert(copy);
                        if (raw2 & RowMoved) { // moved on again
                            if (e2 - s2 < 4)
                                return corrupt(toPage);
                            toRow = mdb->pg_buf[s2];
                            toPage = le32(mdb->pg_buf + s2) >> 8;
                            continue;
                        }
                        if (!crack(s2, e2, toPage))
                            return false;
                        found = true;
                    }
                    // Put back the page this walk is on: the slots after this one
                    // are cracked in mdb->pg_buf.
                    std::memcpy(mdb->pg_buf, page.data(), size_t(pageSize));
                    mdb->cur_pg = pg;
                    if (!found)
                        return corrupt(pg);
                    ++stats->movedRows;
                } else if (!crack(start, end, pg)) {
                    return false;
                }
                ++stats->liveRows;
                if (!row(values))
                    return true;
                if (progress && stats->liveRows % 1000 == 0)
                    progress(stats->liveRows);
            }
        }
        // Each moved row left a copy flagged deleted on the page it moved to.
        stats->deletedSlots = std::max<qint64>(0, flaggedDeleted - stats->movedRows);
        return true;
    }

    // The catalog (MSysObjects, whose definition is on page 2), read by the same
    // walk as any table: the user tables with their definition pages.
    bool readCatalog(QString* error) {
        const QString name = QStringLiteral("MSysObjects");
        MdbTableDef* t = readDefinition(addEntry(name, MDB_SYSTEM_TABLE, 2), name, error);
        if (!t)
            return false;
        const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> owned(t, mdb_free_tabledef);
        // Only the four columns needed are read (not the objects' properties).
        int id = -1, objectName = -1, type = -1, flags = -1;
        std::vector<bool> only(t->num_cols);
        for (unsigned i = 0; i < t->num_cols; ++i) {
            const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
            const QByteArray n(col->name);
            int* at = n == "Id"      ? &id
                      : n == "Name"  ? &objectName
                      : n == "Type"  ? &type
                      : n == "Flags" ? &flags
                                     : nullptr;
            if (at && *at < 0) {
                *at = int(i);
                only[i] = true;
            }
        }
        if (id < 0 || objectName < 0 || type < 0 || flags < 0) {
            *error = QStringLiteral("目录缺少 Id、Name、Type 或 Flags 列");
            return false;
        }
        ReadStats stats;
        return walk(
                   t, name,
                   [&](const QVariantList& v) {
                       // Tables are of type 1; flags 0x80000002 mark the system's own.
                       const QString table = v[objectName].toString();
                       if (table.isEmpty() || (v[type].toLongLong() & 0x7f) != MDB_TABLE ||
                           (quint32(v[flags].toLongLong()) & 0x80000002u))
                           return true;
                       if (entries.contains(table)) {
                           *error = QString("目录中数据表“%1”出现了两次").arg(table);
                           return false;
                       }
                       tableNames << table;
                       entries.insert(table, addEntry(table, MDB_TABLE,
                                                      quint32(v[id].toLongLong()) & 0x00ffffff));
                       return true;
                   },
                   &stats, error, {}, &only) &&
               error->isEmpty();
    }
};

std::unique_ptr<File> File::open(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QString("无法打开文件：%1").arg(path);
        return nullptr;
    }
    const QByteArray head = f.read(0x20);
    const qint64 size = f.size();
    f.close();
    static const QByteArray jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    static const QByteArray ace("\x00\x01\x00\x00Standard ACE DB\x00", 20);
    if (head.size() < 0x20 || size < 4 * MDB_PGSIZE) {
        *error = QString("不是 Jet 数据库（.mdb）文件：%1").arg(path);
        return nullptr;
    }
    if (head.startsWith(ace)) {
        *error = QString("这是 Access 2007 以后的 .accdb 文件，只能导入 Jet 4（Access 2000/2003 "
                         "的 .mdb）文件：%1")
                     .arg(path);
        return nullptr;
    }
    if (!head.startsWith(jet)) {
        *error = QString("不是 Jet 数据库（.mdb）文件：%1").arg(path);
        return nullptr;
    }
    if (quint8(head.at(0x14)) != MDB_VER_JET4) {
        *error = QString("这是 Jet 3（Access 97）格式的文件，只能导入 Jet 4 文件：%1").arg(path);
        return nullptr;
    }
    std::unique_ptr<File> file(new File);
    file->d = std::make_unique<Private>();
    file->d->fileSize = size;
    file->d->pageCount = quint32(std::min<qint64>(size / MDB_PGSIZE, 0xffffffff));
    file->d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!file->d->mdb || file->d->mdb->fmt->pg_size != MDB_PGSIZE) {
        *error = damagedMessage(path, QStringLiteral("无法读取文件头"));
        return nullptr;
    }
    QString why;
    if (!file->d->readCatalog(&why)) {
        *error = damagedMessage(path, QString("无法读取数据表的目录：%1").arg(why));
        return nullptr;
    }
    return file;
}

// Defined here because the unique_ptr can destroy a Private only where that type is complete.
File::~File() = default;

QStringList File::tables() const {
    return d->tableNames;
}

bool File::table(const QString& name, TableInfo* info, QString* error) const {
    MdbTableDef* t = d->def(name, error);
    if (!t)
        return false;
    info->name = name;
    info->columns.clear();
    for (unsigned i = 0; i < t->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        info->columns.append(
            {QString::fromUtf8(col->name), col->col_type, col->col_size, bool(col->is_long_auto)});
    }
    info->definedRows = t->num_rows;
    // Jet 4 keeps the last record number it handed out after the row count.
    info->lastAutoNumber = 0;
    if (d->load(quint32(t->entry->table_pg)) && d->mdb->pg_buf[0] == MDB_PAGE_TABLE)
        info->lastAutoNumber = le32(d->mdb->pg_buf + d->mdb->fmt->tab_num_rows_offset + 4);
    return true;
}

bool File::readRows(const QString& name, const std::function<bool(const QVariantList&)>& row,
                    ReadStats* stats, QString* error,
                    const std::function<void(qint64)>& progress) const {
    MdbTableDef* t = d->def(name, error);
    if (!t)
        return false;
    return d->walk(t, name, row, stats, error, progress);
}

} // namespace MdbReader
