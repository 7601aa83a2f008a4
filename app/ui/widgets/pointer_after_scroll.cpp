/*
 * After a scroll area scrolls, sends its window a synthetic mouse move at the pointer's current
 * place, so hover follows the content that moved under a still pointer. All scrolls within one
 * event loop turn are merged into a single report on the next turn.
 */
#include "ui/widgets/pointer_after_scroll.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <memory>

namespace ui {
namespace {

void reportPointer(QWidget *viewport)
{
    // A held button is a drag (a selection, the scroll bar's handle): it keeps
    // the widget it started on.
    if (!viewport->isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    QWindow *handle = viewport->window()->windowHandle();
    if (!handle || !handle->isVisible())
        return;
    const QPoint global = QCursor::pos();
    // Only when the pointer is over the viewport; elsewhere the scroll changed nothing under it.
    if (!viewport->rect().contains(viewport->mapFromGlobal(global)))
        return;
    // The move is sent to the QWindow in window coordinates, so Qt delivers it to whichever widget
    // now lies under the pointer, just as for a real move.
    const QPointF local = handle->mapFromGlobal(QPointF(global));
    QMouseEvent move(QEvent::MouseMove, local, local, QPointF(global), Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(handle, &move);
}

} // namespace

void followPointerAfterScroll(QAbstractScrollArea *area)
{
    QPointer<QAbstractScrollArea> guarded(area);
    auto pending = std::make_shared<bool>(false);
    auto scrolled = [guarded, pending] {
        // pending merges all scroll steps of one turn, such as several wheel steps, into one
        // report.
        if (*pending || !guarded)
            return;
        *pending = true;
        // Deferred to the next turn, after the scroll updates of this turn have been handled.
        QTimer::singleShot(0, guarded, [guarded, pending] {
            *pending = false;
            if (guarded)
                reportPointer(guarded->viewport());
        });
    };
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, scrolled);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, scrolled);
}

} // namespace ui
