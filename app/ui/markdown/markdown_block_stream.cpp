#include "ui/markdown/markdown_block_stream.h"

#include "ui/markdown/markdown_parser.h"

namespace {

// Offset of the start of line `line` (from 1) in `text`.
qsizetype lineOffset(const QString &text, int line)
{
    qsizetype offset = 0;
    for (int l = 1; l < line; ++l) {
        const qsizetype nl = text.indexOf(u'\n', offset);
        if (nl < 0)
            return text.size();
        offset = nl + 1;
    }
    return offset;
}

// Text whose meaning can reach across blocks: footnotes and reference links.
bool mayReferAcrossBlocks(const QString &text)
{
    return text.contains(QLatin1String("[^")) || text.contains(QLatin1String("]:"));
}

} // namespace

MarkdownBlockStream::Update MarkdownBlockStream::setText(const QString &text, bool streaming)
{
    if (m_started && text == m_text && streaming == m_streaming)
        return Update{};
    if (!streaming) {
        // A stream that ends on the text it already showed keeps its blocks
        // unless something in it refers across blocks.
        if (m_started && m_streaming && text == m_text && !mayReferAcrossBlocks(text)) {
            m_streaming = false;
            return Update{};
        }
        return full(text);
    }
    const bool appended = m_started && m_streaming && text.size() >= m_text.size() && text.startsWith(m_text);
    m_text = text;
    return tail(!appended);
}

MarkdownBlockStream::Update MarkdownBlockStream::append(QStringView more)
{
    if (!m_started || !m_streaming) {
        QString text = m_text;
        text.append(more);
        return setText(text, true);
    }
    if (more.isEmpty())
        return Update{};
    m_text.append(more);
    return tail(false);
}

MarkdownBlockStream::Update MarkdownBlockStream::full(const QString &text)
{
    m_text = text;
    m_started = true;
    m_streaming = false;
    m_commitOffset = 0;
    m_committedBlocks = 0;
    MdDocument doc = MarkdownParser::parse(text);
    Update update;
    update.changed = true;
    update.blocks = std::move(doc.blocks);
    update.footnotes = std::move(doc.footnotes);
    return update;
}

MarkdownBlockStream::Update MarkdownBlockStream::tail(bool restart)
{
    if (restart) {
        m_commitOffset = 0;
        m_committedBlocks = 0;
    }
    m_started = true;
    m_streaming = true;
    const QString rest = m_text.mid(m_commitOffset);
    MdDocument doc = MarkdownParser::parse(rest);
    Update update;
    update.changed = true;
    update.keptBlocks = m_committedBlocks;
    // Blocks before the last one that starts on a finished line are closed for good.
    const int completeLines = MarkdownParser::completeLineCount(rest);
    int lastStable = -1;
    for (int i = 0; i < int(doc.blocks.size()); ++i) {
        if (doc.blocks[i].startLine <= completeLines && doc.blocks[i].startLine > 0)
            lastStable = i;
    }
    if (lastStable > 0) {
        m_commitOffset += lineOffset(rest, doc.blocks[lastStable].startLine);
        m_committedBlocks += lastStable;
    }
    update.blocks = std::move(doc.blocks);
    return update;
}
