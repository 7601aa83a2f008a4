#pragma once
// Lookups shared by the parsers of engine payloads, which have no fixed
// schema: a field is tried under several keys and the first usable value wins.
#include "core/util/json.h"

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

} // namespace payload
