#pragma once
// What the four local tools share: the result envelope and the reading of
// call arguments (absent or null takes the default; a value of the wrong kind
// fails the call as a whole).
#include "core/util/json.h"

#include <QString>
#include <optional>

namespace mcptool {

// {"content": [{"type": "text", "text": text}], "structuredContent"?, "isError"}
Json result(const QString &text, bool isError, const std::optional<Json> &structuredContent = std::nullopt);
// A result whose text is its structured content, indented by two spaces.
Json structuredResult(const Json &structuredContent, bool isError);

// A tool definition written as JSON text, member order kept.
Json definitionFromText(const char *text);

// A text argument; none when absent or null. Throws std::runtime_error when not a text.
std::optional<QString> textArgument(const Json &arguments, const char *key);
// The trimmed text argument, empty when absent.
QString trimmedTextArgument(const Json &arguments, const char *key);
// A whole-number argument truncated toward zero, `fallback` when absent or null,
// then clamped to [minimum, maximum]. Throws std::runtime_error when not a number.
qint64 clampedIntArgument(const Json &arguments, const char *key, qint64 fallback, qint64 minimum, qint64 maximum);

// The member's value, null when absent.
Json memberOrNull(const Json &object, const char *key);

} // namespace mcptool
