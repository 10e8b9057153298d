// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Statements.h"

#include "data/Schema.h"

#include <QHash>
#include <string_view>

namespace Statements {

static_assert(std::string_view(Schema::Counts) == "velmora_counts",
              "the stored count's statement names the counts table");

namespace {

const QString& id() {
    static const QString s = QStringLiteral("\"(?:[^\"]|\"\")+\"");
    return s;
}

QString slotPattern(const QString& name) {
    const QString& i = id();
    // An equality as the engine writes it: plainly, or on the server naming the
    // part of the table a text's index holds (short texts, or the long ones).
    const QString equal = QStringLiteral("(?:%1 = \\?|\\(%1 = \\? AND octet_length\\(%1\\) < "
                                         "[0-9]+\\)|velmora_same_long_text\\(%1, \\?\\))")
                              .arg(i);
    if (name == u"table" || name == u"key")
        return i;
    if (name == u"equal")
        return equal;
    if (name == u"columns")
        return QStringLiteral("%1(?:, %1)*").arg(i);
    if (name == u"where") {
        const QString cond = QStringLiteral("(?:%1 (?:=|>|>=|<|<=|<>) \\?|%2)").arg(i, equal);
        const QString clause = QStringLiteral("(?:%1|\\(%1(?: OR %1)+\\))").arg(cond);
        return QStringLiteral("%1(?: AND %1)*").arg(clause);
    }
    if (name == u"marks")
        return QStringLiteral("\\?(?:, \\?)*");
    if (name == u"sets")
        return QStringLiteral("%1 = \\?(?:, %1 = \\?)*").arg(i);
    if (name == u"same")
        return QStringLiteral("(?: AND %1 IS NOT DISTINCT FROM \\?)*").arg(i);
    if (name == u"limit")
        return QStringLiteral("[0-9]+");
    Q_ASSERT_X(false, "Statements", "unknown slot");
    return QStringLiteral("(?!)");
}

QString slotValue(const QString& name, const Slots& s) {
    if (name == u"table")
        return s.table;
    if (name == u"key")
        return s.key;
    if (name == u"equal")
        return s.equal;
    if (name == u"columns")
        return s.columns.join(QStringLiteral(", "));
    if (name == u"where")
        return s.where;
    if (name == u"marks") {
        QStringList m;
        for (int i = 0; i < s.marks; ++i)
            m << QStringLiteral("?");
        return m.join(QStringLiteral(", "));
    }
    if (name == u"sets") {
        QStringList out;
        for (const QString& c : s.sets)
            out << c + QStringLiteral(" = ?");
        return out.join(QStringLiteral(", "));
    }
    if (name == u"same") {
        QString out;
        for (const QString& c : s.same)
            out += QStringLiteral(" AND ") + c + QStringLiteral(" IS NOT DISTINCT FROM ?");
        return out;
    }
    if (name == u"limit")
        return QString::number(s.limit);
    Q_ASSERT_X(false, "Statements", "unknown slot");
    return {};
}

// Walks a template, handing literal text and slot names to the two callbacks.
template <typename Literal, typename Slot>
void walk(const QString& text, Literal literal, Slot slot) {
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype open = text.indexOf(u'{', from);
        if (open < 0) {
            literal(text.mid(from));
            return;
        }
        const qsizetype close = text.indexOf(u'}', open);
        literal(text.mid(from, open - from));
        slot(text.mid(open + 1, close - open - 1));
        from = close + 1;
    }
}

const Template& templateOf(Shape shape) {
    return all()[int(shape)];
}

} // namespace

