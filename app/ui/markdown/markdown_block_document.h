#pragma once
// One top-level Markdown block laid out as a text document, with what the text
// layout does not draw itself: code-block panels, quote and alert rules, list
// markers and task check boxes. The view stacks these one under the other, so
// a streaming reply rebuilds only its last blocks. A block may let go of its
// text document and build it again: what it measured stays known.
#include "ui/markdown/markdown_node.h"
#include "ui/markdown/markdown_style.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <array>
#include <list>
#include <memory>
#include <vector>

class MarkdownResidentDocuments;
class MarkdownTextObjects;
class QPainter;
class QTextFrame;

struct MarkdownDecorations {
    enum class PanelKind {
        Code,
        Quote,
        Alert
    };
    struct Panel {
        PanelKind kind;
        QTextFrame *frame;
        QColor rule; // quote and alert rules
    };
    struct Marker {
        int blockNumber;   // the first block of the list item
        qreal contentLeft; // where the item's text starts, in document coordinates
        QString text;      // bullet or number; empty for a check box
        int checked = -1;  // task items
        QFont font;
        QColor color;
    };
    QList<Panel> panels;
    QList<Marker> markers;
    QStringList formulaKeys;
    // Whether a formula or a swatch was written (the document needs the object handlers).
    bool hasObjects = false;
    // A group: where each of its blocks but the first starts (positions, in order).
    QList<int> blockStarts;
    // Where links are and where they go, in order. Targets are kept here
    // rather than in the text's formats: a format with a target of its own
    // per link costs about a kilobyte, and a long reply has thousands.
    struct Link {
        int start;
        int end;
        QString href;
        int outer = -1; // the link this one is inside (an image in a link)
    };
    QList<Link> links;
};

class MarkdownBlockDocument {
public:
    enum class Kind {
        Block,
        Group,
        Footnotes
    };

    // `style` and `objects` outlive the block: a block in `resident` lets go
    // of its text document when more recently used ones take its place, and
    // builds it again from them. `cacheGlyphs`: keep the shaped text after
    // layout, so paints do not shape it again (memory for speed).
    MarkdownBlockDocument(MdNode block, const MarkdownStyle &style, MarkdownTextObjects *objects,
                          bool cacheGlyphs = true, MarkdownResidentDocuments *resident = nullptr);
    // The footnote section: a rule, then the definitions by number; or, from
    // a `first` after 1, a later part of it.
    MarkdownBlockDocument(std::vector<MdNode> footnotes, const MarkdownStyle &style, MarkdownTextObjects *objects,
                          int first = 1, bool cacheGlyphs = true, MarkdownResidentDocuments *resident = nullptr);
    // Several short blocks of a long reply (paragraphs, headings) in one
    // document: a document costs some 15 KB before its text.
    static std::unique_ptr<MarkdownBlockDocument> group(std::vector<MdNode> blocks, const MarkdownStyle &style,
                                                        MarkdownTextObjects *objects,
                                                        MarkdownResidentDocuments *resident = nullptr);
    // Blocks of the kinds a group holds.
    static bool groups(const MdNode &block) { return block.type == MdType::Paragraph || block.type == MdType::Heading; }
    ~MarkdownBlockDocument();
    MarkdownBlockDocument(const MarkdownBlockDocument &) = delete;
    MarkdownBlockDocument &operator=(const MarkdownBlockDocument &) = delete;

    MdType type() const { return m_type; }
    // How many of the text's top-level blocks this document shows.
    int sourceBlocks() const { return m_sourceBlocks; }
    // The text document, built again when it was let go of.
    QTextDocument *document() const;
    // Whether its text document is built now.
    bool isBuilt() const { return bool(m_built); }
    // Lets go of the text document, keeping what it measured, its text and
    // its blocks packed (a view keeps only the documents it uses built).
    void release();

