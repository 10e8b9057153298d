// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/Schema.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

class QSqlDatabase;

// What a data control opens: one of the five tables, optionally narrowed by
// conditions on its columns. Tables and columns come only from the schema and
// operators only from a fixed set; every value is bound, never part of the SQL.
class RecordSource {
public:
    enum class Op { Eq, Gt, Ge, Lt, Le, Ne };
    struct Condition {
        int column;
        Op op;
        QVariant value;
    };

    RecordSource() = default;
    static RecordSource table(const QString& name);
    static std::optional<Op> parseOp(const QString& text);
    static QString opText(Op op);

    // AND <column> <op> ?. An unknown column makes the source invalid.
    RecordSource& where(const QString& column, Op op, const QVariant& value);
    // AND (<a> OR <b> ...).
    RecordSource& whereAny(const QVector<std::tuple<QString, Op, QVariant>>& alternatives);

    bool isValid() const { return m_table && m_valid; }
    bool isWholeTable() const { return m_clauses.isEmpty(); }
    const Schema::Table* schemaTable() const { return m_table; }
    QString tableName() const { return m_table ? m_table->name : QString(); }

    // "<cond> AND (<cond> OR <cond>)" with '?' for each value, or empty; each
    // equality in the form the engine of 'db' finds through its indexes.
    QString whereSql(const QSqlDatabase& db) const;
    QVariantList binds() const;

private:
    const Schema::Table* m_table = nullptr;
    bool m_valid = false;
    QVector<QVector<Condition>> m_clauses;
};
