// A reply's Markdown as it streams: the text in two steps, the rest of a
// long step parsed a share at a time, then the whole text as its end.
#include "fuzz_input.h"
#include "ui/markdown/markdown_block_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    MarkdownBlockStream stream;
    (void)stream.setText(text.left(text.size() / 2), true);
    (void)stream.append(QStringView(text).mid(text.size() / 2));
    while (stream.hasUnparsed())
        (void)stream.parseMore();
    (void)stream.setText(text, false);
    return 0;
}
