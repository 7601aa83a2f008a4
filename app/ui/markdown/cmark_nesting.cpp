/*
 * Walks cmark-gfm trees with the library's iterator instead of recursion, so deep nesting costs no
 * stack. Each walk owns its iterator through a unique_ptr that frees it whichever way the walk
 * ends.
 */
#include "ui/markdown/cmark_nesting.h"

#include <cstring>
#include <memory>

namespace cmark_nesting {

namespace {

struct IterDeleter {
    void operator()(cmark_iter *iter) const { cmark_iter_free(iter); }
};

} // namespace

bool isLeafBlock(cmark_node *node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
        return true;
    default:
        break;
    }
    // Extension nodes such as the table have no core type constant, so a table is recognised by
    // its type string.
    const char *name = cmark_node_get_type_string(node);
    return name && std::strcmp(name, "table") == 0;
}

void forEachLeafBlock(cmark_node *container, const std::function<void(cmark_node *)> &visit)
{
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(container));
    for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node *node = cmark_iter_get_node(iter.get());
        if (ev != CMARK_EVENT_ENTER || !isLeafBlock(node))
            continue;
        visit(node);
        // Its inlines or rows are the visitor's; go on after it.
        if (cmark_node_first_child(node))
            cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
    }
}

void forEachInlineLeaf(cmark_node *span, const std::function<void(cmark_node *)> &visit)
{
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(span));
    for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node *node = cmark_iter_get_node(iter.get());
        // Checking for ENTER keeps a childless container span, which also gets an exit event, from
        // being visited twice.
        if (ev == CMARK_EVENT_ENTER && !cmark_node_first_child(node))
            visit(node);
    }
}

} // namespace cmark_nesting
