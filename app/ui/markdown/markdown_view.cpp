#include "ui/markdown/markdown_view.h"

#include "core/tex/tex_formula_source.h"
#include "ui/markdown/link_opener.h"
#include "ui/markdown/markdown_block_document.h"
#include "ui/markdown/markdown_block_limits.h"
#include "ui/markdown/markdown_highlights.h"
#include "ui/markdown/markdown_node_pack.h"
#include "ui/markdown/markdown_text_objects.h"
#include "ui/markdown/released_memory.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The slice of a turn of the event loop a long text's building (or reading)
// takes at most, so a flood of text never freezes the window.
constexpr qint64 kBuildSliceMs = 2;

} // namespace

MarkdownView::MarkdownView(TexFormulaSource *renderer, QWidget *parent)
    : QWidget(parent), m_renderer(renderer), m_objects(new MarkdownTextObjects(renderer, this))
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (renderer) {
        connect(renderer, &TexFormulaSource::formulaChanged, this, [this](const QString &key) {
            m_changedFormulas.insert(key);
            if (!m_refreshQueued) {
                m_refreshQueued = true;
                QTimer::singleShot(0, this, &MarkdownView::formulasChanged);
            }
        });
        connect(renderer, &TexFormulaSource::imageReady, this, [this](const QString &) { update(); });
    }
}

MarkdownView::~MarkdownView()
{
    // The documents use the object handler while they go.
    releaseBlocks();
}

void MarkdownView::releaseBlocks()
{
    // A table of thousands of cells is large in a short text.
    int cost = 0;
    for (const auto &block : m_blocks)
        cost += block->layoutCost();
    const bool large = m_stream.text().size() > kLargeChars || m_blocks.size() > 256 || cost > kLargeCost;
    m_blocks.clear();
    m_builtSource = 0;
    m_openGroup.clear();
    m_pending.clear();
    stopOpening();
    m_tailAt = -1;
    m_tailSource = 0;
    clearWaiting();
    // What a long reply was built into is spread over many pages that the
    // allocator would keep; give them back to the system.
    if (large)
        released_memory::trimSoon();
}

void MarkdownView::clear()
{
    if (m_stream.text().isEmpty() && m_blocks.empty())
        return;
    releaseBlocks();
    m_highlights.reset();
    m_highlightedSource.clear();
    resetStream();
    m_tops.clear();
    m_widestUpTo.clear();
    invalidateLayoutFrom(0);
    m_height = 0;
    clearSelection();
    updateGeometry();
}

QString MarkdownView::markdown() const
{
    if (m_highlights)
        return m_highlightedSource;
    return m_stream.droppedPastCut() && m_wholeText ? m_wholeText() : m_stream.text();
}

void MarkdownView::setWholeTextSource(std::function<QString()> source)
{
    m_wholeText = std::move(source);
    m_stream.setDropsPastCut(bool(m_wholeText));
}

void MarkdownView::resetStream()
{
    m_stream = MarkdownBlockStream();
    m_stream.setDropsPastCut(bool(m_wholeText));
    m_stream.setHighlights(m_highlights);
    m_copiedNotice = false;
}

void MarkdownView::setMarkdownStyle(const MarkdownStyle &style)
{
    if (style == m_style)
        return;
    m_style = style;
    // Everything is rebuilt in the new colours.
    const QString text = markdown();
    const bool streaming = m_stream.isStreaming();
    const bool highlighted = bool(m_highlights);
    releaseBlocks();
    resetStream();
    invalidateLayoutFrom(0);
    if (highlighted)
        setHighlightedMarkdown(text);
    else if (!text.isEmpty())
        setMarkdown(text, streaming);
    update();
}

void MarkdownView::setHighlightedMarkdown(const QString &markdown)
{
    if (m_highlights && markdown == m_highlightedSource)
        return;
    MarkdownHighlights::Protected prepared = MarkdownHighlights::protect(markdown);
    if (!prepared.highlights) {
        setMarkdown(prepared.text);
        return;
    }
    // The placeholders mean something else in the new text: start afresh.
    m_highlights = std::move(prepared.highlights);
    m_highlightedSource = markdown;
    resetStream();
    showText(prepared.text, false);
}

void MarkdownView::setMarkdown(const QString &markdown, bool streaming)
{
    if (m_highlights) {
        m_highlights.reset();
        m_highlightedSource.clear();
        resetStream();
    }
    showText(markdown, streaming);
}

void MarkdownView::showText(const QString &markdown, bool streaming)
{
    m_turnClock.start();
    MarkdownBlockStream::Update update = m_stream.setText(markdown, streaming);
    // A long text (a long reply opened from the history) is built over
    // several turns of the event loop, as a flood of streamed text is.
    constexpr qsizetype kBuiltAtOnce = 20000;
    if (markdown.size() > kBuiltAtOnce)
        update.stepwise = true;
    // Such a text shown anew where it is seen at its end shows its end first.
    if (update.changed) {
        if (m_opensAtEnd && !streaming && update.stepwise && update.keptBlocks == 0)
            m_opening = true;
        else
            stopOpening();
    }
    applyUpdate(std::move(update));
}

