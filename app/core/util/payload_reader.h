#pragma once
// Readers shared by the parsers of engine payloads, which have no fixed
// schema: a field is tried under several keys and the first usable value wins.
// The parsers share nothing but this file (the tool-call parser also fills a
// bubble's question through the question parser: a bubble holds its question).
#include "core/util/json.h"
#include "core/util/local_date_time.h"

#include <QString>
#include <initializer_list>
#include <optional>

namespace payload {

// The text form of a value (strings as they are, numbers and booleans as
// written, null and absent as empty text).
inline QString text(const Json *value) { return value ? json::text(*value) : QString(); }

// The member of an object, or nullptr when absent or not an object.
inline const Json *at(const Json &object, const char *key) { return json::find(object, key); }

// First key whose value's text form, trimmed, is not empty; that text trimmed.
QString firstText(const Json &object, std::initializer_list<const char *> keys);

// First key whose value is present and not null.
const Json *firstValue(const Json &object, std::initializer_list<const char *> keys);

// The first of the keys that is present (not null) decides, even when its value is empty;
// its text form trimmed; none when no key is present.
std::optional<QString> firstPresentText(const Json &object, std::initializer_list<const char *> keys);

// None for the empty text.
inline std::optional<QString> nonEmpty(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The text form of "type", lower-cased ("" when missing).
QString lowerType(const Json &object);

// A text value, or the text under "value", "text" or "content" of a map; trimmed.
QString readTextValue(const Json &value);
// The text of message content: a string, the text parts of a list (one per
// line), or a map's "text"; trimmed.
QString extractTextContent(const Json &content);
// The item's "timestamp" (milliseconds, number or numeric text) or now.
// Throws std::range_error beyond the date-time range.
LocalDateTime readHistoryTimestamp(const Json &item);

// Undoes the escaping that engines leave on quotes and backslashes; trimmed.
QString cleanText(const QString &text);
// A tool's arguments as shown: text that holds JSON decoded, other text
// unescaped, maps and lists normalised member by member.
Json normalizeToolDisplayValue(const Json &value);
// The card tool, "ShowCard" in any case.
bool isResultCardToolName(const std::optional<QString> &name);

} // namespace payload
