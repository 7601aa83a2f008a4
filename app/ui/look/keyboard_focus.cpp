/*
 * Decides which widget shows a focus ring, using one event filter on the whole application. Key
 * presses and shortcut overrides set lastInputWasKey; mouse presses, double-clicks, wheel and
 * touch clear it. Each FocusIn then rings the widget, clears the ring, or keeps it, and repaints
 * both widgets involved. showsFocusRing reads the result. trackKeyboardFocus must run after the
 * QApplication exists, and later calls do nothing.
 */
#include "ui/look/keyboard_focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

namespace ui {
namespace {

bool fromKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

class KeyboardFocusTracker : public QObject {
public:
    using QObject::QObject;
    QPointer<QWidget> ringed;
    bool lastInputWasKey = false;

protected:
    // The filter returns false for every event, so it only observes and never consumes input.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt passes focus on with the Tab reason when the focused widget
        // goes away (hidden, folded, deleted): only a key makes it the keyboard's.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            lastInputWasKey = true;
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            lastInputWasKey = false;
            return false;
        default:
            break;
        }
        if (event->type() != QEvent::FocusIn)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Coming back from another window or a menu keeps the ring it had.
        const bool returning = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        // Example: after a click, pressing Tab sends a KeyPress and then a FocusIn with
        // TabFocusReason, so the next widget is ringed. A Tab-reason FocusIn that follows a click
        // clears the ring.
        if (fromKeyboard(reason) && lastInputWasKey)
            setRinged(widget);
        else if (!(returning && ringed == widget))
            setRinged(nullptr);
        return false;
    }

private:
    // Both the old and the new widget repaint, so the ring is added and removed in the same step.
    void setRinged(QWidget *widget)
    {
        if (ringed == widget)
            return;
        if (ringed)
            ringed->update();
        ringed = widget;
        if (widget)
            widget->update();
    }
};

// The single tracker is parented to qApp, so it is deleted along with the application.
KeyboardFocusTracker *tracker = nullptr;

} // namespace

void trackKeyboardFocus()
{
    if (tracker || !qApp)
        return;
    tracker = new KeyboardFocusTracker(qApp);
    qApp->installEventFilter(tracker);
}

bool showsFocusRing(const QWidget *widget)
{
    // The widget must also still hold the focus and accept focus, so a stale `ringed` pointer
    // never shows a ring.
    return widget && tracker && widget->hasFocus() && widget->focusPolicy() != Qt::NoFocus && tracker->ringed == widget;
}

} // namespace ui
