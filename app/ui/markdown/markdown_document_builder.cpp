/*
 * Turns parsed Markdown nodes into a QTextDocument and collects MarkdownDecorations beside it:
 * quote, alert and code panels, list markers, link ranges, formula keys and block starts, which
 * the view uses alongside the text. Each of the three entry points makes one Builder, feeds it a
 * single block, a run of blocks or the footnote definitions, then calls finish(), which closes the
 * one edit block opened in the constructor. block() dispatches on node type and recurses through
 * containers, and inlines() writes text runs whose character format is layered one level at a
 * time. The methods share the cursor and three pieces of state: m_reuseBlock marks an empty block
 * waiting to be filled, m_lastBlockInFrame marks the block whose bottom gap may be trimmed, and
 * m_context holds the current font, size, indent and gap, which each container saves and restores.
 */
#include "ui/markdown/markdown_document_builder.h"

#include "core/tex/tex_formula_source.h"
#include "ui/look/line_height.h"
#include "ui/markdown/color_swatch.h"
#include "ui/markdown/markdown_text_objects.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <utility>

namespace {

// Space in pixels under a paragraph. It is also the gap used by loose list items and by content
// inside a quote.
constexpr qreal kParagraphGap = 8;
// Space under each item of a tight list.
constexpr qreal kTightItemGap = 2;
// Smallest indent of list item content. An ordered list widens it to fit its widest number.
constexpr qreal kBulletIndent = 22;
// Space between a quote's rule and its text. It is added to the rule width in the quote frame's
// left margin.
constexpr qreal kQuoteGap = 10;

// Decides whether a soft break between two characters becomes a space. Han, Hiragana, Katakana,
// Hangul, the U+3000–U+303F range and the U+FF00–U+FFEF range count. A null QChar is none of
// these, so a break with nothing written before it, or with no text after it, always gets a space.
bool isCjk(QChar c)
{
    const auto script = c.script();
    return script == QChar::Script_Han || script == QChar::Script_Hiragana || script == QChar::Script_Katakana ||
           script == QChar::Script_Hangul || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
           (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
}

// A Builder is used once: construct it, call block(), blocks() or footnotes(), then finish(). Only
// finish() ends the edit block that the constructor begins.
class Builder {
public:
    Builder(QTextDocument *doc, const MarkdownStyle &style) : m_doc(doc), m_style(style), m_cursor(doc)
    {
        doc->setDocumentMargin(0);
        doc->setDefaultFont(style.font(style.fontPx));
        QTextOption option = doc->defaultTextOption();
        // Breaks at word boundaries where it can and anywhere otherwise, so a long unbroken run
        // still wraps.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc->setDefaultTextOption(option);
        m_context.chars.setFont(style.font(style.fontPx));
        m_context.chars.setForeground(style.foreground);
        m_context.px = style.fontPx;
        // One edit for the whole build: outside an edit every insertion lays
        // its whole paragraph out again to place the cursor, which makes a
        // long paragraph of many pieces (links, tags) take quadratic time.
        m_cursor.beginEditBlock();
    }

    MarkdownDecorations finish()
    {
        // Only when the document has more than one block, so the document's sole block is never
        // collapsed.
        if (m_doc->lastBlock().previous().isValid())
            collapseUnusedBlock();
        trimLastGap();
        // Edit blocks belong to the document in Qt, so a fresh cursor can end the one that
        // m_cursor began.
        QTextCursor(m_doc).endEditBlock();
        return std::move(m_decorations);
    }

    // Blocks one under the other, spaced as the view spaces blocks of
    // documents of their own: no gap under one, `spaceAbove` over the next.
    void blocks(const std::vector<MdNode> &nodes, const std::function<qreal(const MdNode &)> &spaceAbove)
    {
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Counted before the node is written, so the node's first block can be found by number
            // afterwards.
            const int before = m_doc->blockCount();
            block(nodes[i]);
            if (i > 0) {
                // If the node filled the reused empty block, that block is number before-1;
                // otherwise insertBlock added number before. For example, with 3 blocks and the
                // cursor on a reused third block, the node starts in block 2.
                QTextBlock first = m_doc->findBlockByNumber(m_reuseBlock ? before - 1 : before);
                if (first.isValid()) {
                    QTextCursor c(first);
                    // A block's own top margin does not count at the top of
                    // a document, so it does not here either.
                    QTextBlockFormat bf = c.blockFormat();
                    bf.setTopMargin(spaceAbove(nodes[i]));
                    c.setBlockFormat(bf);
                    // The first node's start is not listed. Each later node's start position is
                    // appended in order.
                    m_decorations.blockStarts << first.position();
                }
            }
            // Each node's own bottom gap goes, because the next node's top margin from spaceAbove
            // gives the spacing instead.
            trimLastGap();
        }
    }

    void block(const MdNode &node)
    {
        switch (node.type) {
        case MdType::Paragraph:
            paragraph(node.children, blockFormat(), m_context.chars);
            break;
        case MdType::Heading:
            heading(node);
            break;
        case MdType::BlockQuote:
        case MdType::Alert:
            quote(node);
            break;
        case MdType::List:
            list(node);
            break;
        case MdType::CodeBlock:
            codeBlock(node.text);
            break;
        // Raw HTML is shown as its source text in a plain paragraph.
        case MdType::HtmlBlock: {
            MdNode text{MdType::Text};
            text.text = node.text;
            paragraph({text}, blockFormat(), m_context.chars);
            break;
        }
        // An empty block whose trailing horizontal rule spans the full width.
        case MdType::ThematicBreak: {
            QTextBlockFormat bf = blockFormat();
            bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                           QTextLength(QTextLength::PercentageLength, 100));
            newBlock(bf, m_context.chars);
            break;
        }
        case MdType::Table:
            table(node);
            break;
        // A centred block holding one display formula object, with 4 px more space above and below
        // than a paragraph.
        case MdType::MathBlock: {
            QTextBlockFormat bf = blockFormat();
            bf.setAlignment(Qt::AlignHCenter);
            bf.setTopMargin(4);
            bf.setBottomMargin(kParagraphGap + 4);
            newBlock(bf, m_context.chars);
            insertFormula(node.text, node.info, true, m_context.chars);
            break;
        }
        // A definition has no container of its own: its children are written as ordinary blocks.
        case MdType::FootnoteDefinition:
            for (const MdNode &child : node.children)
                block(child);
            break;
        default: // an inline where a block belongs: keep its text
            paragraph({node}, blockFormat(), m_context.chars);
            break;
        }
    }