void MarkdownView::stopOpening()
{
    // Queued: this runs inside a rebinding or a release, where whoever waits
    // (the chat's spinner) must not look at the list half changed.
    if (std::exchange(m_opening, false))
        QMetaObject::invokeMethod(this, &MarkdownView::opened, Qt::QueuedConnection);
}

void MarkdownView::appendMarkdown(QStringView more)
{
    m_turnClock.start();
    stopOpening();
    applyUpdate(m_stream.append(more));
}

void MarkdownView::setStreamingMarkdown(const QString &markdown)
{
    m_turnClock.start();
    stopOpening();
    MarkdownBlockStream::Update update = m_stream.setText(markdown, true, true);
    update.stepwise = true;
    applyUpdate(std::move(update));
}

void MarkdownView::applyUpdate(MarkdownBlockStream::Update update)
{
    if (!update.changed) {
        // Text joined what a flood left unparsed: the queued share takes it.
        if (update.more)
            queueBuild();
        return;
    }
    // The blocks of a text shown from its end wait, and its last blocks are
    // built before the blocks above them: only a text shown anew (nothing
    // kept) replaces them.
    if (m_tailAt >= 0 || (waitingCount() > 0 && update.keptBlocks == 0)) {
        const bool anew = update.keptBlocks == 0;
        m_blocks.clear();
        m_pending.clear();
        clearWaiting();
        m_openGroup.clear();
        m_builtSource = 0;
        m_tailAt = -1;
        m_tailSource = 0;
        if (!anew)
            update.keptBlocks = -1;
    }
    // Documents may each show several of the text's blocks (a group): the
    // stream counts blocks, the view documents.
    const int built = int(m_blocks.size());
    int keptDocuments = built;
    if (update.keptBlocks >= m_builtSource) {
        m_pending.resize(qMin(m_pending.size(), size_t(update.keptBlocks - m_builtSource)));
    } else {
        int source = m_builtSource;
        while (keptDocuments > 0 && source > update.keptBlocks)
            source -= m_blocks[size_t(--keptDocuments)]->sourceBlocks();
        if (source != update.keptBlocks || update.keptBlocks < 0) {
            // A group holds only blocks the stream has committed, so the
            // blocks it keeps never end inside one; should they, all is
            // shown anew.
            const QString text = m_highlights ? m_stream.text() : markdown();
            const bool streaming = m_stream.isStreaming();
            releaseBlocks();
            resetStream();
            MarkdownBlockStream::Update anew = m_stream.setText(text, streaming, true);
            anew.stepwise = true;
            applyUpdate(std::move(anew));
            return;
        }
        m_blocks.resize(size_t(keptDocuments));
        m_builtSource = source;
        // The open group stays open when only blocks after it went.
        if (!groupIsOpen()) {
            m_openGroup.clear();
            m_openGroupChars = 0;
        }
        m_pending.clear();
    }
    for (size_t i = 0; i < update.blocks.size(); ++i) {
        const qsizetype start = i < update.starts.size() ? update.starts[i] : 0;
        const qsizetype end = i + 1 < update.starts.size() ? update.starts[i + 1] : m_stream.parsedLength();
        m_pending.push_back(PendingBlock{std::move(update.blocks[i]), start, {}, 0, qMax<qsizetype>(0, end - start)});
    }
    // The footnote section, in parts of a bounded size.
    const qsizetype end = m_stream.parsedLength();
    for (size_t i = 0; i < update.footnotes.size(); i += markdown_limits::kFootnotesPerDocument) {
        PendingBlock part{MdNode(MdType::FootnoteDefinition), end, {}, int(i) + 1, 0};
        const size_t to = qMin(update.footnotes.size(), i + markdown_limits::kFootnotesPerDocument);
        part.footnotes.assign(std::make_move_iterator(update.footnotes.begin() + qsizetype(i)),
                              std::make_move_iterator(update.footnotes.begin() + qsizetype(to)));
        m_pending.push_back(std::move(part));
    }
    if (m_opening) {
        // What the stream committed waits while the text is read on.
        const int committed = qMin(m_stream.committedBlocks() - m_builtSource, int(m_pending.size()));
        if (committed > 0) {
            wait(size_t(committed));
            m_builtSource += committed;
        }
    }
    const int rebuilt = buildPending(update.stepwise);
    // A text still read to its end has shown nothing new.
    if (!m_opening || keptDocuments < built)
        blocksChangedFrom(std::min({keptDocuments, built, rebuilt}));
}

