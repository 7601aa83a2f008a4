#include "ui/markdown/markdown_block_stream.h"

#include "ui/markdown/markdown_parser.h"

namespace {

// Where each block starts in `text` (the start of its first line), plus `base`;
// a block without a known line starts where the one before it does.
std::vector<qsizetype> blockStarts(const QString &text, const std::vector<MdNode> &blocks, qsizetype base)
{
    std::vector<qsizetype> starts;
    starts.reserve(blocks.size());
    int line = 1;
    qsizetype offset = 0;
    for (const MdNode &block : blocks) {
        while (line < block.startLine) {
            const qsizetype nl = text.indexOf(u'\n', offset);
            if (nl < 0) {
                offset = text.size();
                break;
            }
            offset = nl + 1;
            ++line;
        }
        starts.push_back(base + offset);
    }
    return starts;
}

// Text whose meaning can reach across blocks: footnotes and reference links.
bool mayReferAcrossBlocks(const QString &text)
{
    return text.contains(QLatin1String("[^")) || text.contains(QLatin1String("]:"));
}

} // namespace

MarkdownBlockStream::Update MarkdownBlockStream::setText(const QString &text, bool streaming, bool inShares)
{
    if (m_started && text == m_text && streaming == isStreaming())
        return Update{};
    if (!streaming) {
        // A stream that ends on the text it showed, or on more of it (the
        // last deltas can come with the end), keeps its committed blocks
        // unless something in it refers across blocks.
        if (m_started && m_streaming && text.size() >= m_text.size() && text.startsWith(m_text) &&
            !mayReferAcrossBlocks(text)) {
            m_ending = true;
            if (text.size() == m_text.size() && !hasUnparsed()) {
                m_streaming = false;
                m_ending = false;
                return Update{};
            }
            m_text = text;
            Update update = tail(false, true);
            update.stepwise = true;
            return update;
        }
        return full(text);
    }
    const bool appended = m_started && m_streaming && text.size() >= m_text.size() && text.startsWith(m_text);
    m_ending = false;
    m_text = text;
    Update update = tail(!appended, appended || inShares);
    update.stepwise = appended;
    return update;
}

MarkdownBlockStream::Update MarkdownBlockStream::append(QStringView more)
{
    if (!m_started || !isStreaming()) {
        QString text = m_text;
        text.append(more);
        return setText(text, true);
    }
    if (more.isEmpty())
        return Update{};
    const bool behind = hasUnparsed();
    m_text.append(more);
    if (behind) {
        Update update;
        update.more = true;
        return update;
    }
    Update update = tail(false, true);
    update.stepwise = true;
    return update;
}

MarkdownBlockStream::Update MarkdownBlockStream::parseMore()
{
    if (!hasUnparsed())
        return Update{};
    Update update = tail(false, true);
    update.stepwise = true;
    return update;
}

MarkdownBlockStream::Update MarkdownBlockStream::full(const QString &text)
{
    m_text = text;
    m_started = true;
    m_streaming = false;
    m_ending = false;
    m_commitOffset = 0;
    m_committedBlocks = 0;
    m_parsedEnd = text.size();
    MdDocument doc = MarkdownParser::parse(text);
    Update update;
    update.changed = true;
    update.starts = blockStarts(text, doc.blocks, 0);
    update.blocks = std::move(doc.blocks);
    update.footnotes = std::move(doc.footnotes);
    return update;
}

MarkdownBlockStream::Update MarkdownBlockStream::tail(bool restart, bool inShares)
{
    // A few dozen short blocks: about a millisecond of parsing.
    constexpr qsizetype kShareChars = 1500;
    if (restart) {
        m_commitOffset = 0;
        m_committedBlocks = 0;
        m_parsedEnd = 0;
    }
    m_started = true;
    m_streaming = true;
    // A share reaches a share past what was parsed, to a line end, as a step
    // of a stream may: what it leaves open is parsed again with the next
    // share (a block longer than a share too, as it would be while streaming).
    qsizetype end = m_text.size();
    if (inShares && end - m_parsedEnd > kShareChars) {
        const qsizetype nl = m_text.lastIndexOf(u'\n', m_parsedEnd + kShareChars);
        if (nl >= m_parsedEnd)
            end = nl + 1;
        else if (const qsizetype next = m_text.indexOf(u'\n', m_parsedEnd + kShareChars); next >= 0)
            end = next + 1;
    }
    m_parsedEnd = end;
    const QString rest = m_text.mid(m_commitOffset, end - m_commitOffset);
    MdDocument doc = MarkdownParser::parse(rest);
    Update update;
    update.changed = true;
    update.keptBlocks = m_committedBlocks;
    update.more = end < m_text.size();
    update.starts = blockStarts(rest, doc.blocks, m_commitOffset);
    // Blocks before the last one that starts on a finished line are closed for good.
    const int completeLines = MarkdownParser::completeLineCount(rest);
    int lastStable = -1;
    for (int i = 0; i < int(doc.blocks.size()); ++i) {
        if (doc.blocks[i].startLine <= completeLines && doc.blocks[i].startLine > 0)
            lastStable = i;
    }
    if (lastStable > 0) {
        m_commitOffset = update.starts[size_t(lastStable)];
        m_committedBlocks += lastStable;
    }
    update.blocks = std::move(doc.blocks);
    // The final text's last share: the stream has ended.
    if (m_ending && !update.more) {
        m_streaming = false;
        m_ending = false;
    }
    return update;
}
