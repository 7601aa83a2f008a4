#pragma once
// GitHub-flavoured Markdown (tables, task lists, strikethrough, autolinks,
// footnotes) read with cmark-gfm, plus alert blocks ("> [!NOTE]"), emoji short
// codes and TeX formulas.
#include "ui/markdown/markdown_node.h"

#include <QString>

class MarkdownParser {
public:
    static MdDocument parse(const QString &markdown);
    // The start of each text line (from 1) in `text`, for source positions.
    static int completeLineCount(const QString &text);
};
