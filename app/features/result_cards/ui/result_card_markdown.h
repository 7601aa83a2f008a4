#pragma once
// A result card's markdown (model output, or a hit paragraph whose matched
// words the legal data service wrapped in <mark>...</mark>) as selectable text
// as tall as its content: it sits inside scrolling views. It is the chat's
// Markdown view in the card's type and colours, so any text the model writes
// costs what it shows (bounded blocks, a long text built over several turns,
// cut past the most a reply shows with a line that copies it whole). Links
// open by the chat's rule.
#include "ui/markdown/markdown_view.h"

class ResultCardMarkdown : public MarkdownView {
    Q_OBJECT
public:
    ResultCardMarkdown(const QString &markdown, const QColor &textColor, qreal fontSize, QWidget *parent = nullptr);

    // The card's type and colours: `fontSize` for paragraphs, 1.6 lines,
    // headings of levels 1 to 3 bold and 4, 2 and 1 px larger, quotes italic
    // at 70 % opacity beside a thin rule, code in monospace 12 px.
    static MarkdownStyle style(const QColor &textColor, qreal fontSize);
};
