#pragma once
// Writes parsed Markdown blocks into a text document in the bubble's styles.
#include "ui/markdown/markdown_block_document.h"

class MarkdownDocumentBuilder {
public:
    static MarkdownDecorations build(QTextDocument *doc, const MdNode &block, const MarkdownStyle &style);
    // Footnotes numbered from `first`; the section's rule goes above the first.
    static MarkdownDecorations buildFootnotes(QTextDocument *doc, const std::vector<MdNode> &footnotes,
                                              const MarkdownStyle &style, int first = 1);
    // The colour and the title of an alert block.
    static QColor alertColor(MdAlert alert);
    static QString alertTitle(MdAlert alert);
    // A heading's anchor id: lower case, blanks to "-", punctuation dropped.
    static QString headingId(const QString &text);
};