    // Lays the block out for a width; cached until the width changes. A block
    // not built is built when its height is asked.
    void setWidth(qreal width);
    qreal height() const;
    // Laid out for `width`: height() costs nothing.
    bool isLaidOutAt(qreal width) const { return qFuzzyCompare(m_width, width) && m_height >= 0; }
    // The height at `width` when it is known without laying out there: laid
    // out there, laid out there before (at one of the last few widths), or
    // the same at any width as wide as its content; else -1. Once known at a
    // width it stays known until the content changes, so a view asked at a
    // few widths in turn lays each out once.
    qreal knownHeight(qreal width) const;
    // A guess at the height for `width` without laying out: the height it had
    // at the width before, or one from its text.
    qreal estimatedHeight(qreal width, const MarkdownStyle &style) const;
    // What laying it out costs, in units of about a table cell's layout
    // (some 200 characters of running text).
    int layoutCost() const { return m_layoutCost; }
    // The width the content takes: its widest line, or the whole width once
    // text wraps.
    qreal idealWidth() const;
    // idealWidth() at `width` as far as it is known without laying out there
    // (content that did not need a width is as wide at any width above its
    // widest line; content that filled a width fills any narrower one), or
    // -1. Once known at a width it stays known until the content changes, so
    // sizes asked of a view never go back to guesses.
    qreal knownIdealWidth(qreal width) const;
    // Space the view leaves above this block when it is not the first one.
    qreal spaceAbove(const MarkdownStyle &style) const;
    static qreal spaceAbove(MdType type, const MarkdownStyle &style);

    // Re-lays out the parts that show these formulas (their pictures arrived).
    bool refreshFormulas(const QSet<QString> &keys);

    void paint(QPainter *painter, const QRectF &clip, int selectionStart, int selectionEnd,
               const MarkdownStyle &style) const;

    // Text position under a point (block coordinates), -1 outside the text.
    int hitTest(const QPointF &point, bool fuzzy) const;
    // The link target under a point, or empty.
    QString anchorAt(const QPointF &point) const;
    int length() const { return m_length; } // positions a selection can span
    // Plain text of a range, formulas as their TeX source, blocks on lines of
    // their own (all of it costs nothing once the document was let go of).
    QString text(int from, int to) const;

private:
    friend class MarkdownResidentDocuments;
    // The text document and what is drawn around it: only while built.
    struct Built {
        std::unique_ptr<QTextDocument> doc;
        MarkdownDecorations decorations;
    };

    MarkdownBlockDocument(Kind kind, std::vector<MdNode> nodes, const MarkdownStyle &style,
                          MarkdownTextObjects *objects, bool cacheGlyphs, MarkdownResidentDocuments *resident);
    static bool laysOutTheSameAtAnyWidth(const QTextDocument &doc);
    // Builds the text document from the blocks (unpacked again when they were
    // packed) and, in a view, counts it as used.
    const Built &built() const;
    void build() const;
    void measure();
    void measureIdealWidth(const QTextDocument &doc) const;
    static QString textOf(const Built &built, int from, int to);

    Kind m_kind = Kind::Block;
    const MarkdownStyle *m_style;
    MarkdownTextObjects *m_objects;
    MarkdownResidentDocuments *m_resident;
    mutable std::unique_ptr<Built> m_built;
    // The blocks it shows, packed once its document is built; unpacked only
    // to build it again.
    mutable std::vector<MdNode> m_nodes;
    mutable QByteArray m_packed;
    // All of its text, kept once the document was let go of (copying a long
    // selection builds nothing).
    QString m_text;
    bool m_textKept = false;
    mutable std::list<MarkdownBlockDocument *>::iterator m_residentAt;
    mutable quint32 m_paintStamp = 0;
    int m_firstFootnote = 1;
    bool m_cacheGlyphs = true;
    bool m_sameAtAnyWidth = false;
    MdType m_type = MdType::Paragraph;
    // The part of a heavy container that goes on from the document before:
    // the space above it then, else -1.
    qreal m_continuedSpace = -1;
    int m_sourceBlocks = 1;
    // The text document's characters and text blocks (the same at each
    // build), and what the first build measured: its formulas and layout cost.
    mutable int m_characters = 1;
    mutable int m_textBlocks = 1;
    int m_length = 0;
    QStringList m_formulaKeys;
    int m_layoutCost = 1;
    qreal m_width = -1;
    mutable qreal m_height = -1; // at m_width; -1 until laid out
    qreal m_lastHeight = -1;     // at the width before
    // Heights at the last widths it was laid out at before m_width (width 0: none).
    std::array<std::pair<qreal, qreal>, 4> m_heightsAt{};
    int m_nextHeightAt = 0;
    mutable qreal m_ideal = -1; // idealWidth() at m_width; -1 until asked
    // The width of its widest line, once laid out wider than that (content
    // aligned left lays out the same at any width from there on); -1 unknown.
    mutable qreal m_natural = -1;
    // The widest width it was seen to fill (its text wrapped there); -1 none.
    mutable qreal m_filled = -1;
};
