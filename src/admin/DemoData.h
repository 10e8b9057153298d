// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Sample data for trying the program and for measuring it: hotels with stars and
// addresses, room types with their three prices, salespersons who are also login
// users, and any number of orders over the last years.
namespace DemoData {

// Every demo user's password; printed by velmora-admin demo and in its help.
inline const QString Password = QStringLiteral("demo");

struct Options {
    qint64 orders = 1000;
    quint64 seed = 1; // the same seed gives the same data (within one day's date range)
    bool append = false;
};

struct Result {
    int hotels = 0; // rows added to each table
    int roomTypes = 0;
    int salespersons = 0;
    int users = 0;
    qint64 orders = 0;
    QStringList logins; // the demo login names (present before or added now)
    QString firstDate;  // range of the orders' dates
    QString lastDate;
};

// Fills the database at 'path', creating it (tables only) when missing. Refuses a
// database that already holds orders unless 'append'; names already present
// (hotels, room types, salespersons, users) are not added twice.
bool fill(const QString& path, const Options& options, Result* result, QString* error,
          const std::function<void(qint64)>& progress = {});

} // namespace DemoData
