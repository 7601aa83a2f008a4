#include "ui/markdown/markdown_block_document.h"

#include "ui/markdown/markdown_document_builder.h"
#include "ui/markdown/markdown_node_pack.h"
#include "ui/markdown/markdown_resident_documents.h"
#include "ui/markdown/markdown_text_objects.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace {

// Installing the object handlers makes the document's layout, and a new
// layout lays the whole document out at once, at no width (one line per
// paragraph), only for the view to lay it out again at its width. A null
// page size keeps the layout from running until the view gives the width.
void installObjects(QTextDocument *doc, MarkdownTextObjects *objects, const MarkdownDecorations &decorations)
{
    doc->setPageSize(QSizeF(0, 0));
    // Only a block that holds an object (a formula, a swatch) needs the
    // handlers; they cost a block of text some kilobytes.
    if (objects && decorations.hasObjects)
        objects->install(doc);
}

void drawCheckBox(QPainter *p, const QRectF &box, bool checked, const QColor &color, const QColor &accent)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(accent);
        p->drawRoundedRect(box, 3, 3);
        QPen pen(Qt::white, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p->setPen(pen);
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.71);
        tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    } else {
        p->setPen(QPen(MarkdownStyle::withAlpha(color, 0.55), 1.2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
    }
    p->restore();
}

// Each text block keeps its shaped glyphs after layout; without this every
// paint shapes the visible text again, most of a streaming reply's frame.
// They take some 35 bytes a character, so a huge reply keeps them only for
// its start (the view decides).
void keepGlyphs(QTextDocument *doc)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
}

} // namespace

MarkdownBlockDocument::MarkdownBlockDocument(Kind kind, std::vector<MdNode> nodes, const MarkdownStyle &style,
                                             MarkdownTextObjects *objects, bool cacheGlyphs,
                                             MarkdownResidentDocuments *resident)
    : m_kind(kind), m_style(&style), m_objects(objects), m_resident(resident), m_nodes(std::move(nodes)),
      m_cacheGlyphs(cacheGlyphs)
{}

MarkdownBlockDocument::MarkdownBlockDocument(MdNode block, const MarkdownStyle &style, MarkdownTextObjects *objects,
                                             bool cacheGlyphs, MarkdownResidentDocuments *resident)
    : MarkdownBlockDocument(Kind::Block, {}, style, objects, cacheGlyphs, resident)
{
    m_type = block.type;
    if (block.continued) {
        // A quote's rule runs on; a list's next item keeps the list's spacing.
        const bool newItem = block.type == MdType::List && !block.children.empty() && !block.children.front().continued;
        m_continuedSpace = newItem ? (block.tight ? 2 : style.blockSpacing) : 0;
    }
    m_nodes.push_back(std::move(block));
    build();
    measure();
}

MarkdownBlockDocument::MarkdownBlockDocument(std::vector<MdNode> footnotes, const MarkdownStyle &style,
                                             MarkdownTextObjects *objects, int first, bool cacheGlyphs,
                                             MarkdownResidentDocuments *resident)
    : MarkdownBlockDocument(Kind::Footnotes, std::move(footnotes), style, objects, cacheGlyphs, resident)
{
    m_type = MdType::FootnoteDefinition;
    m_firstFootnote = first;
    build();
    measure();
}

std::unique_ptr<MarkdownBlockDocument> MarkdownBlockDocument::group(std::vector<MdNode> blocks,
                                                                    const MarkdownStyle &style,
                                                                    MarkdownTextObjects *objects,
                                                                    MarkdownResidentDocuments *resident)
{
    std::unique_ptr<MarkdownBlockDocument> group(
        new MarkdownBlockDocument(Kind::Group, std::move(blocks), style, objects, false, resident));
    group->m_type = group->m_nodes.empty() ? MdType::Paragraph : group->m_nodes.front().type;
    group->m_sourceBlocks = int(group->m_nodes.size());
    group->build();
    group->measure();
    return group;
}

MarkdownBlockDocument::~MarkdownBlockDocument()
{
    if (m_built && m_resident)
        m_resident->remove(m_residentAt, MarkdownResidentDocuments::weight(m_textBlocks));
}

