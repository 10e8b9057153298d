// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/Session.h"

#include <functional>

// The whole program: the application object, the session for the application
// folder, its startup, the event loop until the user ends the program, then the
// session's release() before the application object goes.
namespace Mdl_Main {

// Returns the exit status. 'started', when given, is called once the application
// object and the session exist, before the startup runs (a test's user in the
// program's own process).
int run(int& argc, char** argv, const std::function<void(Session&)>& started = {});

} // namespace Mdl_Main
