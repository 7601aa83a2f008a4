/*
 * Gives the parser an object to fill key by key: while the member list is short each key is found
 * by walking it, and after that through an index of places in the list. A repeated key returns the
 * value it already has.
 */
#include "core/util/json_object_builder.h"

#include <algorithm>

namespace json {

namespace {

Json::object_t::Container &membersOf(Json &object)
{
    if (!object.is_object())
        object = Json::object();
    // Returns the object's own member list, so what the builder appends lands in the Json value
    // itself.
    return static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
}

} // namespace

ObjectBuilder::ObjectBuilder(Json &object, std::size_t expectedMembers)
    : m_members(&membersOf(object)), m_expected(expectedMembers)
{
    m_members->reserve(expectedMembers);
}

void ObjectBuilder::makeIndex()
{
    // The index starts with room for at least 32 places, or the expected count if that is larger.
    // Every member added so far is entered by its place.
    m_index.emplace(std::max(m_expected, 2 * kIndexFrom), KeyHash{m_members}, SameKey{m_members});
    for (std::size_t at = 0; at < m_members->size(); ++at)
        m_index->insert(at);
}

Json &ObjectBuilder::member(std::string &&key)
{
    Members &members = *m_members;
    if (members.size() < kIndexFrom) {
        for (auto &entry : members)
            if (entry.first == key)
                return entry.second;
        members.emplace_back(std::move(key), nullptr);
        // The sixteenth distinct key was already checked by the walk above; from here on each key
        // goes through the index.
        if (members.size() == kIndexFrom)
            makeIndex();
        return members.back().second;
    }
    // Appended first, so the index compares the new key where it lies; taken
    // off again when the key was there already.
    members.emplace_back(std::move(key), nullptr);
    // The index stores places rather than references, so growing the list does not invalidate it.
    const auto [found, added] = m_index->insert(members.size() - 1);
    if (added)
        return members.back().second;
    members.pop_back();
    return members[*found].second;
}

bool ObjectBuilder::contains(std::string_view key) const
{
    // The string_view is looked up directly: the transparent hash and comparison accept a key as
    // well as a place.
    if (m_index)
        return m_index->find(key) != m_index->end();
    return std::any_of(m_members->cbegin(), m_members->cend(), [&](const auto &entry) { return entry.first == key; });
}

} // namespace json
