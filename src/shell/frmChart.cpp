// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmChart.h"

#include "shell/FileDialog.h"
#include "shell/Fonts.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

using OrderChart::Bucket;
using OrderChart::Group;
using OrderChart::Period;

namespace {

// The charts draw their texts in the interface's Chinese face.
QFont chartFont(int pointSize, bool bold = false) {
    QFont f = Fonts::interfaceFont(QApplication::font());
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

void styleAxis(QAbstractAxis* axis, const QString& title) {
    axis->setTitleText(title);
    axis->setTitleFont(chartFont(9));
    axis->setLabelsFont(chartFont(8));
}

QChart* newChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(chartFont(12, true));
    chart->legend()->setFont(chartFont(9));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// The time axis: the periods at 0, 1, 2 ... with the labels of every k-th one, so
// that no more than 'most' are written and each has the room of k periods.
QCategoryAxis* periodAxis(const QVector<Bucket>& buckets, int most) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(-0.5);
    const int every = buckets.size() <= most ? 1 : (int(buckets.size()) + most - 1) / most;
    for (int i = 0; i < buckets.size(); i += every)
        axis->append(buckets[i].label, i);
    axis->setRange(-0.5, std::max<qsizetype>(buckets.size(), 1) - 0.5);
    axis->setGridLineVisible(false);
    return axis;
}

qint64 most(const QVector<Bucket>& buckets, bool roomNights) {
    qint64 m = 0;
    for (const Bucket& b : buckets)
        m = std::max(m, roomNights ? b.roomNights : b.orders);
    return m;
}

QValueAxis* countAxis(qint64 top, const QString& title) {
    auto* axis = new QValueAxis;
    axis->setRange(0, top > 0 ? double(top) * 1.1 : 1.0);
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->applyNiceNumbers();
    styleAxis(axis, title);
    return axis;
}

QString periodName(Period p) {
    switch (p) {
    case Period::Day:
        return QStringLiteral("按日");
    case Period::Week:
        return QStringLiteral("按周");
    case Period::Month:
        return QStringLiteral("按月");
    }
    return {};
}

} // namespace