int MarkdownView::buildPending(bool stepwise)
{
    if (m_opening) {
        // Read to its end first (a slice of it per turn of the event loop).
        if (m_stream.hasUnparsed()) {
            queueBuild();
            return frontEnd();
        }
        buildTail();
        return 0;
    }
    int firstChanged = frontEnd();
    // The few blocks a step of a stream that keeps up brings are built at
    // once. More than that (a flood of text, a long reply shown anew) is built
    // a slice of time per turn of the event loop (its parsing included), one
    // slice per turn: while a later share is queued, a step only adds its
    // blocks behind the others.
    // The blocks above the last ones of a text shown from its end are built
    // in slices to the last (they may be heavy: parts of a long table).
    const bool sliced = stepwise && (m_pending.size() > kStepBlocks || m_tailAt >= 0);
    if (sliced && m_buildQueued)
        return firstChanged;
    for (int n = 0;; ++n) {
        // The blocks above the last ones of a text shown from its end come
        // from those that wait, a few groups' worth at a time.
        if (m_pending.size() <= kGroupBlocks)
            takeWaiting(2 * kGroupBlocks);
        if (m_pending.empty())
            break;
        if (sliced && n > 0 && m_turnClock.elapsed() >= kBuildSliceMs)
            break;
        const PendingBlock &next = m_pending.front();
        // Shaped glyphs are kept for the start of a reply only: past it, the
        // few blocks in view are shaped as they are painted. A reply already
        // long when its start is built (opened again, or come as a flood) is
        // read from its end, where the view opens: it keeps none.
        const bool cacheGlyphs = next.start < kGlyphCacheChars && m_stream.text().size() <= kLargeChars;
        // Past the first blocks, short blocks the stream has committed (they
        // never change again) share a document.
        const size_t grouped = groupable();
        if (grouped > 0) {
            // The last document, a group with room, takes these blocks too.
            if (groupIsOpen()) {
                m_blocks.erase(m_blocks.begin() + frontEnd() - 1);
                if (m_tailAt >= 0)
                    --m_tailAt;
                m_builtSource -= int(m_openGroup.size());
                firstChanged = qMin(firstChanged, frontEnd());
            } else {
                m_openGroup.clear();
                m_openGroupChars = 0;
            }
            for (size_t i = 0; i < grouped; ++i) {
                m_openGroupChars += m_pending.front().length;
                m_openGroup.push_back(std::move(m_pending.front().node));
                m_pending.pop_front();
            }
            m_blocks.insert(m_blocks.begin() + frontEnd(),
                            MarkdownBlockDocument::group(m_openGroup, m_style, m_objects, &m_resident));
            if (m_tailAt >= 0)
                ++m_tailAt;
            m_openGroupIndex = frontEnd() - 1;
            m_builtSource += int(m_openGroup.size());
            if (m_openGroup.size() >= kGroupBlocks || m_openGroupChars >= kGroupChars) {
                m_openGroup.clear();
                m_openGroupChars = 0;
            }
        } else {
            // A block still open goes after the group and is built again with
            // the next step; the group stays open while it is the last
            // document after that.
            PendingBlock &block = m_pending.front();
            std::unique_ptr<MarkdownBlockDocument> document;
            if (block.firstFootnote > 0)
                document = std::make_unique<MarkdownBlockDocument>(std::move(block.footnotes), m_style, m_objects,
                                                                   block.firstFootnote, cacheGlyphs, &m_resident);
            else
                document = std::make_unique<MarkdownBlockDocument>(std::move(block.node), m_style, m_objects,
                                                                   cacheGlyphs, &m_resident);
            m_blocks.insert(m_blocks.begin() + frontEnd(), std::move(document));
            if (m_tailAt >= 0)
                ++m_tailAt;
            m_pending.pop_front();
            ++m_builtSource;
        }
        ++m_blocksBuilt;
        // Laid out here, at the width the view has, so the slice bounds the
        // layout too (the view's own layout then finds it done).
        if (sliced && m_layoutWidth > 0) {
            m_blocks[size_t(frontEnd() - 1)]->setWidth(m_layoutWidth);
            m_blocks[size_t(frontEnd() - 1)]->height();
        }
    }
    if (!m_pending.empty() || waitingCount() > 0 || m_stream.hasUnparsed())
        queueBuild();
    return firstChanged;
}

void MarkdownView::wait(size_t count)
{
    count = qMin(count, m_pending.size());
    if (count == 0)
        return;
    const qint32 part = m_firstPart + qint32(m_waitingNodes.size());
    // Packed block by block, then joined at their size: a buffer grown by
    // appending would pass through twice its size and more.
    std::vector<QByteArray> blocks;
    blocks.reserve(count);
    qsizetype size = 0;
    for (size_t i = 0; i < count; ++i) {
        PendingBlock &block = m_pending.front();
        Waiting waiting;
        waiting.start = qint32(block.start);
        waiting.length = qint32(block.length);
        waiting.part = part;
        waiting.firstFootnote = block.firstFootnote;
        waiting.footnotes = qint32(block.footnotes.size());
        waiting.type = block.node.type;
        if (block.firstFootnote == 0) {
            block.footnotes.clear();
            block.footnotes.push_back(std::move(block.node));
        }
        blocks.push_back(markdown_node_pack::pack(block.footnotes));
        waiting.packedAt = qint32(size);
        waiting.packedSize = qint32(blocks.back().size());
        size += blocks.back().size();
        m_waiting.push_back(waiting);
        m_pending.pop_front();
    }
    QByteArray packed;
    packed.reserve(size);
    for (QByteArray &block : blocks)
        packed += std::exchange(block, QByteArray());
    m_waitingNodes.push_back(std::move(packed));
}

