#pragma once
// Writes parsed Markdown blocks into a text document in the bubble's styles.
#include "ui/markdown/markdown_block_document.h"

#include <functional>

class MarkdownDocumentBuilder {
public:
    static MarkdownDecorations build(QTextDocument *doc, const MdNode &block, const MarkdownStyle &style);
    // Several blocks one under the other, spaced as the view spaces blocks
    // of documents of their own (`spaceAbove` each but the first).
    static MarkdownDecorations buildBlocks(QTextDocument *doc, const std::vector<MdNode> &blocks,
                                           const MarkdownStyle &style,
                                           const std::function<qreal(const MdNode &)> &spaceAbove);
    // Footnotes numbered from `first`; the section's rule goes above the first.
    static MarkdownDecorations buildFootnotes(QTextDocument *doc, const std::vector<MdNode> &footnotes,
                                              const MarkdownStyle &style, int first = 1);
    // The colour and the title of an alert block.
    static QColor alertColor(MdAlert alert);
    static QString alertTitle(MdAlert alert);
};
