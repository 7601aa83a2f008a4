#include "core/util/json_depth.h"

#include <unordered_map>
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

// Builds the value the parser reads, in time linear in the text. The parser's
// own builder looks each key up among the members before it (an ordered
// object is a list), so an object of n keys costs n² / 2 comparisons: one of
// 100,000 keys took seconds. Here members are appended; a key is looked up
// only to keep the parser's rule for a repeated key (first place, last
// value), through an index once the object is no longer small.
class LinearBuilder {
public:
    Json root;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(Json(value)); }
    bool string(Json::string_t &value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(Json::string_t &key)
    {
        m_key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    using Members = Json::object_t::Container;
    static constexpr std::size_t kIndexFrom = 16;

    struct Frame {
        Json *value;
        std::unordered_map<std::string, std::size_t> index; // built once the object is no longer small
    };

    Json *place(Json &&value)
    {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame &frame = m_stack.back();
        if (frame.value->is_array()) {
            auto &elements = frame.value->get_ref<Json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        auto &members = static_cast<Members &>(frame.value->get_ref<Json::object_t &>());
        if (std::optional<std::size_t> at = find(frame, members)) {
            members[*at].second = std::move(value);
            return &members[*at].second;
        }
        members.emplace_back(std::move(m_key), std::move(value));
        if (members.size() == kIndexFrom) {
            for (std::size_t i = 0; i < members.size(); ++i)
                index(frame, members[i].first, i);
        } else if (members.size() > kIndexFrom) {
            index(frame, members.back().first, members.size() - 1);
        }
        return &members.back().second;
    }

    // The place of the pending key among the members, when it is there.
    std::optional<std::size_t> find(const Frame &frame, const Members &members) const
    {
        if (members.size() >= kIndexFrom) {
            const auto it = frame.index.find(m_key);
            return it == frame.index.end() ? std::nullopt : std::optional<std::size_t>(it->second);
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].first == m_key)
                return i;
        return std::nullopt;
    }

    static void index(Frame &frame, const std::string &key, std::size_t at) { frame.index.emplace(key, at); }

    bool put(Json &&value)
    {
        place(std::move(value));
        return true;
    }
    bool open(Json &&container)
    {
        m_stack.push_back(Frame{place(std::move(container)), {}});
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
};

} // namespace

std::optional<Json> parse(const QByteArray &text, ParseError *error)
{
    // Checked before parsing: the parser itself copies a finished member while
    // it builds the object around it, which recurses through the member.
    if (nestsDeeperThan(text, kMaxDepth)) {
        if (error)
            *error = ParseError::TooDeep;
        return std::nullopt;
    }
    LinearBuilder builder;
    if (!Json::sax_parse(text.constBegin(), text.constEnd(), &builder)) {
        if (error)
            *error = ParseError::Syntax;
        return std::nullopt;
    }
    return std::move(builder.root);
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