    // `first` is the number of the first definition given. At 1 or less the section starts here,
    // so a rule goes above it. With first = 3 there is no rule and the list is numbered from 3.
    void footnotes(const std::vector<MdNode> &defs, int first)
    {
        if (first <= 1) {
            QTextBlockFormat rule = blockFormat();
            rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                             QTextLength(QTextLength::PercentageLength, 100));
            newBlock(rule, m_context.chars);
        }
        Context saved = m_context;
        // Footnotes use text 1 px smaller than the body, at 0.8 of the foreground's alpha.
        m_context.px = m_style.fontPx - 1;
        m_context.chars.setFont(m_style.font(m_context.px));
        m_context.chars.setForeground(MarkdownStyle::withAlpha(m_style.foreground, 0.8));
        // The definitions become the items of one tight ordered list, so list() draws their
        // numbers and indents. qMax turns a first of 0 or less into 1.
        MdNode list{MdType::List};
        list.ordered = true;
        list.number = qMax(1, first);
        list.tight = true;
        for (const MdNode &def : defs) {
            MdNode item{MdType::Item};
            item.children = def.children;
            list.children.push_back(std::move(item));
        }
        this->list(list);
        // Restores the body format, in case the caller builds more after this.
        m_context = saved;
    }

private:
    // The inherited formatting that containers change and then restore by copying. Each container
    // saves it before its children and puts it back afterwards.
    struct Context {
        QTextCharFormat chars;
        // Font size in px. Line heights and formula fonts are derived from it.
        qreal px = 14;
        qreal indent = 0;          // left margin of blocks in the current frame
        qreal gap = kParagraphGap; // space under a paragraph
    };

    // Line height comes from the style at the current px, the indent becomes the left margin and
    // the gap becomes the bottom margin.
    QTextBlockFormat blockFormat() const
    {
        QTextBlockFormat bf;
        ui::setLineHeight(bf, m_style.lineHeight, m_context.px);
        bf.setLeftMargin(m_context.indent);
        bf.setBottomMargin(m_context.gap);
        return bf;
    }

    // With m_reuseBlock set, the cursor's empty block takes the format instead of a new block
    // being inserted. This is how the document's initial block, a frame's first block and a table
    // cell's block get filled.
    void newBlock(const QTextBlockFormat &bf, const QTextCharFormat &cf)
    {
        if (m_reuseBlock) {
            m_cursor.setBlockFormat(bf);
            m_cursor.setBlockCharFormat(cf);
            m_reuseBlock = false;
        } else {
            m_cursor.insertBlock(bf, cf);
        }
        m_lastBlockInFrame = m_cursor.block();
        // A pending list marker attaches to the first block written after it was set, whatever
        // kind of block that is.
        if (m_pendingMarker) {
            m_pendingMarker->blockNumber = m_cursor.block().blockNumber();
            m_decorations.markers << *m_pendingMarker;
            m_pendingMarker.reset();
        }
    }

    // The bottom gap of the last block written is not wanted at the end of a
    // container or the document.
    void trimLastGap()
    {
        // Nothing has been written since the frame was entered or since a frame or table closed,
        // so there is nothing to trim.
        if (!m_lastBlockInFrame.isValid())
            return;
        QTextCursor c(m_lastBlockInFrame);
        QTextBlockFormat bf = c.blockFormat();
        // Blocks that carry a horizontal rule keep their bottom margin.
        if (bf.bottomMargin() > 0 && !bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            bf.setBottomMargin(0);
            c.setBlockFormat(bf);
        }
    }

    void paragraph(const std::vector<MdNode> &inlines, const QTextBlockFormat &bf, const QTextCharFormat &cf)
    {
        newBlock(bf, cf);
        this->inlines(inlines, cf);
    }

    void heading(const MdNode &node)
    {
        // Levels are clamped to 1–6, and levels 4 to 6 share the size at index 3. For example, a
        // level 5 heading uses headingPx[3].
        const int level = qBound(1, node.level, 6);
        const qreal px = m_style.headingPx[qMin(level, 4) - 1];
        QTextBlockFormat bf = blockFormat();
        bf.setTopMargin(4);
        bf.setBottomMargin(6);
        bf.setHeadingLevel(level);
        // Line height is set again for the heading's own px, because blockFormat() used the
        // context's px.
        ui::setLineHeight(bf, m_style.lineHeight, px);
        QTextCharFormat cf = m_context.chars;
        // No anchor name: nothing links inside a reply, and a format of its own
        // per heading costs about a kilobyte.
        cf.setFont(m_style.font(px, true, cf.fontItalic()));
        newBlock(bf, cf);
        inlines(node.children, cf);
    }

    // Enters a frame; the frame's first block is used by the next block written.
    QTextFrame *openFrame(const QTextFrameFormat &ff)
    {
        if (m_reuseBlock) {
            // Frames go between blocks: the unused block stays as a zero-height
            // spacer (also the one a document starting with a frame begins with).
            QTextBlockFormat bf;
            // A fixed line height of 0 makes the unused block take no vertical room.
            bf.setLineHeight(0, QTextBlockFormat::FixedHeight);
            m_cursor.setBlockFormat(bf);
        }
        QTextFrame *frame = m_cursor.insertFrame(ff);
        // After insertFrame the cursor sits in the frame's empty first block, which the next block
        // written takes.
        m_reuseBlock = true;
        return frame;
    }

    // A frame or table at the end of a frame or the document leaves an empty
    // block after it: make it take no room (nested quotes would each end in
    // an empty line).
    void collapseUnusedBlock()
    {
        // Acts only on a block that is both waiting to be reused and still empty.
        if (!m_reuseBlock || !m_cursor.block().text().isEmpty())
            return;
        QTextBlockFormat bf;
        bf.setLineHeight(0, QTextBlockFormat::FixedHeight);
        m_cursor.setBlockFormat(bf);
        QTextCharFormat cf;
        // A 1 px font keeps the block's character format from giving it height.
        cf.setFont(m_style.font(1));
        m_cursor.setBlockCharFormat(cf);
    }

    void closeFrame(QTextFrame *frame)
    {
        // Only after a frame inside it: a frame's first block is always written.
        if (m_reuseBlock && m_cursor.block() != frame->firstCursorPosition().block())
            collapseUnusedBlock();
        trimLastGap();
        // Qt keeps a block after every frame. The cursor moves to that block and marks it for
        // reuse.
        m_cursor = frame->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_reuseBlock = true;
        // Cleared so a later trim in the outer container cannot touch blocks inside the frame. The
        // frame's own bottom margin gives the gap.
        m_lastBlockInFrame = QTextBlock();
    }

    QTextFrameFormat frameFormat(qreal top, qreal bottom) const
    {
        QTextFrameFormat ff;
        ff.setBorder(0);
        ff.setLeftMargin(m_context.indent);
        ff.setTopMargin(top);
        ff.setBottomMargin(bottom);
        return ff;
    }

    void codeBlock(const QString &code)
    {
        // A 2 px margin above, and the current gap plus 2 below, with the style's padding inside
        // the box.
        QTextFrameFormat ff = frameFormat(2, m_context.gap + 2);
        ff.setPadding(m_style.codePadding);
        QTextFrame *frame = openFrame(ff);
        // A code panel needs no colour. The frame pointer tells the view where to draw the box.
        m_decorations.panels << MarkdownDecorations::Panel{MarkdownDecorations::PanelKind::Code, frame, QColor()};
        QTextCharFormat cf;
        cf.setFont(m_style.monospaceFont(m_style.codePx));
        cf.setForeground(m_style.foreground);
        QTextBlockFormat bf;
        ui::setLineHeight(bf, m_style.codeLineHeight, m_style.codePx);
        // The parser ends the code with a line break; split as is, it would add
        // a blank line at the bottom of the box.
        const QStringList lines = (code.endsWith(u'\n') ? code.chopped(1) : code).split(u'\n');
        // Each line becomes a block of its own, and an empty line becomes an empty block. For
        // example, "a\nb\n" is chopped to "a\nb" and gives two blocks.
        for (const QString &line : lines) {
            newBlock(bf, cf);
            m_cursor.insertText(line, cf);
        }
        closeFrame(frame);
    }

    void quote(const MdNode &node)
    {
        const bool alert = node.type == MdType::Alert;
        // A later part of a quote too heavy for one document: the parts' rules meet.
        QTextFrameFormat ff = frameFormat(node.continued ? 0 : 2, node.continues ? 0 : m_context.gap + 2);
        ff.setPadding(0);
        QTextFrame *frame = openFrame(ff);
        QTextFrameFormat inner = frame->frameFormat();
        // The margin is replaced after insertion. It now carries both the outer indent and room
        // for the rule and its gap.
        inner.setLeftMargin(m_context.indent + m_style.quoteRuleWidth + kQuoteGap);
        frame->setFrameFormat(inner);
        const QColor rule = alert ? MarkdownDocumentBuilder::alertColor(node.alert) : m_style.quoteRule;
        m_decorations.panels << MarkdownDecorations::Panel{
            alert ? MarkdownDecorations::PanelKind::Alert : MarkdownDecorations::PanelKind::Quote, frame, rule};
        const Context saved = m_context;
        // The frame's margin already indents the content, so blocks inside start at 0 with the
        // paragraph gap.
        m_context.indent = 0;
        m_context.gap = kParagraphGap;
        // An alert's title block is written only on its first part.
        if (alert && !node.continued) {
            QTextCharFormat title = m_context.chars;
            title.setFont(m_style.font(m_context.px, true));
            title.setForeground(rule);
            QTextBlockFormat bf = blockFormat();
            bf.setBottomMargin(2);
            newBlock(bf, title);
            m_cursor.insertText(MarkdownDocumentBuilder::alertTitle(node.alert), title);
        } else if (!alert) {
            // Plain quotes use the quote size, italic text faded to 0.7 alpha, and keep any bold.
            // Alerts keep the surrounding format.
            m_context.px = m_style.quotePx;
            m_context.chars.setFont(m_style.font(m_style.quotePx, m_context.chars.font().bold(), true));
            m_context.chars.setForeground(MarkdownStyle::withAlpha(m_style.foreground, 0.7));
        }
        for (const MdNode &child : node.children)
            block(child);
        m_context = saved;
        closeFrame(frame);
    }

    void list(const MdNode &node)
    {
        // Depth selects the bullet: depth 0 gets the first, depth 1 the second, and depth 2 or
        // more the third.
        const int depth = m_listDepth++;
        const Context saved = m_context;
        QTextCharFormat markerFormat = m_context.chars;
        const QFontMetricsF fm(markerFormat.font());
        qreal indent = kBulletIndent;
        if (node.ordered) {
            // Ordered lists are indented to fit their widest number. Starting at 8 with 5 items,
            // last is 12, and the indent is the larger of 22 and the width of "12." plus 8.
            const int last = node.number + int(node.children.size()) - 1;
            indent = qMax(indent, fm.horizontalAdvance(QString::number(last) + u'.') + 8);
        }
        int number = node.number;
        for (const MdNode &item : node.children) {
            // Each item starts from the list's saved context, so changes made inside one item do
            // not leak into the next.
            m_context = saved;
            m_context.indent = saved.indent + indent;
            m_context.gap = node.tight ? kTightItemGap : kParagraphGap;
            MarkdownDecorations::Marker marker;
            marker.contentLeft = m_context.indent;
            marker.font = markerFormat.font();
            marker.color = markerFormat.foreground().color();
            // A continued item gets neither text nor checkbox (checked -1). An item with checked
            // >= 0 leaves the text empty and shows a checkbox state instead of a bullet or number.
            marker.checked = item.continued ? -1 : item.checked;
            if (item.continued) {
                marker.text.clear();
            } else if (item.checked < 0) {
                static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
                marker.text = node.ordered ? QString::number(number) + u'.' : bullets[qMin(depth, 2)];
            }
            // The number advances for every item, continued ones included.
            ++number;
            if (!item.continued)
                m_pendingMarker = marker;
            // An item with no children still gets a block, so its marker has a line to sit on.
            if (item.children.empty())
                newBlock(blockFormat(), m_context.chars);
            for (const MdNode &child : item.children)
                block(child);
            // Cleared so a marker that never found a block cannot land on a later item's block.
            m_pendingMarker.reset();
        }
        m_context = saved;
        --m_listDepth;
        // The list's last item keeps the list's own gap below it.
        if (m_lastBlockInFrame.isValid()) {
            QTextCursor c(m_lastBlockInFrame);
            QTextBlockFormat bf = c.blockFormat();
            // m_context is back to the list's saved context here, so its gap is the one the list
            // itself sits in.
            bf.setBottomMargin(m_context.gap);
            c.setBlockFormat(bf);
        }
    }

    void table(const MdNode &node)
    {
        const int rows = int(node.children.size());
        const int columns = int(node.alignments.size());
        // A table with no rows or no columns writes nothing and leaves the cursor where it was.
        if (rows == 0 || columns == 0)
            return;
        // As with frames, a waiting empty block that is not the document's first becomes a
        // zero-height spacer before the table.
        if (m_reuseBlock && m_cursor.block().previous().isValid()) {
            QTextBlockFormat bf;
            bf.setLineHeight(0, QTextBlockFormat::FixedHeight);
            m_cursor.setBlockFormat(bf);
        }
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setBorderBrush(m_style.outline);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderCollapse(true);
        tf.setCellPadding(6);
        tf.setCellSpacing(0);
        tf.setLeftMargin(m_context.indent);
        tf.setTopMargin(2);
        tf.setBottomMargin(m_context.gap + 2);
        // The first row is marked as a header only when the parser flagged it.
        tf.setHeaderRowCount(node.children.front().header ? 1 : 0);
        QTextTable *table = m_cursor.insertTable(rows, columns, tf);
        const Context saved = m_context;
        // Cell content has no indent and no gap, because cell padding spaces it.
        m_context.indent = 0;
        m_context.gap = 0;
        for (int r = 0; r < rows; ++r) {
            const MdNode &row = node.children[r];
            for (int c = 0; c < columns; ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                if (row.header) {
                    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                    cellFormat.setBackground(MarkdownStyle::withAlpha(m_style.subtleFill, 0.6));
                    cell.setFormat(cellFormat);
                }
                // Each cell's empty first block is the one filled, which is why m_reuseBlock is
                // set just below.
                m_cursor = cell.firstCursorPosition();
                QTextBlockFormat bf = blockFormat();
                // Cells use a fixed 1.3 line height instead of the style's line height.
                ui::setLineHeight(bf, 1.3, m_context.px);
                const MdAlign align = node.alignments[c];
                bf.setAlignment(align == MdAlign::Center  ? Qt::AlignHCenter
                                : align == MdAlign::Right ? Qt::AlignRight
                                                          : Qt::AlignLeft);
                QTextCharFormat cf = m_context.chars;
                if (row.header)
                    cf.setFontWeight(QFont::Bold);
                m_reuseBlock = true;
                // A row with fewer cells than columns gets empty blocks in the missing cells.
                if (c < int(row.children.size()))
                    paragraph(row.children[c].children, bf, cf);
                else
                    newBlock(bf, cf);
            }
        }
        m_context = saved;
        // As in closeFrame: continue in the block after the table and reuse it, with nothing in it
        // to trim.
        m_cursor = table->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_reuseBlock = true;
        m_lastBlockInFrame = QTextBlock();
    }

    // One object replacement character carries the TeX, display flag, source and em size as
    // properties, so the text-object code can draw the formula.
    void insertFormula(const QString &tex, const QString &source, bool display, const QTextCharFormat &around)
    {
        QTextCharFormat f = around;
        f.setObjectType(markdown_objects::Formula);
        f.setProperty(markdown_objects::FormulaTex, tex);
        f.setProperty(markdown_objects::FormulaDisplay, display);
        f.setProperty(markdown_objects::FormulaSource, source);
        f.setProperty(markdown_objects::FormulaEmPx, m_style.fontPx * m_style.formulaScale);
        f.setForeground(m_style.foreground);
        f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        f.setFont(m_style.font(m_context.px));
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
        m_decorations.hasObjects = true;
        // A key is listed for each formula, built from the TeX and the display flag.
        m_decorations.formulaKeys << TexFormulaSource::keyOf(tex, display);
    }

    void inlines(const std::vector<MdNode> &nodes, const QTextCharFormat &cf)
    {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const MdNode &n = nodes[i];
            switch (n.type) {
            case MdType::Text:
            case MdType::HtmlInline:
                m_cursor.insertText(n.text, cf);
                break;
            case MdType::SoftBreak: {
                // With keepLineBreaks set, a soft break is a real line break.
                if (m_style.keepLineBreaks) {
                    m_cursor.insertText(QString(QChar::LineSeparator), cf);
                    break;
                }
                // The character before the break comes from the block text written so far. The one
                // after comes only from a following Text node.
                const QString before = m_cursor.block().text();
                const QChar prev = before.isEmpty() ? QChar() : before.back();
                const QChar next =
                    i + 1 < nodes.size() && nodes[i + 1].type == MdType::Text && !nodes[i + 1].text.isEmpty()
                        ? nodes[i + 1].text.front()
                        : QChar();
                // The break is dropped only between two CJK characters, such as 中 before it and 文
                // after it. An "a" before it and 中 after it still gets a space.
                if (!(isCjk(prev) && isCjk(next)))
                    m_cursor.insertText(QStringLiteral(" "), cf);
                break;
            }
            case MdType::LineBreak:
                m_cursor.insertText(QString(QChar::LineSeparator), cf);
                break;
            case MdType::Code: {
                QTextCharFormat code = cf;
                // Inside a highlight, code stays monospace but keeps the highlight's colours,
                // size, bold and italic.
                if (m_inHighlight) {
                    // Monospace in the highlight's size and colours.
                    QFont mono = m_style.monospaceFont(m_context.px);
                    mono.setBold(cf.font().bold());
                    mono.setItalic(cf.fontItalic());
                    code.setFont(mono);
                    m_cursor.insertText(n.text, code);
                    break;
                }
                code.setFont(m_style.monospaceFont(m_style.codePx));
                code.setForeground(m_style.codeForeground);
                code.setBackground(MarkdownStyle::withAlpha(m_style.subtleFill, 0.45));
                m_cursor.insertText(n.text, code);
                // When the code text parses as a colour, a swatch object is written right after
                // it.
                if (const auto color = color_swatch::parse(n.text)) {
                    QTextCharFormat swatch = cf;
                    swatch.setObjectType(markdown_objects::Swatch);
                    swatch.setProperty(markdown_objects::SwatchColor, *color);
                    swatch.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), swatch);
                    m_decorations.hasObjects = true;
                }
                break;
            }
            case MdType::Emph: {
                QTextCharFormat f = cf;
                f.setFontItalic(true);
                inlines(n.children, f);
                break;
            }
            case MdType::Strong: {
                QTextCharFormat f = cf;
                f.setFontWeight(QFont::Bold);
                inlines(n.children, f);
                break;
            }
            case MdType::Strikethrough: {
                QTextCharFormat f = cf;
                f.setFontStrikeOut(true);
                inlines(n.children, f);
                break;
            }
            case MdType::Highlight: {
                QTextCharFormat f = cf;
                f.setForeground(m_style.highlightForeground);
                f.setBackground(m_style.highlightFill);
                f.setFontUnderline(false);
                // Saved and restored, so a nested highlight does not clear the outer one's flag.
                const bool outer = std::exchange(m_inHighlight, true);
                inlines(n.children, f);
                m_inHighlight = outer;
                break;
            }
            case MdType::Link:
            case MdType::Image: {
                if (m_inHighlight) {
                    // A highlight is read as text: a link inside it shows its words.
                    inlines(n.children, cf);
                    break;
                }
                QTextCharFormat f = cf;
                f.setAnchor(true);
                f.setForeground(m_style.accent);
                f.setFontUnderline(true);
                if (!n.info.isEmpty())
                    f.setToolTip(n.info);
                // In the order links start; one inside another comes after it.
                const qsizetype index = m_decorations.links.size();
                // The end stays -1 until the link's text is written. The parent link's index lets
                // the view tell nested links apart.
                m_decorations.links << MarkdownDecorations::Link{m_cursor.position(), -1, n.text, m_openLink};
                const int outer = std::exchange(m_openLink, int(index));
                // A link without children shows its own text field.
                if (n.children.empty())
                    m_cursor.insertText(n.text, f);
                else
                    inlines(n.children, f);
                m_openLink = outer;
                m_decorations.links[index].end = m_cursor.position();
                break;
            }
            case MdType::FootnoteReference: {
                QTextCharFormat f = cf;
                // A footnote reference is shown as its number, superscript and in the accent
                // colour.
                f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                f.setForeground(m_style.accent);
                m_cursor.insertText(QString::number(n.number), f);
                break;
            }
            case MdType::Math:
                insertFormula(n.text, n.info, n.display, cf);
                break;
            // Any other inline is not drawn itself; only its children are written.
            default:
                inlines(n.children, cf);
                break;
            }
        }
    }

    QTextDocument *m_doc;
    const MarkdownStyle &m_style;
    QTextCursor m_cursor;
    int m_openLink = -1; // the link whose text is being written
    Context m_context;
    MarkdownDecorations m_decorations;
    // The marker of the list item being started, waiting for the item's first block.
    std::optional<MarkdownDecorations::Marker> m_pendingMarker;
    QTextBlock m_lastBlockInFrame;
    // True at the start, so the document's initial empty block is the first one filled.
    bool m_reuseBlock = true;
    int m_listDepth = 0;
    bool m_inHighlight = false; // writing a highlight's text
};

} // namespace

