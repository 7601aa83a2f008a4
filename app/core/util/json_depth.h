#pragma once
// The nesting limit of every outside document. `json::parse` refuses text
// nested deeper than kMaxDepth as malformed: copying, printing or walking such
// a value recurses once per level and would run out of stack long before
// memory. Real payloads stay far below it. Callers that must tell a refusal
// for depth from a syntax error use the overloads here.
#include "core/util/json.h"

namespace json {

inline constexpr int kMaxDepth = 512;

enum class ParseError {
    Syntax,
    TooDeep
};

// As parse(text); `error` (when given and nothing is returned) tells why.
std::optional<Json> parse(const QByteArray &text, ParseError *error);
std::optional<Json> parse(const QString &text, ParseError *error);

// Whether the text nests arrays and objects deeper than `limit` (strings are
// skipped; the text need not be valid JSON).
bool nestsDeeperThan(const QByteArray &text, int limit);

} // namespace json
