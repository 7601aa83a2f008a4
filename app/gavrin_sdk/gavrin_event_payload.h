#pragma once
// An engine event's payload as listeners see it, read from the engine's text.
//
// A JSON object is the payload. What JSON allows is read even where the
// parser is stricter: a number beyond the range of a double is kept as its
// text, a control character written unescaped inside a string is read as
// that character, and invalid UTF-8 is replaced as Qt replaces it. Anything
// else (not JSON, or JSON of another kind, or nested deeper than the limit)
// becomes {"data": the text}. The text is copied a bounded number of times:
// a payload that cannot be an object is never parsed, and the repaired text
// is made only when the plain reading failed.
//
// A payload is read as its head (json_head.h): below each member, at most
// kValuesPerMember values. Past that, what the chat shows of it is its start
// (a tool call's arguments, as one line); where all of it shows (a card, a
// question, an approval) the chat reads the whole text, which the event
// keeps for that. Reading holds at most a few times the payload's size.
#include "core/util/json.h"

#include <cstddef>

namespace gavrin {

// Values kept below each member of an event's payload and of each item of a
// session's history (some megabytes of values at most).
inline constexpr std::size_t kValuesPerMember = 65536;

struct EventPayload {
    Json value;
    // The payload's text, when `value` left something out; empty otherwise.
    QByteArray wholeText;
};

// `payload` NULL reads as the empty text. `extraMembers`: room kept for
// members the caller adds afterwards.
EventPayload decodeEventPayload(const char *payload, std::size_t extraMembers = 0);

// The repaired text when `text` holds something to repair (an unescaped
// control character inside a string, a number beyond a double's range);
// nothing otherwise. Not a validator: the result still goes to the parser.
std::optional<QByteArray> repairedJsonText(const char *text, std::size_t size);

} // namespace gavrin
