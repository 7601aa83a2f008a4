#pragma once
// Shows a Markdown text (with TeX formulas) and sizes itself to it. While a
// reply streams, each new text rebuilds only the blocks that can still change.
// Links open through link_opener; dragging selects text, which Ctrl+C copies.
#include "ui/markdown/markdown_block_stream.h"
#include "ui/markdown/markdown_resident_documents.h"
#include "ui/markdown/markdown_style.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class MarkdownBlockDocument;
class MarkdownHighlights;
class MarkdownTextObjects;
class QTextDocument;
class TexFormulaSource;

class MarkdownView : public QWidget {
    Q_OBJECT
public:
    // Without a renderer, formulas show as their TeX source.
    explicit MarkdownView(TexFormulaSource *renderer, QWidget *parent = nullptr);
    ~MarkdownView() override;

    void setMarkdownStyle(const MarkdownStyle &style);
    const MarkdownStyle &markdownStyle() const { return m_style; }

    // `streaming`: the text is a reply still growing.
    void setMarkdown(const QString &markdown, bool streaming = false);
    // The view is seen at its end (as a list at its end shows it): a long
    // whole text given from now on is read to its end before anything shows,
    // its last blocks are built first, and the blocks above them are built in
    // later turns of the event loop into the room a guess of their height
    // keeps, so what shows below does not move; and a height it takes in a
    // later turn is followed by the layouts around it before anything paints.
    void setOpensAtEnd(bool atEnd) { m_opensAtEnd = atEnd; }
    // Such a text is still being read to its end: nothing of it shows yet.
    bool isOpening() const { return m_opening; }
    // A whole text whose <mark>...</mark> spans show highlighted.
    void setHighlightedMarkdown(const QString &markdown);
    QString markdown() const;
    // Where the whole of a streaming text is held (a live reply's holder):
    // the view then keeps only the part it shows of a reply too long to show
    // whole, and asks the source for the rest (copying it, restyling).
    void setWholeTextSource(std::function<QString()> source);
    // Shows nothing and lets go of what the text was built into.
    void clear();
    // A streaming reply grew by `more`: only the blocks from the first open
    // one on are parsed, built, laid out and painted again.
    void appendMarkdown(QStringView more);
    // A streaming reply shown as a whole (a live row bound anew): a long one
    // is built over several turns of the event loop, as a flood of appended
    // text is.
    void setStreamingMarkdown(const QString &markdown);

    // The width the content needs, at most `maxWidth`. Remembered until the
    // content changes, so asking again after a layout at another width costs nothing.
    int idealWidth(int maxWidth) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QString selectedText() const;
    void selectAll();
    void clearSelection();
    bool hasSelection() const;

    // For tests and benchmarks: how many block documents exist, how many were
    // built so far, and how many hold their text documents built now (at most
    // kResidentDocuments, and what the last paint showed).
    int blockDocumentCount() const { return int(m_blocks.size()); }
    quint64 blocksBuilt() const { return m_blocksBuilt; }
    int residentDocumentsForTesting() const { return m_resident.count(); }
    // What a view keeps built: the text documents of the blocks it used last
    // (painted, hit, built), up to this weight (MarkdownResidentDocuments:
    // some 40 documents of a few lines, 17 of 32 paragraphs, 7 of a table
    // part). The others keep what they measured and are built again as they
    // come into view.
    static constexpr int kResidentWeight = 1024;
    static constexpr int kResidentDocuments = kResidentWeight / MarkdownResidentDocuments::kDocumentWeight;
    // Blocks of a long streamed step that later turns of the event loop
    // build (text not parsed yet counts as one), and how much of the text
    // the built blocks show.
    int pendingBlockCount() const;
    qsizetype builtTextLength() const;
    // Blocks whose height is guessed until a later turn lays them out at
    // the width the view was last laid out at.
    int pendingLayoutCount() const;
    // How much of the text the view holds itself.
    qsizetype heldTextLength() const { return m_stream.text().size(); }
    // The plain text of block `index`, and the document it is laid out in
    // (built again if it was let go of; valid until another one is built).
    QString blockText(int index) const;
    const QTextDocument *blockDocument(int index) const;

