/*
 * Turns Markdown text into an MdDocument by running cmark-gfm with its table, strikethrough,
 * autolink and tasklist extensions and walking the tree it returns. Formulas are first swapped for
 * placeholders by math_segments::protect. Converter then maps each cmark node to an MdNode,
 * bringing formulas back as Math nodes in text and as their source in code, links and raw HTML.
 * When a MarkdownHighlights is given, its placeholders in plain text become Highlight nodes and
 * elsewhere turn back into their tags. Nesting past the cmark_nesting limits is flattened, and
 * top-level footnote definitions are kept apart and numbered.
 */
#include "ui/markdown/markdown_parser.h"

#include "ui/markdown/cmark_nesting.h"
#include "ui/markdown/emoji_shortcodes.h"
#include "ui/markdown/markdown_highlights.h"
#include "ui/markdown/math_segments.h"

#include <QRegularExpression>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <memory>
#include <mutex>

namespace {

// These let unique_ptr free the cmark parser and tree when `parse` returns.
struct ParserDeleter {
    void operator()(cmark_parser *p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node *n) const { cmark_node_free(n); }
};

// cmark literals are UTF-8, and a node with none gives an empty string.
QString literal(cmark_node *node)
{
    const char *text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

// Maps cmark-gfm's table alignment bytes. Any other byte, including the one for a column with no
// alignment, gives None.
MdAlign alignOf(uint8_t a)
{
    switch (a) {
    case 'l':
        return MdAlign::Left;
    case 'c':
        return MdAlign::Center;
    case 'r':
        return MdAlign::Right;
    default:
        return MdAlign::None;
    }
}

// Matches `<br>`, `<br/>` and `<BR />` after trimming, but not a tag with attributes such as `<br
// class=x>`.
bool isBreakTag(const QString &html)
{
    static const QRegularExpression br(QStringLiteral("^<br\\s*/?>$"), QRegularExpression::CaseInsensitiveOption);
    return br.match(html.trimmed()).hasMatch();
}

// Keeps references to the formula spans and the highlights, so both must outlive it, as they do
// inside `parse`.
class Converter {
public:
    Converter(const QList<MathSpan> &math, const MarkdownHighlights *highlights)
        : m_math(math), m_highlights(highlights)
    {}

    // `depth`: how many inline spans hold the nodes made.
    void inlines(cmark_node *parent, std::vector<MdNode> &out, int depth = 0)
    {
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            inlineNode(n, out, depth);
    }

    // `depth`: how many containers hold the block made.
    MdNode block(cmark_node *n, int depth = 0)
    {
        MdNode node;
        // Source lines are only filled because the parser is created with CMARK_OPT_SOURCEPOS.
        node.startLine = cmark_node_get_start_line(n);
        node.endLine = cmark_node_get_end_line(n);
        const char *typeName = cmark_node_get_type_string(n);
        // Extension nodes such as tables and task items are told apart by this name, since they
        // have no core node type.
        const QByteArray type = typeName ? QByteArray(typeName) : QByteArray();
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_PARAGRAPH:
            node.type = MdType::Paragraph;
            inlines(n, node.children);
            return paragraphOrMathBlock(std::move(node));
        case CMARK_NODE_HEADING:
            node.type = MdType::Heading;
            node.level = cmark_node_get_heading_level(n);
            inlines(n, node.children);
            return node;
        case CMARK_NODE_BLOCK_QUOTE:
            node.type = MdType::BlockQuote;
            blocks(n, node.children, depth + 1);
            // Children are converted first, so the alert marker is looked for in an already
            // converted paragraph.
            return alertOrQuote(std::move(node));
        case CMARK_NODE_LIST:
            node.type = MdType::List;
            node.ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
            node.number = cmark_node_get_list_start(n);
            node.tight = cmark_node_get_list_tight(n) != 0;
            // Its items: always items, however deep (flattening starts inside them).
            for (cmark_node *item = cmark_node_first_child(n); item; item = cmark_node_next(item))
                node.children.push_back(block(item, depth + 1));
            return node;
        case CMARK_NODE_ITEM:
            node.type = MdType::Item;
            if (type == "tasklist")
                node.checked = cmark_gfm_extensions_get_tasklist_item_checked(n) ? 1 : 0;
            blocks(n, node.children, depth + 1);
            return node;
        case CMARK_NODE_CODE_BLOCK: {
            node.type = MdType::CodeBlock;
            // The code literal ends with the newline before the closing fence, and that newline is
            // chopped. For example, "a\n" becomes "a".
            node.text = restore(literal(n));
            if (node.text.endsWith(u'\n'))
                node.text.chop(1);
            const char *info = cmark_node_get_fence_info(n);
            node.info = info ? restore(QString::fromUtf8(info)).trimmed() : QString();
            return node;
        }
        case CMARK_NODE_HTML_BLOCK:
            node.type = MdType::HtmlBlock;
            node.text = restore(literal(n)).trimmed();
            return node;
        case CMARK_NODE_THEMATIC_BREAK:
            node.type = MdType::ThematicBreak;
            return node;
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            node.type = MdType::FootnoteDefinition;
            blocks(n, node.children, depth + 1);
            return node;
        default:
            break;
        }
        // With no alignment array, every column gets None. One alignment is kept per column
        // counted by the extension.
        if (type == "table") {
            node.type = MdType::Table;
            const uint16_t columns = cmark_gfm_extensions_get_table_columns(n);
            const uint8_t *align = cmark_gfm_extensions_get_table_alignments(n);
            for (uint16_t c = 0; c < columns; ++c)
                node.alignments << (align ? alignOf(align[c]) : MdAlign::None);
            for (cmark_node *row = cmark_node_first_child(n); row; row = cmark_node_next(row))
                node.children.push_back(block(row, depth + 1));
            return node;
        }
        if (type == "table_row" || type == "table_header") {
            node.type = MdType::TableRow;
            node.header = cmark_gfm_extensions_get_table_row_is_header(n) != 0;
            for (cmark_node *cell = cmark_node_first_child(n); cell; cell = cmark_node_next(cell))
                node.children.push_back(block(cell, depth + 1));
            return node;
        }
        if (type == "table_cell") {
            node.type = MdType::TableCell;
            inlines(n, node.children);
            return node;
        }
        // Anything else is kept as its text.
        node.type = MdType::Paragraph;
        inlines(n, node.children);
        return node;
    }

    // The blocks inside a quote, an item or a footnote, at `depth`. Past the
    // deepest level a container's content is shown flat, at this one.
    void blocks(cmark_node *parent, std::vector<MdNode> &out, int depth)
    {
        for (cmark_node *n = cmark_node_first_child(parent); n; n = cmark_node_next(n)) {
            // Below the limit, or for a leaf block, the node is converted as it is. Deeper
            // containers give up only their leaf blocks, all at this same depth, so the tree stops
            // growing.
            if (depth < cmark_nesting::kMaxBlockDepth || cmark_nesting::isLeafBlock(n))
                out.push_back(block(n, depth));
            else
                cmark_nesting::forEachLeafBlock(n, [&](cmark_node *leaf) { out.push_back(block(leaf, depth)); });
        }
    }

private:
    // Formulas and highlights come back for their placeholders: code keeps
    // them as written.
    QString restore(const QString &text) const
    {
        QString out = text;
        // A placeholder index outside the span list is dropped rather than written out.
        if (math_segments::containsPlaceholder(out)) {
            out.clear();
            for (const auto &piece : math_segments::split(text)) {
                if (const QString *plain = std::get_if<QString>(&piece))
                    out += *plain;
                else if (const int index = std::get<int>(piece); index >= 0 && index < m_math.size())
                    out += m_math[index].source;
            }
        }
        return highlightsWritten(out);
    }

    QString highlightsWritten(const QString &text) const
    {
        // mayHold is a cheap scan that spares the rebuild when no placeholder character appears.
        return m_highlights && MarkdownHighlights::mayHold(text) ? m_highlights->written(text) : text;
    }

    // Plain text, its highlights made nodes of their own.
    void plain(const QString &value, std::vector<MdNode> &out)
    {
        const auto run = [&out](const QString &text) {
            // Empty runs add no node. Emoji short codes are replaced only in these plain runs,
            // never in code or formulas.
            if (text.isEmpty())
                return;
            MdNode t{MdType::Text};
            t.text = emoji_shortcodes::replaceAll(text);
            out.push_back(std::move(t));
        };
        if (!m_highlights || !MarkdownHighlights::mayHold(value)) {
            run(value);
            return;
        }
        QString pending;
        for (qsizetype i = 0; i < value.size();) {
            // `length` counts the placeholder pair and its fillers, so `i` skips all of them at
            // once.
            const MarkdownHighlights::Placeholder placeholder = m_highlights->placeholderAt(value, i);
            if (placeholder.length == 0) {
                pending.append(value[i]);
                ++i;
                continue;
            }
            i += placeholder.length;
            // The tags of a highlight too long to be one show nothing, and its
            // words run on with the text around them.
            if (!placeholder.inner)
                continue;
            // The pending text is flushed first, so the highlight keeps its place. For example,
            // "a", a placeholder and "b" give Text, Highlight and Text.
            run(std::exchange(pending, QString()));
            // Tags with nothing between them show nothing.
            if (!placeholder.inner->isEmpty())
                out.push_back(highlight(*placeholder.inner));
        }
        run(pending);
    }

    // A highlight's inner text read again as inline Markdown; its blocks run
    // on as one line.
    static MdNode highlight(const QString &inner)
    {
        MdNode node{MdType::Highlight};
        // Parsed with no highlights, so the inner text only gets formula handling. Blocks are
        // joined by one space: "a\n\nb" gives Text "a", Text " " and Text "b".
        MdDocument doc = MarkdownParser::parse(inner);
        for (MdNode &block : doc.blocks) {
            if (!node.children.empty()) {
                MdNode space{MdType::Text};
                space.text = QStringLiteral(" ");
                node.children.push_back(std::move(space));
            }
            inlinesOf(std::move(block), node.children);
        }
        return node;
    }

    // The inline content of a block, its nested blocks' run on.
    static void inlinesOf(MdNode block, std::vector<MdNode> &out)
    {
        if (!block.isBlock()) {
            out.push_back(std::move(block));
            return;
        }
        // These blocks have no inline children, so their trimmed text stands in for them. A math
        // block uses its source rather than the TeX.
        if (block.type == MdType::CodeBlock || block.type == MdType::HtmlBlock || block.type == MdType::MathBlock) {
            MdNode t{MdType::Text};
            t.text = (block.type == MdType::MathBlock ? block.info : block.text).trimmed();
            out.push_back(std::move(t));
            return;
        }
        bool first = true;
        for (MdNode &child : block.children) {
            // A space goes before every block child except the first child, and never before an
            // inline child.
            if (child.isBlock() && !first) {
                MdNode space{MdType::Text};
                space.text = QStringLiteral(" ");
                out.push_back(std::move(space));
            }
            first = false;
            inlinesOf(std::move(child), out);
        }
    }

    void text(const QString &value, std::vector<MdNode> &out)
    {
        if (!math_segments::containsPlaceholder(value)) {
            plain(value, out);
            return;
        }
        // Literal spans join the text around them, so a highlight placeholder on either side of
        // one is still read in the same run.
        QString pending; // plain text and the characters of literal spans, read together
        for (const auto &piece : math_segments::split(value)) {
            if (const QString *plain = std::get_if<QString>(&piece)) {
                pending += *plain;
                continue;
            }
            const int index = std::get<int>(piece);
            if (index < 0 || index >= m_math.size())
                continue;
            const MathSpan &span = m_math[index];
            if (span.literal) {
                pending += span.tex;
                continue;
            }
            // The text before a formula is emitted first, so order is kept.
            plain(std::exchange(pending, QString()), out);
            MdNode m{MdType::Math};
            // A formula the tags of a highlight sit in shows them as written.
            m.text = highlightsWritten(span.tex);
            m.info = highlightsWritten(span.source);
            m.display = span.display;
            out.push_back(std::move(m));
        }
        plain(pending, out);
    }

    void inlineNode(cmark_node *n, std::vector<MdNode> &out, int depth)
    {
        // Only spans that have children are flattened. Their leaves are converted at the same
        // depth, so leaves this deep are still converted as usual.
        if (depth >= cmark_nesting::kMaxInlineDepth && cmark_node_first_child(n)) {
            // Spans this deep: their text, plain.
            cmark_nesting::forEachInlineLeaf(n, [&](cmark_node *leaf) { inlineNode(leaf, out, depth); });
            return;
        }
        MdNode node;
        switch (cmark_node_get_type(n)) {
        case CMARK_NODE_TEXT:
            text(literal(n), out);
            return;
        case CMARK_NODE_SOFTBREAK:
            node.type = MdType::SoftBreak;
            break;
        case CMARK_NODE_LINEBREAK:
            node.type = MdType::LineBreak;
            break;
        case CMARK_NODE_CODE:
            node.type = MdType::Code;
            node.text = restore(literal(n));
            break;
        case CMARK_NODE_HTML_INLINE:
            // A `<br>` tag becomes a line break but keeps its raw text.
            node.type = isBreakTag(literal(n)) ? MdType::LineBreak : MdType::HtmlInline;
            node.text = restore(literal(n));
            break;
        case CMARK_NODE_EMPH:
            node.type = MdType::Emph;
            inlines(n, node.children, depth + 1);
            break;
        case CMARK_NODE_STRONG:
            node.type = MdType::Strong;
            inlines(n, node.children, depth + 1);
            break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: {
            node.type = cmark_node_get_type(n) == CMARK_NODE_LINK ? MdType::Link : MdType::Image;
            const char *url = cmark_node_get_url(n);
            const char *title = cmark_node_get_title(n);
            node.text = restore(url ? QString::fromUtf8(url) : QString());
            node.info = title ? restore(QString::fromUtf8(title)) : QString();
            inlines(n, node.children, depth + 1);
            break;
        }
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            node.type = MdType::FootnoteReference;
            // toInt gives 0 when the literal is not a number.
            node.number = literal(n).toInt();
            break;
        default: {
            const char *typeName = cmark_node_get_type_string(n);
            if (typeName && QByteArray(typeName) == "strikethrough") {
                node.type = MdType::Strikethrough;
                inlines(n, node.children, depth + 1);
                break;
            }
            // Its children go straight into `out`, one level deeper, with no node of their own. An
            // unknown leaf adds nothing.
            inlines(n, out, depth + 1); // unknown inline: keep its content
            return;
        }
        }
        out.push_back(std::move(node));
    }

    // Breaks and blank text are skipped. A single display formula becomes a math block that keeps
    // the paragraph's lines. Any other inline, or a second formula, leaves the paragraph as it is.
    static MdNode paragraphOrMathBlock(MdNode node)
    {
        const MdNode *formula = nullptr;
        for (const MdNode &child : node.children) {
            if (child.type == MdType::SoftBreak || child.type == MdType::LineBreak ||
                (child.type == MdType::Text && child.text.trimmed().isEmpty()))
                continue;
            if (child.type != MdType::Math || !child.display || formula)
                return node;
            formula = &child;
        }
        if (!formula)
            return node;
        MdNode math{MdType::MathBlock};
        math.text = formula->text;
        math.info = formula->info;
        math.display = true;
        math.startLine = node.startLine;
        math.endLine = node.endLine;
        return math;
    }

    // Only a quote whose first paragraph starts with a Text node holding just the marker, followed
    // by nothing or a break, becomes an alert.
    static MdNode alertOrQuote(MdNode quote)
    {
        if (quote.children.empty() || quote.children.front().type != MdType::Paragraph)
            return quote;
        MdNode &first = quote.children.front();
        if (first.children.empty() || first.children.front().type != MdType::Text)
            return quote;
        static const QRegularExpression marker(QStringLiteral("^\\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\\]$"),
                                               QRegularExpression::CaseInsensitiveOption);
        const auto m = marker.match(first.children.front().text.trimmed());
        if (!m.hasMatch())
            return quote;
        if (first.children.size() > 1 && first.children[1].type != MdType::SoftBreak &&
            first.children[1].type != MdType::LineBreak)
            return quote;
        static const QHash<QString, MdAlert> kinds{{QStringLiteral("NOTE"), MdAlert::Note},
                                                   {QStringLiteral("TIP"), MdAlert::Tip},
                                                   {QStringLiteral("IMPORTANT"), MdAlert::Important},
                                                   {QStringLiteral("WARNING"), MdAlert::Warning},
                                                   {QStringLiteral("CAUTION"), MdAlert::Caution}};
        quote.type = MdType::Alert;
        // The match ignores case, and the keys are upper-case, so "[!tip]" maps to Tip.
        quote.alert = kinds.value(m.captured(1).toUpper());
        // This removes the marker and the break after it. For example, [Text "[!NOTE]", SoftBreak,
        // Text "x"] leaves [Text "x"], and a paragraph left empty is dropped.
        first.children.erase(first.children.begin(),
                             first.children.begin() + std::min<size_t>(2, first.children.size()));
        if (first.children.empty())
            quote.children.erase(quote.children.begin());
        return quote;
    }

    const QList<MathSpan> &m_math;
    const MarkdownHighlights *m_highlights;
};

cmark_parser *newParser()
{
    static std::once_flag registered;
    // call_once registers the extensions a single time, even when several threads parse at once.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_SOURCEPOS | CMARK_OPT_VALIDATE_UTF8);
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        // An extension that is not found is skipped, and its syntax is then read as plain
        // Markdown.
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    }
    return parser;
}

} // namespace

MdDocument MarkdownParser::parse(const QString &markdown, const MarkdownHighlights *highlights)
{
    const ProtectedMarkdown protectedText = math_segments::protect(markdown);
    const QByteArray utf8 = protectedText.text.toUtf8();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(newParser());
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));

    MdDocument doc;
    Converter converter(protectedText.spans, highlights);
    // Footnote definitions found at the top level are numbered 1, 2 and so on, in the order the
    // tree lists them. Every other block keeps its source order.
    for (cmark_node *n = cmark_node_first_child(root.get()); n; n = cmark_node_next(n)) {
        MdNode block = converter.block(n, 0);
        if (block.type == MdType::FootnoteDefinition) {
            block.number = int(doc.footnotes.size()) + 1;
            doc.footnotes.push_back(std::move(block));
        } else {
            doc.blocks.push_back(std::move(block));
        }
    }
    return doc;
}

// Counts newline characters, so a last line without one is not counted. For example, "a\nb" gives
// 1.
int MarkdownParser::completeLineCount(const QString &text) { return int(text.count(u'\n')); }
