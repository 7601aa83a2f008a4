/*
 * Turns a result card's markdown into a QTextDocument in three steps. protectMarks swaps each
 * <mark>…</mark> span for one private-use code point and keeps the inner texts in order.
 * parseMarkdown reads the result with cmark-gfm and four of its extensions. Builder walks the tree
 * depth-first, writing blocks and inline runs through a single cursor. When a placeholder reaches
 * insertText it becomes either a highlighted run, whose inner text is parsed again as inline
 * markdown, or its original tags. The marks list the Builder gets must come from the same
 * protectMarks call as the parsed text, since placeholder numbers index into it.
 */
#include "features/result_cards/ui/result_card_markdown_document.h"

#include "ui/look/line_height.h"
#include "ui/look/theme.h"
#include "ui/markdown/cmark_nesting.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <memory>
#include <mutex>

namespace {

// A highlight is replaced, before parsing, by one code point of the
// supplementary private use area that stands for it; the parser then treats
// it like a letter and the block structure around it is unchanged.
constexpr char32_t kPlaceholderBase = 0xF0000;
// The end is exclusive, so the area holds 0xFFFFD − 0xF0000 = 65533 placeholders, and 0xFFFFD
// itself is neither dropped nor decoded.
constexpr char32_t kPlaceholderEnd = 0xFFFFD;

// text is the input with each highlight replaced; marks[i] is the inner text of the placeholder
// kPlaceholderBase + i.
struct Protected {
    QString text;
    QStringList marks; // inner texts, by placeholder number
};

bool isPlaceholder(char32_t c) { return c >= kPlaceholderBase && c < kPlaceholderEnd; }

Protected protectMarks(const QString &input)
{
    // Code points of that area mean nothing in agent text; they are dropped so
    // none can pose as a placeholder.
    QString clean;
    clean.reserve(input.size());
    // toUcs4 yields whole code points, so placeholders (outside the basic plane, hence surrogate
    // pairs in a QString) are matched as one value.
    for (char32_t c : input.toUcs4())
        if (!isPlaceholder(c))
            clean.append(QString::fromUcs4(&c, 1));

    // The lazy group makes "<mark>a</mark> b <mark>c</mark>" two highlights rather than one, and
    // [\s\S] lets a highlight cross newlines. The match is case-sensitive, and a <mark> with no
    // closing tag stays as plain text.
    static const QRegularExpression mark(QStringLiteral("<mark>([\\s\\S]*?)</mark>"));
    Protected out;
    qsizetype last = 0;
    auto it = mark.globalMatch(clean);
    while (it.hasNext()) {
        const auto m = it.next();
        // Once 65533 highlights are taken, this match and every later one are left in place: the
        // tail appended after the loop still contains their tags.
        if (out.marks.size() >= int(kPlaceholderEnd - kPlaceholderBase))
            break;
        out.text += clean.mid(last, m.capturedStart() - last);
        // Numbers follow order of appearance: the third highlight becomes 0xF0002.
        const char32_t placeholder = kPlaceholderBase + char32_t(out.marks.size());
        out.text += QString::fromUcs4(&placeholder, 1);
        out.marks << m.captured(1);
        last = m.capturedEnd();
    }
    // Appends the text after the last replaced match, or the whole cleaned input when nothing
    // matched.
    out.text += clean.mid(last);
    return out;
}

// Custom deleters let unique_ptr free the parser and the tree on every return path, including
// exceptions.
struct ParserDeleter {
    void operator()(cmark_parser *p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node *n) const { cmark_node_free(n); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;

NodePtr parseMarkdown(const QString &text)
{
    static std::once_flag once;
    // Registration of the core extensions runs once per process, even when builds start on several
    // threads.
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // CMARK_OPT_VALIDATE_UTF8 has the parser check its UTF-8 input.
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_VALIDATE_UTF8));
    // An extension that is not found is skipped, and its syntax then parses as ordinary text.
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    // The parser is freed when this function returns, but the tree returned by finish is
    // independent of it and is owned by the caller.
    return NodePtr(cmark_parser_finish(parser.get()));
}

QString literal(cmark_node *node)
{
    // Container nodes have no literal, so the null result is turned into an empty string.
    const char *text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

QString typeName(cmark_node *node)
{
    // Nodes from extensions (table, strikethrough, tasklist) have no case of their own in the core
    // type switch, so they are recognised by this string.
    const char *name = cmark_node_get_type_string(node);
    return name ? QString::fromLatin1(name) : QString();
}

// Writes the tree into the document through m_cursor. Methods that insert a table or frame move
// the cursor into it, write the content, then move it to the block after that table or frame.
// m_firstBlock and the three depth counters are shared by all of these methods.
class Builder {
public:
    Builder(QTextDocument *document, const ResultCardMarkdownStyle &style, QStringList marks)
        : m_doc(document), m_cursor(document), m_style(style), m_marks(std::move(marks))
    {}

    void run(cmark_node *root)
    {
        m_doc->clear();
        // Sets the margin to zero, so any padding around the text comes from the surrounding
        // widget.
        m_doc->setDocumentMargin(0);
        QFont font = theme::font::ui();
        // The default font takes a whole pixel size; fractional sizes are carried by the character
        // formats.
        font.setPixelSize(qRound(m_style.fontSize));
        m_doc->setDefaultFont(font);
        // The edit block is ended through a new cursor on the same document, because m_cursor has
        // been reassigned into cells and frames by the time the build finishes.
        m_cursor = QTextCursor(m_doc);
        // One edit for the whole build: outside an edit every insertion lays
        // its whole paragraph out again to place the cursor (quadratic time
        // for a long paragraph of many pieces).
        m_cursor.beginEditBlock();
        blocks(root, baseFormat());
        QTextCursor(m_doc).endEditBlock();
    }

private:
    QTextCharFormat baseFormat() const
    {
        QTextCharFormat f;
        f.setFontFamilies({QString::fromLatin1(theme::font::kFamily)});
        // Example: a 13 px size is stored as 13 × 72 / 96 = 9.75 pt.
        setPixelSize(f, m_style.fontSize);
        f.setForeground(m_style.textColor);
        return f;
    }

    // Sizes are given in pixels; text formats keep whole pixel sizes only, so
    // fractional ones (12.5) go in as points at the 96 dpi the sizes assume.
    static void setPixelSize(QTextCharFormat &f, qreal px) { f.setFontPointSize(px * 72.0 / 96.0); }

    QTextBlockFormat paragraphFormat() const
    {
        QTextBlockFormat b;
        // Paragraph line height is 1.6 times the font size, with 8 px after each block.
        ui::setLineHeight(b, 1.6, m_style.fontSize);
        b.setBottomMargin(8);
        return b;
    }

    // A fresh block for the next paragraph; the document's first block is reused.
    void startBlock(const QTextBlockFormat &format, const QTextCharFormat &charFormat)
    {
        // An empty document already has one block. Filling it avoids a blank first line; inserting
        // a block instead would leave that line above the content.
        if (m_firstBlock) {
            m_firstBlock = false;
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(charFormat);
            return;
        }
        m_cursor.insertBlock(format, charFormat);
    }

    void blocks(cmark_node *parent, const QTextCharFormat &format)
    {
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            nested(n, format);
    }

    // A block inside a container. Past the deepest level a container's
    // content is shown flat, at this one.
    void nested(cmark_node *n, const QTextCharFormat &format)
    {
        // Leaf blocks are always written as they are. A container past kMaxBlockDepth has its leaf
        // blocks written at the current level, without its own quote rule or list markers.
        if (m_depth < cmark_nesting::kMaxBlockDepth || cmark_nesting::isLeafBlock(n))
            block(n, format);
        else
            cmark_nesting::forEachLeafBlock(n, [&](cmark_node *leaf) { block(leaf, format); });
    }

    // Counts a level of nesting while it lasts.
    struct Deeper {
        // Restores the counter on every exit from the scope, including the early returns in
        // quote().
        explicit Deeper(int &depth) : level(depth) { ++level; }
        ~Deeper() { --level; }
        int &level;
    };

    void block(cmark_node *n, const QTextCharFormat &format)
    {
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_PARAGRAPH:
            startBlock(paragraphFormat(), format);
            inlines(n, format);
            return;
        case CMARK_NODE_HEADING: {
            QTextCharFormat f = format;
            const int level = cmark_node_get_heading_level(n);
            // Levels 1, 2 and 3 add 4, 2 and 1 px; levels 4 to 6 add nothing. At 13 px, a level-2
            // heading is 15 px and bold.
            const qreal grow = level == 1 ? 4 : level == 2 ? 2 : level == 3 ? 1 : 0;
            setPixelSize(f, m_style.fontSize + grow);
            f.setFontWeight(QFont::Bold);
            startBlock(paragraphFormat(), f);
            inlines(n, f);
            return;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            quote(n, format);
            return;
        case CMARK_NODE_LIST:
            list(n, format);
            return;
        case CMARK_NODE_CODE_BLOCK:
            codeBlock(literal(n));
            return;
        case CMARK_NODE_HTML_BLOCK:
            startBlock(paragraphFormat(), format);
            // Raw HTML is shown as literal text, and restoreMarks puts back any <mark> tags the
            // placeholder replaced inside it.
            insertText(literal(n).trimmed(), format, /*restoreMarks=*/true);
            return;
        case CMARK_NODE_THEMATIC_BREAK: {
            QTextBlockFormat b = paragraphFormat();
            // A thematic break is an empty paragraph with a trailing ruler across the full width.
            b.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
            startBlock(b, format);
            return;
        }
        default:
            break;
        }
        if (typeName(n) == QLatin1String("table")) {
            table(n, format);
            return;
        }
        // Any other container (the document, an item reached through nested()) has its children
        // written one level deeper.
        const Deeper deeper(m_depth);
        blocks(n, format);
    }

    void quote(cmark_node *n, const QTextCharFormat &format)
    {
        // m_depth is counted even when the quote is shown flat, so nested() below still limits how
        // deep containers go.
        const Deeper deeper(m_depth);
        // A quote is a table, and a table inside a table is laid out again
        // for each of its parents' columns: deeper quotes show flat.
        constexpr int kMaxQuoteTables = 6;
        // Beyond six quote tables, content continues as ordinary blocks at the cursor: no rule, no
        // italic, no fading.
        if (m_quoteDepth >= kMaxQuoteTables) {
            blocks(n, format);
            return;
        }
        const Deeper deeperQuote(m_quoteDepth);
        // A one-cell table whose cell has only a left border: the thin rule.
        QTextTableFormat tf;
        // Cell borders are drawn only inside a bordered table: an invisible one.
        tf.setBorderCollapse(true);
        tf.setBorder(1);
        tf.setBorderBrush(QColor(Qt::transparent));
        tf.setCellPadding(0);
        tf.setCellSpacing(0);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setBottomMargin(8);
        // Once a table or frame is placed, the document's first block is no longer the one to
        // fill, so later paragraphs get blocks of their own.
        if (m_firstBlock)
            m_firstBlock = false;
        QTextTable *t = m_cursor.insertTable(1, 1, tf);
        QTextTableCell cell = t->cellAt(0, 0);
        QTextTableCellFormat cf = cell.format().toTableCellFormat();
        // The only visible border is the cell's 3 px left border, in borderStrong, which draws the
        // quote's rule.
        cf.setLeftBorder(3);
        cf.setLeftBorderBrush(QColor(theme::palette::borderStrong));
        cf.setLeftBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        cf.setLeftPadding(10);
        cell.setFormat(cf);
        QTextCharFormat f = format;
        f.setFontItalic(true);
        QColor faded = m_style.textColor;
        // Scales the current alpha: opaque text becomes 0.7, and text already at 0.5 becomes 0.35.
        faded.setAlphaF(faded.alphaF() * 0.7);
        f.setForeground(faded);
        m_cursor = cell.firstCursorPosition();
        // The cell starts with an empty block of its own, so the quote's first paragraph fills it
        // instead of leaving an empty line at the top.
        m_firstBlock = true;
        blocks(n, f);
        m_firstBlock = false;
        // Continues writing in the block that follows the table.
        m_cursor = t->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    void list(cmark_node *n, const QTextCharFormat &format)
    {
        const Deeper deeper(m_depth);
        QTextListFormat lf;
        // Nested lists indent one step further: the outer list has indent 1, the next has indent
        // 2. Unordered lists use discs at odd depths and circles at even depths; ordered lists are
        // always decimal.
        lf.setIndent(++m_listDepth);
        lf.setStyle(cmark_node_get_list_type(n) == CMARK_ORDERED_LIST
                        ? QTextListFormat::ListDecimal
                        : (m_listDepth % 2 ? QTextListFormat::ListDisc : QTextListFormat::ListCircle));
        // The list is created from the first item's block, and later items add their blocks to it,
        // so numbering runs across items.
        QTextList *textList = nullptr;
        for (cmark_node *item = cmark_node_first_child(n); item; item = cmark_node_next(item)) {
            bool first = true;
            for (cmark_node *child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
                // Only a paragraph that is an item's first child becomes a list entry. Later
                // children, or a first child of another kind, go through nested() as plain blocks,
                // so an item that opens with a code block shows no marker.
                if (first && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
                    QTextBlockFormat b = paragraphFormat();
                    // Items sit closer together than paragraphs: 2 px after each instead of 8.
                    b.setBottomMargin(2);
                    startBlock(b, format);
                    if (!textList)
                        textList = m_cursor.createList(lf);
                    else
                        textList->add(m_cursor.block());
                    // A task item's first paragraph starts with a ballot box, checked or not
                    // according to the extension.
                    if (typeName(item) == QLatin1String("tasklist"))
                        insertText(cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("☑ ")
                                                                                        : QStringLiteral("☐ "),
                                   format, false);
                    inlines(child, format);
                } else {
                    nested(child, format);
                }
                first = false;
            }
        }
        // Restored by hand rather than through Deeper, because lf needed the incremented value
        // above.
        --m_listDepth;
    }

    void codeBlock(QString code)
    {
        // cmark's code literal ends in a newline; dropping one keeps the frame from ending in an
        // empty line.
        if (code.endsWith(QLatin1Char('\n')))
            code.chop(1);
        QTextFrameFormat ff;
        ff.setBorder(1);
        ff.setBorderBrush(QColor(theme::palette::border));
        ff.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        ff.setBackground(QColor(theme::palette::fillSubtle));
        ff.setPadding(12);
        ff.setBottomMargin(8);
        if (m_firstBlock)
            m_firstBlock = false;
        // insertFrame leaves the cursor inside the new frame, so the code is written there.
        QTextFrame *frame = m_cursor.insertFrame(ff);
        QTextCharFormat f = baseFormat();
        f.setFontFamilies({QString::fromLatin1(theme::font::kMonospace)});
        f.setFontFixedPitch(true);
        setPixelSize(f, 12);
        f.setForeground(m_style.textColor);
        m_cursor.setCharFormat(f);
        // Code shows text literally, so a placeholder in it becomes its original <mark> tags
        // again.
        insertText(code, f, /*restoreMarks=*/true);
        m_cursor = frame->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    void table(cmark_node *n, const QTextCharFormat &format)
    {
        int rows = 0;
        int columns = 0;
        for (cmark_node *row = cmark_node_first_child(n); row; row = cmark_node_next(row)) {
            ++rows;
            int c = 0;
            for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
                ++c;
            // The table is as wide as its longest row; cells missing from shorter rows stay empty.
            columns = std::max(columns, c);
        }
        // A table with no rows or no cells inserts nothing.
        if (rows == 0 || columns == 0)
            return;
        QTextTableFormat tf;
        tf.setBorderCollapse(true);
        tf.setBorder(1);
        tf.setBorderBrush(QColor(theme::palette::border));
        tf.setCellPadding(6);
        tf.setCellSpacing(0);
        tf.setBottomMargin(8);
        if (m_firstBlock)
            m_firstBlock = false;
        QTextTable *t = m_cursor.insertTable(rows, columns, tf);
        int r = 0;
        for (cmark_node *row = cmark_node_first_child(n); row; row = cmark_node_next(row), ++r) {
            const bool header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
            int c = 0;
            for (cmark_node *cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell), ++c) {
                QTextCharFormat f = format;
                if (header)
                    f.setFontWeight(QFont::Bold);
                // Each cell's text is written at the start of that cell, in the cell's row format.
                m_cursor = t->cellAt(r, c).firstCursorPosition();
                inlines(cell, f);
            }
        }
        m_cursor = t->lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
    }

    void inlines(cmark_node *parent, const QTextCharFormat &format, bool inMark = false)
    {
        const Deeper deeper(m_inlineDepth);
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            inlineNode(n, format, inMark);
    }

    void inlineNode(cmark_node *n, const QTextCharFormat &format, bool inMark)
    {
        // Past kMaxInlineDepth, a span with children is replaced by its leaves in the current
        // format; leaves still go through this method, so text and code are handled as usual.
        if (m_inlineDepth > cmark_nesting::kMaxInlineDepth && cmark_node_first_child(n)) {
            // Spans this deep: their text, plain.
            cmark_nesting::forEachInlineLeaf(n, [&](cmark_node *leaf) { inlineNode(leaf, format, inMark); });
            return;
        }
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_TEXT:
            insertText(literal(n), format, false, inMark);
            return;
        case CMARK_NODE_SOFTBREAK:
            // A soft line break joins its two lines with a space.
            insertText(QStringLiteral(" "), format, false, inMark);
            return;
        case CMARK_NODE_LINEBREAK:
            // A hard break uses a line separator, so the text stays in the same block and
            // paragraph margin.
            insertText(QString(QChar::LineSeparator), format, false, inMark);
            return;
        case CMARK_NODE_CODE: {
            QTextCharFormat f = format;
            f.setFontFamilies({QString::fromLatin1(theme::font::kMonospace)});
            f.setFontFixedPitch(true);
            // Inside a highlight, code changes only its font and keeps the highlight's size and
            // colours.
            if (!inMark) {
                setPixelSize(f, 12);
                f.setBackground(QColor(theme::palette::fillGrey));
            }
            insertText(literal(n), f, /*restoreMarks=*/true, inMark);
            return;
        }
        case CMARK_NODE_EMPH: {
            QTextCharFormat f = format;
            f.setFontItalic(true);
            inlines(n, f, inMark);
            return;
        }
        case CMARK_NODE_STRONG: {
            QTextCharFormat f = format;
            f.setFontWeight(QFont::Bold);
            inlines(n, f, inMark);
            return;
        }
        case CMARK_NODE_LINK: {
            QTextCharFormat f = format;
            // Inside a highlight, link text gets no anchor or link styling and keeps the
            // highlight's look.
            if (!inMark) {
                f.setAnchor(true);
                f.setAnchorHref(QString::fromUtf8(cmark_node_get_url(n)));
                f.setForeground(QColor(theme::palette::blue));
                f.setFontUnderline(true);
            }
            inlines(n, f, inMark);
            return;
        }
        case CMARK_NODE_IMAGE:
            // An image shows only its description text.
            inlines(n, format, inMark);
            return;
        case CMARK_NODE_HTML_INLINE:
            insertText(literal(n), format, /*restoreMarks=*/true, inMark);
            return;
        default:
            break;
        }
        if (typeName(n) == QLatin1String("strikethrough")) {
            QTextCharFormat f = format;
            f.setFontStrikeOut(true);
            inlines(n, f, inMark);
            return;
        }
        // Any other inline container (for example, an unrecognised extension span) has its
        // children written in the unchanged format.
        inlines(n, format, inMark);
    }

    // Text with its placeholders: each becomes its highlight, or, where the
    // markdown shows text literally (code), the tags it replaced.
    void insertText(const QString &text, const QTextCharFormat &format, bool restoreMarks, bool inMark = false)
    {
        QString run;
        for (char32_t c : text.toUcs4()) {
            // A number in the placeholder area with no recorded mark is written as the character
            // itself.
            if (!isPlaceholder(c) || int(c - kPlaceholderBase) >= m_marks.size()) {
                run.append(QString::fromUcs4(&c, 1));
                continue;
            }
            const QString &inner = m_marks.at(int(c - kPlaceholderBase));
            if (restoreMarks) {
                run += QLatin1String("<mark>") + inner + QLatin1String("</mark>");
                continue;
            }
            // Flushes the pending text before the highlight, so order is preserved.
            if (!run.isEmpty())
                m_cursor.insertText(run, format);
            run.clear();
            highlight(inner, format);
        }
        if (!run.isEmpty())
            m_cursor.insertText(run, format);
        Q_UNUSED(inMark);
    }

    void highlight(const QString &inner, const QTextCharFormat &format)
    {
        // An empty "<mark></mark>" writes nothing.
        if (inner.isEmpty())
            return;
        QTextCharFormat f = format;
        f.setForeground(QColor(theme::palette::highlightText));
        f.setBackground(QColor(theme::palette::highlightFill));
        // Clears anchor and underline inherited from a surrounding link, so the highlight does not
        // carry the link's look.
        f.setAnchor(false);
        f.setAnchorHref(QString());
        f.setFontUnderline(false);
        // The inner text is read again as inline markdown; its paragraphs run on.
        const NodePtr root = parseMarkdown(inner);
        bool first = true;
        for (cmark_node *b = cmark_node_first_child(root.get()); b; b = cmark_node_next(b)) {
            if (!first)
                m_cursor.insertText(QStringLiteral(" "), f);
            first = false;
            // Blocks with no children, such as a code block or a rule, contribute their trimmed
            // literal; a rule contributes nothing.
            if (cmark_node_first_child(b))
                inlines(b, f, /*inMark=*/true);
            else
                m_cursor.insertText(literal(b).trimmed(), f);
        }
    }

    QTextDocument *m_doc;
    QTextCursor m_cursor;
    ResultCardMarkdownStyle m_style;
    QStringList m_marks;
    // True while the cursor's block is an empty one that the next startBlock should fill, rather
    // than insert after.
    bool m_firstBlock = true;
    int m_listDepth = 0;
    int m_depth = 0;       // quotes and lists around the block being written
    int m_quoteDepth = 0;  // quotes around it
    int m_inlineDepth = 0; // inline spans around the text being written
};

} // namespace

void ResultCardMarkdownDocument::build(QTextDocument *document, const QString &markdown,
                                       const ResultCardMarkdownStyle &style)
{
    // Highlights must be replaced before parsing, and the builder must get the marks list from
    // this same call.
    const Protected prepared = protectMarks(markdown);
    const NodePtr root = parseMarkdown(prepared.text);
    Builder builder(document, style, prepared.marks);
    builder.run(root.get());
}
