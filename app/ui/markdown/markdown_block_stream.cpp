#include "ui/markdown/markdown_block_stream.h"

#include "ui/markdown/markdown_block_limits.h"
#include "ui/markdown/markdown_highlights.h"
#include "ui/markdown/markdown_parser.h"

#include <algorithm>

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

// The parsed blocks of `text` (which starts at `base`) as they are shown:
// blocks too long for the view in pieces. `counts[i]`: the blocks shown for
// blocks[i].
void cheapen(const QString &text, qsizetype base, std::vector<MdNode> &blocks, std::vector<qsizetype> &starts,
             const MarkdownHighlights *highlights, std::vector<int> *counts = nullptr)
{
    std::vector<MdNode> shown;
    std::vector<qsizetype> shownStarts;
    shown.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const qsizetype from = starts[i] - base;
        const qsizetype to = i + 1 < blocks.size() ? starts[i + 1] - base : text.size();
        const QStringView source = QStringView(text).mid(from, qMax<qsizetype>(0, to - from));
        // A block shown as its source shows highlights as written (one too
        // long to be a highlight shows its words without its tags).
        QString restored;
        if (highlights && source.size() > markdown_limits::kMaxBlockChars && MarkdownHighlights::mayHold(source))
            restored = highlights->restore(source);
        std::vector<MdNode> pieces =
            markdown_limits::cheapen(std::move(blocks[i]), restored.isNull() ? source : QStringView(restored));
        if (counts)
            counts->push_back(int(pieces.size()));
        for (MdNode &piece : pieces) {
            shown.push_back(std::move(piece));
            shownStarts.push_back(starts[i]);
        }
    }
    blocks = std::move(shown);
    starts = std::move(shownStarts);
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
        // A text too long to parse in one go (a tenth of a second) is parsed a
        // share at a time, as a stream that ends on it; references across
        // blocks are then left as they are written.
        constexpr qsizetype kWholeParseChars = 100000;
        const bool whole = text.size() <= kWholeParseChars && mayReferAcrossBlocks(text);
        // A stream that ends on the text it showed, or on more of it (the
        // last deltas can come with the end), keeps its committed blocks
        // unless something in it refers across blocks.
        if (m_started && m_streaming && text.size() >= m_text.size() && text.startsWith(m_text) && !whole) {
            m_ending = true;
            // Past the cut nothing shows: a stream that let go of that part
            // and has parsed the rest has shown all of the final text too.
            const bool allShown = text.size() == m_text.size() || (m_dropped && isCut());
            m_dropped = false;
            m_text = text;
            if (allShown && !hasUnparsed()) {
                m_streaming = false;
                m_ending = false;
                return Update{};
            }
            Update update = tail(false, true);
            update.stepwise = true;
            return update;
        }
        m_dropped = false;
        if (whole || text.size() <= kWholeParseChars)
            return full(text);
        m_text = text;
        m_ending = true;
        Update update = tail(true, true);
        update.stepwise = true;
        return update;
    }
    const bool appended = m_started && m_streaming && text.size() >= m_text.size() && text.startsWith(m_text);
    m_ending = false;
    m_text = text;
    m_dropped = false;
    // What is added past the cut shows nothing new.
    if (appended && isCut() && !hasUnparsed()) {
        dropPastCut();
        return Update{};
    }
    Update update = tail(!appended, appended || inShares);
    update.stepwise = appended;
    dropPastCut();
    return update;
}

void MarkdownBlockStream::dropPastCut()
{
    if (!m_dropsPastCut || !isCut() || !isStreaming() || m_text.size() <= m_cutAt)
        return;
    m_text.truncate(m_cutAt);
    m_text.squeeze();
    m_dropped = true;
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
    if (m_dropped) {
        // Past the cut, and its holder has the text whole.
        Update update;
        update.more = behind;
        return update;
    }
    m_text.append(more);
    dropPastCut();
    if (isCut() && !behind)
        return Update{};
    if (behind) {
        Update update;
        update.more = true;
        return update;
    }
    Update update = tail(false, true);
    update.stepwise = true;
    dropPastCut();
    return update;
}

