// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

// The dialog shown while long work runs on the interface thread: a count ("已导出
// 12000 / 1000000 行"), a bar and 取消. The work calls advance() as it goes; about
// once a frame advance() shows the count and lets the event loop run, so that the
// windows repaint and 取消 can be pressed. The dialog is modal while shown: the
// rest of the program takes no input meanwhile and cannot change what is being
// worked on. advance() returns false once the user cancelled (取消, Esc or
// closing the dialog); the work then stops.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    // format holds %1 (done) and %2 (total). The event loop runs once a frame, and
    // at the latest after itemsPerYield items, however fast they go.
    ProgressDialog(QWidget* parent, const QString& objectName, const QString& title,
                   const QString& format, qint64 total, qint64 itemsPerYield);

    // Reports done of total. Returns false when the user cancelled.
    bool advance(qint64 done);
    bool wasCancelled() const { return m_cancelled; }

    qint64 total() const { return m_total; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

public slots:
    void reject() override;

private:
    void showCount(qint64 done);

    QString m_format;
    qint64 m_total;
    qint64 m_itemsPerYield;
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QElapsedTimer m_sinceYield;
    qint64 m_doneAtYield = 0;
    bool m_cancelled = false;
};
