// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/RecordSource.h"

#include "data/SqlDialect.h"

RecordSource RecordSource::table(const QString& name) {
    RecordSource s;
    s.m_table = Schema::table(name);
    s.m_valid = s.m_table != nullptr;
    return s;
}

std::optional<RecordSource::Op> RecordSource::parseOp(const QString& text) {
    if (text == "=")
        return Op::Eq;
    if (text == ">")
        return Op::Gt;
    if (text == ">=")
        return Op::Ge;
    if (text == "<")
        return Op::Lt;
    if (text == "<=")
        return Op::Le;
    if (text == "<>")
        return Op::Ne;
    return std::nullopt;
}

QString RecordSource::opText(Op op) {
    switch (op) {
    case Op::Eq:
        return "=";
    case Op::Gt:
        return ">";
    case Op::Ge:
        return ">=";
    case Op::Lt:
        return "<";
    case Op::Le:
        return "<=";
    case Op::Ne:
        return "<>";
    }
    return "=";
}

RecordSource& RecordSource::where(const QString& column, Op op, const QVariant& value) {
    return whereAny({{column, op, value}});
}

RecordSource&
RecordSource::whereAny(const QVector<std::tuple<QString, Op, QVariant>>& alternatives) {
    if (!m_table || alternatives.isEmpty()) {
        m_valid = false;
        return *this;
    }
    QVector<Condition> clause;
    for (const auto& [column, op, value] : alternatives) {
        const int idx = m_table->indexOf(column);
        if (idx < 0) {
            m_valid = false;
            return *this;
        }
        clause.append({idx, op, SqlDialect::storable(value)});
    }
    m_clauses.append(clause);
    return *this;
}

QString RecordSource::whereSql(const QSqlDatabase& db) const {
    if (!m_table)
        return {};
    QStringList parts;
    for (const auto& clause : m_clauses) {
        QStringList alts;
        for (const Condition& c : clause) {
            const Schema::Column& column = m_table->columns[size_t(c.column)];
            const QString quoted = SqlDialect::quote(column.name);
            alts << (c.op == Op::Eq ? SqlDialect::equalTo(db, column.kind, quoted, c.value)
                                    : quoted + ' ' + opText(c.op) + " ?");
        }
        parts << (alts.size() == 1 ? alts.front() : '(' + alts.join(" OR ") + ')');
    }
    return parts.join(" AND ");
}

// Walks the clauses in the same nested order as whereSql(), so the n-th value belongs to the n-th
// '?'.
QVariantList RecordSource::binds() const {
    QVariantList out;
    for (const auto& clause : m_clauses)
        for (const Condition& c : clause)
            out << c.value;
    return out;
}