// Builds one top-level block into the document.
MarkdownDecorations MarkdownDocumentBuilder::build(QTextDocument *doc, const MdNode &block, const MarkdownStyle &style)
{
    Builder builder(doc, style);
    builder.block(block);
    return builder.finish();
}

// Builds a run of blocks. Each block after the first gets the top margin that spaceAbove returns
// for its node.
MarkdownDecorations MarkdownDocumentBuilder::buildBlocks(QTextDocument *doc, const std::vector<MdNode> &blocks,
                                                         const MarkdownStyle &style,
                                                         const std::function<qreal(const MdNode &)> &spaceAbove)
{
    Builder builder(doc, style);
    builder.blocks(blocks, spaceAbove);
    return builder.finish();
}

// Builds the footnote section as a numbered list starting from `first`.
MarkdownDecorations MarkdownDocumentBuilder::buildFootnotes(QTextDocument *doc, const std::vector<MdNode> &footnotes,
                                                            const MarkdownStyle &style, int first)
{
    Builder builder(doc, style);
    builder.footnotes(footnotes, first);
    return builder.finish();
}

// Each named alert kind has a fixed colour of its own. Any other value gets the default colour.
QColor MarkdownDocumentBuilder::alertColor(MdAlert alert)
{
    switch (alert) {
    case MdAlert::Tip:
        return QColor(0x1A, 0x7F, 0x37);
    case MdAlert::Important:
        return QColor(0x82, 0x50, 0xDF);
    case MdAlert::Warning:
        return QColor(0x9A, 0x67, 0x00);
    case MdAlert::Caution:
        return QColor(0xD1, 0x24, 0x2F);
    default:
        return QColor(0x09, 0x69, 0xDA);
    }
}

// Each named alert kind has a fixed title of its own. Any other value gets the default title.
QString MarkdownDocumentBuilder::alertTitle(MdAlert alert)
{
    switch (alert) {
    case MdAlert::Tip:
        return QStringLiteral("提示");
    case MdAlert::Important:
        return QStringLiteral("重要");
    case MdAlert::Warning:
        return QStringLiteral("警告");
    case MdAlert::Caution:
        return QStringLiteral("小心");
    default:
        return QStringLiteral("注意");
    }
}
