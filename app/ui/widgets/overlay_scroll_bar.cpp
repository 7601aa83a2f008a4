#include "ui/widgets/overlay_scroll_bar.h"

#include "ui/look/appearance.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace ui {

OverlayScrollBar *OverlayScrollBar::install(QAbstractScrollArea *area, int inset)
{
    return new OverlayScrollBar(area, inset);
}

OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea *area, int inset)
    : QObject(area), m_area(area), m_bar(new QScrollBar(Qt::Vertical, area)), m_inset(qMax(0, inset))
{
    m_bar->setObjectName(QStringLiteral("overlayScrollBar"));
    m_bar->hide();
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar *own = area->verticalScrollBar();
    // The area's own bar stays the model (wheel, keys and the area's code
    // move it); the floating one mirrors it and drives it when dragged.
    connect(own, &QScrollBar::rangeChanged, this, [this, own](int min, int max) {
        m_bar->setRange(min, max);
        m_bar->setPageStep(own->pageStep());
        refresh();
    });
    connect(own, &QScrollBar::valueChanged, m_bar, &QScrollBar::setValue);
    connect(m_bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    m_bar->setRange(own->minimum(), own->maximum());
    m_bar->setPageStep(own->pageStep());
    m_bar->setValue(own->value());
    area->installEventFilter(this);
    // The viewport can move or shrink inside the area (margins, headers).
    area->viewport()->installEventFilter(this);
    place();
    refresh();
}

bool OverlayScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_area && (watched == m_area || watched == m_area->viewport()) &&
        (type == QEvent::Resize || type == QEvent::Move))
        place();
    return QObject::eventFilter(watched, event);
}

void OverlayScrollBar::place()
{
    if (!m_area)
        return;
    const QRect viewport = m_area->viewport()->geometry();
    m_bar->setGeometry(viewport.right() + 1 - m_inset - kScrollBarWidth, viewport.top() + m_inset, kScrollBarWidth,
                       qMax(0, viewport.height() - 2 * m_inset));
    // Above whatever else lies over the viewport (an edge fade).
    m_bar->raise();
}

void OverlayScrollBar::refresh()
{
    const bool overflows = m_bar->maximum() > m_bar->minimum();
    if (overflows == !m_bar->isHidden())
        return;
    m_bar->setVisible(overflows);
    if (overflows)
        place();
}

} // namespace ui
