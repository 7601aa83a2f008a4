/*
 * Shared helpers: random ids, wall-clock milliseconds, UTF-8 splitting that counts characters by
 * their lead bytes, trimming, and text lookup in JSON. The random generator is shared by every
 * thread behind one mutex.
 */
#include "ids.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

namespace gavrin {
namespace {

// A byte of the form 10xxxxxx continues a multi-byte sequence. Counting only the other bytes
// counts characters.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

std::string newId(const std::string &prefix)
{
    // The generator is seeded once and shared by all callers, so the lock serializes its use.
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    uint64_t value = 0;
    {
        std::lock_guard lock(mutex);
        value = rng();
    }
    char hex[17];
    // Zero padding keeps the length fixed, for example 255 becomes 00000000000000ff.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
    return prefix + hex;
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> utf8Chunks(const std::string &text, size_t codePoints)
{
    std::vector<std::string> chunks;
    std::string current;
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A new piece starts only at a lead byte, so a sequence is never cut. For example, "abc"
        // with 2 gives "ab" and "c".
        if (!isContinuation(c) && count == codePoints) {
            chunks.push_back(current);
            current.clear();
            count = 0;
        }
        if (!isContinuation(c))
            ++count;
        current += text[i];
    }
    // Empty text yields no pieces at all.
    if (!current.empty())
        chunks.push_back(current);
    return chunks;
}

size_t utf8ChunkEnd(std::string_view text, size_t from, size_t codePoints)
{
    codePoints = std::max<size_t>(codePoints, 1);
    size_t count = 0;
    size_t i = from;
    for (; i < text.size(); ++i) {
        // The loop stops on the lead byte of character codePoints+1. For example, "abcd" from 0
        // with 2 stops at index 2.
        if (!isContinuation(static_cast<unsigned char>(text[i])) && count++ == codePoints)
            break;
    }
    return i;
}

std::string utf8Prefix(const std::string &text, size_t codePoints)
{
    const auto chunks = utf8Chunks(text, codePoints);
    return chunks.empty() ? std::string() : chunks.front();
}

std::string trimmed(const std::string &text)
{
    const char *ws = " \t\r\n";
    const auto first = text.find_first_not_of(ws);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(ws);
    return text.substr(first, last - first + 1);
}

std::string textAt(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string firstUserLine(const std::string &message)
{
    // When the marker is absent, find returns npos and the whole message is kept.
    const std::string text = trimmed(message.substr(0, message.find("<<ORVANTA_ATTACHMENTS_BEGIN>>")));
    return trimmed(text.substr(0, text.find('\n')));
}

} // namespace gavrin
