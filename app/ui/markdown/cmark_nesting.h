#pragma once
// Markdown from outside may nest without end (ten thousand block quotes or
// list markers fit in a few kilobytes): what is built from cmark-gfm's tree
// stops nesting at a fixed depth, and the content below it is walked here
// without recursion and shown flat at that depth.
#include <cmark-gfm.h>
#include <functional>

namespace cmark_nesting {

// Containers (quotes, lists and their items, footnotes) below this many levels
// show their content flat; inline spans (emphasis, links) below this many
// show their text plain.
constexpr int kMaxBlockDepth = 16;
constexpr int kMaxInlineDepth = 16;

// A block whose children are inlines or table rows, never other blocks.
bool isLeafBlock(cmark_node *node);

// The leaf blocks inside `container` (itself, when it is one), in order.
void forEachLeafBlock(cmark_node *container, const std::function<void(cmark_node *)> &visit);

// The inline nodes without children inside `span` (itself, when it has
// none), in order: text, code, HTML, breaks, footnote references.
void forEachInlineLeaf(cmark_node *span, const std::function<void(cmark_node *)> &visit);

} // namespace cmark_nesting
