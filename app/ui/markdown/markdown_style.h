#pragma once
// Colours and type of one Markdown view (a bubble's colours, see BubbleTheme).
#include <QColor>
#include <QFont>
#include <QString>

struct MarkdownStyle {
    QColor foreground{0, 0, 0, 222};
    QColor subtleFill{0xF0, 0xF0, 0xF0};
    QColor codeForeground{0, 0, 0, 211};
    QColor quoteRule{0xC7, 0xC7, 0xC7};
    QColor outline{0xD6, 0xD6, 0xD6};
    QColor accent{0x2E, 0x6D, 0xB4};

    QString fontFamily = QStringLiteral("Noto Sans CJK SC");
    QString monospaceFamily = QStringLiteral("monospace");
    qreal fontPx = 14;
    qreal lineHeight = 1.5;
    qreal codePx = 13;
    qreal codeLineHeight = 1.45;
    qreal quotePx = 13;
    qreal headingPx[3] = {16, 15, 14};
    qreal formulaScale = 1.1;
    qreal blockSpacing = 8; // between top-level blocks
    qreal codePadding = 12;
    qreal codeRadius = 4;
    qreal quoteRuleWidth = 3;

    QFont font(qreal px, bool bold = false, bool italic = false) const;
    QFont monospaceFont(qreal px) const;
    QColor selection() const { return withAlpha(accent, 0.22); }

    static QColor withAlpha(QColor color, qreal opacity);

    bool operator==(const MarkdownStyle &) const = default;
};