MarkdownView::PendingBlock MarkdownView::unpackWaiting(const Waiting &waiting) const
{
    const QByteArray &nodes = m_waitingNodes[size_t(waiting.part - m_firstPart)];
    std::vector<MdNode> unpacked =
        markdown_node_pack::unpack(QByteArray::fromRawData(nodes.constData() + waiting.packedAt, waiting.packedSize));
    PendingBlock block{MdNode(waiting.type), waiting.start, {}, waiting.firstFootnote, waiting.length};
    if (waiting.firstFootnote > 0)
        block.footnotes = std::move(unpacked);
    else if (!unpacked.empty())
        block.node = std::move(unpacked.front());
    return block;
}

void MarkdownView::takeWaiting(size_t count)
{
    // Unpacked, the nodes of a long block of inline tags weigh some ten times
    // its text: past the first, blocks are taken up to a bound on their text,
    // not only by count.
    constexpr qsizetype kTakenChars = 8 * 1024;
    qsizetype taken = 0;
    for (size_t i = 0; i < count && !m_waiting.empty() && (i == 0 || taken < kTakenChars); ++i) {
        taken += m_waiting.front().length;
        m_pending.push_back(unpackWaiting(m_waiting.front()));
        m_waiting.pop_front();
        // A buffer goes once its blocks are all taken.
        while (!m_waitingNodes.empty() && (m_waiting.empty() || m_waiting.front().part > m_firstPart)) {
            m_waitingNodes.pop_front();
            ++m_firstPart;
        }
    }
}

void MarkdownView::clearWaiting()
{
    m_waiting.clear();
    m_waitingNodes.clear();
    m_firstPart = 0;
}

bool MarkdownView::groupIsOpen() const { return !m_openGroup.empty() && m_openGroupIndex == frontEnd() - 1; }

size_t MarkdownView::groupable() const
{
    if (m_builtSource < kUngroupedBlocks || m_pending.empty() || m_pending.front().firstFootnote > 0)
        return 0;
    const int committed = m_stream.committedBlocks();
    // Blocks join the last document while it is a group with room.
    const bool joins = groupIsOpen();
    size_t blocks = joins ? m_openGroup.size() : 0;
    qsizetype chars = joins ? m_openGroupChars : 0;
    size_t count = 0;
    while (count < m_pending.size() && blocks < kGroupBlocks && m_builtSource + int(count) < committed) {
        const PendingBlock &block = m_pending[count];
        if (block.firstFootnote > 0 || !MarkdownBlockDocument::groups(block.node))
            break;
        if (blocks > 0 && chars + block.length > kGroupChars)
            break;
        chars += block.length;
        ++blocks;
        ++count;
    }
    return count;
}

void MarkdownView::queueBuild()
{
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    QTimer::singleShot(0, this, &MarkdownView::buildMore);
}

void MarkdownView::buildMore()
{
    m_buildQueued = false;
    m_turnClock.start();
    if (m_opening) {
        // Shares of a text shown from its end are read for the turn's slice;
        // nothing shows until its last blocks are built.
        while (m_opening && m_stream.hasUnparsed() && m_turnClock.elapsed() < kBuildSliceMs)
            applyUpdate(m_stream.parseMore());
        if (m_opening)
            return;
        settleGeometry();
        Q_EMIT opened();
        return;
    }
    // The next share of the text is parsed once the blocks of the last one
    // are nearly built; its parsing counts against the turn's slice.
    if (m_pending.size() < kStepBlocks && m_stream.hasUnparsed()) {
        applyUpdate(m_stream.parseMore());
        settleGeometry();
        return;
    }
    if (m_pending.empty() && waitingCount() == 0)
        return;
    int changed = buildPending(true);
    if (m_tailAt >= 0 && m_pending.empty() && waitingCount() == 0) {
        // Everything above the last blocks is built: they follow it now.
        changed = qMin(changed, m_tailAt);
        m_tailAt = -1;
        m_builtSource += std::exchange(m_tailSource, 0);
        m_openGroup.clear();
        m_openGroupChars = 0;
    }
    blocksChangedFrom(changed);
    settleGeometry();
}

void MarkdownView::buildTail()
{
    m_opening = false;
    // Read to its end: all of it waits. About a window's height of its last
    // blocks (or a screen's) are built, in parts from the end, each part's
    // blocks in their order.
    wait(m_pending.size());
    m_builtSource = 0;
    // A width a layout asked about while the view was set up (one pixel, as
    // a bubble made anew is asked) is none a reply is read at: the heights
    // are then guessed at the usual one, not measured at it.
    constexpr qreal kLeastReadWidth = 200;
    const bool widthKnown = m_layoutWidth >= kLeastReadWidth;
    const qreal width = widthKnown ? m_layoutWidth : 600;
    const QScreen *shownOn = screen();
    const qreal wanted = std::max(
        {qreal(400), qreal(window()->height()), shownOn ? qreal(shownOn->availableGeometry().height()) : qreal(0)});
    m_tailAt = 0;
    m_tailSource = 0;
    qreal shown = 0;
    while (waitingCount() > 0 && shown < wanted) {
        size_t from = m_waiting.size();
        for (qreal guessed = 0; from > 0 && shown + guessed < wanted;) {
            const Waiting &block = m_waiting[--from];
            guessed += guessHeight(block.start, block.length, block.type, block.footnotes, width);
        }
        const int made = buildTailPart(from);
        for (int i = 0; i < made; ++i) {
            const auto &block = m_blocks[size_t(i)];
            if (widthKnown)
                (void)layOut(i, m_layoutWidth, true);
            shown +=
                block->spaceAbove(m_style) + (widthKnown ? block->height() : block->estimatedHeight(width, m_style));
        }
    }
    m_tailTop = -1;
    if (waitingCount() == 0) {
        m_tailAt = -1;
        m_builtSource = std::exchange(m_tailSource, 0);
        clearWaiting();
    } else {
        queueBuild();
    }
}