void MarkdownBlockDocument::build() const
{
    if (m_nodes.empty() && !m_packed.isEmpty())
        m_nodes = markdown_node_pack::unpack(m_packed);
    auto built = std::make_unique<Built>();
    built->doc = std::make_unique<QTextDocument>();
    QTextDocument *doc = built->doc.get();
    doc->setUndoRedoEnabled(false);
    // Filled before the handlers ask for the layout: a document with a layout
    // lays itself out again after every insertion.
    const MarkdownStyle &style = *m_style;
    switch (m_kind) {
    case Kind::Block:
        built->decorations = MarkdownDocumentBuilder::build(doc, m_nodes.front(), style);
        break;
    case Kind::Group:
        built->decorations = MarkdownDocumentBuilder::buildBlocks(
            doc, m_nodes, style, [&style](const MdNode &block) { return spaceAbove(block.type, style); });
        break;
    case Kind::Footnotes:
        built->decorations = MarkdownDocumentBuilder::buildFootnotes(doc, m_nodes, style, m_firstFootnote);
        break;
    }
    if (m_cacheGlyphs)
        keepGlyphs(doc);
    installObjects(doc, m_objects, built->decorations);
    // Its nodes are kept packed, built or not: as trees they hold some 150
    // bytes a node and spare room in every list of children.
    if (m_packed.isEmpty())
        m_packed = markdown_node_pack::pack(m_nodes);
    std::vector<MdNode>().swap(m_nodes);
    // Built again: laid out where it was (the same lines, so the heights it
    // measured hold).
    if (m_width > 0)
        doc->setTextWidth(m_width);
    m_characters = doc->characterCount();
    m_textBlocks = doc->blockCount();
    m_built = std::move(built);
    if (m_resident)
        m_residentAt = m_resident->use(const_cast<MarkdownBlockDocument *>(this), m_residentAt, false,
                                       MarkdownResidentDocuments::weight(m_textBlocks), m_paintStamp);
}

const MarkdownBlockDocument::Built &MarkdownBlockDocument::built() const
{
    if (!m_built)
        build();
    else if (m_resident)
        m_residentAt = m_resident->use(const_cast<MarkdownBlockDocument *>(this), m_residentAt, true,
                                       MarkdownResidentDocuments::weight(m_textBlocks), m_paintStamp);
    return *m_built;
}

QTextDocument *MarkdownBlockDocument::document() const { return built().doc.get(); }

void MarkdownBlockDocument::release()
{
    if (!m_built)
        return;
    // What its layout tells about its width, and its text, stay known.
    if (m_height >= 0 && m_ideal < 0)
        measureIdealWidth(*m_built->doc);
    if (!m_textKept) {
        m_text = textOf(*m_built, 0, m_length);
        m_text.squeeze();
        m_textKept = true;
    }
    if (m_resident)
        m_resident->remove(m_residentAt, MarkdownResidentDocuments::weight(m_textBlocks));
    m_built.reset();
}

void MarkdownBlockDocument::setWidth(qreal width)
{
    if (qFuzzyCompare(width, m_width))
        return;
    // Content that did not wrap, all of it aligned left, lays out the same at
    // any width as wide as its widest line: the bubble asks at the widest it
    // may be and then at the width of its content, and laying a long block
    // out twice for each of those asks would cost seconds.
    if (m_sameAtAnyWidth && m_natural >= 0 && m_width >= std::ceil(m_natural) && width >= std::ceil(m_natural)) {
        m_width = width;
        m_ideal = m_natural;
        return;
    }
    if (m_height >= 0) {
        m_lastHeight = m_height;
        m_heightsAt[size_t(m_nextHeightAt)] = {m_width, m_height};
        m_nextHeightAt = (m_nextHeightAt + 1) % int(m_heightsAt.size());
    }
    m_height = -1;
    m_width = width;
    m_ideal = -1;
    if (m_built)
        m_built->doc->setTextWidth(width);
}

void MarkdownBlockDocument::measure()
{
    const QTextDocument &doc = *m_built->doc;
    m_sameAtAnyWidth = m_kind != Kind::Footnotes && laysOutTheSameAtAnyWidth(doc);
    m_length = qMax(0, m_characters - 1);
    m_formulaKeys = m_built->decorations.formulaKeys;
    // A table cell is laid out on its own, at about the cost of 200
    // characters of running text.
    int cells = 0;
    std::vector<QTextFrame *> open{doc.rootFrame()};
    while (!open.empty()) {
        QTextFrame *frame = open.back();
        open.pop_back();
        if (auto *table = qobject_cast<QTextTable *>(frame))
            cells += table->rows() * table->columns();
        for (QTextFrame *child : frame->childFrames())
            open.push_back(child);
    }
    m_layoutCost = 1 + cells + m_characters / 200;
}

