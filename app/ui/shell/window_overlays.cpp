#include "ui/shell/window_overlays.h"

#include "ui/shell/keyboard_return.h"

#include <QApplication>
#include <QEvent>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

namespace ui {
namespace {

bool isPartOf(const QWidget *part, const QWidget *overlay)
{
    return part && overlay && (part == overlay || overlay->isAncestorOf(part));
}

} // namespace

WindowOverlays &WindowOverlays::instance()
{
    static WindowOverlays *overlays = new WindowOverlays(); // lives as long as the process
    return *overlays;
}

WindowOverlays::WindowOverlays()
    : m_keys(new KeyboardReturn([this](const QWidget *widget) { return overlayOf(widget); }, this))
{}

void WindowOverlays::add(QWidget *overlay, OverlayKind kind, int cornerRadius)
{
    if (!overlay)
        return;
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.widget == overlay)
            return;
    m_entries.append({overlay, kind, cornerRadius, false, 0, nullptr});
    overlay->installEventFilter(this);
    // A widget says it goes before its guards are cleared.
    connect(overlay, &QObject::destroyed, this, [this](QObject *gone) {
        for (Entry &entry : m_entries)
            if (entry.widget.isNull() || entry.widget.data() == gone)
                closed(entry);
        m_entries.removeIf([gone](const Entry &entry) { return entry.widget.isNull() || entry.widget.data() == gone; });
        Q_EMIT changed();
    });
    if (overlay->isVisible()) {
        opened(m_entries.last());
        Q_EMIT changed();
    }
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

std::optional<OverlayKind> WindowOverlays::overlayOf(const QWidget *widget) const
{
    for (const Entry &entry : m_entries)
        if (isPartOf(widget, entry.widget))
            return entry.kind;
    return std::nullopt;
}

void WindowOverlays::noteKeysTaken(QWidget *standIn) { m_keys->noteKeysTaken(standIn); }

bool WindowOverlays::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        for (Entry &entry : m_entries)
            if (entry.widget == watched) {
                if (event->type() == QEvent::Show)
                    opened(entry);
                else
                    closed(entry);
            }
        Q_EMIT changed();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        Q_EMIT changed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Where the keys were is taken before anyone hears of the overlay (a web
// page steps aside then).
void WindowOverlays::opened(Entry &entry)
{
    if (entry.open)
        return;
    entry.open = true;
    if (entry.kind != OverlayKind::covering)
        return;
    entry.order = ++m_coveringOpened;
    entry.returnTo = m_keys->place();
}

void WindowOverlays::closed(Entry &entry)
{
    if (!std::exchange(entry.open, false))
        return;
    if (entry.kind == OverlayKind::floating) {
        // One the user clicked into or that has the keys: clicked, it made the
        // window take them from a part shown in a window of its own (a web
        // page). At once, before Qt passes keys it holds on to the next widget
        // of the window (a line edit given them that way selects its text).
        const QWidget *widget = entry.widget;
        const bool clicked =
            widget && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(m_keys->lastPress());
        if ((clicked || isPartOf(QApplication::focusWidget(), widget)) && !covering())
            m_keys->handBack(m_keys->place(), QGuiApplication::focusWindow() != nullptr);
        return;
    }
    // One opened after it, still open, hands them back when it closes.
    for (const Entry &other : std::as_const(m_entries))
        if (other.open && other.kind == OverlayKind::covering && other.order > entry.order)
            return;
    handBackLater(entry.returnTo);
}

// Once whatever closed the overlay has finished (Qt moves the focus on from
// what was hidden or deleted), unless another covering one opened meanwhile
// (a menu's entry often opens a dialog).
void WindowOverlays::handBackLater(QWidget *to)
{
    const bool keysHere = QGuiApplication::focusWindow() != nullptr;
    QTimer::singleShot(0, this, [this, to = QPointer<QWidget>(to), opened = m_coveringOpened, keysHere] {
        if (m_coveringOpened == opened)
            m_keys->handBack(to, keysHere);
    });
}

} // namespace ui
