#pragma once
// Fills an object member by member as the parser reads one: a repeated key
// keeps its first place and takes the last value. An object keeps its
// members in a list, so looking each new key up by walking the list costs
// n² / 2 comparisons for n members (an engine event of 100,000 keys took
// seconds). Here each key is appended and looked up through an index of the
// members once the object is no longer small: time linear in the members.
#include "core/util/json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace json {

class ObjectBuilder {
public:
    // `object` becomes an object when it is not one; `expectedMembers`: room
    // reserved up front. The builder keeps the object's member list: the
    // object is not assigned anew while the builder fills it.
    explicit ObjectBuilder(Json &object, std::size_t expectedMembers = 0);

    // The value of member `key`: a new member (null) at the end, or the one
    // the key already has. Valid until the next call.
    Json &member(std::string &&key);
    // Whether the object has member `key` already (nothing is added).
    bool contains(std::string_view key) const;

private:
    using Members = Json::object_t::Container;
    static constexpr std::size_t kIndexFrom = 16;

    // The index holds places in the member list, hashed and compared by the
    // keys found there, so no key is copied into it; a key not in the list
    // is looked up as itself.
    struct KeyHash {
        using is_transparent = void;
        const Members *members;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
        std::size_t operator()(std::size_t at) const { return (*this)((*members)[at].first); }
    };
    struct SameKey {
        using is_transparent = void;
        const Members *members;
        std::string_view at(std::size_t place) const { return (*members)[place].first; }
        std::string_view at(std::string_view key) const { return key; }
        template <typename A, typename B>
        bool operator()(const A &a, const B &b) const
        {
            return at(a) == at(b);
        }
    };

    using Index = std::unordered_set<std::size_t, KeyHash, SameKey>;

    void makeIndex();

    Members *m_members;
    std::size_t m_expected;
    // Made only once the object is no longer small: most objects are, and an
    // index costs an allocation even when empty.
    std::optional<Index> m_index;
};

} // namespace json
