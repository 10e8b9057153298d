// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/PageRangeDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

PageRangeDialog::PageRangeDialog(QWidget* parent, int pages, int suggestedTo)
    : QDialog(parent), m_pages(std::max(pages, 1)) {
    setObjectName(QStringLiteral("PageRangeDialog"));
    setWindowTitle(QStringLiteral("打印"));
    const QString count = QLocale().toString(m_pages);
    auto* layout = new QVBoxLayout(this);
    auto* said = new QLabel(
        QStringLiteral("这份列表共 %1 页，全部打印要很长时间。请选择要打印的页：").arg(count),
        this);
    said->setObjectName(QStringLiteral("PageCountLabel"));
    said->setWordWrap(true);
    layout->addWidget(said);

    auto* grid = new QGridLayout;
    m_all = new QRadioButton(QStringLiteral("全部 %1 页").arg(count), this);
    m_all->setObjectName(QStringLiteral("AllPages"));
    m_some = new QRadioButton(QStringLiteral("页码范围："), this);
    m_some->setObjectName(QStringLiteral("SomePages"));
    m_from = new QSpinBox(this);
    m_from->setObjectName(QStringLiteral("FromPage"));
    m_to = new QSpinBox(this);
    m_to->setObjectName(QStringLiteral("ToPage"));
    for (QSpinBox* box : {m_from, m_to})
        box->setRange(1, m_pages);
    m_from->setValue(1);
    m_to->setValue(std::clamp(suggestedTo, 1, m_pages));
    grid->addWidget(m_all, 0, 0, 1, 6);
    grid->addWidget(m_some, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("从第"), this), 1, 1);
    grid->addWidget(m_from, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("页到第"), this), 1, 3);
    grid->addWidget(m_to, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("页"), this), 1, 5);
    layout->addLayout(grid);
    m_some->setChecked(true);
    // Typing a page number chooses the range.
    for (QSpinBox* box : {m_from, m_to})
        connect(box, &QSpinBox::valueChanged, this, [this] { m_some->setChecked(true); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The two numbers typed the wrong way round still mean the pages between them.
int PageRangeDialog::from() const {
    return m_all->isChecked() ? 1 : std::min(m_from->value(), m_to->value());
}

int PageRangeDialog::to() const {
    return m_all->isChecked() ? m_pages : std::max(m_from->value(), m_to->value());
}

bool PageRangeDialog::ask(QWidget* parent, int pages, int suggestedTo, int* from, int* to) {
    PageRangeDialog dialog(parent, pages, suggestedTo);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *from = dialog.from();
    *to = dialog.to();
    return true;
}
