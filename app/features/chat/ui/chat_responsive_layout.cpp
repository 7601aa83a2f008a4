/*
 * Maps a window width to the chat column's measures in four steps. It also reads that width from
 * the window that holds a given widget, so callers only pass a widget.
 */
#include "features/chat/ui/chat_responsive_layout.h"

#include <QWidget>
#include <cmath>

ChatResponsiveLayout ChatResponsiveLayout::forWidth(qreal w)
{
    // NaN fails every comparison, so it falls through to the widest layout: a widget with no
    // window gets 900.
    if (!std::isnan(w)) {
        if (w < 640)
            return {520, QMargins(12, 14, 12, 14), QMargins(12, 12, 12, 12), 420};
        if (w < 1024)
            return {700, QMargins(18, 16, 18, 16), QMargins(18, 14, 18, 14), 500};
        if (w < 1600)
            return {820, QMargins(24, 20, 24, 20), QMargins(24, 16, 24, 16), 560};
    }
    return {900, QMargins(24, 20, 24, 20), QMargins(24, 16, 24, 16), 620};
}

ChatResponsiveLayout ChatResponsiveLayout::of(const QWidget *widget)
{
    const QWidget *window = widget ? widget->window() : nullptr;
    return forWidth(window ? window->width() : std::nan(""));
}

qreal ChatResponsiveLayout::bubbleMaxWidth(const QWidget *widget) { return of(widget).bubbleMaxWidth(); }
