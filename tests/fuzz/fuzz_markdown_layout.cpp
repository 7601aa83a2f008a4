// Markdown as the view shows it, built into text documents and laid out: the
// blocks as a result card shows them (with its highlights) and a reply's
// footnote section, each let go of and built again. The blocks go into one
// document, as a group of a long reply does: every kind of block goes through
// the builder at the cost of one document rather than one a block.
#include "fuzz_input.h"
#include "ui/markdown/markdown_block_document.h"
#include "ui/markdown/markdown_block_stream.h"
#include "ui/markdown/markdown_highlights.h"

#include <cstdlib>

// The font configuration library keeps its caches for the life of the
// process; the leak check at exit counts them.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

void layOut(MarkdownBlockDocument &doc)
{
    doc.setWidth(320);
    (void)doc.height();
    const QString text = doc.text(0, doc.length());
    // Let go of, as a view does with a block out of view, and built again
    // from its packed blocks (its height at a new width may be known without
    // a build, so the document is asked for): the same text.
    doc.release();
    doc.setWidth(200);
    (void)doc.height();
    (void)doc.document();
    if (!doc.isBuilt() || doc.text(0, doc.length()) != text)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzinput::setUpGuiProcess();
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    const MarkdownStyle style;

    const MarkdownHighlights::Protected card = MarkdownHighlights::protect(text);
    MarkdownBlockStream stream;
    stream.setHighlights(card.highlights);
    // Inputs are short enough to be parsed in one go.
    MarkdownBlockStream::Update shown = stream.setText(card.text, false);
    if (!shown.blocks.empty())
        layOut(*MarkdownBlockDocument::group(shown.blocks, style, nullptr));
    if (!shown.footnotes.empty()) {
        MarkdownBlockDocument notes(shown.footnotes, style, nullptr);
        layOut(notes);
    }
    return 0;
}
