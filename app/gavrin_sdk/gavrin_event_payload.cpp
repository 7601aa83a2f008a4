#include "gavrin_sdk/gavrin_event_payload.h"

#include "core/util/json_depth.h"

namespace gavrin {
namespace {
// Scratch space kept between events; beyond this it is given back after each one.
constexpr std::size_t kKeptMembers = 4096;
} // namespace

std::optional<Json> EventPayloadReader::read(std::string_view text, std::size_t spareKeys)
{
    if (json::nestsDeeperThan(QByteArray::fromRawData(text.data(), qsizetype(text.size())), json::kMaxDepth))
        return std::nullopt;
    m_spareKeys = spareKeys;
    m_result.reset();
    const bool ok = Json::sax_parse(text.begin(), text.end(), this);
    m_open.clear();
    m_members.clear();
    if (m_members.capacity() > kKeptMembers)
        std::vector<Member>().swap(m_members);
    if (!ok)
        m_result.reset();
    return std::move(m_result);
}

bool EventPayloadReader::add(Json value)
{
    if (m_open.empty()) {
        m_result = std::move(value);
        return true;
    }
    m_members.push_back(Member{std::move(m_key), std::move(value)});
    m_key.clear();
    return true;
}

bool EventPayloadReader::null() { return add(Json(nullptr)); }
bool EventPayloadReader::boolean(bool value) { return add(Json(value)); }
bool EventPayloadReader::number_integer(Json::number_integer_t value) { return add(Json(value)); }
bool EventPayloadReader::number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
bool EventPayloadReader::number_float(Json::number_float_t value, const Json::string_t &) { return add(Json(value)); }
bool EventPayloadReader::string(Json::string_t &value) { return add(Json(value)); }
bool EventPayloadReader::binary(Json::binary_t &value) { return add(Json::binary(std::move(value))); }

bool EventPayloadReader::start_object(std::size_t)
{
    m_open.push_back(Open{m_members.size(), std::move(m_key)});
    m_key.clear();
    return true;
}

bool EventPayloadReader::key(Json::string_t &name)
{
    m_key = name;
    return true;
}

bool EventPayloadReader::end_object()
{
    Open open = std::move(m_open.back());
    m_open.pop_back();
    Json object(Json::value_t::object);
    auto &members = object.get_ref<Json::object_t &>();
    members.reserve(m_members.size() - open.first + (m_open.empty() ? m_spareKeys : 0));
    for (auto it = m_members.begin() + std::ptrdiff_t(open.first); it != m_members.end(); ++it) {
        // As the parser's own tree: a repeated key keeps its place, the last value wins.
        auto [placed, added] = members.emplace(std::move(it->key), std::move(it->value));
        if (!added)
            placed->second = std::move(it->value);
    }
    m_members.resize(open.first);
    m_key = std::move(open.key);
    return add(std::move(object));
}

bool EventPayloadReader::start_array(std::size_t elements) { return start_object(elements); }

bool EventPayloadReader::end_array()
{
    Open open = std::move(m_open.back());
    m_open.pop_back();
    Json array(Json::value_t::array);
    auto &items = array.get_ref<Json::array_t &>();
    items.reserve(m_members.size() - open.first);
    for (auto it = m_members.begin() + std::ptrdiff_t(open.first); it != m_members.end(); ++it)
        items.push_back(std::move(it->value));
    m_members.resize(open.first);
    m_key = std::move(open.key);
    return add(std::move(array));
}

} // namespace gavrin