const QVector<Template>& all() {
    static const QVector<Template> list = {
        // Read, not counted: the database keeps every table's count (Schema::Counts);
        // the table's name is bound.
        {Shape::StoredCount, "SELECT n FROM \"velmora_counts\" WHERE tbl = ?", false},
        {Shape::KeysFirst, "SELECT {key} FROM {table} ORDER BY {key} LIMIT {limit}", false},
        {Shape::KeysLast, "SELECT {key} FROM {table} ORDER BY {key} DESC LIMIT {limit}", false},
        {Shape::KeysAfter, "SELECT {key} FROM {table} WHERE {key} > ? ORDER BY {key} LIMIT {limit}",
         false},
        {Shape::KeysBefore,
         "SELECT {key} FROM {table} WHERE {key} < ? ORDER BY {key} DESC LIMIT {limit}", false},
        // Unordered: the matching keys are read through the condition's index in
        // its order and sorted by the record set (faster than the engine's sorter).
        {Shape::KeysWhere, "SELECT {key} FROM {table} WHERE {where}", false},
        {Shape::CountBetween, "SELECT count(*) FROM {table} WHERE {key} > ? AND {key} < ?", false},
        {Shape::PageByRange,
         "SELECT {columns} FROM {table} WHERE {key} BETWEEN ? AND ? ORDER BY {key}", false},
        {Shape::PageByKeys, "SELECT {columns} FROM {table} WHERE {key} IN ({marks}) ORDER BY {key}",
         false},
        {Shape::FindFrom, "SELECT {key} FROM {table} WHERE {equal} AND {key} >= ? ORDER BY {key}",
         false},
        {Shape::FindFirstFrom,
         "SELECT {key} FROM {table} WHERE {equal} AND {key} >= ? ORDER BY {key} LIMIT 1", false},
        {Shape::RowExists, "SELECT count(*) FROM {table} WHERE {key} = ?", false},
        {Shape::UpdateRow, "UPDATE {table} SET {sets} WHERE {key} = ?{same}", true},
        {Shape::InsertRow, "INSERT INTO {table} ({columns}) VALUES ({marks}) RETURNING {key}",
         true},
        {Shape::DeleteRow, "DELETE FROM {table} WHERE {key} = ?", true},
        // Unordered, unlike a page of a narrowed set.
        {Shape::KeysAmong, "SELECT {key} FROM {table} WHERE {key} IN ({marks})", false},
        {Shape::KeysAmongWhere, "SELECT {key} FROM {table} WHERE {key} IN ({marks}) AND {where}",
         false},
        {Shape::ChangesAfter,
         "SELECT seq, tbl, row_key FROM {table} WHERE seq > ? ORDER BY seq LIMIT {limit}", false},
        {Shape::LastChange, "SELECT coalesce(max(seq), 0) FROM {table}", false},
        {Shape::DataVersion, "PRAGMA data_version", false},
    };
    return list;
}

QString make(Shape shape, const Slots& values) {
    QString out;
    walk(
        QString::fromUtf8(templateOf(shape).text), [&](const QString& lit) { out += lit; },
        [&](const QString& name) { out += slotValue(name, values); });
    return out;
}

QRegularExpression pattern(Shape shape) {
    static QHash<int, QRegularExpression> cache;
    const auto it = cache.constFind(int(shape));
    if (it != cache.constEnd())
        return *it;
    QString re = QStringLiteral("^");
    walk(
        QString::fromUtf8(templateOf(shape).text),
        [&](const QString& lit) { re += QRegularExpression::escape(lit); },
        [&](const QString& name) { re += slotPattern(name); });
    re += u'$';
    QRegularExpression compiled(re);
    cache.insert(int(shape), compiled);
    return compiled;
}

QString normalise(const QString& sql) {
    QString out;
    out.reserve(sql.size());
    bool inIdentifier = false;
    bool inString = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!inString && c == u'"')
            inIdentifier = !inIdentifier;
        else if (!inIdentifier && c == u'\'')
            inString = !inString;
        const bool outside = !inIdentifier && !inString;
        const bool digitNext = i + 1 < sql.size() && sql[i + 1].isDigit();
        if (outside && (c == u'?' || ((c == u':' || c == u'$') && digitNext))) {
            out += u'?';
            ++i;
            while (i < sql.size() && sql[i].isDigit())
                ++i;
            --i;
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<Shape> shapeOf(const QString& sql) {
    const QString n = normalise(sql);
    for (const Template& t : all())
        if (pattern(t.shape).match(n).hasMatch())
            return t.shape;
    return std::nullopt;
}

bool isTransactionControl(const QString& sql) {
    static const QStringList control = {QStringLiteral("BEGIN"), QStringLiteral("BEGIN IMMEDIATE"),
                                        QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK")};
    return control.contains(sql.trimmed());
}

} // namespace Statements
