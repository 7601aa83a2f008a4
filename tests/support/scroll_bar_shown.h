#pragma once
// Whether a scrolling area shows that it scrolls: a vertical bar on screen,
// its floating one or its own column, with a thumb that is shorter than the
// track. A place that should show its bar asserts this beside its picture.
#include <QAbstractScrollArea>
#include <QScrollBar>

namespace testsupport {

inline const QScrollBar *shownVerticalBar(const QAbstractScrollArea *area)
{
    if (!area)
        return nullptr;
    const QScrollBar *floating =
        area->findChild<QScrollBar *>(QStringLiteral("overlayScrollBar"), Qt::FindDirectChildrenOnly);
    for (const QScrollBar *bar : {floating, static_cast<const QScrollBar *>(area->verticalScrollBar())})
        if (bar && bar->isVisible() && bar->width() > 0 && bar->height() > 0 && bar->maximum() > bar->minimum())
            return bar;
    return nullptr;
}

} // namespace testsupport
