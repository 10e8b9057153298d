// SPDX-License-Identifier: GPL-3.0-or-later
#include "queries/QueryBuilder.h"

#include "data/Schema.h"

#include <QRegularExpression>
#include <QTime>

namespace QueryBuilder {

namespace {
const std::vector<Object>& objects() {
    static const std::vector<Object> all = {
        {Schema::Hotels, {"名称", "星级", "地址"}},
        {Schema::Orders, {"订单编号", "客户名称", "酒店名称", "业务人员", "房间类型", "预定时间"}},
        {Schema::Salespersons, {"姓名", "性别", "出生日期", "手机", "电话", "传呼", "住址"}},
    };
    return all;
}

// The value as the message quotes it: long texts are cut.
QString quoted(const QString& value) {
    const QString v = value.size() > 20 ? value.left(20) + QStringLiteral("…") : value;
    return QStringLiteral("“") + v + QStringLiteral("”");
}

QString dayText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// The first stored text after every text of that day. After the last day the
// calendar holds, the next day would be a five-digit year, which sorts wrongly as
// text; '~' sorts after the blank and the digits of any time of day.
QString nextDayText(const QDate& d) {
    const QDate next = d.addDays(1);
    return next.year() <= 9999 ? dayText(next) : dayText(d) + QLatin1Char('~');
}
} // namespace

const Object* object(int option) {
    if (option < 1 || option > int(objects().size()))
        return nullptr;
    return &objects()[size_t(option - 1)];
}

const Object* objectOf(const QString& table) {
    for (const Object& o : objects())
        if (o.table == table)
            return &o;
    return nullptr;
}

int columnPosition(const QString& table, const QString& column) {
    const Object* o = objectOf(table);
    if (!o || !o->columns.contains(column))
        return -1;
    return Schema::table(table)->indexOf(column);
}

Compare compareKind(const QString& table, const QString& column) {
    const Schema::Table* t = Schema::table(table);
    const Schema::Column* c = t ? t->column(column) : nullptr;
    if (!c)
        return Compare::Text;
    switch (c->kind) {
    case Schema::Kind::Date:
        return Compare::Date;
    case Schema::Kind::Key:
    case Schema::Kind::Integer:
        return Compare::Number;
    case Schema::Kind::Text:
    case Schema::Kind::Price:
        break;
    }
    return Compare::Text;
}

QDate readDate(const QString& text) {
    // year, month, day; then an optional time of day, which must itself be sound.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{4})\\s*(?:[-/.]|年)\\s*(\\d{1,2})\\s*(?:[-/.]|月)\\s*(\\d{1,2})"
        "\\s*日?(?:(?:\\s+|T)(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d{1,9})?)?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return {};
    if (m.hasCaptured(4)) {
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(),
                      m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!t.isValid())
            return {};
    }
    return d;
}

Built build(const QString& table, const QString& column, const QString& op, const QString& value) {
    Built out;
    const int position = columnPosition(table, column);
    const std::optional<RecordSource::Op> oper = RecordSource::parseOp(op);
    if (position < 0) {
        out.error = QStringLiteral("请选择查询内容！");
        return out;
    }
    if (!oper) {
        out.error = QStringLiteral("请选择操作符！");
        return out;
    }
    using Op = RecordSource::Op;
    RecordSource source = RecordSource::table(table);
    switch (compareKind(table, column)) {
    case Compare::Text:
        source.where(column, *oper, value);
        break;
    case Compare::Number: {
        bool ok = false;
        const qint64 number = value.trimmed().toLongLong(&ok);
        if (!ok) {
            out.error = QStringLiteral("%1不是整数：%2只能与整数比较。").arg(quoted(value), column);
            return out;
        }
        source.where(column, *oper, number);
        break;
    }
    case Compare::Date: {
        const QDate day = readDate(value);
        if (!day.isValid()) {
            out.error =
                QStringLiteral("%1不是可以识别的日期：请按“年-月-日”输入，例如 2002-05-18。")
                    .arg(quoted(value));
            return out;
        }
        // Stored dates are texts 'yyyy-MM-dd' with or without a time of day, which
        // sort as the dates do; a day is the range [day, next day).
        const QString from = dayText(day);
        const QString next = nextDayText(day);
        switch (*oper) {
        case Op::Eq:
            source.where(column, Op::Ge, from).where(column, Op::Lt, next);
            break;
        case Op::Gt:
            source.where(column, Op::Ge, next);
            break;
        case Op::Ge:
            source.where(column, Op::Ge, from);
            break;
        case Op::Lt:
            source.where(column, Op::Lt, from);
            break;
        case Op::Le:
            source.where(column, Op::Lt, next);
            break;
        case Op::Ne:
            source.whereAny({{column, Op::Lt, from}, {column, Op::Ge, next}});
            break;
        }
        break;
    }
    }
    if (!source.isValid()) {
        out.error = QStringLiteral("请选择查询内容！");
        return out;
    }
    out.source = source;
    return out;
}

} // namespace QueryBuilder
