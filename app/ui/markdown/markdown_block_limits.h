#pragma once
// What a reply may cost the view. A block of text documents is laid out as a
// whole, and a huge one (a run of base64, a long table, a paragraph of
// megabytes) takes seconds and hundreds of megabytes; so past these sizes a
// block is shown in a cheaper form: plain text in pieces (a table in parts,
// code stays code), and a reply past its limits shows its start and a line
// that copies the whole of it.
#include "ui/markdown/markdown_node.h"

#include <QStringView>
#include <algorithm>
#include <vector>

namespace markdown_limits {

// The most of a reply's text that is parsed and shown, and the most that
// what it is built into may cost the view: blocks are built over several
// turns of the event loop and laid out a share at a time, so their number is
// no cost of its own, but each text document (a block, or a group of short
// paragraphs and headings) holds some 20 KB before its text and each table
// cell about 1 KB more. A paragraph or heading counts kGroupedCost (its share
// of a group's document), any other block kDocumentCost, and a table cell
// kCellCost more: every reply of ordinary shape under kMaxShownChars (long
// drafts, tens of thousands of short paragraphs, tables of thousands of rows)
// shows whole, and one of thousands of tiny code boxes or quotes holds no
// more than some 2,000 documents.
constexpr qsizetype kMaxShownChars = 250000;
constexpr int kGroupedCost = 1;
constexpr int kDocumentCost = 32;
constexpr int kCellCost = 6;
constexpr int kMaxCost = 2000 * kDocumentCost;
// A block whose text is longer is shown in pieces of at most kPieceChars.
constexpr qsizetype kMaxBlockChars = 16000;
constexpr qsizetype kPieceChars = 4000;
// Rows, and cells, of a table laid out as one table (its header included):
// a longer table is shown as several, each under its header. A cell is laid
// out on its own (about the cost of 200 characters of running text), so a
// wide table takes fewer rows.
constexpr int kMaxTableRows = 30;
constexpr int kMaxTableCells = 120;
// The rows of a table of `columns` laid out as one table.
constexpr int tableRowsPerPart(int columns)
{
    return columns <= 0 ? kMaxTableRows : std::clamp(kMaxTableCells / columns, 2, kMaxTableRows);
}
// Blocks of a quote or a list laid out as one document: a longer one is
// shown in parts.
constexpr int kMaxPartBlocks = 200;
// Footnote definitions per text document of the footnote section.
constexpr int kFootnotesPerDocument = 200;

// The link of the cut line: copies the whole reply.
inline constexpr char16_t kCopyAllTarget[] = u"reply:copy-all";
// The cut line's words before its link.
inline constexpr char16_t kCutNoticeText[] = u"回复过长，以下部分未显示。";

// Where a text longer than kMaxShownChars is cut: at the last line end
// before the limit when one is within kPieceChars of it, else at the limit
// (never inside a surrogate pair); its size otherwise, or when all it would
// hide is white space.
qsizetype shownLength(QStringView text);

// `block`, parsed from `source` (its text), as it is shown: itself, or
// pieces of it when it is too long (a quote or a list around too much, long
// tables or long text, in parts around parts of it).
std::vector<MdNode> cheapen(MdNode block, QStringView source);

// What `block` costs against kMaxCost (its tables' cells, nested ones too).
int weight(const MdNode &block);

// How many of `blocks`, after blocks that cost `used`, stay within kMaxCost
// (the first block of a reply always does).
size_t blocksWithin(const std::vector<MdNode> &blocks, int used);

// The last block of a cut reply; `copied`: while it says that its link copied.
MdNode cutNotice(bool copied = false);

} // namespace markdown_limits
