#pragma once
// The colours of one chat bubble, by role.
#include <QColor>

struct MarkdownStyle;

struct BubbleTheme {
    QColor background;
    QColor foreground;
    QColor subtleFill; // code-block fill; inline code at 45 %; attachment chips at 72 %
    QColor codeForeground;
    QColor quoteRule;
    QColor outline; // code-block border at 70 %; attachment chip border at 75 %
    QColor accent; // links; selection at 22 %

    static BubbleTheme fromRole(bool isUser);
    // HSL lightness lowered by `amount` (0..1), clamped.
    static QColor darken(const QColor &color, qreal amount);

    MarkdownStyle markdownStyle() const;
};
