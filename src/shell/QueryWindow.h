// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the main window asks of the query window when one of its three query items
// opens it. The query window lives above the shell, so the shell knows it only
// through this.
class QueryWindow {
public:
    virtual ~QueryWindow() = default;

    // Offers only the object of the item (1 hotels, 2 orders, 3 salespersons): the
    // other object options are disabled, this one is ticked and its reaction runs.
    virtual void offerOnly(int object) = 0;
};
