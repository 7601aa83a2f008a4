#include "ui/shell/keyboard_return.h"

#include "ui/shell/window_overlays.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace ui {
namespace {

// A widget of a window set inside another one (a web page's view): Qt sees
// its window as a window of its own, the user as a part of the other.
bool inEmbeddedWindow(const QWidget *widget)
{
    const QWindow *handle = widget->window()->windowHandle();
    return handle && handle->parent();
}

bool inPopup(const QWidget *widget) { return widget->window()->windowType() == Qt::Popup; }

} // namespace

KeyboardReturn::KeyboardReturn(OverlayOf overlayOf, QObject *parent)
    : QObject(parent), m_overlayOf(std::move(overlayOf))
{
    if (qApp)
        qApp->installEventFilter(this);
}

QWidget *KeyboardReturn::place() const
{
    QWidget *at = m_passedThrough && m_beforeClick ? m_beforeClick.data() : m_at.data();
    if (at)
        return at;
    // Nothing followed yet: the focus as it is, if it is a place.
    at = QApplication::focusWidget();
    return at && !inEmbeddedWindow(at) && !inPopup(at) && m_overlayOf(at) != OverlayKind::floating ? at : nullptr;
}

void KeyboardReturn::noteKeysTaken(QWidget *standIn)
{
    m_at = standIn;
    m_passedThrough = false;
    m_sinceClick = false;
}

void KeyboardReturn::handBack(QWidget *to, bool activate)
{
    if (!to || !to->isVisible() || !to->isEnabled())
        return;
    noteKeysTaken(to);
    if (activate && !to->isActiveWindow())
        to->activateWindow();
    // Set even when its window is not active yet: the window gives it the
    // keys as it becomes active.
    to->setFocus(Qt::PopupFocusReason);
}

bool KeyboardReturn::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Seen once per press, by the window it lands in, before any widget
        // takes the focus for it.
        if (watched->isWindowType() && event->spontaneous()) {
            m_beforeClick = place();
            m_sinceClick = true;
            m_lastPress = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        }
        break;
    case QEvent::KeyPress:
        // A key on the control a click focused makes it the place; keys in a
        // menu do not.
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && !inPopup(widget)) {
            m_sinceClick = false;
            m_passedThrough = false;
        }
        break;
    case QEvent::FocusIn:
        if (auto *widget = qobject_cast<QWidget *>(watched))
            followFocus(widget, static_cast<QFocusEvent *>(event)->reason());
        break;
    default:
        break;
    }
    return false;
}

void KeyboardReturn::followFocus(QWidget *widget, Qt::FocusReason reason)
{
    if (inEmbeddedWindow(widget) || inPopup(widget))
        return;
    const std::optional<OverlayKind> overlay = m_overlayOf(widget);
    // A card or a bar the user clicked into is left again when it goes.
    if (overlay == OverlayKind::floating)
        return;
    // A window made active again, or Qt handing the focus back after a menu
    // closed: not a move of the user's (a window manager activates the outer
    // window for a click into a web page, whose keys stay there).
    if (reason == Qt::ActiveWindowFocusReason || (reason == Qt::PopupFocusReason && !overlay))
        return;
    m_at = widget;
    m_passedThrough = m_sinceClick && !widget->testAttribute(Qt::WA_InputMethodEnabled);
}

} // namespace ui
