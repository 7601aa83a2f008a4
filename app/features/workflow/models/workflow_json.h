#pragma once
// Workflow files as text: decoding with the decoder's own message on failure,
// and the compact file form of a graph.
#include "core/util/json.h"

#include <QByteArray>
#include <QString>

struct WorkflowGraph;

namespace workflow_json {

// Nesting deeper than this is refused before decoding: copying, comparing and
// writing a value recurse once per level, and a hostile file could otherwise
// exhaust the stack. Real workflow files stay a few levels deep.
inline constexpr int kMaxNesting = 256;

// Decodes UTF-8 JSON text. Throws WorkflowFormatError carrying the decoder's
// message for text that is not JSON (or nests deeper than kMaxNesting).
Json decode(const QByteArray &text);

// The graph file: compact UTF-8 JSON, nothing after the closing brace.
QByteArray encode(const WorkflowGraph &graph);

// An object's member when present and not null (null counts as absent).
const Json *member(const Json &object, const char *key);
// A member's text form, or the fallback when absent.
QString textOr(const Json &object, const char *key, const QString &fallback = QString());

} // namespace workflow_json
