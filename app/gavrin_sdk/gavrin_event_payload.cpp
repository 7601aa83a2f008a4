#include "gavrin_sdk/gavrin_event_payload.h"

#include "core/util/json_flat_object.h"
#include "core/util/json_head.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gavrin {
namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the text, past a byte order mark and white space, opens an object:
// nothing else can read as one, so nothing else is parsed.
bool opensObject(const char *text, std::size_t size)
{
    std::size_t i = 0;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        i = 3;
    while (i < size && isJsonSpace(text[i]))
        ++i;
    return i < size && text[i] == '{';
}

bool isAscii(const char *text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// The text as a JSON string value, invalid UTF-8 replaced as Qt replaces it.
std::string validText(const char *text, std::size_t size)
{
    if (isAscii(text, size))
        return std::string(text, size);
    return json::toStd(QString::fromUtf8(text, qsizetype(size)));
}

// The object the text holds, with the text when something was left out of
// it: copied when it is the engine's own bytes, which the event outlives.
std::optional<EventPayload> parseObject(const QByteArray &bytes, bool engineBytes)
{
    std::optional<json::Head> head = json::parseHead(bytes, kValuesPerMember);
    if (!head || !head->value.is_object())
        return std::nullopt;
    if (!head->cut)
        return EventPayload{std::move(head->value), {}};
    return EventPayload{std::move(head->value), engineBytes ? QByteArray(bytes.constData(), bytes.size()) : bytes};
}

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool inNumber(char c) { return startsNumber(c) || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// A number the parser refuses as out of range: one whose value a double cannot hold.
bool overflows(const char *token, std::size_t size)
{
    // Only an exponent or more than 308 digits can leave the range.
    if (size <= 308 && !std::memchr(token, 'e', size) && !std::memchr(token, 'E', size))
        return false;
    const std::string copy(token, size);
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size() && std::isinf(value);
}

} // namespace

std::optional<QByteArray> repairedJsonText(const char *text, std::size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    QByteArray out;
    bool changed = false;
    std::size_t copiedTo = 0; // text before this is in `out` (once something changed)
    const auto replace = [&](std::size_t from, std::size_t to, const QByteArray &with) {
        if (!changed) {
            out.reserve(qsizetype(size + size / 16 + 16));
            changed = true;
        }
        out.append(text + copiedTo, qsizetype(from - copiedTo));
        out.append(with);
        copiedTo = to;
    };
    bool inString = false;
    for (std::size_t i = 0; i < size;) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '"')
                inString = false;
            else if (static_cast<unsigned char>(c) < 0x20)
                replace(i, i + 1, QByteArray("\\u00") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF]);
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            ++i;
            continue;
        }
        if (startsNumber(c)) {
            std::size_t end = i + 1;
            while (end < size && inNumber(text[end]))
                ++end;
            if (overflows(text + i, end - i))
                replace(i, end, '"' + QByteArray(text + i, qsizetype(end - i)) + '"');
            i = end;
            continue;
        }
        ++i;
    }
    if (!changed)
        return std::nullopt;
    out.append(text + copiedTo, qsizetype(size - copiedTo));
    return out;
}

EventPayload decodeEventPayload(const char *payload, std::size_t extraMembers)
{
    const std::size_t size = payload ? std::strlen(payload) : 0;
    if (payload && opensObject(payload, size)) {
        // Most payloads are one flat object, read by the quick reader; the
        // full parser takes whatever it leaves, straight from the engine's bytes.
        if (std::optional<Json> flat = json::parseFlatObject(payload, size, extraMembers))
            return EventPayload{std::move(*flat), {}};
        if (std::optional<EventPayload> object = parseObject(QByteArray::fromRawData(payload, qsizetype(size)), true))
            return std::move(*object);
        // What the parser is stricter about than JSON; then the same for text
        // that is not valid UTF-8, read as Qt reads it.
        if (std::optional<QByteArray> repaired = repairedJsonText(payload, size)) {
            if (std::optional<EventPayload> object = parseObject(*repaired, false))
                return std::move(*object);
        }
        if (!isAscii(payload, size)) {
            QByteArray valid = QString::fromUtf8(payload, qsizetype(size)).toUtf8();
            if (std::optional<QByteArray> repaired = repairedJsonText(valid.constData(), std::size_t(valid.size())))
                valid = std::move(*repaired);
            if (std::optional<EventPayload> object = parseObject(valid, false))
                return std::move(*object);
        }
    }
    Json data = Json::object();
    data["data"] = payload ? validText(payload, size) : std::string();
    return EventPayload{std::move(data), {}};
}

} // namespace gavrin
