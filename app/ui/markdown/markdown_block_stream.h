#pragma once
// Feeds a growing Markdown text to the renderer one step at a time without
// parsing it all again. Top-level blocks that a later block has closed cannot
// change when text is appended, so they are committed: later steps parse only
// the text from the first open block on, and the renderer rebuilds only the
// blocks after the committed ones. While streaming, footnote definitions and
// reference-style links that point backwards across committed blocks are not
// resolved; the final (non-streaming) step parses the whole text once.
#include "ui/markdown/markdown_node.h"

#include <QString>

class MarkdownBlockStream {
public:
    struct Update {
        bool changed = false;
        int keptBlocks = 0; // leading blocks of the previous render that stay as they are
        std::vector<MdNode> blocks; // the blocks after them
        std::vector<MdNode> footnotes; // the whole footnote section (final steps only)
    };

    // `streaming`: more text is expected; the text usually grows by appending.
    Update setText(const QString &text, bool streaming);
    // A streaming step that adds `more` at the end: its cost is that of the
    // text from the first open block on, however long the text before it.
    Update append(QStringView more);

    const QString &text() const { return m_text; }
    bool isStreaming() const { return m_streaming; }
    // How much of the text the next streaming step need not parse.
    int committedOffset() const { return int(m_commitOffset); }
    int committedBlocks() const { return m_committedBlocks; }

private:
    Update full(const QString &text);
    // Parses m_text from the first open block on.
    Update tail(bool restart);

    QString m_text;
    bool m_streaming = false;
    bool m_started = false;
    qsizetype m_commitOffset = 0;
    int m_committedBlocks = 0;
};
