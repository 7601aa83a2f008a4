#include "ui/widgets/overlay_scroll_bar.h"

#include "ui/look/appearance.h"
#include "ui/look/motion.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimerEvent>

namespace ui {

OverlayScrollBar *OverlayScrollBar::install(QAbstractScrollArea *area) { return new OverlayScrollBar(area); }

OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea *area)
    : QObject(area), m_area(area), m_bar(new QScrollBar(Qt::Vertical, area))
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
    connect(own, &QScrollBar::valueChanged, this, [this](int value) {
        m_bar->setValue(value);
        // Pictures of frozen screens do not depend on how long ago they scrolled.
        if (!animationsFrozen())
            m_linger.start(kLingerMs, this);
        refresh();
    });
    connect(m_bar, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    m_bar->setRange(own->minimum(), own->maximum());
    m_bar->setPageStep(own->pageStep());
    m_bar->setValue(own->value());
    area->installEventFilter(this);
    place();
}

bool OverlayScrollBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        m_hovered = true;
        refresh();
        break;
    case QEvent::Leave:
        // The bar is the area's child: moving onto it is no leave.
        m_hovered = false;
        refresh();
        break;
    case QEvent::Resize:
        if (watched == m_area)
            place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void OverlayScrollBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_linger.timerId())
        return QObject::timerEvent(event);
    m_linger.stop();
    refresh();
}

void OverlayScrollBar::place()
{
    if (!m_area)
        return;
    const QRect viewport = m_area->viewport()->geometry();
    m_bar->setGeometry(viewport.right() + 1 - kScrollBarWidth, viewport.top(), kScrollBarWidth, viewport.height());
    m_bar->raise();
}

void OverlayScrollBar::refresh()
{
    const bool scrolls = m_bar->maximum() > m_bar->minimum();
    const bool wanted = scrolls && (m_hovered || m_linger.isActive() || m_bar->isSliderDown());
    if (wanted != m_bar->isVisible()) {
        m_bar->setVisible(wanted);
        if (wanted)
            place();
    }
}

} // namespace ui
