#pragma once
// A quick reader for the commonest small document: one object whose members
// are strings, integers, booleans or null (an engine event's payload). It
// builds the value in one pass with a handful of allocations, where the full
// parser spends several per token; it matters on the engine's thread, which
// decodes every streamed event while the engine waits.
//
// Whatever it accepts, json::parse reads to the same value (member order,
// repeated keys, unsigned versus signed integers). Anything else (nesting,
// reals, \u escapes, integers near the 64-bit limits, any doubt about the
// text) gives nullopt: the caller then uses json::parse, which decides.
#include "core/util/json.h"

#include <cstddef>
#include <optional>

namespace json {

// `extraMembers`: room kept for members the caller adds afterwards.
std::optional<Json> parseFlatObject(const char *text, std::size_t size, std::size_t extraMembers = 0);

} // namespace json