MarkdownBlockStream::Update MarkdownBlockStream::parseMore()
{
    if (!hasUnparsed())
        return Update{};
    Update update = tail(false, true);
    update.stepwise = true;
    dropPastCut();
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
    m_continuation.clear();
    m_cutAt = markdown_limits::shownLength(text) < text.size() ? markdown_limits::shownLength(text) : -1;
    const QString shown = m_cutAt < 0 ? text : text.left(m_cutAt);
    MdDocument doc = MarkdownParser::parse(shown, m_highlights.get());
    Update update;
    update.changed = true;
    update.starts = blockStarts(shown, doc.blocks, 0);
    update.blocks = std::move(doc.blocks);
    cheapen(shown, 0, update.blocks, update.starts, m_highlights.get());
    // A whole text's blocks never change: short ones may share documents.
    m_committedBlocks = int(update.blocks.size());
    if (m_cutAt >= 0) {
        update.blocks.push_back(markdown_limits::cutNotice());
        update.starts.push_back(m_cutAt);
    }
    m_parsedEnd = visibleEnd();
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
        m_cutAt = -1;
        m_continuation.clear();
    }
    m_started = true;
    m_streaming = true;
    // Past the most a reply may show, the text is cut (where does not move
    // as the text grows on).
    if (m_cutAt < 0 && m_text.size() > markdown_limits::kMaxShownChars) {
        if (const qsizetype shown = markdown_limits::shownLength(m_text); shown < m_text.size())
            m_cutAt = shown;
    }
    // A share reaches a share past what was parsed, to a line end, as a step
    // of a stream may: what it leaves open is parsed again with the next
    // share (a block longer than a share too, as it would be while streaming).
    qsizetype end = visibleEnd();
    if (inShares && end - m_parsedEnd > kShareChars) {
        const qsizetype nl = m_text.lastIndexOf(u'\n', m_parsedEnd + kShareChars);
        if (nl >= m_parsedEnd) {
            end = nl + 1;
        } else {
            // A line longer than a share (a run with no break) is cut inside,
            // as a step of a stream may be.
            end = m_parsedEnd + kShareChars;
            if (m_text.at(end - 1).isHighSurrogate())
                --end;
        }
    }
    if (end > visibleEnd())
        end = visibleEnd();
    m_parsedEnd = end;
    Update update;
    update.changed = true;
    update.keptBlocks = m_committedBlocks;
    update.more = end < visibleEnd();
    auto add = [&update](std::vector<MdNode> &blocks, std::vector<qsizetype> &starts) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            update.blocks.push_back(std::move(blocks[i]));
            update.starts.push_back(starts[i]);
        }
    };
    for (;;) {
        // A code block or table that a cut below left open goes on as one:
        // its fence, or its header, opens the rest.
        // Blocks may be committed up to past the cut (the last one it
        // keeps): then nothing is left to parse.
        const QString rest = m_continuation + m_text.mid(m_commitOffset, qMax<qsizetype>(0, end - m_commitOffset));
        const qsizetype base = m_commitOffset - m_continuation.size();
        MdDocument doc = MarkdownParser::parse(rest, m_highlights.get());
        std::vector<qsizetype> starts = blockStarts(rest, doc.blocks, base);
        for (qsizetype &start : starts)
            start = qMax(start, m_commitOffset);
        // Blocks before the last one that starts on a finished line are closed for good.
        const int completeLines = MarkdownParser::completeLineCount(rest);
        int lastStable = -1;
        for (int i = 0; i < int(doc.blocks.size()); ++i) {
            if (doc.blocks[i].startLine <= completeLines && doc.blocks[i].startLine > 0)
                lastStable = i;
        }
        const int open = qMax(lastStable, 0);
        // A table past the rows it shows as a table is closed there at once,
        // so its rows are laid out once (a table's layout is slow).
        const bool longTable = !doc.blocks.empty() && doc.blocks[size_t(open)].type == MdType::Table &&
                               int(doc.blocks[size_t(open)].children.size()) >
                                   markdown_limits::tableRowsPerPart(int(doc.blocks[size_t(open)].alignments.size()));
        if (doc.blocks.empty() || (!longTable && end - starts[size_t(open)] <= markdown_limits::kMaxBlockChars)) {
            const qsizetype stableOffset = lastStable > 0 ? starts[size_t(lastStable)] : m_commitOffset;
            std::vector<int> counts;
            cheapen(rest, base, doc.blocks, starts, m_highlights.get(), &counts);
            if (lastStable > 0) {
                m_commitOffset = stableOffset;
                m_continuation.clear();
                for (int i = 0; i < lastStable; ++i)
                    m_committedBlocks += counts[size_t(i)];
            }
            add(doc.blocks, starts);
            break;
        }
        // The open block is longer than one the view shows whole: what of
        // it is more than a piece from the end is shown in pieces and closed
        // for good, so a step never parses or builds more than about the
        // longest block shown whole (the rest of it reads as a block of its own).
        const qsizetype from = starts[size_t(open)];
        qsizetype cut = end - markdown_limits::kPieceChars;
        QString nextContinuation;
        if (longTable) {
            // After its header, its delimiter row and the rows of one part (one a line);
            // the rest goes on under the same two lines.
            MdNode header;
            header.startLine = doc.blocks[size_t(open)].startLine;
            MdNode after;
            after.startLine = header.startLine +
                              markdown_limits::tableRowsPerPart(int(doc.blocks[size_t(open)].alignments.size())) + 1;
            MdNode rows;
            rows.startLine = header.startLine + 2;
            const std::vector<qsizetype> at = blockStarts(rest, {header, rows, after}, base);
            cut = at[2];
            nextContinuation = rest.mid(at[0] - base, at[1] - at[0]);
        } else if (const qsizetype nl = m_text.lastIndexOf(u'\n', cut - 1); nl >= from + markdown_limits::kPieceChars) {
            cut = nl + 1;
        }
        if (cut <= from)
            cut = qMin(end, from + markdown_limits::kPieceChars);
        if (m_text.at(cut - 1).isHighSurrogate())
            --cut;
        std::vector<MdNode> closed(std::make_move_iterator(doc.blocks.begin()),
                                   std::make_move_iterator(doc.blocks.begin() + open));
        std::vector<qsizetype> closedStarts(starts.begin(), starts.begin() + open);
        cheapen(rest, base, closed, closedStarts, m_highlights.get());
        m_committedBlocks += int(closed.size());
        add(closed, closedStarts);

        const QString fence = open == 0 ? m_continuation : QString();
        const QString segment = fence + m_text.mid(from, cut - from);
        MdDocument part = MarkdownParser::parse(segment, m_highlights.get());
        std::vector<qsizetype> partStarts = blockStarts(segment, part.blocks, from - fence.size());
        for (qsizetype &start : partStarts)
            start = qMax(start, from);
        if (!part.blocks.empty() && part.blocks.back().type == MdType::CodeBlock) {
            // A fenced code block the cut leaves open (its last line is no closing fence).
            const QStringView source = QStringView(segment).mid(partStarts.back() - (from - fence.size()));
            const QString opening = fence.isEmpty() ? source.left(source.indexOf(u'\n') + 1).toString() : fence;
            const QStringView marker = QStringView(opening).trimmed().left(3);
            const auto isFence = [&](QStringView line) {
                line = line.trimmed();
                return line.size() >= 3 &&
                       std::all_of(line.begin(), line.end(), [&](QChar c) { return c == marker[0]; });
            };
            QStringView body = QStringView(source).trimmed();
            const qsizetype lastBreak = body.lastIndexOf(u'\n');
            const bool closed = (lastBreak >= 0 || !fence.isEmpty()) && isFence(body.mid(lastBreak + 1));
            if ((marker == u"```" || marker == u"~~~") && opening.endsWith(u'\n') && !closed)
                nextContinuation = opening;
        }
        cheapen(segment, from - fence.size(), part.blocks, partStarts, m_highlights.get());
        m_committedBlocks += int(part.blocks.size());
        add(part.blocks, partStarts);
        m_commitOffset = cut;
        m_continuation = nextContinuation;
    }
    if (m_cutAt >= 0 && !update.more) {
        update.blocks.push_back(markdown_limits::cutNotice());
        update.starts.push_back(m_cutAt);
    }
    // The final text's last share: the stream has ended.
    if (m_ending && !update.more) {
        m_streaming = false;
        m_ending = false;
    }
    return update;
}
