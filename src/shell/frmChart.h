// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/OrderChart.h"

#include <QDialog>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

// A chart of the orders a grid holds: orders and room-nights per day, week or
// month, and by hotel or by salesperson (the ten largest and the rest). It can be
// saved as a PNG or SVG picture and printed.
class frmChart : public QDialog {
    Q_OBJECT
public:
    // Counts the source's orders off the interface thread, with a progress dialog
    // whose 取消 stops it, then opens the chart window over 'parent'.
    static void open(QWidget* parent, const QString& connStr, const RecordSource& source,
                     const QString& title);

    frmChart(const QString& title, const OrderChart::Figures& figures, QWidget* parent = nullptr);

    const OrderChart::Figures& figures() const { return m_figures; }
    OrderChart::Period period() const;
    OrderChart::Group group() const;
    // The buckets the time chart shows.
    const QVector<OrderChart::Bucket>& periods() const { return m_periods; }
    QChartView* timeView() const { return m_timeView; }
    QChartView* groupView() const { return m_groupView; }

    QComboBox* PeriodCombo;
    QComboBox* GroupCombo;
    QTabWidget* Tabs;
    QLabel* Summary;
    QPushButton* SaveButton;
    QPushButton* PrintButton;
    QPushButton* CloseButton;

public slots:
    // "保存图片…": the chart shown, as PNG or SVG by the chosen file's suffix.
    void savePicture();
    // "打印…": the chart shown on one page, through a print preview.
    void printChart();

private:
    void showTime();
    void showGroups();
    QChartView* currentView() const;
    QString chartTitle(const QString& what) const;

    QString m_title;
    OrderChart::Figures m_figures;
    QVector<OrderChart::Bucket> m_periods;
    QChartView* m_timeView;
    QChartView* m_groupView;
};