void frmChart::open(QWidget* parent, const QString& connStr, const RecordSource& source,
                    const QString& title) {
    QWidget* owner = parent ? parent->window() : nullptr;
    auto* job = new OrderChart::Job(connStr, source, owner);
    auto* progress = new QProgressDialog(QStringLiteral("正在统计订单…"), QStringLiteral("取消"), 0,
                                         OrderChart::steps(), owner);
    progress->setObjectName(QStringLiteral("ChartProgress"));
    progress->setWindowTitle(QStringLiteral("图表"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setValue(0);
    progress->show();
    QPointer<QProgressDialog> shown(progress);
    auto done = [job, shown] {
        job->deleteLater();
        if (shown)
            shown->close();
    };
    QObject::connect(progress, &QProgressDialog::canceled, job, [job, done] {
        job->cancel();
        done();
    });
    QObject::connect(job, &OrderChart::Job::progress, progress,
                     [progress](int step, int) { progress->setValue(step); });
    QObject::connect(job, &OrderChart::Job::failed, job, [owner, done](const QString& error) {
        done();
        MessageBox::info(owner, QStringLiteral("无法作图：") + error, QStringLiteral("图表"));
    });
    QObject::connect(job, &OrderChart::Job::finished, job,
                     [owner, title, done](const OrderChart::Figures& figures) {
                         done();
                         auto* w = new frmChart(title, figures, owner);
                         w->show();
                     });
    job->start();
}

frmChart::frmChart(const QString& title, const OrderChart::Figures& figures, QWidget* parent)
    : QDialog(parent), m_title(title), m_figures(figures) {
    setObjectName(QStringLiteral("frmChart"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("图表 - %1").arg(title));
    resize(900, 600);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("时间段："), this));
    PeriodCombo = new QComboBox(this);
    PeriodCombo->setObjectName(QStringLiteral("PeriodCombo"));
    for (Period p : {Period::Day, Period::Week, Period::Month})
        PeriodCombo->addItem(periodName(p), int(p));
    PeriodCombo->setCurrentIndex(int(OrderChart::periodFor(figures.first(), figures.last())));
    top->addWidget(PeriodCombo);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("分组："), this));
    GroupCombo = new QComboBox(this);
    GroupCombo->setObjectName(QStringLiteral("GroupCombo"));
    GroupCombo->addItem(QStringLiteral("按酒店"), int(Group::Hotel));
    GroupCombo->addItem(QStringLiteral("按业务人员"), int(Group::Salesperson));
    top->addWidget(GroupCombo);
    top->addStretch(1);
    SaveButton = new QPushButton(QStringLiteral("保存图片…"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    PrintButton = new QPushButton(QStringLiteral("打印…"), this);
    PrintButton->setObjectName(QStringLiteral("PrintButton"));
    CloseButton = new QPushButton(QStringLiteral("关闭"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    SaveButton->setAutoDefault(false);
    PrintButton->setAutoDefault(false);
    CloseButton->setAutoDefault(false);
    top->addWidget(SaveButton);
    top->addWidget(PrintButton);
    top->addWidget(CloseButton);

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    m_timeView = new QChartView(Tabs);
    m_timeView->setObjectName(QStringLiteral("TimeChart"));
    m_timeView->setRenderHint(QPainter::Antialiasing);
    m_groupView = new QChartView(Tabs);
    m_groupView->setObjectName(QStringLiteral("GroupChart"));
    m_groupView->setRenderHint(QPainter::Antialiasing);
    Tabs->addTab(m_timeView, QStringLiteral("按时间"));
    Tabs->addTab(m_groupView, QStringLiteral("按酒店或业务人员"));

    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    QString summary =
        QStringLiteral("共 %1 张订单，%2 间夜").arg(figures.orders).arg(figures.roomNights);
    if (figures.first().isValid())
        summary +=
            QStringLiteral("，%1 至 %2")
                .arg(figures.first().toString(Qt::ISODate), figures.last().toString(Qt::ISODate));
    if (figures.undated > 0)
        summary += QStringLiteral("；其中 %1 张未填预定时间，不在时间图中").arg(figures.undated);
    Summary->setText(summary + QStringLiteral("。"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Tabs, 1);
    layout->addWidget(Summary);

    connect(PeriodCombo, &QComboBox::currentIndexChanged, this, &frmChart::showTime);
    connect(GroupCombo, &QComboBox::currentIndexChanged, this, [this] {
        showGroups();
        Tabs->setCurrentWidget(m_groupView);
    });
    connect(SaveButton, &QPushButton::clicked, this, &frmChart::savePicture);
    connect(PrintButton, &QPushButton::clicked, this, &frmChart::printChart);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
    showTime();
    showGroups();
}

Period frmChart::period() const {
    return Period(PeriodCombo->currentData().toInt());
}
Group frmChart::group() const {
    return Group(GroupCombo->currentData().toInt());
}

QString frmChart::chartTitle(const QString& what) const {
    return m_title.isEmpty() ? what : m_title + QStringLiteral("：") + what;
}

void frmChart::showTime() {
    m_periods = OrderChart::fold(m_figures.days, period());
    QChart* chart =
        newChart(chartTitle(QStringLiteral("订单数与间夜数（%1）").arg(periodName(period()))));
    auto* orders = new QBarSet(QStringLiteral("订单数"));
    auto* nights = new QLineSeries;
    nights->setName(QStringLiteral("间夜数"));
    for (int i = 0; i < m_periods.size(); ++i) {
        *orders << double(m_periods[i].orders);
        nights->append(i, double(m_periods[i].roomNights));
    }
    auto* bars = new QBarSeries;
    bars->append(orders);
    chart->addSeries(bars);
    chart->addSeries(nights);

    QCategoryAxis* x = periodAxis(m_periods, period() == Period::Month ? 12 : 9);
    styleAxis(x, period() == Period::Day    ? QStringLiteral("日期")
                 : period() == Period::Week ? QStringLiteral("周（自周一起）")
                                            : QStringLiteral("月份"));
    chart->addAxis(x, Qt::AlignBottom);
    QValueAxis* left = countAxis(most(m_periods, false), QStringLiteral("订单数"));
    QValueAxis* right = countAxis(most(m_periods, true), QStringLiteral("间夜数"));
    chart->addAxis(left, Qt::AlignLeft);
    chart->addAxis(right, Qt::AlignRight);
    bars->attachAxis(x);
    bars->attachAxis(left);
    nights->attachAxis(x);
    nights->attachAxis(right);

    QChart* old = m_timeView->chart();
    m_timeView->setChart(chart);
    delete old;
}

void frmChart::showGroups() {
    const bool byHotel = group() == Group::Hotel;
    const QVector<Bucket>& groups = byHotel ? m_figures.hotels : m_figures.salespersons;
    QChart* chart = newChart(chartTitle(byHotel ? QStringLiteral("按酒店（前十名及其他）")
                                                : QStringLiteral("按业务人员（前十名及其他）")));
    auto* orders = new QBarSet(QStringLiteral("订单数"));
    auto* nights = new QBarSet(QStringLiteral("间夜数"));
    QStringList names;
    // The largest at the top: a horizontal bar chart draws its first category lowest.
    for (qsizetype i = groups.size() - 1; i >= 0; --i) {
        *orders << double(groups[i].orders);
        *nights << double(groups[i].roomNights);
        names << groups[i].label;
    }
    auto* bars = new QHorizontalBarSeries;
    bars->append(orders);
    bars->append(nights);
    chart->addSeries(bars);
    auto* y = new QBarCategoryAxis;
    y->append(names);
    styleAxis(y, byHotel ? QStringLiteral("酒店") : QStringLiteral("业务人员"));
    chart->addAxis(y, Qt::AlignLeft);
    QValueAxis* x = countAxis(std::max(most(groups, false), most(groups, true)),
                              QStringLiteral("订单数 / 间夜数"));
    chart->addAxis(x, Qt::AlignBottom);
    bars->attachAxis(y);
    bars->attachAxis(x);

    QChart* old = m_groupView->chart();
    m_groupView->setChart(chart);
    delete old;
}

QChartView* frmChart::currentView() const {
    return Tabs->currentWidget() == m_groupView ? m_groupView : m_timeView;
}

void frmChart::savePicture() {
    QChartView* view = currentView();
    QString name = view->chart()->title();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path =
        FileDialog::saveFileName(this, QStringLiteral("保存图表"), name + QStringLiteral(".png"),
                                 QStringLiteral("PNG 图片 (*.png);;SVG 图片 (*.svg)"));
    if (path.isEmpty())
        return;
    bool ok = false;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(view->size());
        svg.setViewBox(view->rect());
        svg.setTitle(view->chart()->title());
        QPainter painter;
        ok = painter.begin(&svg);
        if (ok) {
            view->render(&painter);
            ok = painter.end();
        }
    } else {
        ok = view->grab().save(path, "PNG");
    }
    if (!ok)
        MessageBox::info(this, QStringLiteral("无法保存图片到 %1。").arg(path),
                         QStringLiteral("保存图表"));
}

void frmChart::printChart() {
    QChartView* view = currentView();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(view->chart()->title());
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("打印预览 - %1").arg(view->chart()->title()));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [view](QPrinter* p) {
        QPainter painter(p);
        // The chart as on the screen, scaled to the page and kept in proportion.
        const QRect page = painter.viewport();
        QSize size = view->size();
        size.scale(page.size(), Qt::KeepAspectRatio);
        view->render(&painter, QRectF(QPointF(0, 0), size), view->rect());
    });
    preview.exec();
}
