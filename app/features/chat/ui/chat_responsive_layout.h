#pragma once
// The chat column's measures for the window's width.
#include <QMargins>

class QWidget;

struct ChatResponsiveLayout {
    qreal contentMaxWidth = 900;
    QMargins listPadding;
    QMargins composerPadding;
    qreal emptyStateMaxWidth = 620;

    // Below 640, 1024 and 1600 logical pixels the layout steps down; a width
    // that is not a number takes the widest.
    static ChatResponsiveLayout forWidth(qreal windowWidth);
    // The layout of the window that holds `widget`.
    static ChatResponsiveLayout of(const QWidget *widget);
    // The widest any bubble may be: 0.9 of the content width.
    static qreal bubbleMaxWidth(const QWidget *widget);
    qreal bubbleMaxWidth() const { return 0.9 * contentMaxWidth; }

    bool operator==(const ChatResponsiveLayout &) const = default;
};
