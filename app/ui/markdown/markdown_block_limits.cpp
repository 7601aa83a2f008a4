#include "ui/markdown/markdown_block_limits.h"

#include <algorithm>

namespace markdown_limits {

namespace {

// `text` in pieces of at most `size`, each ending at a line end where one is
// near (the line end goes with it), never inside a surrogate pair.
std::vector<QStringView> pieces(QStringView text, qsizetype size)
{
    std::vector<QStringView> out;
    while (!text.isEmpty()) {
        qsizetype cut = text.size();
        if (cut > size) {
            const qsizetype nl = text.left(size).lastIndexOf(u'\n');
            cut = nl >= size / 2 ? nl + 1 : size;
            if (cut < text.size() && text[cut - 1].isHighSurrogate())
                --cut;
        }
        out.push_back(text.left(cut));
        text = text.mid(cut);
    }
    return out;
}

// A paragraph of plain text, its lines kept.
MdNode plainParagraph(QStringView text)
{
    QString shown = text.toString();
    while (shown.endsWith(u'\n'))
        shown.chop(1);
    shown.replace(u'\n', QChar::LineSeparator);
    MdNode paragraph{MdType::Paragraph};
    MdNode run{MdType::Text};
    run.text = shown;
    paragraph.children.push_back(std::move(run));
    return paragraph;
}

void appendPlainText(const std::vector<MdNode> &inlines, QString &out)
{
    for (const MdNode &n : inlines) {
        if (n.type == MdType::Text || n.type == MdType::Code || n.type == MdType::HtmlInline)
            out += n.text;
        else if (n.type == MdType::Math)
            out += n.info;
        else if (n.type == MdType::SoftBreak || n.type == MdType::LineBreak)
            out += u' ';
        else if (n.type == MdType::FootnoteReference)
            out += QString::number(n.number);
        else
            appendPlainText(n.children, out);
    }
}

bool isContainer(const MdNode &node)
{
    return node.type == MdType::BlockQuote || node.type == MdType::Alert || node.type == MdType::List ||
           node.type == MdType::Item;
}

// What a block costs to lay out: its tables' rows and cells, the text it
// shows and its leaf blocks (containers nest at most a few levels deep).
struct Cost {
    int rows = 0;
    size_t cells = 0;
    qsizetype chars = 0;
    int leaves = 0;

