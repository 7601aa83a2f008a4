/*
 * decode measures bracket nesting first, then parses, and wraps parser exceptions in
 * WorkflowFormatError with a message for the user plus the parser's text as its cause. member and
 * textOr are the null-as-absent lookups the graph readers are built on.
 */
#include "features/workflow/models/workflow_json.h"

#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/models/workflow_graph.h"

#include <algorithm>

namespace workflow_json {
namespace {

// The deepest bracket nesting outside strings (the text need not be valid).
int nestingDepth(const QByteArray &text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside strings are skipped, and an escaped quote does not end a string. For
    // example, [{"a":"]"}] gives 2. Surplus closers push depth below zero, but deepest keeps the
    // maximum, so "]][[" still gives 2.
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

Json decode(const QByteArray &text)
{
    // Checked before parsing, so the parser never recurses past the limit.
    if (nestingDepth(text) > kMaxNesting)
        throw WorkflowFormatError("JSON 嵌套层级超过 " + std::to_string(kMaxNesting) + " 层");
    try {
        return Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::exception &e) {
        // Not only syntax: a number too large to hold fails decoding too.
        throw WorkflowFormatError(QStringLiteral("文件内容不是有效的 JSON，请检查文件内容"), e.what());
    }
}

QByteArray encode(const WorkflowGraph &graph) { return json::dump(graph.toJson()); }

const Json *member(const Json &object, const char *key)
{
    const Json *value = json::find(object, key);
    // A null member becomes nullptr, so every caller treats it exactly like an absent key.
    return value && !value->is_null() ? value : nullptr;
}

QString textOr(const Json &object, const char *key, const QString &fallback)
{
    const Json *value = member(object, key);
    return value ? json::text(*value) : fallback;
}

} // namespace workflow_json
