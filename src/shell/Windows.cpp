// SPDX-License-Identifier: GPL-3.0-or-later
// The working windows the main window opens by name: the one place that names
// the record and query windows, so that the shell's other files need not.
#include "queries/frmCX.h"
#include "queries/frmYJTJ.h"
#include "records/frmDDXX.h"
#include "records/frmFJXX.h"
#include "records/frmJDXX.h"
#include "records/frmYGBJ.h"
#include "records/frmYHGL.h"
#include "shell/WindowRegistry.h"
#include "shell/frmMMXG.h"

namespace WindowRegistry {

void registerWindows() {
    add<frmJDXX>(QStringLiteral("frmJDXX"));
    add<frmFJXX>(QStringLiteral("frmFJXX"));
    add<frmDDXX>(QStringLiteral("frmDDXX"));
    add<frmYGBJ>(QStringLiteral("frmYGBJ"));
    add<frmYHGL>(QStringLiteral("frmYHGL"));
    add<frmCX>(QStringLiteral("frmCX"));
    add<frmYJTJ>(QStringLiteral("frmYJTJ"));
    add<frmMMXG>(QStringLiteral("frmMMXG"));
}

} // namespace WindowRegistry