int MarkdownView::buildTailPart(size_t from)
{
    // Built as the blocks above them will be, from where they start in the
    // text, in front of the documents of the parts after them; the blocks
    // above wait aside meanwhile.
    for (size_t i = from; i < m_waiting.size(); ++i)
        m_pending.push_back(unpackWaiting(m_waiting[i]));
    m_waiting.resize(from);
    while (!m_waitingNodes.empty() &&
           (m_waiting.empty() || m_waiting.back().part < m_firstPart + qint32(m_waitingNodes.size()) - 1))
        m_waitingNodes.pop_back();
    std::deque<Waiting> above;
    std::swap(above, m_waiting);
    const int documents = int(m_blocks.size());
    m_tailAt = 0;
    m_builtSource = int(from);
    m_openGroup.clear();
    m_openGroupChars = 0;
    buildPending(false);
    std::swap(above, m_waiting);
    m_tailSource += m_builtSource - int(from);
    m_tailAt = 0;
    m_builtSource = 0;
    m_openGroup.clear();
    m_openGroupChars = 0;
    return int(m_blocks.size()) - documents;
}

qreal MarkdownView::guessHeight(qsizetype start, qsizetype length, MdType type, int footnotes, qreal width) const
{
    // A line for each written line, more where it would wrap: ideographs
    // take about the font's size, other characters half of it.
    const qreal perLine = qMax<qreal>(1, width / m_style.fontPx);
    qreal lines = footnotes;
    if (footnotes == 0) {
        const QStringView source = QStringView(m_stream.text()).mid(start, length).trimmed();
        qreal line = 0;
        for (qsizetype at = 0; at <= source.size(); ++at) {
            if (at == source.size() || source[at] == u'\n') {
                lines += qMax<qreal>(1, std::ceil(line / perLine));
                line = 0;
            } else {
                line += source[at].unicode() >= 0x2E80 ? 1 : 0.5;
            }
        }
    }
    return MarkdownBlockDocument::spaceAbove(type, m_style) + lines * m_style.fontPx * m_style.lineHeight;
}

void MarkdownView::reserveFront() const
{
    // What is built above the last blocks, and a guess of what is not yet.
    qreal y = 0;
    for (int i = 0; i < m_tailAt; ++i)
        y += (i > 0 ? m_blocks[size_t(i)]->spaceAbove(m_style) : 0) + heightOf(i);
    for (const PendingBlock &block : m_pending)
        y += guessHeight(block.start, block.length, block.node.type, int(block.footnotes.size()), m_layoutWidth);
    for (const Waiting &block : m_waiting)
        y += guessHeight(block.start, block.length, block.type, block.footnotes, m_layoutWidth);
    m_tailTop = y > 0 ? y + m_blocks[size_t(m_tailAt)]->spaceAbove(m_style) : 0;
}

void MarkdownView::settleGeometry()
{
    updateGeometry();
    // Seen from the top, a view whose height runs ahead of its place shows
    // its top where it was (and a reply still streaming, its newest lines a
    // moment later); a whole text seen at its end would show another part of
    // it where its end was.
    if (!m_opensAtEnd || m_stream.isStreaming() || !isVisible() || heightForWidth(width()) == height())
        return;
    // The layouts around the view each ask the one around them in a later
    // turn of the event loop, and a paint may come between. Asked here, they
    // all follow before any paint (what was posted for them so far is done
    // with here), up to the scrolling area the view is in, whose own size
    // does not follow it.
    for (QWidget *around = parentWidget(); around; around = around->parentWidget()) {
        QCoreApplication::removePostedEvents(around, QEvent::LayoutRequest);
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(around, &request);
        const auto *area = qobject_cast<const QAbstractScrollArea *>(around->parentWidget());
        if (area && area->viewport() == around)
            break;
    }
}

void MarkdownView::blocksChangedFrom(int index)
{
    // What changed starts at the top of block `index`, or below the last
    // one (known when laid out).
    int repaintFrom = 0;
    if (index > 0 && index <= m_layoutValid && index <= int(m_tops.size()))
        repaintFrom = int(std::floor(index < int(m_tops.size()) ? m_tops[size_t(index)] : m_height));
    // Blocks built above the last ones of a text shown from its end take the
    // room kept for them: the last ones stay where they are (should they
    // move, the view's height changes and it is painted whole).
    int repaintTo = height();
    if (m_tailAt >= 0 && index <= m_tailAt && m_tailTop >= 0)
        repaintTo = int(std::ceil(m_tailTop));
    if (m_selectionAnchor.block >= index || m_selectionEnd.block >= index)
        clearSelection();
    invalidateLayoutFrom(index);
    updateGeometry();
    QWidget::update(QRect(0, repaintFrom, width(), qMax(0, repaintTo - repaintFrom)));
}