    // How long the cut line's link says that it copied the whole text.
    static constexpr int kCopiedMs = 5000;

Q_SIGNALS:
    // The cut line's link put the whole text on the clipboard.
    void wholeTextCopied();
    // A text shown from its end was read to its end and shows its last
    // blocks, or gave way before that (let go of, replaced, streamed into).
    void opened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Position {
        int block = -1;
        int offset = 0;
        bool operator<(const Position &o) const { return block < o.block || (block == o.block && offset < o.offset); }
        bool operator==(const Position &) const = default;
    };

    struct PendingBlock {
        MdNode node;
        qsizetype start = 0; // in the text
        // A part of the footnote section instead: definitions numbered from `firstFootnote`.
        std::vector<MdNode> footnotes;
        int firstFootnote = 0;
        qsizetype length = 0; // of its text
    };
    // A block of a text shown from its end that waits to be built: such a
    // text is read to its end before anything shows, and its thousands of
    // blocks wait packed into one buffer (pending, they hold some 200 bytes
    // a block and 150 a node).
    struct Waiting {
        qint32 start = 0;
        qint32 length = 0;
        // Its nodes: in which of m_waitingNodes (counted from the first ever
        // kept), where and how many bytes.
        qint32 part = 0;
        qint32 packedAt = 0;
        qint32 packedSize = 0;
        qint32 firstFootnote = 0;
        qint32 footnotes = 0;
        MdType type = MdType::Paragraph;
    };

    // Drops the built blocks (a long text's pages go back to the system).
    void releaseBlocks();
    // A text shown from its end gave way before it showed: opened() follows.
    void stopOpening();
    void applyUpdate(MarkdownBlockStream::Update update);
    // Builds pending blocks: all of them, or (`stepwise`) a turn's share.
    // Returns the first document it changed (the count when it only added).
    int buildPending(bool stepwise);
    // Where built blocks join the documents: before the last blocks of a
    // text shown from its end while the blocks above them are built.
    int frontEnd() const { return m_tailAt >= 0 ? m_tailAt : int(m_blocks.size()); }
    // A text shown from its end is read to its end: its last blocks, about a
    // window's height of them, are built; the others wait above them.
    void buildTail();
    // Builds the waiting blocks from `from` on in front of the documents, as
    // the blocks above them are built (grouped alike); returns how many
    // documents it made.
    int buildTailPart(size_t from);
    // The first `count` pending blocks wait packed; pending again, the next
    // `count` of those that wait.
    void wait(size_t count);
    void takeWaiting(size_t count);
    PendingBlock unpackWaiting(const Waiting &waiting) const;
    size_t waitingCount() const { return m_waiting.size(); }
    void clearWaiting();
    // The height a block not built will likely take at `width`.
    qreal guessHeight(qsizetype start, qsizetype length, MdType type, int footnotes, qreal width) const;
    // Keeps room above the last blocks for a guess of what is built above them.
    void reserveFront() const;
    // The height of the view changed outside a layout pass: the layouts
    // around it follow at once, before anything paints.
    void settleGeometry();
    // The next share of the pending blocks, or of the unparsed text, in a
    // later turn of the event loop.
    void queueBuild();
    // How many pending blocks, from the next, go into one document.
    size_t groupable() const;
    // The last document is a group that more blocks may join.
    bool groupIsOpen() const;
    void buildMore();
    // Blocks from `index` on changed: lay out, size and paint them again.
    void blocksChangedFrom(int index);
    // Tops and height for `width`; blocks past a share of layout work have
    // their heights guessed and are laid out in later turns of the event loop.
    void ensureLayout(qreal width) const;
    // Tops and the height from block `from` on, from the heights known or guessed.
    void place(int from) const;
    qreal heightOf(int index) const;
    void queueLayout() const;
    void layOutMore();
    // Block `index` laid out now (it is painted or hit), the blocks below it moved.
    void layOutNow(int index) const;
    // Lays block `index` out at `width`; the work it took, in layout costs.
    // A block not built is built for it and, unless `keep` (it is painted or
    // hit), let go of again once measured.
    int layOut(int index, qreal width, bool keep = false) const;
    void invalidateLayoutFrom(int index);
    int blockAt(qreal y) const;
    Position positionAt(const QPointF &point) const;
    QString anchorAt(const QPointF &point) const;
    void formulasChanged();
    void showText(const QString &markdown, bool streaming);
    // A new, empty stream that keeps what the view's source allows.
    void resetStream();
    // The cut line's link copies the whole text and says so for a while.
    void copyWholeText();
    void setCopiedNotice(bool copied);