qreal MarkdownBlockDocument::knownHeight(qreal width) const
{
    if (isLaidOutAt(width))
        return m_height;
    for (const auto &[w, h] : m_heightsAt)
        if (w > 0 && qFuzzyCompare(w, width))
            return h;
    if (m_sameAtAnyWidth && m_height >= 0 && m_natural >= 0 && m_width >= std::ceil(m_natural) &&
        width >= std::ceil(m_natural))
        return m_height;
    return -1;
}

qreal MarkdownBlockDocument::estimatedHeight(qreal width, const MarkdownStyle &style) const
{
    if (isLaidOutAt(width))
        return m_height;
    if (m_lastHeight >= 0)
        return m_lastHeight;
    // Lines of full-width characters, one more per paragraph.
    const qreal perLine = qMax<qreal>(1, std::floor(width / style.fontPx));
    const qreal lines = std::ceil(m_characters / perLine) + m_textBlocks;
    return lines * style.fontPx * style.lineHeight;
}

bool MarkdownBlockDocument::laysOutTheSameAtAnyWidth(const QTextDocument &doc)
{
    // Code and quote panels fill the width; tables are sized to their content.
    for (QTextFrame *frame : doc.rootFrame()->childFrames())
        if (!qobject_cast<QTextTable *>(frame))
            return false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            return false;
        const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
        if (align != 0 && align != Qt::AlignLeft)
            return false;
    }
    return true;
}

qreal MarkdownBlockDocument::height() const
{
    if (m_height < 0)
        m_height = built().doc->size().height();
    return m_height;
}

qreal MarkdownBlockDocument::idealWidth() const
{
    if (m_ideal < 0) // a committed block is asked again with every delta
        measureIdealWidth(*built().doc);
    return m_ideal;
}

void MarkdownBlockDocument::measureIdealWidth(const QTextDocument &doc) const
{
    m_ideal = doc.idealWidth();
    // Text that had to wrap fills the width it was given (its widest line
    // would leave a ragged edge a few pixels short); unwrapped text keeps its own.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (layout && layout->lineCount() > 1 + int(block.text().count(QChar::LineSeparator))) {
            m_ideal = qMax(m_ideal, doc.textWidth());
            break;
        }
    }
    // Narrower than the width it had: it did not need that width.
    if (m_ideal < doc.textWidth())
        m_natural = m_ideal;
    else
        m_filled = qMax(m_filled, doc.textWidth());
}

qreal MarkdownBlockDocument::knownIdealWidth(qreal width) const
{
    if (m_height >= 0 && qFuzzyCompare(width, m_width))
        return idealWidth();
    if (m_height >= 0)
        (void)idealWidth(); // what its layout at m_width tells
    if (m_natural >= 0)
        return width >= std::ceil(m_natural) ? m_natural : width;
    if (m_filled >= 0 && width <= m_filled)
        return width;
    return -1;
}

qreal MarkdownBlockDocument::spaceAbove(const MarkdownStyle &style) const
{
    return m_continuedSpace >= 0 ? m_continuedSpace : spaceAbove(m_type, style);
}

qreal MarkdownBlockDocument::spaceAbove(MdType type, const MarkdownStyle &style)
{
    return type == MdType::Heading ? style.blockSpacing + 6 : style.blockSpacing;
}

bool MarkdownBlockDocument::refreshFormulas(const QSet<QString> &keys)
{
    bool any = false;
    for (const QString &key : m_formulaKeys)
        any = any || keys.contains(key);
    if (any) {
        // A document let go of is measured again once built.
        if (m_built)
            m_built->doc->markContentsDirty(0, m_characters);
        m_height = -1;
        m_ideal = -1;
        m_natural = -1;
        m_filled = -1;
        m_heightsAt = {};
    }
    return any;
}

