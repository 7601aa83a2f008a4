// A reply's or a result card's Markdown as it is read: highlights swapped for
// placeholders (and back), the text parsed (formulas, emoji short codes,
// alerts, footnotes) and its blocks bounded as the view shows them (long ones
// in pieces, heavy quotes and lists in parts, the cut), then packed and
// unpacked as a block the view lets go of keeps them. Reading a reply as it
// streams, and building and laying out what is shown, cost far more an input
// and have targets of their own (fuzz_markdown_stream, fuzz_markdown_layout),
// so this one reads many more inputs a second.
#include "fuzz_input.h"
#include "ui/markdown/markdown_block_stream.h"
#include "ui/markdown/markdown_highlights.h"
#include "ui/markdown/markdown_node_pack.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    const MarkdownHighlights::Protected card = MarkdownHighlights::protect(text);
    if (card.highlights && card.highlights->restore(card.text).size() > text.size())
        abort(); // restoring never adds text
    // Inputs are short enough to be parsed in one go.
    MarkdownBlockStream stream;
    stream.setHighlights(card.highlights);
    const MarkdownBlockStream::Update shown = stream.setText(card.text, false);
    // Blocks a view lets go of are kept packed, and built again the same.
    if (markdown_node_pack::unpack(markdown_node_pack::pack(shown.blocks)) != shown.blocks ||
        markdown_node_pack::unpack(markdown_node_pack::pack(shown.footnotes)) != shown.footnotes)
        abort();
    return 0;
}
