#include "core/util/json_flat_object.h"

#include "core/util/json_object_builder.h"

#include <cstdint>
#include <string>

namespace json {
namespace {

class FlatReader {
public:
    FlatReader(const char *text, std::size_t size) : m_at(text), m_end(text + size) {}

    std::optional<Json> object(std::size_t extraMembers)
    {
        skipSpace();
        if (!take('{'))
            return std::nullopt;
        // Counting first costs one more pass over the text; growing would
        // copy every member (the key is const, so it is not moved).
        const std::optional<std::size_t> count = countMembers();
        if (!count)
            return std::nullopt;
        Json result = Json::object();
        ObjectBuilder members(result, *count + extraMembers);
        skipSpace();
        if (!take('}')) {
            for (;;) {
                std::string key;
                if (!string(key))
                    return std::nullopt;
                skipSpace();
                if (!take(':'))
                    return std::nullopt;
                skipSpace();
                // A repeated key keeps its first place and takes the last value, as the parser does.
                if (!value(members.member(std::move(key))))
                    return std::nullopt;
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return std::nullopt;
                skipSpace();
            }
        }
        skipSpace();
        if (m_at != m_end)
            return std::nullopt;
        return result;
    }

private:
    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // The whitespace JSON allows between tokens, nothing else.
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // An upper bound for reserving: commas outside strings, plus one; none
    // when a bracket outside strings shows the object is not flat (a nested
    // one would reserve room for all of its items).
    std::optional<std::size_t> countMembers() const
    {
        std::size_t commas = 0;
        bool inString = false;
        for (const char *p = m_at; p != m_end; ++p) {
            if (inString) {
                if (*p == '\\' && p + 1 != m_end)
                    ++p;
                else if (*p == '"')
                    inString = false;
            } else if (*p == '"') {
                inString = true;
            } else if (*p == ',') {
                ++commas;
            } else if (*p == '[' || *p == '{') {
                return std::nullopt;
            }
        }
        return commas + 1;
    }

    bool value(Json &out)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '"': {
            out = Json::value_t::string;
            return string(out.get_ref<std::string &>());
        }
        case 't':
            return literal("true", 4) && (out = true, true);
        case 'f':
            return literal("false", 5) && (out = false, true);
        case 'n':
            return literal("null", 4) && (out = nullptr, true);
        default:
            return integer(out);
        }
    }

    bool literal(const char *word, std::size_t length)
    {
        if (std::size_t(m_end - m_at) < length || std::char_traits<char>::compare(m_at, word, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    // -?(0|[1-9][0-9]*) with at most 18 digits, so it fits either kind. The
    // parser keeps a non-negative integer unsigned and a negative one signed.
    bool integer(Json &out)
    {
        const bool negative = take('-');
        const char *digits = m_at;
        std::uint64_t magnitude = 0;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            magnitude = magnitude * 10 + std::uint64_t(*m_at++ - '0');
        const std::size_t count = std::size_t(m_at - digits);
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return false;
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E'))
            return false; // a real number: left to the parser
        if (negative)
            out = -std::int64_t(magnitude);
        else
            out = magnitude;
        return true;
    }

    // Continuation bytes of one UTF-8 sequence starting at m_at (the lead
    // byte included), checked as strictly as the parser does: no overlong
    // forms, no surrogates, nothing past U+10FFFF.
    std::size_t utf8Length() const
    {
        const auto at = [&](std::size_t i) { return std::uint8_t(m_at[i]); };
        const std::size_t left = std::size_t(m_end - m_at);
        const std::uint8_t lead = at(0);
        const auto inRange = [&](std::size_t i, std::uint8_t low, std::uint8_t high) {
            return i < left && at(i) >= low && at(i) <= high;
        };
        if (lead >= 0xC2 && lead <= 0xDF)
            return inRange(1, 0x80, 0xBF) ? 2 : 0;
        if (lead == 0xE0)
            return inRange(1, 0xA0, 0xBF) && inRange(2, 0x80, 0xBF) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            return inRange(1, 0x80, 0xBF) && inRange(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xED)
            return inRange(1, 0x80, 0x9F) && inRange(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xF0)
            return inRange(1, 0x90, 0xBF) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3)
            return inRange(1, 0x80, 0xBF) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
        if (lead == 0xF4)
            return inRange(1, 0x80, 0x8F) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    // A string with the short escapes; \u escapes are left to the parser.
    bool string(std::string &out)
    {
        if (!take('"'))
            return false;
        const char *start = m_at;
        while (m_at != m_end && *m_at != '"')
            m_at += *m_at == '\\' && m_at + 1 != m_end ? 2 : 1;
        if (m_at == m_end)
            return false;
        const char *close = m_at;
        out.reserve(std::size_t(close - start));
        m_at = start;
        while (m_at != close) {
            const std::uint8_t c = std::uint8_t(*m_at);
            if (c == '\\') {
                const char escaped = m_at[1];
                char decoded = 0;
                switch (escaped) {
                case '"':
                    decoded = '"';
                    break;
                case '\\':
                    decoded = '\\';
                    break;
                case '/':
                    decoded = '/';
                    break;
                case 'b':
                    decoded = '\b';
                    break;
                case 'f':
                    decoded = '\f';
                    break;
                case 'n':
                    decoded = '\n';
                    break;
                case 'r':
                    decoded = '\r';
                    break;
                case 't':
                    decoded = '\t';
                    break;
                default:
                    return false;
                }
                out.push_back(decoded);
                m_at += 2;
            } else if (c < 0x20) {
                return false; // control characters must be escaped
            } else if (c < 0x80) {
                const char *run = m_at;
                while (m_at != close && std::uint8_t(*m_at) >= 0x20 && std::uint8_t(*m_at) < 0x80 && *m_at != '\\')
                    ++m_at;
                out.append(run, std::size_t(m_at - run));
            } else {
                const std::size_t length = utf8Length();
                if (length == 0 || length > std::size_t(close - m_at))
                    return false;
                out.append(m_at, length);
                m_at += length;
            }
        }
        ++m_at; // the closing quote
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

std::optional<Json> parseFlatObject(const char *text, std::size_t size, std::size_t extraMembers)
{
    if (!text)
        return std::nullopt;
    return FlatReader(text, size).object(extraMembers);
}

} // namespace json
