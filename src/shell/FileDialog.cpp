// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace FileDialog {
namespace {
struct State {
    bool scripted = false;
    QList<QString> queue;
    QList<Asked> asked;
    QString lastFolder; // where the previous save went, offered next time
};
State& state() {
    static State s;
    return s;
}

// Only a name with no suffix at all is extended: "rows" with "*.csv" becomes "rows.csv", while
// "rows.txt" stays as it is.
QString withSuffix(const QString& path, const QString& filter) {
    const QString suffix = filterSuffix(filter);
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}
} // namespace

// A pattern such as "*.*" has no letters or digits after the dot, so it yields an empty suffix and
// nothing is added to the name.
QString filterSuffix(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                     const QString& filter) {
    State& st = state();
    Asked a{caption, suggested, filter, QString()};
    // An empty queue answers like Cancel. This branch returns before lastFolder is touched, so
    // scripted answers do not change the folder that a later real dialog offers.
    if (st.scripted) {
        a.answer = st.queue.isEmpty() ? QString() : withSuffix(st.queue.takeFirst(), filter);
        st.asked.append(a);
        return a.answer;
    }
    QString start = suggested;
    // A bare file name is placed in the last folder used, else in Documents, and in the home
    // folder when the one picked is not there. An absolute suggestion keeps its own folder.
    if (QFileInfo(suggested).isRelative()) {
        QString folder = st.lastFolder;
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::homePath();
        start = QDir(folder).filePath(suggested);
    }
    // The dialog adds the suffix and then asks before overwriting an existing file.
    QFileDialog dialog(parent, caption);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(filterSuffix(filter));
    dialog.setDirectory(QFileInfo(start).absolutePath());
    dialog.selectFile(QFileInfo(start).fileName());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        a.answer = dialog.selectedFiles().constFirst();
    if (!a.answer.isEmpty())
        st.lastFolder = QFileInfo(a.answer).absolutePath();
    st.asked.append(a);
    // One entry is added per call, so dropping one is enough to keep a long run of real dialogs
    // from growing the list.
    if (st.asked.size() > 100)
        st.asked.removeFirst();
    return a.answer;
}

void setScripted(bool scripted) {
    state().scripted = scripted;
}
bool isScripted() {
    return state().scripted;
}
void queueAnswer(const QString& path) {
    state().queue.append(path);
}
QList<Asked> takeAsked() {
    QList<Asked> out;
    out.swap(state().asked);
    return out;
}
void reset() {
    State& st = state();
    st.queue.clear();
    st.asked.clear();
}

} // namespace FileDialog