int MarkdownView::pendingBlockCount() const
{
    return int(m_pending.size() + waitingCount()) + (m_stream.hasUnparsed() ? 1 : 0);
}

int MarkdownView::pendingLayoutCount() const
{
    if (m_layoutWidth <= 0)
        return 0;
    return int(std::count_if(m_blocks.begin(), m_blocks.end(),
                             [this](const auto &block) { return block->knownHeight(m_layoutWidth) < 0; }));
}

qsizetype MarkdownView::builtTextLength() const
{
    if (!m_pending.empty())
        return m_pending.front().start;
    return waitingCount() > 0 ? m_waiting.front().start : m_stream.parsedLength();
}

void MarkdownView::invalidateLayoutFrom(int index)
{
    m_layoutValid = qMin(m_layoutValid, index);
    m_widestCount = qMin(m_widestCount, index);
    ++m_revision;
    ++m_contentRevision;
}

void MarkdownView::ensureLayout(qreal width) const
{
    width = qMax<qreal>(1, width);
    if (!qFuzzyCompare(width, m_layoutWidth)) {
        m_layoutWidth = width;
        m_layoutValid = 0;
        m_tailTop = -1;
    }
    const int count = int(m_blocks.size());
    if (m_layoutValid >= count && int(m_tops.size()) == count)
        return;
    // A long text is laid out a share at a time: what the share leaves has
    // its height guessed until a later turn of the event loop lays it out,
    // so no step lays out more than about a share.
    int budget = kLayoutBudget;
    bool behind = false;
    for (int i = m_layoutValid; i < count; ++i) {
        if (budget > 0 && m_blocks[size_t(i)]->knownHeight(width) < 0)
            budget -= layOut(i, width);
        behind = behind || m_blocks[size_t(i)]->knownHeight(width) < 0;
    }
    place(m_layoutValid);
    if (behind)
        queueLayout();
}

int MarkdownView::layOut(int index, qreal width, bool keep) const
{
    const auto &block = m_blocks[size_t(index)];
    if (block->isLaidOutAt(width))
        return 0;
    block->setWidth(width);
    // What its width is known to be may have changed.
    m_widestCount = qMin(m_widestCount, index);
    ++m_revision;
    // Content that lays out the same at this width took no work.
    if (block->isLaidOutAt(width))
        return 0;
    const bool built = block->isBuilt();
    (void)block->height();
    if (built || keep)
        return block->layoutCost();
    // Built to be measured (about as much work again as its layout), and let
    // go of: the documents kept built are those of the blocks in view.
    block->release();
    return 2 * block->layoutCost();
}

void MarkdownView::place(int from) const
{
    const int count = int(m_blocks.size());
    m_tops.resize(size_t(count));
    qreal y = 0;
    if (from > 0)
        y = m_tops[size_t(from - 1)] + heightOf(from - 1);
    for (int i = from; i < count; ++i) {
        if (i > 0)
            y += m_blocks[size_t(i)]->spaceAbove(m_style);
        if (i == m_tailAt) {
            // The last blocks of a text shown from its end, below the room
            // kept for the blocks above them.
            if (m_tailTop < 0)
                reserveFront();
            y = qMax(y, m_tailTop);
        }
        m_tops[size_t(i)] = y;
        y += heightOf(i);
    }
    m_layoutValid = count;
    m_height = y;
}

qreal MarkdownView::heightOf(int index) const
{
    const auto &block = m_blocks[size_t(index)];
    const qreal known = block->knownHeight(m_layoutWidth);
    return known >= 0 ? known : block->estimatedHeight(m_layoutWidth, m_style);
}

void MarkdownView::queueLayout() const
{
    if (m_layoutQueued)
        return;
    m_layoutQueued = true;
    QTimer::singleShot(0, const_cast<MarkdownView *>(this), &MarkdownView::layOutMore);
}

void MarkdownView::layOutMore()
{
    m_layoutQueued = false;
    if (m_layoutWidth <= 0)
        return;
    int budget = kLayoutBudget;
    int first = -1;
    bool behind = false;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        if (m_blocks[size_t(i)]->knownHeight(m_layoutWidth) >= 0)
            continue;
        if (budget <= 0) {
            behind = true;
            break;
        }
        budget -= layOut(i, m_layoutWidth);
        if (first < 0)
            first = i;
    }
    if (first >= 0) {
        if (first < m_layoutValid)
            place(first);
        update();
        settleGeometry();
    }
    if (behind)
        queueLayout();
}

