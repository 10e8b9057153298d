#include "admin/AdminCommands.h"

#include <cstdio>

namespace AdminCommands {
int run(const QString& command, QStringList args, const QString& path) {
    Q_UNUSED(args);
    Q_UNUSED(path);
    std::fprintf(stderr, "velmora-admin: 未知的命令“%s”（见 velmora-admin --help）\n",
                 qUtf8Printable(command));
    return 2;
}
} // namespace AdminCommands
