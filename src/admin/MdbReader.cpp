/*
 * Opens a Jet 4 file through mdbtools and delivers its rows as QVariants: whole numbers as qint64,
 * reals as double, dates and text as QString. File::open checks the header and loads the
 * catalogue, table describes one table, and readRows walks the data pages, following moved rows
 * and counting deleted ones. Each live row is split by mdb_crack_row and decoded field by field in
 * Private::value. The page buffers of the mdbtools handle are shared state: pg_buf must hold the
 * row being decoded, while memo data goes through alt_pg_buf.
 */
#include "admin/MdbReader.h"

// mdbtools' header needs glib's declarations first when compiled as C++.
#include <glib.h>

#include <mdbtools.h>

#include <QDate>
#include <QFile>
#include <QHash>
#include <QTime>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace MdbReader {

namespace {
// A row slot is one 16-bit word with flags on top and the offset in the low 13 bits: 0x4F00 is a
// moved row whose slot starts at byte 0x0F00, that is 3840.
constexpr unsigned RowDeleted = 0x8000;
constexpr unsigned RowMoved = 0x4000;
constexpr unsigned OffsetMask = 0x1fff;
// Limits the chase after a moved row, so that slots pointing at each other in a circle end in an
// error and not an endless loop.
constexpr int MaxMoveHops = 8;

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

// The catalogue entries belong to mdb and are only borrowed here, whereas the table definitions in
// defs are owned and freed by the destructor.
struct File::Private {
    MdbHandle* mdb = nullptr;
    QStringList tableNames;
    QHash<QString, MdbCatalogEntry*> entries;
    mutable QHash<QString, MdbTableDef*> defs;

    // Definitions are freed first, while the handle they came from is still open.
    ~Private() {
        for (MdbTableDef* t : std::as_const(defs))
            mdb_free_tabledef(t);
        if (mdb)
            mdb_close(mdb);
    }

    // Reads a definition on first use and keeps it for later calls, which is why defs is mutable.
    // A failed read is not kept, so the next call tries again.
    MdbTableDef* def(const QString& name, QString* error) const {
        if (MdbTableDef* t = defs.value(name))
            return t;
        MdbCatalogEntry* e = entries.value(name);
        if (!e) {
            *error = QString("旧数据文件中没有数据表“%1”").arg(name);
            return nullptr;
        }
        MdbTableDef* t = mdb_read_table(e);
        if (!t || !mdb_read_columns(t)) {
            if (t)
                mdb_free_tabledef(t);
            *error = QString("无法读取数据表“%1”的定义").arg(name);
            return nullptr;
        }
        defs.insert(name, t);
        return t;
    }

    // The bytes of a memo or OLE value whose 12-byte header starts at 'field'.
    bool longValue(const unsigned char* field, int size, QByteArray* out, QString* error) const {
        out->clear();
        // Too short to contain the header: treated as an empty value, not as an error.
        if (size < MDB_MEMO_OVERHEAD)
            return true;
        // The two top bits say where the data lies and the other 30 give its length: 0x4000012C
        // means 300 bytes in a single row on another page.
        const quint32 head = le32(field);
        const quint32 length = head & 0x3fffffff;
        if (head & 0x80000000u) { // kept in the row itself
            // The smaller of the two sizes is taken, so a length larger than the field cannot read
            // past its end.
            out->append(reinterpret_cast<const char*>(field) + MDB_MEMO_OVERHEAD,
                        qMin<qsizetype>(size - MDB_MEMO_OVERHEAD, length));
            return true;
        }
        const bool singlePage = head & 0x40000000u;
        // The low byte is a row number and the rest a page number: 0x00002A03 points to row 3 on
        // page 42.
        quint32 ref = le32(field + 4);
        const int pageSize = int(mdb->fmt->pg_size);
        const int rco = mdb->fmt->row_count_offset;
        // The chain ends at a zero reference or once enough bytes are there. Pieces with a link
        // but no data never add to the length, so a circle of them is ended by the hop limit.
        for (int hops = 0; ref != 0 && quint32(out->size()) < length; ++hops) {
            // Loaded into the alternate buffer, because pg_buf still holds the row whose other
            // fields are yet to be decoded.
            if (hops > 100000 || mdb_read_alt_pg(mdb, ref >> 8) != pageSize ||
                mdb->alt_pg_buf[0] != MDB_PAGE_DATA) {
                *error = QStringLiteral("备注字段的数据页已损坏");
                return false;
            }
            const unsigned char* page = mdb->alt_pg_buf;
            unsigned raw;
            int start, end;
            if (!slotBounds(page, pageSize, rco, int(ref & 0xff), &raw, &start, &end)) {
                *error = QStringLiteral("备注字段的数据页已损坏");
                return false;
            }
            if (singlePage) {
                out->append(reinterpret_cast<const char*>(page) + start, end - start);
                break;
            }
            if (end - start < 4) {
                *error = QStringLiteral("备注字段的数据页已损坏");
                return false;
            }
            // In a chain, each piece begins with the four-byte reference to the next one, which is
            // not part of the data.
            ref = le32(page + start);
            out->append(reinterpret_cast<const char*>(page) + start + 4, end - start - 4);
        }
        if (quint32(out->size()) > length)
            out->truncate(length);
        return true;
    }

