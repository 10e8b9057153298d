// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

class QWidget;

// Every file dialog of the program goes through here. Tests switch the service
// to scripted answers (the path the user "chose", or an empty one for Cancel)
// and read back what was asked.
namespace FileDialog {

struct Asked {
    QString caption;
    QString suggested; // the proposed file name or path
    QString filter;
    QString answer; // empty: cancelled
};

// Asks where to save a file. Returns the chosen path, empty when cancelled.
// A chosen name without the filter's suffix gets it (".csv" for "*.csv").
QString saveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                     const QString& filter);

// The suffix of the first pattern of a filter such as "CSV 文件 (*.csv)": "csv".
QString filterSuffix(const QString& filter);

// Scripting. While scripted no dialog is shown: the queued paths answer in
// order (then an empty one: Cancel), and each question is recorded.
void setScripted(bool scripted);
bool isScripted();
void queueAnswer(const QString& path);
QList<Asked> takeAsked();
void reset();

} // namespace FileDialog
