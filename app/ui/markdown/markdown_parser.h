#pragma once
// GitHub-flavoured Markdown (tables, task lists, strikethrough, autolinks,
// footnotes) read with cmark-gfm, plus alert blocks ("> [!NOTE]"), emoji short
// codes and TeX formulas.
#include "ui/markdown/markdown_node.h"

#include <QString>

class MarkdownHighlights;

class MarkdownParser {
public:
    // `highlights`: what the placeholders in `markdown` stand for, if any.
    static MdDocument parse(const QString &markdown, const MarkdownHighlights *highlights = nullptr);
    // The start of each text line (from 1) in `text`, for source positions.
    static int completeLineCount(const QString &text);
};
