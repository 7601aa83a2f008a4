#include "core/util/json_depth.h"
#include "core/util/json_head.h"
#include "core/util/json_object_builder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace json {

bool nestsDeeperThan(const QByteArray &text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

namespace {

constexpr const char kLeftOut[] = "…";

// Builds the value the parser reads, in time linear in the text. The parser's
// own builder looks each key up among the members before it (an ordered
// object is a list), so an object of n keys costs n² / 2 comparisons: one of
// 100,000 keys took seconds. Here objects are filled by `ObjectBuilder`.
// Below each member of the root it keeps at most `valuesPerMember` values
// (json_head.h); what it leaves out is never made.
class LinearBuilder {
public:
    LinearBuilder(std::size_t valuesPerMember, int objectLevels)
        : m_valuesPerMember(valuesPerMember), m_objectLevels(std::size_t(std::max(objectLevels, 1)))
    {}

    Json root;
    bool cut = false;

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(value); }
    bool string(Json::string_t &value) { return put(std::move(value)); }
    bool binary(Json::binary_t &value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t &key)
    {
        if (m_skipped == 0)
            m_key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    struct Frame {
        Json *value;
        std::optional<ObjectBuilder> object; // for an object, not an array
        bool leftOut = false;                // a value inside it was left out
        bool sharing = false;                // each of its members has a share of its own
    };

    // Whether the next value is kept; a value below a member of the root
    // (or of an object of the chain of objects down to m_objectLevels) counts
    // against the member's share. Past it, a repeated key still takes its
    // last value.
    bool keepsNext()
    {
        if (m_skipped > 0)
            return false;
        if (m_stack.empty() || m_stack.back().sharing) {
            m_spent = 0;
            return true;
        }
        if (m_spent < m_valuesPerMember) {
            ++m_spent;
            return true;
        }
        Frame &frame = m_stack.back();
        if (frame.object && frame.object->contains(m_key))
            return true;
        frame.leftOut = cut = true;
        return false;
    }

    Json *place(Json &&value)
    {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame &frame = m_stack.back();
        if (!frame.object) {
            auto &elements = frame.value->get_ref<Json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        Json &slot = frame.object->member(std::move(m_key));
        slot = std::move(value);
        return &slot;
    }

    // The value is made only when it is kept.
    template <typename Value>
    bool put(Value &&value)
    {
        if (keepsNext())
            place(Json(std::forward<Value>(value)));
        return true;
    }
    bool open(Json::value_t kind)
    {
        if (!keepsNext()) {
            ++m_skipped;
            return true;
        }
        // The root's members have shares, and so have the members of the
        // objects that are members of such an object, down to the levels asked.
        const bool sharing = m_stack.empty() || (m_stack.back().sharing && m_stack.back().object &&
                                                 kind == Json::value_t::object && m_stack.size() < m_objectLevels);
        Json *placed = place(Json(kind));
        m_stack.push_back(Frame{placed, std::nullopt, false, sharing});
        if (kind == Json::value_t::object)
            m_stack.back().object.emplace(*placed);
        return true;
    }
    bool close()
    {
        if (m_skipped > 0) {
            --m_skipped;
            return true;
        }
        if (m_stack.back().leftOut) {
            Json &container = *m_stack.back().value;
            if (container.is_array())
                container.push_back(kLeftOut);
            else
                appendMember(container, kLeftOut, kLeftOut);
        }
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
    std::size_t m_valuesPerMember;
    std::size_t m_objectLevels;
    std::size_t m_spent = 0;   // values kept below the current member with a share
    std::size_t m_skipped = 0; // containers open inside one left out
};

} // namespace

std::optional<Head> parseHead(const QByteArray &text, std::size_t valuesPerMember, ParseError *error)
{
    return parseHead(text, valuesPerMember, 1, error);
}

std::optional<Head> parseHead(const QByteArray &text, std::size_t valuesPerMember, int objectLevels, ParseError *error)
{
    // Checked before parsing: the parser itself copies a finished member while
    // it builds the object around it, which recurses through the member.
    if (nestsDeeperThan(text, kMaxDepth)) {
        if (error)
            *error = ParseError::TooDeep;
        return std::nullopt;
    }
    LinearBuilder builder(valuesPerMember, objectLevels);
    if (!Json::sax_parse(text.constBegin(), text.constEnd(), &builder)) {
        if (error)
            *error = ParseError::Syntax;
        return std::nullopt;
    }
    return Head{std::move(builder.root), builder.cut};
}

std::optional<Json> parse(const QByteArray &text, ParseError *error)
{
    std::optional<Head> head = parseHead(text, std::numeric_limits<std::size_t>::max(), error);
    if (!head)
        return std::nullopt;
    return std::move(head->value);
}

std::optional<Json> parse(const QString &text, ParseError *error) { return parse(text.toUtf8(), error); }

std::optional<Json> parse(const QByteArray &text) { return parse(text, nullptr); }

std::optional<Json> parse(const QString &text) { return parse(text.toUtf8(), nullptr); }

QByteArray dump(const Json &value, int indent)
{
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString dumpString(const Json &value, int indent) { return QString::fromUtf8(dump(value, indent)); }

QString text(const Json &value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    if (value.is_null() || value.is_discarded())
        return QString();
    return dumpString(value);
}

QString textAt(const Json &object, const char *key)
{
    const Json *v = find(object, key);
    return v ? text(*v) : QString();
}

bool isInteger(const Json &value) { return value.is_number_integer(); }

bool isReal(const Json &value) { return value.is_number_float(); }

QString toQString(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string toStd(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

void appendMember(Json &object, const std::string &key, Json value)
{
    if (!object.is_object())
        object = Json::object();
    static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>()).emplace_back(key, std::move(value));
}

bool isLargerThan(const Json &value, std::size_t budget)
{
    std::size_t used = 0;
    std::vector<const Json *> pending{&value};
    while (!pending.empty()) {
        const Json *next = pending.back();
        pending.pop_back();
        used += 16;
        if (next->is_string())
            used += next->get_ref<const std::string &>().size();
        else if (next->is_object())
            for (auto it = next->begin(); it != next->end() && used <= budget; ++it) {
                used += it.key().size();
                pending.push_back(&it.value());
            }
        else if (next->is_array())
            for (auto it = next->begin(); it != next->end() && used <= budget; ++it) {
                used += 16;
                pending.push_back(&*it);
            }
        if (used > budget)
            return true;
    }
    return false;
}

const Json *find(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace json