void MarkdownView::layOutNow(int index) const
{
    const auto &block = m_blocks[size_t(index)];
    if (block->isLaidOutAt(m_layoutWidth))
        return;
    const qreal guessed = heightOf(index);
    (void)layOut(index, m_layoutWidth, true);
    if (qFuzzyCompare(block->height(), guessed))
        return;
    // The blocks below move: their tops, and the view's height, follow.
    place(index);
    if (!std::exchange(m_geometryQueued, true))
        QTimer::singleShot(0, this, [this] {
            m_geometryQueued = false;
            const_cast<MarkdownView *>(this)->settleGeometry();
        });
}

int MarkdownView::idealWidth(int maxWidth) const
{
    if (m_idealRevision == m_revision && m_idealMax == maxWidth)
        return m_idealWidth;
    // Laid out nowhere yet: first at the widest the view may be.
    if (m_layoutWidth <= 0)
        ensureLayout(maxWidth);
    // The width is asked at the widest the view may be (a bubble's), and the
    // view is then laid out at the width it takes: the answer comes from what
    // the blocks are known to take at any width, not from a layout at this
    // one. Laying the view out at each of the two widths in turn would guess
    // the blocks past a share again each time, and a guess may need all the
    // width: the view would widen and narrow for as long as it shows.
    if (maxWidth != m_widestMax) {
        m_widestMax = maxWidth;
        m_widestCount = 0;
    }
    const int count = int(m_blocks.size());
    m_widestUpTo.resize(size_t(count));
    int budget = kLayoutBudget;
    bool measured = false;
    while (m_widestCount < count) {
        const int i = m_widestCount;
        const auto &block = m_blocks[size_t(i)];
        qreal widest = block->knownIdealWidth(maxWidth);
        if (widest < 0 && budget > 0) {
            // Not known there yet (a new block): measured there, a share at a
            // time; its layout at the view's width follows.
            budget -= layOut(i, maxWidth);
            measured = true;
            widest = block->knownIdealWidth(maxWidth);
        }
        // A block not measured yet may need all the width.
        if (widest < 0)
            widest = maxWidth;
        const qreal before = i > 0 ? m_widestUpTo[size_t(i - 1)] : 0;
        m_widestUpTo[size_t(i)] = qMax(before, widest);
        m_widestCount = i + 1;
    }
    if (measured && !qFuzzyCompare(qreal(qMax(1, maxWidth)), m_layoutWidth))
        queueLayout();
    m_idealRevision = m_revision;
    m_idealMax = maxWidth;
    m_idealWidth = qMin(maxWidth, int(std::ceil(count > 0 ? m_widestUpTo.back() : 0)));
    return m_idealWidth;
}

int MarkdownView::heightForWidth(int width) const
{
    // Layouts around the view ask at several widths (their hints, the area
    // with and without its scroll bar); each is laid out once, not at every ask.
    const int key = qMax(1, width);
    if (!qFuzzyCompare(qreal(key), m_layoutWidth) && m_heightsRevision == m_contentRevision) {
        for (const auto &[w, h] : m_heights)
            if (w == key)
                return h;
    }
    ensureLayout(width);
    const int height = int(std::ceil(m_height));
    if (pendingLayoutCount() == 0) {
        if (m_heightsRevision != m_contentRevision) {
            m_heights = {};
            m_heightsRevision = m_contentRevision;
        }
        m_heights[size_t(m_nextHeight)] = {key, height};
        m_nextHeight = (m_nextHeight + 1) % int(m_heights.size());
    }
    return height;
}

QSize MarkdownView::sizeHint() const
{
    // Not laid out yet: a guess from the text, laid out once the layout
    // around gives the view its width (a layout at a hint's width first would
    // be thrown away).
    if (m_layoutWidth <= 1) {
        constexpr qreal kGuessWidth = 600;
        qreal height = 0;
        for (size_t i = 0; i < m_blocks.size(); ++i)
            height +=
                (i > 0 ? m_blocks[i]->spaceAbove(m_style) : 0) + m_blocks[i]->estimatedHeight(kGuessWidth, m_style);
        return QSize(int(kGuessWidth), int(std::ceil(height)));
    }
    // At the width it is laid out at: a hint asked at another width would lay
    // a long text out again each time the layout around it asks for hints.
    // Content as wide as its ideal width is as tall at any width above it.
    const int laidOut = int(m_layoutWidth);
    return QSize(idealWidth(laidOut), heightForWidth(laidOut));
}

QSize MarkdownView::minimumSizeHint() const { return QSize(0, 0); }

QString MarkdownView::blockText(int index) const
{
    if (index < 0 || index >= int(m_blocks.size()))
        return QString();
    return m_blocks[size_t(index)]->text(0, m_blocks[size_t(index)]->length());
}

const QTextDocument *MarkdownView::blockDocument(int index) const
{
    return index >= 0 && index < int(m_blocks.size()) ? m_blocks[size_t(index)]->document() : nullptr;
}

void MarkdownView::formulasChanged()
{
    m_refreshQueued = false;
    const QSet<QString> keys = std::exchange(m_changedFormulas, {});
    int first = -1;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        if (m_blocks[size_t(i)]->refreshFormulas(keys) && first < 0)
            first = i;
    }
    if (first < 0)
        return;
    invalidateLayoutFrom(first);
    update();
    settleGeometry();
}

void MarkdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ensureLayout(width());
}