    // The field offsets count from the start of mdb->pg_buf, so the page the row was cracked from
    // must still be loaded there.
    bool value(MdbTableDef* t, const MdbField& f, QVariant* v, QString* error) const {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, f.colnum));
        // Must come before the null test: for a boolean the null flag is the value itself, so it
        // is never null but 0 or 1.
        if (col->col_type == MDB_BOOL) { // the value is the bit in the null mask
            *v = qint64(f.is_null ? 0 : 1);
            return true;
        }
        if (f.is_null) {
            *v = QVariant();
            return true;
        }
        const unsigned char* p = mdb->pg_buf + f.start;
        const int pageSize = int(mdb->fmt->pg_size);
        auto damaged = [&] {
            *error = QString("列“%1”的值已损坏").arg(QString::fromUtf8(col->name));
            return false;
        };
        if (f.start < 0 || f.siz < 0 || f.start + f.siz > pageSize)
            return damaged();
        // True when the field has at least n bytes; otherwise it sets the error through damaged
        // and gives false.
        auto need = [&](int n) { return f.siz >= n || damaged(); };
        switch (col->col_type) {
        case MDB_BYTE:
            if (!need(1))
                return false;
            *v = qint64(p[0]);
            return true;
        case MDB_INT:
            // The cast to qint16 restores the sign before widening: the bytes FF FF give -1 and
            // not 65535. The four-byte case does the same with qint32.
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
            // A null string is how dateText reports a day count it cannot express.
            if (s.isNull()) {
                *error = QString("列“%1”的日期超出范围").arg(QString::fromUtf8(col->name));
                return false;
            }
            *v = s;
            return true;
        }
        case MDB_TEXT:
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
            // Takes an offset and not a pointer, as it reads from pg_buf itself. The string it
            // returns is the caller's to free with g_free.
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
};

std::unique_ptr<File> File::open(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QString("无法打开文件：%1").arg(path);
        return nullptr;
    }
    // The header is checked here before mdbtools sees the file, so that each unsuitable format
    // gets its own message.
    const QByteArray head = f.read(0x20);
    const qint64 size = f.size();
    f.close();
    // The length is given because the signature contains zero bytes, at which a plain C string
    // would end.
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
    // The version byte comes directly after the 20-byte signature; the size test above guarantees
    // that it was read.
    if (quint8(head.at(0x14)) != MDB_VER_JET4) {
        *error = QString("这是 Jet 3（Access 97）格式的文件，只能导入 Jet 4 文件：%1").arg(path);
        return nullptr;
    }
    std::unique_ptr<File> file(new File);
    file->d = std::make_unique<Private>();
    file->d->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    // The page size has to equal MDB_PGSIZE because readRows copies whole pages into an array of
    // that size. On this and the later failures, destroying file closes the handle.
    if (!file->d->mdb || file->d->mdb->fmt->pg_size != MDB_PGSIZE) {
        *error = QString("无法读取 Jet 数据库：%1").arg(path);
        return nullptr;
    }
    if (!mdb_read_catalog(file->d->mdb, MDB_TABLE)) {
        *error = QString("无法读取 Jet 数据库的目录：%1").arg(path);
        return nullptr;
    }
    for (unsigned i = 0; i < file->d->mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(file->d->mdb->catalog, i));
        if (e->object_type != MDB_TABLE || mdb_is_system_table(e))
            continue;
        const QString name = QString::fromUtf8(e->object_name);
        file->d->tableNames << name;
        file->d->entries.insert(name, e);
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
    // Loads the definition page into pg_buf, so table must not be called from a readRows callback,
    // where the rest of the current page is still needed. If the page cannot be read, the last
    // number stays 0.
    if (mdb_read_pg(d->mdb, t->entry->table_pg) == d->mdb->fmt->pg_size &&
        d->mdb->pg_buf[0] == MDB_PAGE_TABLE)
        info->lastAutoNumber = le32(d->mdb->pg_buf + d->mdb->fmt->tab_num_rows_offset + 4);
    return true;
}

