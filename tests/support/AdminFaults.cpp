// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdminFaults.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

ProcessRun runAdmin(const QString& home, const QStringList& args, const AdminFaults& faults) {
    const rlim_t limit = faults.fileSizeLimit < 0 ? RLIM_INFINITY : rlim_t(faults.fileSizeLimit);
    const bool nobody = faults.asNobody;
    return runAdmin(home, args, [limit, nobody]() {
        if (limit != RLIM_INFINITY) {
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        }
        if (nobody &&
            (setgroups(0, nullptr) != 0 || setgid(NobodyGid) != 0 || setuid(NobodyUid) != 0))
            _exit(99);
    });
}

namespace {
void chownTree(const QString& tree, uid_t uid, gid_t gid) {
    if (::chown(QFile::encodeName(tree).constData(), uid, gid) != 0)
        qWarning("cannot chown %s", qPrintable(tree));
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
            qWarning("cannot chown %s", qPrintable(it.filePath()));
}
} // namespace

ReadOnlyFolders::ReadOnlyFolders(const QString& tree, const QStringList& folders)
    : m_tree(tree), m_folders(folders), m_asNobody(::geteuid() == 0) {
    if (m_asNobody)
        chownTree(m_tree, NobodyUid, NobodyGid);
    for (const QString& f : m_folders)
        ::chmod(QFile::encodeName(f).constData(), 0500);
}

ReadOnlyFolders::~ReadOnlyFolders() {
    for (const QString& f : m_folders)
        ::chmod(QFile::encodeName(f).constData(), 0700);
    if (m_asNobody)
        chownTree(m_tree, ::geteuid(), ::getegid());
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
