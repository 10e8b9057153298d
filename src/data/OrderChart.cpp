// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/OrderChart.h"

#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace OrderChart {

namespace {

std::atomic_int g_connections{0};

QString q(const char* name) {
    return SqlDialect::quote(QString::fromUtf8(name));
}

// Room-nights of a row; a missing count counts as none.
QString roomNightsSql() {
    return QStringLiteral("CAST(SUM(CAST(COALESCE(%1, 0) AS BIGINT) * "
                          "CAST(COALESCE(%2, 0) AS BIGINT)) AS BIGINT)")
        .arg(q("预定天数"), q("预定间数"));
}

QString fromWhere(const QSqlDatabase& db, const RecordSource& source) {
    QString sql = QStringLiteral(" FROM ") + SqlDialect::quote(source.tableName());
    const QString where = source.whereSql(db);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return sql;
}

bool run(QSqlDatabase& db, const QString& sql, const QVariantList& binds,
         QVector<std::tuple<QVariant, qint64, qint64>>* rows, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        *error = SqlDialect::describe(query.lastError());
        return false;
    }
    for (const QVariant& v : binds)
        query.addBindValue(v);
    if (!query.exec()) {
        *error = SqlDialect::describe(query.lastError());
        return false;
    }
    while (query.next())
        rows->append({query.value(0), query.value(1).toLongLong(), query.value(2).toLongLong()});
    return true;
}

// The ten largest groups of a column by orders (ties by name), and the rest.
bool groups(QSqlDatabase& db, const RecordSource& source, const char* column, qint64 orders,
            qint64 roomNights, QVector<Bucket>* out, QString* error) {
    // A missing name and an empty one are the same blank group.
    const QString key = QStringLiteral("COALESCE(%1, '')").arg(q(column));
    const QString sql = QStringLiteral("SELECT %1, COUNT(*), %2%3 GROUP BY %1 "
                                       "ORDER BY COUNT(*) DESC, %1 LIMIT 10")
                            .arg(key, roomNightsSql(), fromWhere(db, source));
    QVector<std::tuple<QVariant, qint64, qint64>> rows;
    if (!run(db, sql, source.binds(), &rows, error))
        return false;
    out->clear();
    for (const auto& [name, n, nights] : rows) {
        const QString label = name.toString();
        out->append({label.isEmpty() ? blankLabel() : label, n, nights});
        orders -= n;
        roomNights -= nights;
    }
    if (orders > 0)
        out->append({restLabel(), orders, roomNights});
    return true;
}

} // namespace

QString restLabel() {
    return QStringLiteral("其他");
}
QString blankLabel() {
    return QStringLiteral("（未填）");
}

QDate Figures::first() const {
    return days.isEmpty() ? QDate() : QDate::fromString(days.front().label, Qt::ISODate);
}

QDate Figures::last() const {
    return days.isEmpty() ? QDate() : QDate::fromString(days.back().label, Qt::ISODate);
}

Period periodFor(const QDate& first, const QDate& last) {
    if (!first.isValid() || !last.isValid())
        return Period::Day;
    const qint64 span = first.daysTo(last) + 1;
    if (span <= 62)
        return Period::Day;
    if (span <= 366)
        return Period::Week;
    return Period::Month;
}

namespace {
QDate periodStart(const QDate& d, Period period) {
    switch (period) {
    case Period::Day:
        return d;
    case Period::Week:
        return d.addDays(1 - d.dayOfWeek());
    case Period::Month:
        return QDate(d.year(), d.month(), 1);
    }
    return d;
}

QDate nextPeriod(const QDate& d, Period period) {
    switch (period) {
    case Period::Day:
        return d.addDays(1);
    case Period::Week:
        return d.addDays(7);
    case Period::Month:
        return d.addMonths(1);
    }
    return d.addDays(1);
}

QString periodLabel(const QDate& start, Period period) {
    return period == Period::Month ? start.toString(QStringLiteral("yyyy-MM"))
                                   : start.toString(Qt::ISODate);
}
} // namespace

