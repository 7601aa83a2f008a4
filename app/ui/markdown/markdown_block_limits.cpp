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

void addPlainPieces(QStringView text, const MdNode &like, std::vector<MdNode> &out)
{
    for (QStringView piece : pieces(text, kPieceChars)) {
        MdNode paragraph = plainParagraph(piece);
        paragraph.startLine = like.startLine;
        paragraph.endLine = like.endLine;
        out.push_back(std::move(paragraph));
    }
}

} // namespace

qsizetype shownLength(QStringView text)
{
    if (text.size() <= kMaxShownChars)
        return text.size();
    const qsizetype nl = text.left(kMaxShownChars).lastIndexOf(u'\n');
    qsizetype cut = nl > 0 ? nl + 1 : kMaxShownChars;
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return cut;
}

int weight(const MdNode &block)
{
    if (block.type != MdType::Table)
        return 1;
    size_t cells = 0;
    for (const MdNode &row : block.children)
        cells += row.children.size();
    return int(std::max<size_t>(1, cells / kCellsPerBlock));
}

size_t blocksWithin(const std::vector<MdNode> &blocks, int used)
{
    const bool replyStart = used == 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        used += weight(blocks[i]);
        if (used > kMaxBlocks && !(replyStart && i == 0))
            return i;
    }
    return blocks.size();
}

std::vector<MdNode> cheapen(MdNode block, QStringView source)
{
    std::vector<MdNode> out;
    const bool longTable = block.type == MdType::Table && int(block.children.size()) > kMaxTableRows;
    if (!longTable && source.size() <= kMaxBlockChars) {
        out.push_back(std::move(block));
        return out;
    }
    switch (block.type) {
    case MdType::Table: {
        // Parts of at most kMaxTableRows rows, each under the header again;
        // a part too long to lay out as a table shows its rows as lines of
        // their cells' text.
        const bool header = !block.children.empty() && block.children.front().header;
        const size_t first = header ? 1 : 0;
        const size_t perPart = size_t(kMaxTableRows) - first;
        for (size_t from = first; from < block.children.size() || from == first; from += perPart) {
            MdNode part{MdType::Table};
            part.alignments = block.alignments;
            part.startLine = block.startLine;
            part.endLine = block.endLine;
            if (header)
                part.children.push_back(block.children.front());
            const size_t to = std::min(block.children.size(), from + perPart);
            QString lines;
            for (size_t r = from; r < to; ++r) {
                part.children.push_back(block.children[r]);
                const MdNode &row = block.children[r];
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
            if (to >= block.children.size())
                break;
        }
        return out;
    }
    case MdType::CodeBlock:
        // Code stays code, in boxes of a piece each.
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
        return out;
    default:
        // Its source, as plain text.
        addPlainPieces(source, block, out);
        return out;
    }
}

MdNode cutNotice()
{
    MdNode paragraph{MdType::Paragraph};
    MdNode text{MdType::Text};
    text.text = QStringLiteral("回复过长，以下部分未显示。");
    paragraph.children.push_back(std::move(text));
    MdNode link{MdType::Link};
    link.text = QString::fromUtf16(kCopyAllTarget);
    MdNode label{MdType::Text};
    label.text = QStringLiteral("复制全文");
    link.children.push_back(std::move(label));
    paragraph.children.push_back(std::move(link));
    return paragraph;
}

} // namespace markdown_limits
