// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "data/DataControl.h"
class QMdiSubWindow;

// A working window inside the main window: a frame with the editor or inputs at
// the top and the grid below it, docked to the bottom over the hidden data
// control. The layout rule runs on every size change, the first included.
class ChildWindow : public QWidget {
    Q_OBJECT
public:
    enum class Rule { Full, GridOnly };

    // innerWidth/innerHeight: design size of the inner area, in twips.
    ChildWindow(const QString& objectName, const QString& caption, int innerWidth, int innerHeight,
                QWidget* parent = nullptr);

    // The controls the rule lays out. frame: Frame1 (its design size in twips is
    // fixed); grid: DataGrid1; control: Adodc1 (its Height counts).
    void setLayoutControls(QWidget* frame, int frameWidth, int frameHeight, QWidget* grid,
                           DataControl* control, Rule rule = Rule::Full);

    // The last figures the rule computed, in twips (single precision as designed).
    float frameLeftTwips() const { return m_frameLeft; }
    float gridHeightTwips() const { return m_gridHeight; }
    // Runs the rule for an outer window size in twips.
    void applyLayout(float outerWidth, float outerHeight);

    QSize sizeHint() const override { return m_designSize; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    QSize outerSizePx() const;
    void watchSubWindow();

    QSize m_designSize;
    QPointer<QWidget> m_frame;
    QPointer<QWidget> m_grid;
    QPointer<DataControl> m_control;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    Rule m_rule = Rule::Full;
    float m_frameLeft = 0;
    float m_gridHeight = 0;
    QPointer<QWidget> m_watched;
};