    Cost &operator+=(const Cost &o)
    {
        rows += o.rows;
        cells += o.cells;
        chars += o.chars;
        leaves += o.leaves;
        return *this;
    }
    // More than one document lays out in a step (each leaf block ends a line).
    bool tooMuch() const
    {
        return rows > kMaxTableRows || int(cells) > kMaxTableCells || chars + leaves > kMaxBlockChars ||
               leaves > kMaxPartBlocks;
    }
};

qsizetype inlineChars(const std::vector<MdNode> &inlines)
{
    qsizetype chars = 0;
    for (const MdNode &n : inlines) {
        if (n.type == MdType::Text || n.type == MdType::Code || n.type == MdType::HtmlInline)
            chars += n.text.size();
        else if (n.type == MdType::Math)
            chars += n.info.size();
        else if (n.type == MdType::SoftBreak || n.type == MdType::LineBreak || n.type == MdType::FootnoteReference)
            chars += 1;
        else
            chars += inlineChars(n.children);
    }
    return chars;
}

Cost costOf(const MdNode &node)
{
    Cost cost;
    if (node.type == MdType::Table) {
        cost.rows = int(node.children.size());
        for (const MdNode &row : node.children) {
            cost.cells += row.children.size();
            for (const MdNode &cell : row.children)
                cost.chars += inlineChars(cell.children);
        }
        cost.leaves = 1;
    } else if (isContainer(node)) {
        for (const MdNode &child : node.children)
            cost += costOf(child);
    } else {
        cost.chars = node.type == MdType::CodeBlock || node.type == MdType::HtmlBlock || node.type == MdType::MathBlock
                         ? node.text.size()
                         : inlineChars(node.children);
        cost.leaves = 1;
    }
    return cost;
}

// A table in parts of at most tableRowsPerPart() rows, each under the header again.
std::vector<MdNode> tableParts(const MdNode &table)
{
    std::vector<MdNode> out;
    const bool header = !table.children.empty() && table.children.front().header;
    const size_t first = header ? 1 : 0;
    const size_t perPart = size_t(tableRowsPerPart(int(table.alignments.size()))) - first;
    for (size_t from = first; from < table.children.size() || from == first; from += perPart) {
        MdNode part{MdType::Table};
        part.alignments = table.alignments;
        part.startLine = table.startLine;
        part.endLine = table.endLine;
        if (header)
            part.children.push_back(table.children.front());
        const size_t to = std::min(table.children.size(), from + perPart);
        for (size_t r = from; r < to; ++r)
            part.children.push_back(table.children[r]);
        out.push_back(std::move(part));
        if (to >= table.children.size())
            break;
    }
    return out;
}

void addPlainPieces(QStringView text, const MdNode &like, std::vector<MdNode> &out)
{
    for (QStringView piece : pieces(text, kPieceChars)) {
        MdNode paragraph = plainParagraph(piece);
        paragraph.startLine = like.startLine;
        paragraph.endLine = like.endLine;
        out.push_back(std::move(paragraph));
    }
}

// A table in parts (tableParts); a part too long to lay out as a table shows
// its rows as lines of their cells' text.
void addTableParts(const MdNode &table, std::vector<MdNode> &out)
{
    const bool header = !table.children.empty() && table.children.front().header;
    for (MdNode &part : tableParts(table)) {
        QString lines;
        for (size_t r = header ? 1 : 0; r < part.children.size(); ++r) {
            const MdNode &row = part.children[r];
            for (size_t c = 0; c < row.children.size(); ++c) {
                if (c > 0)
                    lines += QStringLiteral(" | ");
                appendPlainText(row.children[c].children, lines);
            }
            lines += u'\n';
        }
        if (lines.size() <= kMaxBlockChars)
            out.push_back(std::move(part));
        else
            addPlainPieces(lines, part, out);
    }
}

// Code stays code, in boxes of a piece each.
void addCodePieces(const MdNode &block, std::vector<MdNode> &out)
{
    for (QStringView piece : pieces(block.text, kPieceChars)) {
        MdNode code{MdType::CodeBlock};
        code.info = block.info;
        code.text = piece.toString();
        if (code.text.endsWith(u'\n'))
            code.text.chop(1);
        code.startLine = block.startLine;
        code.endLine = block.endLine;
        out.push_back(std::move(code));
    }
}

// `node` in parts that each lay out in one step: a table in parts of rows, a
// long leaf in pieces, and a quote or list whose content is too much for one
// document repeated around parts of it (a table inside a quote is laid out
// with the quote's document), the parts marked to read as one block.
std::vector<MdNode> parts(MdNode node)
{
    std::vector<MdNode> out;
    const Cost cost = costOf(node);
    if (!cost.tooMuch()) {
        out.push_back(std::move(node));
        return out;
    }
    if (node.type == MdType::Table) {
        addTableParts(node, out);
        return out;
    }
    if (node.type == MdType::CodeBlock) {
        addCodePieces(node, out);
        return out;
    }
    if (!isContainer(node)) {
        if (cost.chars <= kMaxBlockChars) {
            out.push_back(std::move(node));
            return out;
        }
        // Its text, plain.
        QString text = node.text;
        if (node.type != MdType::HtmlBlock)
            appendPlainText(node.children, text);
        addPlainPieces(text, node, out);
        return out;
    }
    const auto shell = [&node] {
        MdNode part(node.type);
        part.alert = node.alert;
        part.ordered = node.ordered;
        part.tight = node.tight;
        part.checked = node.checked;
        part.number = node.number;
        part.startLine = node.startLine;
        part.endLine = node.endLine;
        return part;
    };
    MdNode current = shell();
    Cost held;
    for (size_t i = 0; i < node.children.size(); ++i) {
        for (MdNode &piece : parts(std::move(node.children[i]))) {
            const Cost pieceCost = costOf(piece);
            Cost with = held;
            with += pieceCost;
            if (!current.children.empty() && with.tooMuch()) {
                out.push_back(std::move(current));
                current = shell();
                with = pieceCost;
            }
            // A list part numbers its items from its first one.
            if (current.children.empty() && node.type == MdType::List)
                current.number = node.number + int(i);
            current.children.push_back(std::move(piece));
            held = with;
        }
    }
    out.push_back(std::move(current));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].continued = node.continued || i > 0;
        out[i].continues = node.continues || i + 1 < out.size();
    }
    return out;
}

} // namespace

qsizetype shownLength(QStringView text)
{
    if (text.size() <= kMaxShownChars)
        return text.size();
    // At a line end only when one is near the limit: a reply of one long line
    // (a run of base64, a code block's line) still shows its start.
    const qsizetype nearFrom = kMaxShownChars - kPieceChars;
    const qsizetype nl = text.mid(nearFrom, kPieceChars).lastIndexOf(u'\n');
    qsizetype cut = nl >= 0 ? nearFrom + nl + 1 : kMaxShownChars;
    if (text[cut - 1].isHighSurrogate())
        --cut;
    // Only white space past the limit: nothing is hidden.
    const QStringView rest = text.mid(cut);
    if (std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isSpace(); }))
        return text.size();
    return cut;
}

std::vector<MdNode> cheapen(MdNode block, QStringView source)
{
    std::vector<MdNode> out;
    switch (block.type) {
    case MdType::Table:
        if (int(block.children.size()) <= tableRowsPerPart(int(block.alignments.size())) &&
            source.size() <= kMaxBlockChars)
            out.push_back(std::move(block));
        else
            addTableParts(block, out);
        return out;
    case MdType::CodeBlock:
        if (source.size() > kMaxBlockChars)
            addCodePieces(block, out);
        else
            out.push_back(std::move(block));
        return out;
    case MdType::BlockQuote:
    case MdType::Alert:
    case MdType::List:
        return parts(std::move(block));
    default:
        if (source.size() <= kMaxBlockChars)
            return parts(std::move(block));
        // Its source, as plain text.
        addPlainPieces(source, block, out);
        return out;
    }
}

MdNode cutNotice(bool copied)
{
    MdNode paragraph{MdType::Paragraph};
    MdNode text{MdType::Text};
    text.text = QString::fromUtf16(kCutNoticeText);
    paragraph.children.push_back(std::move(text));
    MdNode link{MdType::Link};
    link.text = QString::fromUtf16(kCopyAllTarget);
    MdNode label{MdType::Text};
    label.text = copied ? QStringLiteral("已复制") : QStringLiteral("复制全文");
    link.children.push_back(std::move(label));
    paragraph.children.push_back(std::move(link));
    return paragraph;
}

} // namespace markdown_limits
