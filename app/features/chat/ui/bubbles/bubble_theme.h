#pragma once
// The colours of one chat bubble, by role: the two base colours of the role
// from the theme, the others derived by darkening the background.
#include <QColor>

struct MarkdownStyle;

struct BubbleTheme {
    QColor background;
    QColor foreground;
    QColor subtleFill; // code-block fill; inline code at 45 %; attachment chips at 72 %
    QColor codeForeground;
    QColor quoteRule;
    QColor outline; // code-block border at 70 %; attachment chip border at 75 %
    QColor accent;  // links; selection at 22 %

    static BubbleTheme fromRole(bool isUser);

    MarkdownStyle markdownStyle() const;
};