int MarkdownView::blockAt(qreal y) const
{
    if (m_blocks.empty())
        return -1;
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    return qMax(0, int(it - m_tops.begin()) - 1);
}

void MarkdownView::paintEvent(QPaintEvent *event)
{
    ensureLayout(width());
    // The blocks painted stay built at least until the next paint; any other
    // block built meanwhile may take the place of one painted before.
    m_resident.startPaint();
    QPainter painter(this);
    const QRectF clip = event->rect();
    const Position start = qMin(m_selectionAnchor, m_selectionEnd);
    const Position end = qMax(m_selectionAnchor, m_selectionEnd);
    for (int i = qMax(0, blockAt(clip.top())); i < int(m_blocks.size()); ++i) {
        const qreal top = m_tops[size_t(i)];
        if (top > clip.bottom())
            break;
        // A block whose height was guessed is laid out as it comes into view.
        layOutNow(i);
        const auto &block = m_blocks[size_t(i)];
        int selFrom = 0;
        int selTo = 0;
        if (start.block >= 0 && !(start == end) && i >= start.block && i <= end.block) {
            selFrom = i == start.block ? start.offset : 0;
            selTo = i == end.block ? end.offset : block->length();
        }
        painter.save();
        painter.translate(0, top);
        block->paint(&painter, clip.translated(0, -top), selFrom, selTo, m_style);
        painter.restore();
    }
    m_resident.endPaint();
}

MarkdownView::Position MarkdownView::positionAt(const QPointF &point) const
{
    ensureLayout(width());
    int index = blockAt(point.y());
    if (index < 0)
        return Position{};
    layOutNow(index);
    index = blockAt(point.y());
    const auto &block = m_blocks[size_t(index)];
    const QPointF local(point.x(), point.y() - m_tops[size_t(index)]);
    if (local.y() > block->height())
        return Position{index, block->length()};
    return Position{index, qMax(0, block->hitTest(local, true))};
}

QString MarkdownView::anchorAt(const QPointF &point) const
{
    ensureLayout(width());
    int index = blockAt(point.y());
    if (index < 0)
        return QString();
    layOutNow(index);
    index = blockAt(point.y());
    return m_blocks[size_t(index)]->anchorAt(QPointF(point.x(), point.y() - m_tops[size_t(index)]));
}

void MarkdownView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragged = false;
    m_pressPoint = event->position();
    m_selectionAnchor = positionAt(event->position());
    m_selectionEnd = m_selectionAnchor;
    update();
}

void MarkdownView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        setCursor(anchorAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        return;
    }
    if ((event->position() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        m_dragged = true;
    m_selectionEnd = positionAt(event->position());
    update();
}

void MarkdownView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (!m_dragged) {
        clearSelection();
        const QString target = anchorAt(event->position());
        if (target == QStringView(markdown_limits::kCopyAllTarget))
            copyWholeText();
        else if (!target.isEmpty())
            link_opener::open(target);
    }
}

void MarkdownView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MarkdownView::hasSelection() const
{
    return m_selectionAnchor.block >= 0 && !(m_selectionAnchor == m_selectionEnd);
}

void MarkdownView::clearSelection()
{
    m_selectionAnchor = Position{};
    m_selectionEnd = Position{};
    update();
}

void MarkdownView::selectAll()
{
    if (m_blocks.empty())
        return;
    m_selectionAnchor = Position{0, 0};
    m_selectionEnd = Position{int(m_blocks.size()) - 1, m_blocks.back()->length()};
    update();
}

QString MarkdownView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const Position start = qMin(m_selectionAnchor, m_selectionEnd);
    const Position end = qMax(m_selectionAnchor, m_selectionEnd);
    QStringList parts;
    for (int i = start.block; i <= end.block && i < int(m_blocks.size()); ++i) {
        const auto &block = m_blocks[size_t(i)];
        parts << block->text(i == start.block ? start.offset : 0, i == end.block ? end.offset : block->length());
    }
    return parts.join(QStringLiteral("\n\n"));
}

void MarkdownView::copyWholeText()
{
    QGuiApplication::clipboard()->setText(markdown());
    setCopiedNotice(true);
    // Each copy starts its own reset; only the last one's ends the notice.
    const quint64 generation = ++m_copiedGeneration;
    QTimer::singleShot(kCopiedMs, this, [this, generation] {
        if (generation == m_copiedGeneration)
            setCopiedNotice(false);
    });
    Q_EMIT wholeTextCopied();
}

void MarkdownView::setCopiedNotice(bool copied)
{
    // The cut line is the last document once everything before it is built.
    if (copied == m_copiedNotice || !m_stream.isCut() || (!m_pending.empty() && m_tailAt < 0) || m_blocks.empty())
        return;
    const int last = int(m_blocks.size()) - 1;
    if (m_blocks.back()->sourceBlocks() != 1 ||
        !blockText(last).startsWith(QStringView(markdown_limits::kCutNoticeText)))
        return;
    m_copiedNotice = copied;
    m_blocks.back() = std::make_unique<MarkdownBlockDocument>(markdown_limits::cutNotice(copied), m_style, m_objects,
                                                              true, &m_resident);
    blocksChangedFrom(last);
}