QVector<Bucket> fold(const QVector<Bucket>& days, Period period) {
    QVector<Bucket> out;
    if (days.isEmpty())
        return out;
    const QDate first = periodStart(QDate::fromString(days.front().label, Qt::ISODate), period);
    const QDate last = periodStart(QDate::fromString(days.back().label, Qt::ISODate), period);
    if (!first.isValid() || !last.isValid())
        return out;
    for (QDate d = first; d <= last; d = nextPeriod(d, period))
        out.append({periodLabel(d, period), 0, 0});
    // Both lists are in order: walk them together.
    int at = 0;
    for (const Bucket& day : days) {
        const QString label =
            periodLabel(periodStart(QDate::fromString(day.label, Qt::ISODate), period), period);
        while (at < out.size() && out[at].label != label)
            ++at;
        if (at == out.size())
            break;
        out[at].orders += day.orders;
        out[at].roomNights += day.roomNights;
    }
    return out;
}

int steps() {
    return 3;
}

bool compute(const QString& connStr, const RecordSource& source, Figures* out, QString* error,
             const std::function<bool(int)>& step) {
    error->clear();
    *out = Figures();
    if (!source.isValid() || source.tableName() != Schema::Orders) {
        *error = QStringLiteral("只能为订单表作图。");
        return false;
    }
    const QString name = QStringLiteral("velmora-chart-%1").arg(++g_connections);
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(connStr, name, error);
        if (db.isOpen()) {
            ok = [&] {
                // Per day: the first ten characters of the stored date, with or without
                // its time of day, are the day on both engines.
                const QString sql = QStringLiteral("SELECT substr(%1, 1, 10), COUNT(*), %2%3 "
                                                   "GROUP BY substr(%1, 1, 10) ORDER BY 1")
                                        .arg(q("预定时间"), roomNightsSql(), fromWhere(db, source));
                QVector<std::tuple<QVariant, qint64, qint64>> rows;
                if (!run(db, sql, source.binds(), &rows, error))
                    return false;
                for (const auto& [day, n, nights] : rows) {
                    out->orders += n;
                    out->roomNights += nights;
                    if (day.isNull())
                        out->undated += n;
                    else
                        out->days.append({day.toString(), n, nights});
                }
                if (step && !step(1))
                    return false;
                if (!groups(db, source, "酒店名称", out->orders, out->roomNights, &out->hotels,
                            error))
                    return false;
                if (step && !step(2))
                    return false;
                if (!groups(db, source, "业务人员", out->orders, out->roomNights,
                            &out->salespersons, error))
                    return false;
                return !step || step(3);
            }();
        }
    }
    SqlDialect::release(name);
    return ok;
}

namespace {
std::atomic_int g_running{0};

// The thread object stays alive until its work is done (it deletes itself then),
// so its signals can be emitted from the work whatever became of the job.
class Worker : public QThread {
    Q_OBJECT
public:
    Worker(const QString& connStr, const RecordSource& source,
           std::shared_ptr<std::atomic_bool> cancelled)
        : m_connStr(connStr), m_source(source), m_cancelled(std::move(cancelled)) {}

signals:
    void stepDone(int done);
    void result(const OrderChart::Figures& figures, const QString& error);

protected:
    void run() override {
        ++g_running;
        Figures figures;
        QString error;
        const bool ok = compute(m_connStr, m_source, &figures, &error, [this](int done) {
            if (*m_cancelled)
                return false;
            emit stepDone(done);
            return true;
        });
        if (!*m_cancelled)
            emit result(figures,
                        ok ? QString() : (error.isEmpty() ? QStringLiteral("已取消") : error));
        --g_running;
    }

private:
    QString m_connStr;
    RecordSource m_source;
    std::shared_ptr<std::atomic_bool> m_cancelled;
};
} // namespace

int runningJobs() {
    return g_running;
}

Job::Job(const QString& connStr, const RecordSource& source, QObject* parent)
    : QObject(parent), m_connStr(connStr), m_source(source),
      m_cancelled(std::make_shared<std::atomic_bool>(false)) {
    qRegisterMetaType<OrderChart::Figures>();
}

Job::~Job() {
    *m_cancelled = true;
}

void Job::start() {
    auto* worker = new Worker(m_connStr, m_source, m_cancelled);
    m_running = true;
    connect(worker, &Worker::stepDone, this, [this](int done) {
        if (!*m_cancelled)
            emit progress(done, steps());
    });
    connect(worker, &Worker::result, this, [this](const Figures& figures, const QString& error) {
        m_running = false;
        if (*m_cancelled)
            return;
        if (error.isEmpty())
            emit finished(figures);
        else
            emit failed(error);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void Job::cancel() {
    *m_cancelled = true;
    m_running = false;
}

} // namespace OrderChart

#include "OrderChart.moc"
