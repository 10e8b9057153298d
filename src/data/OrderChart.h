// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/RecordSource.h"

#include <QDate>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>

// The figures behind a chart of orders: for the rows of a record source over the
// orders table, the orders and room-nights (days booked times rooms booked) per
// day, and per hotel and per salesperson (the ten largest by orders, and the rest
// together). Every figure comes from a grouped query over the source's own
// condition with its bound values: no row is read into the program.
namespace OrderChart {

enum class Period { Day, Week, Month };
enum class Group { Hotel, Salesperson };

struct Bucket {
    QString label;
    qint64 orders = 0;
    qint64 roomNights = 0;
    friend bool operator==(const Bucket&, const Bucket&) = default;
};

struct Figures {
    qint64 orders = 0; // every row of the source
    qint64 roomNights = 0;
    qint64 undated = 0;     // rows without an order date (in no day)
    QVector<Bucket> days;   // "yyyy-MM-dd", in order, days with orders only
    QVector<Bucket> hotels; // ten largest by orders, then "其他" for the rest
    QVector<Bucket> salespersons;
    QDate first() const;
    QDate last() const;
};

// The label of the bucket that holds the rows of all groups after the first ten.
QString restLabel();
// The label of a group whose name is empty or missing.
QString blankLabel();

// The period a span of days is best shown in: days up to two months, weeks up to
// about a year, months beyond.
Period periodFor(const QDate& first, const QDate& last);

// The days folded into periods: a week is labelled by its Monday, a month by
// "yyyy-MM". Periods without orders between the first and the last appear with
// zero, so the time axis has no gaps.
QVector<Bucket> fold(const QVector<Bucket>& days, Period period);

// Runs the grouped queries on a connection of its own, on the calling thread.
// 'step' is told after each of the queries (1..steps()) and stops the work when
// it returns false. Returns false with *error set when a query failed, and false
// with an empty error when stopped.
int steps();
bool compute(const QString& connStr, const RecordSource& source, Figures* out, QString* error,
             const std::function<bool(int)>& step = {});

// compute() on a thread of its own. The job reports its steps and its end through
// signals delivered on the thread that started it; cancel() (or deleting the job)
// stops it after the query running at the time, and nothing more is reported.
// Jobs whose work is still running (a cancelled one runs to the end of its query).
int runningJobs();

class Job : public QObject {
    Q_OBJECT
public:
    Job(const QString& connStr, const RecordSource& source, QObject* parent = nullptr);
    ~Job() override;
    void start();
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progress(int done, int total);
    void finished(const OrderChart::Figures& figures);
    void failed(const QString& error);

private:
    QString m_connStr;
    RecordSource m_source;
    std::shared_ptr<std::atomic_bool> m_cancelled;
    bool m_running = false;
};

} // namespace OrderChart

Q_DECLARE_METATYPE(OrderChart::Figures)