bool File::readRows(const QString& name, const std::function<bool(const QVariantList&)>& row,
                    ReadStats* stats, QString* error,
                    const std::function<void(qint64)>& progress) const {
    MdbTableDef* t = d->def(name, error);
    if (!t)
        return false;
    MdbHandle* mdb = d->mdb;
    const int pageSize = int(mdb->fmt->pg_size);
    const int rco = mdb->fmt->row_count_offset;
    // The page of the table definition identifies the table; the data pages of its rows carry this
    // number at offset 4.
    const auto owner = guint32(t->entry->table_pg);
    *stats = ReadStats();
    qint64 flaggedDeleted = 0;

    std::vector<MdbField> fields(std::max(1u, t->num_cols));
    // A copy of the current page, since following a moved row replaces the contents of pg_buf.
    std::array<unsigned char, MDB_PGSIZE> page{};
    QVariantList values;
    values.reserve(int(t->num_cols));

    auto corrupt = [&](quint32 pg) {
        *error = QString("数据表“%1”的数据页 %2 已损坏").arg(name).arg(pg);
        return false;
    };
    // Cracks the row at [start, end) of the page in mdb->pg_buf into 'values'.
    auto crack = [&](int start, int end, quint32 pg) {
        if (mdb_crack_row(t, start, size_t(end - start), fields.data()) < 0)
            return corrupt(pg);
        // The same list is reused for each row, so a callback that wants to keep the values has to
        // copy them.
        values.clear();
        for (unsigned i = 0; i < t->num_cols; ++i) {
            QVariant v;
            if (!d->value(t, fields[i], &v, error)) {
                *error = QString("数据表“%1”（数据页 %2）：%3").arg(name).arg(pg).arg(*error);
                return false;
            }
            values.append(v);
        }
        return true;
    };

    // The definition is cached and remembers its position, so without this a second read of the
    // same table would not start at its first page.
    mdb_rewind_table(t);
    while (mdb_read_next_dpg(t)) {
        const quint32 pg = t->cur_phys_pg;
        ++stats->pages;
        std::memcpy(page.data(), mdb->pg_buf, size_t(pageSize));
        const int rows = int(le16(page.data() + rco));
        if (rco + 2 + rows * 2 > pageSize)
            return corrupt(pg);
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
            if (raw & RowMoved) {
                // The slot holds the row number (1 byte) and page (3 bytes) of the data.
                if (end - start < 4)
                    return corrupt(pg);
                // The bytes 03 2A 00 00 lead to row 3 on page 42.
                quint32 toRow = page[size_t(start)];
                quint32 toPage = le32(page.data() + start) >> 8;
                bool found = false;
                for (int hop = 0; hop < MaxMoveHops && !found; ++hop) {
                    // The target must be a data page of the same table, or else a stray pointer
                    // would bring in another table's row.
                    if (mdb_read_pg(mdb, toPage) != pageSize || mdb->pg_buf[0] != MDB_PAGE_DATA ||
                        le32(mdb->pg_buf + 4) != owner)
                        return corrupt(toPage);
                    unsigned raw2;
                    int s2, e2;
                    if (!slotBounds(mdb->pg_buf, pageSize, rco, int(toRow), &raw2, &s2, &e2))
                        return corrupt(toPage);
                    // Another pointer is followed further. A slot flagged deleted is taken as the
                    // data itself, because that flag is normal on the copy a moved row points to.
                    if ((raw2 & RowMoved) && !(raw2 & RowDeleted) && e2 - s2 >= 4) {
                        toRow = mdb->pg_buf[s2];
                        toPage = le32(mdb->pg_buf + s2) >> 8;
                        continue;
                    }
                    if (!crack(s2, e2, toPage))
                        return false;
                    found = true;
                }
                // Put this page back; mdb_read_pg skips reading the page it believes
                // is loaded, so it must know which one that is.
                std::memcpy(mdb->pg_buf, page.data(), size_t(pageSize));
                mdb->cur_pg = pg;
                if (!found)
                    return corrupt(pg);
                // Taken off the deleted count at the end: 10 flagged slots and 3 moved rows leave
                // 7 rows that were really deleted.
                ++stats->movedRows;
            } else if (!crack(start, end, pg)) {
                return false;
            }
            ++stats->liveRows;
            // A callback returning false ends the read as a success; the row it refused is already
            // counted, but deletedSlots is not worked out.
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

} // namespace MdbReader