void MarkdownBlockDocument::paint(QPainter *painter, const QRectF &clip, int selectionStart, int selectionEnd,
                                  const MarkdownStyle &style) const
{
    const Built &built = this->built();
    QTextDocument *doc = built.doc.get();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (const auto &panel : built.decorations.panels) {
        const QRectF r = layout->frameBoundingRect(panel.frame);
        if (r.isEmpty() || !r.intersects(clip.adjusted(-4, -4, 4, 4)))
            continue;
        if (panel.kind == MarkdownDecorations::PanelKind::Code) {
            painter->setPen(QPen(MarkdownStyle::withAlpha(style.outline, 0.7), 1));
            painter->setBrush(style.subtleFill);
            painter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), style.codeRadius, style.codeRadius);
        } else {
            const qreal left = panel.frame->frameFormat().leftMargin() - style.quoteRuleWidth - 10;
            painter->setPen(Qt::NoPen);
            painter->setBrush(panel.rule);
            painter->drawRect(QRectF(r.left() + left, r.top(), style.quoteRuleWidth, r.height()));
        }
    }
    for (const auto &marker : built.decorations.markers) {
        const QTextBlock block = doc->findBlockByNumber(marker.blockNumber);
        if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF blockRect = layout->blockBoundingRect(block);
        if (!blockRect.intersects(clip))
            continue;
        const QTextLine line = block.layout()->lineAt(0);
        const QPointF origin = block.layout()->position();
        const qreal frameLeft = origin.x() + line.x() - block.blockFormat().leftMargin();
        const qreal right = frameLeft + marker.contentLeft - 6;
        const qreal baseline = origin.y() + line.y() + line.ascent();
        if (marker.checked >= 0) {
            const QFontMetricsF fm(marker.font);
            const qreal size = 13;
            const qreal top = baseline - fm.xHeight() / 2 - size / 2;
            drawCheckBox(painter, QRectF(right - size - 2, top, size, size), marker.checked == 1, marker.color,
                         style.accent);
            continue;
        }
        painter->setFont(marker.font);
        painter->setPen(marker.color);
        const QFontMetricsF fm(marker.font);
        painter->drawText(QPointF(right - fm.horizontalAdvance(marker.text), baseline), marker.text);
    }
    painter->restore();

    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette.setColor(QPalette::Text, style.foreground);
    context.palette.setColor(QPalette::Dark, style.outline);
    if (selectionEnd > selectionStart) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(doc);
        selection.cursor.setPosition(qBound(0, selectionStart, length()));
        selection.cursor.setPosition(qBound(0, selectionEnd, length()), QTextCursor::KeepAnchor);
        selection.format.setBackground(style.selection());
        context.selections << selection;
    }
    layout->draw(painter, context);
}

int MarkdownBlockDocument::hitTest(const QPointF &point, bool fuzzy) const
{
    return built().doc->documentLayout()->hitTest(point, fuzzy ? Qt::FuzzyHit : Qt::ExactHit);
}

QString MarkdownBlockDocument::anchorAt(const QPointF &point) const
{
    // The character under the point, as the layout's own anchorAt finds it.
    const Built &built = this->built();
    const int at = built.doc->documentLayout()->hitTest(point, Qt::ExactHit);
    if (at < 0)
        return QString();
    const QList<MarkdownDecorations::Link> &links = built.decorations.links;
    auto it = std::upper_bound(links.begin(), links.end(), at, [](int position, const MarkdownDecorations::Link &link) {
        return position < link.start;
    });
    if (it == links.begin())
        return QString();
    // The innermost link that holds it: the last to start, or one it is inside.
    for (qsizetype i = std::prev(it) - links.begin(); i >= 0; i = links[i].outer) {
        if (at < links[i].end)
            return links[i].href;
    }
    return QString();
}

QString MarkdownBlockDocument::text(int from, int to) const
{
    from = qBound(0, from, length());
    to = qBound(0, to, length());
    if (!m_built && m_textKept && from == 0 && to == length())
        return m_text;
    return textOf(built(), from, to);
}

QString MarkdownBlockDocument::textOf(const Built &built, int from, int to)
{
    QString out;
    for (QTextBlock block = built.doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && !out.isEmpty()) {
            // Between the blocks of a group as between documents of their own.
            const QList<int> &starts = built.decorations.blockStarts;
            out += std::binary_search(starts.begin(), starts.end(), block.position()) ? QStringLiteral("\n\n")
                                                                                      : QStringLiteral("\n");
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (end <= start)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == markdown_objects::Formula) {
                for (int i = start; i < end; ++i)
                    out += format.stringProperty(markdown_objects::FormulaSource);
            } else if (format.objectType() != markdown_objects::Swatch) {
                QString part = fragment.text().mid(start - fragment.position(), end - start);
                part.replace(QChar::LineSeparator, u'\n');
                out += part;
            }
        }
    }
    return out;
}
