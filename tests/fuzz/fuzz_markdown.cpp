// The chat's Markdown (parsed whole, and streamed in two steps) and as a
// result card shows it (with its highlights, its blocks bounded as the view
// shows them, built and laid out).
#include "fuzz_input.h"
#include "ui/markdown/markdown_block_document.h"
#include "ui/markdown/markdown_block_stream.h"
#include "ui/markdown/markdown_highlights.h"
#include "ui/markdown/markdown_parser.h"

#include <QGuiApplication>
#include <QTemporaryDir>

// The font configuration library keeps its caches for the life of the
// process; the leak check at exit counts them.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    // Never destroyed: torn down among the other statics at exit, it crashes.
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
}

// The blocks written into one document (as a group of a long reply is) and
// laid out: every kind of block goes through the builder, at the cost of one
// document rather than one a block.
void layOut(const std::vector<MdNode> &blocks, const MarkdownStyle &style)
{
    if (blocks.empty())
        return;
    const auto doc = MarkdownBlockDocument::group(blocks, style, nullptr);
    doc->setWidth(320);
    (void)doc->height();
    (void)doc->text(0, doc->length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    const MarkdownStyle style;

    // The reply as parsed whole (footnotes resolved), its footnote section laid out.
    const MdDocument doc = MarkdownParser::parse(text);
    if (!doc.footnotes.empty()) {
        MarkdownBlockDocument notes(doc.footnotes, style, nullptr);
        notes.setWidth(320);
        (void)notes.height();
    }

    // The same text streamed in two steps, then ended.
    MarkdownBlockStream stream;
    (void)stream.setText(text.left(text.size() / 2), true);
    (void)stream.append(QStringView(text).mid(text.size() / 2));
    while (stream.hasUnparsed())
        (void)stream.parseMore();
    (void)stream.setText(text, false);

    // As a result card shows it: highlights swapped for placeholders, the
    // blocks as the view shows them (long ones in pieces, heavy quotes and
    // lists in parts), built and laid out. Inputs are short enough to be
    // parsed in one go.
    const MarkdownHighlights::Protected card = MarkdownHighlights::protect(text);
    MarkdownBlockStream cardStream;
    cardStream.setHighlights(card.highlights);
    layOut(cardStream.setText(card.text, false).blocks, style);
    if (card.highlights && card.highlights->restore(card.text).size() > text.size())
        abort(); // restoring never adds text
    return 0;
}
