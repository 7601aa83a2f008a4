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

// The most of a reply's text that is parsed and shown. Its blocks are built
// over several turns of the event loop, laid out a share at a time and keep
// their text documents built only while in view (MarkdownResidentDocuments),
// so their number and shape cost no more than their text: every reply
// shorter than this shows whole.
constexpr qsizetype kMaxShownChars = 250000;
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

// The last block of a cut reply; `copied`: while it says that its link copied.
MdNode cutNotice(bool copied = false);

} // namespace markdown_limits