    MarkdownStyle m_style;
    QPointer<TexFormulaSource> m_renderer;
    MarkdownTextObjects *m_objects = nullptr;
    MarkdownBlockStream m_stream;
    std::function<QString()> m_wholeText;
    // A highlighted text: what its placeholders stand for, and the text as given.
    std::shared_ptr<const MarkdownHighlights> m_highlights;
    QString m_highlightedSource;
    bool m_copiedNotice = false;
    quint64 m_copiedGeneration = 0;
    // Before the blocks: they leave it as they go.
    MarkdownResidentDocuments m_resident{kResidentWeight};
    std::vector<std::unique_ptr<MarkdownBlockDocument>> m_blocks;
    // The blocks after m_blocks that a long streamed step brought and that
    // are not built yet: each turn of the event loop builds a share, so a
    // flood of text never freezes the window.
    std::deque<PendingBlock> m_pending;
    bool m_buildQueued = false;
    bool m_opensAtEnd = false;
    bool m_opening = false;
    // While a text shown from its end builds its blocks above its last ones:
    // the first of those last documents (-1 otherwise), the text's blocks
    // they show, and where they start (the room kept above them).
    int m_tailAt = -1;
    int m_tailSource = 0;
    mutable qreal m_tailTop = -1;
    // The blocks that wait, in the text's order, and their nodes packed, one
    // buffer for the blocks each step let wait (each goes as they are taken).
    std::deque<Waiting> m_waiting;
    std::deque<QByteArray> m_waitingNodes;
    qint32 m_firstPart = 0;
    // Started as a step or a queued share begins: the slice it may take.
    QElapsedTimer m_turnClock;
    // A streamed step of at most this many blocks is built at once.
    static constexpr size_t kStepBlocks = 16;
    // The text's blocks the built documents show (a group shows several).
    int m_builtSource = 0;
    // The blocks of the last document while it is a group with room: it is
    // built again with the blocks that join it.
    std::vector<MdNode> m_openGroup;
    qsizetype m_openGroupChars = 0;
    int m_openGroupIndex = -1;
    // After the first blocks of a reply, committed short blocks are grouped,
    // at most this many, of about this much text, in one document.
    static constexpr int kUngroupedBlocks = 64;
    static constexpr size_t kGroupBlocks = 32;
    static constexpr qsizetype kGroupChars = 8000;
    // Blocks that start within this many characters keep their shaped glyphs.
    static constexpr qsizetype kGlyphCacheChars = 50000;
    // A text this long, or built into this much layout work (in layout
    // costs, about a table cell each), leaves much memory behind when it goes.
    static constexpr qsizetype kLargeChars = 100000;
    static constexpr int kLargeCost = 2000;
    quint64 m_blocksBuilt = 0;

    // Layout: block tops for one width, valid up to m_layoutValid blocks.
    mutable qreal m_layoutWidth = -1;
    mutable std::vector<qreal> m_tops;
    mutable int m_layoutValid = 0;
    mutable qreal m_height = 0;
    // Layout work done in one step, in block layout costs (about a table
    // cell each): a share takes some 5 to 10 ms.
    static constexpr int kLayoutBudget = 160;
    mutable bool m_layoutQueued = false;
    mutable bool m_geometryQueued = false;
    // Bumped whenever the blocks change.
    quint64 m_contentRevision = 0;
    // Heights at the widths last asked, for the blocks as they were at
    // m_heightsRevision.
    mutable std::array<std::pair<int, int>, 4> m_heights{};
    mutable quint64 m_heightsRevision = ~quint64(0);
    mutable int m_nextHeight = 0;

    // Bumped whenever the blocks or their layouts change; keys the ideal-width memo.
    mutable quint64 m_revision = 0;
    mutable quint64 m_idealRevision = ~quint64(0);
    mutable int m_idealMax = -1;
    mutable int m_idealWidth = 0;
    // m_widestUpTo[i]: the widest of blocks 0..i at m_widestMax, valid for
    // the first m_widestCount blocks, so a growing reply measures only its
    // rebuilt blocks.
    mutable std::vector<qreal> m_widestUpTo;
    mutable int m_widestCount = 0;
    mutable int m_widestMax = -1;

    QSet<QString> m_changedFormulas;
    bool m_refreshQueued = false;

    Position m_selectionAnchor;
    Position m_selectionEnd;
    QPointF m_pressPoint;
    bool m_pressed = false;
    bool m_dragged = false;
};
