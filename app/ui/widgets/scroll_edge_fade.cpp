/*
 * Sits as a child of the scroll area, matched to the viewport's geometry, and draws a gradient
 * band at each end that has content beyond it. It repaints whenever its scroll bar changes value
 * or range. An event filter on the viewport moves the overlay when the viewport is resized or
 * moved. At paint time, fadesStart and fadesEnd decide which bands to draw.
 */
#include "ui/widgets/scroll_edge_fade.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

namespace ui {

ScrollEdgeFade::ScrollEdgeFade(QAbstractScrollArea *area, Qt::Orientation orientation, QColor background, int length)
    : QWidget(area), m_area(area), m_orientation(orientation), m_background(background), m_length(length)
{
    setObjectName(QStringLiteral("scrollEdgeFade"));
    // Clicks and wheel turns pass through to the viewport underneath; the overlay only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    QScrollBar *bar = orientation == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { update(); });
    // A range change can add or remove content beyond an edge without the value moving: if content
    // grows so the maximum rises above the current value, the end band must appear.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { update(); });
    // The viewport is watched rather than the area because the overlay copies the viewport's
    // geometry.
    area->viewport()->installEventFilter(this);
    // Places and stacks the overlay before its first show, since the viewport may never be resized
    // afterwards.
    follow();
    show();
}

bool ScrollEdgeFade::fadesStart() const
{
    const QScrollBar *bar =
        m_orientation == Qt::Horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    return bar->value() > bar->minimum();
}

bool ScrollEdgeFade::fadesEnd() const
{
    const QScrollBar *bar =
        m_orientation == Qt::Horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    return bar->value() < bar->maximum();
}

void ScrollEdgeFade::follow()
{
    setGeometry(m_area->viewport()->geometry());
    raise();
    // A floating scroll bar stays above the fade: its thumb is never faded.
    if (auto *bar = m_area->findChild<QScrollBar *>(QStringLiteral("overlayScrollBar"), Qt::FindDirectChildrenOnly))
        bar->raise();
}

bool ScrollEdgeFade::eventFilter(QObject *watched, QEvent *event)
{
    // The base result is returned, so the viewport still receives every event it is sent.
    if (watched == m_area->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        follow();
    return QWidget::eventFilter(watched, event);
}

void ScrollEdgeFade::paintEvent(QPaintEvent *)
{
    const bool start = fadesStart();
    const bool end = fadesEnd();
    if (!start && !end)
        return;
    QPainter p(this);
    QColor clear = m_background;
    clear.setAlpha(0);
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int extent = horizontal ? width() : height();
    // Each band is at most a third of the extent, so the two never meet: with length 20 and a 45
    // px viewport, each band is 15 px.
    const int length = qMin(m_length, extent / 3);
    auto fade = [&](int from, int to) {
        const QRect band =
            horizontal ? QRect(qMin(from, to), 0, length, height()) : QRect(0, qMin(from, to), width(), length);
        // The gradient runs from `from` (transparent) to `to` (solid background), so the solid end
        // lies at the edge passed as `to`.
        QLinearGradient gradient = horizontal ? QLinearGradient(from, 0, to, 0) : QLinearGradient(0, from, 0, to);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, m_background);
        p.fillRect(band, gradient);
    };
    if (start)
        fade(length, 0);
    if (end)
        fade(extent - length, extent);
}

} // namespace ui
