// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdminFaults.h"

#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int Overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Gives up the capabilities that let root pass over file modes, in every set that
// the next execve() could take them from. Runs after fork(): system calls only.
void giveUpOverrides() {
    for (int cap : Overrides)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            childSetupFailed("cannot drop a capability from the bounding set (prctl)");
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        childSetupFailed("cannot clear the ambient capabilities (prctl)");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        childSetupFailed("cannot read the capabilities (capget)");
    for (int cap : Overrides) {
        const __u32 bit = __u32(1) << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        childSetupFailed("cannot give up capabilities (capset)");
}

bool hasCapability(int cap) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[cap / 32].effective & (__u32(1) << (cap % 32))) != 0;
}
} // namespace

ProcessRun runAdmin(const QString& home, const QStringList& args, const AdminFaults& faults) {
    const rlim_t limit = faults.fileSizeLimit < 0 ? RLIM_INFINITY : rlim_t(faults.fileSizeLimit);
    const bool obeyModes = faults.obeyingModes;
    return runAdmin(home, args, [limit, obeyModes]() {
        if (limit != RLIM_INFINITY) {
            const rlimit r{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
                childSetupFailed("cannot limit the file size (setrlimit)");
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        }
        if (obeyModes)
            giveUpOverrides();
    });
}

ReadOnlyFolders::ReadOnlyFolders(const QStringList& folders)
    : m_folders(folders), m_obeyingModes(::geteuid() == 0) {
    for (const QString& f : m_folders)
        ::chmod(QFile::encodeName(f).constData(), 0500);
}

ReadOnlyFolders::~ReadOnlyFolders() {
    for (const QString& f : m_folders)
        ::chmod(QFile::encodeName(f).constData(), 0700);
}

QString ReadOnlyFolders::whyModesCannotHold() {
    if (::geteuid() != 0 || hasCapability(CAP_SETPCAP))
        return {};
    return QStringLiteral("running as root without CAP_SETPCAP: the run cannot give up "
                          "CAP_DAC_OVERRIDE, and no file mode refuses root");
}

QStringList foreignLines(const QString& err) {
    QStringList out;
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("velmora-admin: ")))
            out << line;
    return out;
}

QStringList englishWords(QString text, const QStringList& paths) {
    for (const QString& p : paths)
        text.remove(p);
    text.remove(QStringLiteral("velmora-admin: "));
    text.remove(QStringLiteral("~/.pgpass"));
    QStringList out;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    for (auto it = word.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}
