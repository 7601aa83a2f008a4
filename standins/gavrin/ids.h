#pragma once
// Small helpers shared by the stand-in engine: ids, clock, texts.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gavrin {

// prefix + 16 random hex digits.
std::string newId(const std::string &prefix);
int64_t nowMs();
// Splits into pieces of at most `codePoints` characters, never inside a UTF-8 sequence.
std::vector<std::string> utf8Chunks(const std::string &text, size_t codePoints);
// Where the piece of at most `codePoints` (at least 1) characters that starts at
// `from` ends: the pieces utf8Chunks makes, found in place.
size_t utf8ChunkEnd(std::string_view text, size_t from, size_t codePoints);
// The first `codePoints` characters.
std::string utf8Prefix(const std::string &text, size_t codePoints);
std::string trimmed(const std::string &text);
// The text under `key` of a JSON object; empty when absent or not a text.
std::string textAt(const nlohmann::ordered_json &object, const char *key);
// The first line of the user's own text in a message (before any attachment block), trimmed.
std::string firstUserLine(const std::string &message);

} // namespace gavrin
