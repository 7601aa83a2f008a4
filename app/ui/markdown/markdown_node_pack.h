#pragma once
// Parsed Markdown blocks packed into one buffer, as a view's block keeps
// them: its document is built again from them when it comes back into view.
// A node as a tree of its own costs some 150 bytes and a buffer for each
// string; packed, a few bytes and its text (in memory only, never stored).
#include "ui/markdown/markdown_node.h"

#include <QByteArray>
#include <vector>

namespace markdown_node_pack {

QByteArray pack(const std::vector<MdNode> &nodes);
// The nodes `pack` was given, equal to them.
std::vector<MdNode> unpack(const QByteArray &packed);

} // namespace markdown_node_pack
