// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Mdl_Main.h"

int main(int argc, char* argv[]) {
    return Mdl_Main::run(argc, argv);
}
