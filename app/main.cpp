// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Mdl_Main.h"

#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char* argv[]) {
    // The logged-in user's password is in memory while the program runs: no core
    // file may take it to disk, and no other process of the user may read it.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    return Mdl_Main::run(argc, argv);
}
