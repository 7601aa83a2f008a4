/*
 * Sets up the chat's Markdown view for a result card: no context menu, a height that follows its
 * width, and a style built from the card's text colour and font size before the text goes in.
 */
#include "features/result_cards/ui/result_card_markdown.h"

#include "ui/look/theme.h"

ResultCardMarkdown::ResultCardMarkdown(const QString &markdown, const QColor &textColor, qreal fontSize,
                                       QWidget *parent)
    : MarkdownView(nullptr, parent)
{
    setObjectName(QStringLiteral("resultCardMarkdown"));
    setContextMenuPolicy(Qt::NoContextMenu);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMarkdownStyle(style(textColor, fontSize));
    setHighlightedMarkdown(markdown);
}

MarkdownStyle ResultCardMarkdown::style(const QColor &textColor, qreal fontSize)
{
    MarkdownStyle s;
    s.foreground = textColor;
    s.codeForeground = textColor;
    s.subtleFill = theme::palette::fillSubtle;
    s.outline = theme::palette::border;
    s.quoteRule = theme::palette::borderStrong;
    s.accent = theme::palette::blue;
    s.fontPx = fontSize;
    s.lineHeight = 1.6;
    s.quotePx = fontSize;
    s.codePx = 12;
    // Headings grow from the paragraph size: at fontSize 13, levels 1 to 4 come out at 17, 15, 14
    // and 13 px.
    s.headingPx[0] = fontSize + 4;
    s.headingPx[1] = fontSize + 2;
    s.headingPx[2] = fontSize + 1;
    s.headingPx[3] = fontSize;
    return s;
}
