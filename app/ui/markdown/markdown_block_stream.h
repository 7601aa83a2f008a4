#pragma once
// Feeds a growing Markdown text to the renderer one step at a time without
// parsing it all again. Top-level blocks that a later block has closed cannot
// change when text is appended, so they are committed: later steps parse only
// the text from the first open block on, and the renderer rebuilds only the
// blocks after the committed ones. While streaming, footnote definitions and
// reference-style links that point backwards across committed blocks are not
// resolved; the final (non-streaming) step parses the whole text once when
// its text has any, else it parses only what the stream had not committed.
// A step that goes on from the stream's text parses a share of it at a time:
// a flood of text is parsed over several turns of the event loop, as if it
// had come in smaller steps (parseMore()).
#include "ui/markdown/markdown_node.h"

#include <QString>
#include <memory>

class MarkdownHighlights;

class MarkdownBlockStream {
public:
    struct Update {
        bool changed = false;
        int keptBlocks = 0;            // leading blocks of the previous render that stay as they are
        std::vector<MdNode> blocks;    // the blocks after them
        std::vector<qsizetype> starts; // where each of `blocks` starts in the text
        std::vector<MdNode> footnotes; // the whole footnote section (final steps only)
        // A step that goes on from the stream's text (more appended, the
        // end): the view may build a long one's blocks over several turns of
        // the event loop. A first step or a new text is built at once unless
        // the view asks otherwise (a live reply bound anew).
        bool stepwise = false;
        // Text after the parsed share is left for parseMore().
        bool more = false;
    };

    // `streaming`: more text is expected; the text usually grows by appending.
    // `inShares`: a new streaming text is parsed a share at a time too (a
    // long live reply shown anew).
    Update setText(const QString &text, bool streaming, bool inShares = false);
    // A streaming step that adds `more` at the end: its cost is that of the
    // text from the first open block on (at most a share), however long the
    // text before it. While text is left unparsed, `more` only joins it.
    Update append(QStringView more);
    // The next share of the text a step left unparsed.
    Update parseMore();
    bool hasUnparsed() const { return m_parsedEnd < visibleEnd(); }
    // The text is longer than a reply may show: where it is cut.
    bool isCut() const { return m_cutAt >= 0; }
    // How much of the text the blocks handed out so far show.
    qsizetype parsedLength() const { return m_parsedEnd; }

    // What the highlight placeholders in the texts given stand for (the
    // texts are protected by MarkdownHighlights::protect).
    void setHighlights(std::shared_ptr<const MarkdownHighlights> highlights) { m_highlights = std::move(highlights); }

    const QString &text() const { return m_text; }
    // While streaming, text past the cut is not kept (its holder has it
    // whole); text() is then the shown part only.
    void setDropsPastCut(bool drops) { m_dropsPastCut = drops; }
    bool droppedPastCut() const { return m_dropped; }
    // False once the final text is given, even while its last shares wait.
    bool isStreaming() const { return m_streaming && !m_ending; }
    // How much of the text the next streaming step need not parse.
    int committedOffset() const { return int(m_commitOffset); }
    int committedBlocks() const { return m_committedBlocks; }

private:
    Update full(const QString &text);
    // Parses m_text from the first open block on: all of it, or (`inShares`)
    // up to a line end a share further.
    Update tail(bool restart, bool inShares);

    // The end of the text that is shown.
    qsizetype visibleEnd() const { return m_cutAt >= 0 ? m_cutAt : m_text.size(); }
    // Lets go of the text past the cut, when the stream may.
    void dropPastCut();

    QString m_text;
    std::shared_ptr<const MarkdownHighlights> m_highlights;
    bool m_dropsPastCut = false;
    bool m_dropped = false;
    qsizetype m_cutAt = -1; // where a text too long to show is cut
    // The fence line of a long code block, or the header and delimiter rows
    // of a long table, that a committed piece cut: the text after the commit
    // is parsed after it, as the block's continuation.
    QString m_continuation;
    bool m_streaming = false;
    bool m_ending = false; // the text is final; shares of it are still unparsed
    qsizetype m_parsedEnd = 0;
    bool m_started = false;
    qsizetype m_commitOffset = 0;
    int m_committedBlocks = 0;
};
