/*
 * A narrow widget that follows a left-button drag and emits each horizontal movement as a delta,
 * painting its idle colour or, while dragged, the drag-handle colour at 30 % opacity.
 */
#include "features/chat/ui/sidebar/right_sidebar_drag_strip.h"

#include <QMouseEvent>
#include <QPainter>

RightSidebarDragStrip::RightSidebarDragStrip(theme::Color idle, QWidget *parent) : QWidget(parent), m_idle(idle)
{
    setFixedWidth(kWidth);
    setCursor(Qt::SplitHCursor);
}

void RightSidebarDragStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_dragging ? QColor(theme::chat::dragHandle.withOpacity(0.3)) : QColor(m_idle));
}

void RightSidebarDragStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // Global: the strip itself moves while the sidebar widens.
    m_lastX = event->globalPosition().x();
    update();
}

void RightSidebarDragStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const double x = event->globalPosition().x();
    // Each delta is measured from the last reported position, so the emitted values sum to the
    // total movement; zero moves emit nothing.
    const double dx = x - m_lastX;
    m_lastX = x;
    if (dx != 0)
        Q_EMIT dragged(dx);
}

void RightSidebarDragStrip::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button during a left drag does not end it.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    update();
}
