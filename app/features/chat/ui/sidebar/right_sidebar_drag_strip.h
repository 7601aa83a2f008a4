#pragma once
// A thin vertical strip that the user drags sideways (the sidebar's left edge,
// the divider between the tree and the previews): it reports each movement
// and turns blue at 30 % while dragged.
#include "ui/look/theme.h"

#include <QWidget>

class RightSidebarDragStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 4;

    // `idle` is the strip's colour while not dragged.
    RightSidebarDragStrip(theme::Color idle, QWidget *parent = nullptr);

    bool isDragging() const { return m_dragging; }

Q_SIGNALS:
    // The pointer moved `dx` logical pixels since the last report.
    void dragged(double dx);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    theme::Color m_idle;
    bool m_dragging = false;
    double m_lastX = 0;
};
