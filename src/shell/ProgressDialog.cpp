// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ProgressDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The event loop runs at least this often while the work goes on.
constexpr qint64 FrameMs = 16;

// The bar counts in int; a count beyond its range is scaled down.
int barUnits(qint64 n, qint64 total) {
    constexpr qint64 Max = 1 << 30;
    return total <= Max ? int(n) : int(n * Max / total);
}
} // namespace

ProgressDialog::ProgressDialog(QWidget* parent, const QString& objectName, const QString& title,
                               const QString& format, qint64 total, qint64 itemsPerYield)
    : QDialog(parent), m_format(format), m_total(std::max<qint64>(total, 0)),
      m_itemsPerYield(std::max<qint64>(itemsPerYield, 1)) {
    setObjectName(objectName);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("ProgressLabel"));
    m_label->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);
    layout->addWidget(m_label);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setRange(0, barUnits(m_total, m_total));
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::reject);
    showCount(0);
    m_sinceYield.start();
}

void ProgressDialog::reject() {
    // The work sees it at its next step and ends; the dialog goes with it.
    m_cancelled = true;
    m_cancel->setEnabled(false);
}

void ProgressDialog::showCount(qint64 done) {
    const QLocale locale;
    m_label->setText(m_format.arg(locale.toString(done), locale.toString(m_total)));
    m_bar->setValue(barUnits(done, m_total));
}

bool ProgressDialog::advance(qint64 done) {
    if (m_cancelled)
        return false;
    if (m_sinceYield.elapsed() < FrameMs && done - m_doneAtYield < m_itemsPerYield &&
        done < m_total)
        return true;
    if (!isVisible())
        show();
    showCount(done);
    QApplication::processEvents();
    m_sinceYield.restart();
    m_doneAtYield = done;
    return !m_cancelled;
}
