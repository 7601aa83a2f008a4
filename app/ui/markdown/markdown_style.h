#pragma once
// Colours and type of one Markdown view (a bubble's colours, see BubbleTheme).
#include "ui/look/theme.h"

#include <QColor>
#include <QFont>
#include <QString>

struct MarkdownStyle {
    // An assistant bubble's colours unless the owner sets its own.
    QColor foreground = theme::chat::assistantForeground;
    QColor subtleFill = theme::darken(theme::chat::assistantBackground, theme::chat::kSubtleFillDarken);
    QColor codeForeground = withAlpha(theme::chat::assistantForeground, theme::chat::kCodeForegroundOpacity);
    QColor quoteRule = theme::darken(theme::chat::assistantBackground, theme::chat::kQuoteRuleDarken);
    QColor outline = theme::darken(theme::chat::assistantBackground, theme::chat::kOutlineDarken);
    QColor accent = theme::chat::assistantAccent;
    // Highlighted (marked) text.
    QColor highlightForeground = theme::palette::highlightText;
    QColor highlightFill = theme::palette::highlightFill;

    QString fontFamily = QString::fromLatin1(theme::font::kFamily);
    QString monospaceFamily = QString::fromLatin1(theme::font::kMonospace);
    qreal fontPx = 14;
    qreal lineHeight = 1.5;
    qreal codePx = 13;
    qreal codeLineHeight = 1.45;
    qreal quotePx = 13;
    qreal headingPx[4] = {16, 15, 14, 14}; // levels 1, 2, 3, and 4 to 6
    qreal formulaScale = 1.1;
    qreal blockSpacing = 8; // between top-level blocks
    qreal codePadding = 12;
    qreal codeRadius = 4;
    qreal quoteRuleWidth = 3;
    // A line break inside a paragraph stays a line break (a message the
    // user typed) instead of joining the lines as Markdown does.
    bool keepLineBreaks = false;

    QFont font(qreal px, bool bold = false, bool italic = false) const;
    QFont monospaceFont(qreal px) const;
    QColor selection() const { return withAlpha(accent, 0.22); }

    static QColor withAlpha(QColor color, qreal opacity);
    static void setSize(QFont &font, qreal px);

    bool operator==(const MarkdownStyle &) const = default;
};
