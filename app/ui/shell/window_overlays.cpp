#include "ui/shell/window_overlays.h"

#include <QEvent>
#include <QPainterPath>
#include <QWidget>

namespace ui {

WindowOverlays &WindowOverlays::instance()
{
    static WindowOverlays *overlays = new WindowOverlays(); // lives as long as the process
    return *overlays;
}

void WindowOverlays::add(QWidget *overlay, OverlayKind kind, int cornerRadius)
{
    if (!overlay)
        return;
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.widget == overlay)
            return;
    m_entries.append({overlay, kind, cornerRadius});
    overlay->installEventFilter(this);
    // A widget says it goes before its guards are cleared.
    connect(overlay, &QObject::destroyed, this, [this](QObject *gone) {
        m_entries.removeIf([gone](const Entry &entry) { return entry.widget.isNull() || entry.widget.data() == gone; });
        Q_EMIT changed();
    });
    if (overlay->isVisible())
        Q_EMIT changed();
}

bool WindowOverlays::covering() const
{
    for (const Entry &entry : m_entries)
        if (entry.kind == OverlayKind::covering && entry.widget && entry.widget->isVisible())
            return true;
    return false;
}

QRegion WindowOverlays::floatingArea() const
{
    QRegion area;
    for (const Entry &entry : m_entries) {
        const QWidget *widget = entry.widget.data();
        if (entry.kind != OverlayKind::floating || !widget || !widget->isVisible())
            continue;
        const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (entry.cornerRadius <= 0) {
            area += shown;
            continue;
        }
        QPainterPath outline;
        outline.addRoundedRect(QRectF(shown), entry.cornerRadius, entry.cornerRadius);
        area += QRegion(outline.toFillPolygon().toPolygon());
    }
    return area;
}

bool WindowOverlays::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        Q_EMIT changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
