#pragma once
// Builds the text document of a result card's markdown: GitHub-flavoured
// Markdown plus highlights written as <mark>...</mark> (lower-case tags,
// shortest match, may span lines), which the legal data service puts around
// the matched words of a hit paragraph. A highlight's inner text is read
// again as inline markdown, so emphasis inside it keeps working; it is drawn
// in the surrounding style with the highlight colours.
#include <QColor>
#include <QString>

class QTextDocument;

struct ResultCardMarkdownStyle {
    QColor textColor;
    qreal fontSize = 13;
};

class ResultCardMarkdownDocument {
public:
    // Replaces the document's content.
    static void build(QTextDocument *document, const QString &markdown, const ResultCardMarkdownStyle &style);
};
