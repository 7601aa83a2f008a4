#pragma once
// Reads an engine event's payload text on the engine's callback thread, where
// the engine waits for every event: the result is what json::parse gives for
// the same bytes (same refusals, same depth limit, a repeated key keeps its
// first place and its last value), built with fewer allocations. An object's
// members are gathered first and the object is then made at its final size,
// so no member is copied while it grows, and the outermost object keeps room
// for `spareKeys` more members (the keys the bridge adds after reading).
#include "core/util/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavrin {

class EventPayloadReader {
public:
    // Nothing when the text is not JSON (bad UTF-8 among it) or nests too deeply.
    std::optional<Json> read(std::string_view text, std::size_t spareKeys);

    // The parser's callbacks.
    bool null();
    bool boolean(bool value);
    bool number_integer(Json::number_integer_t value);
    bool number_unsigned(Json::number_unsigned_t value);
    bool number_float(Json::number_float_t value, const Json::string_t &text);
    bool string(Json::string_t &value);
    bool binary(Json::binary_t &value);
    bool start_object(std::size_t elements);
    bool key(Json::string_t &name);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();
    template <typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &)
    {
        return false;
    }

private:
    struct Member {
        std::string key;  // empty in arrays
        Json value;
    };
    struct Open {
        std::size_t first;  // its first member in m_members
        std::string key;    // the key it sits under in its parent
    };

    bool add(Json value);

    // Reused from event to event: members of the objects and arrays still open.
    std::vector<Member> m_members;
    std::vector<Open> m_open;
    std::string m_key;  // the key read last, for the value that follows
    std::optional<Json> m_result;
    std::size_t m_spareKeys = 0;
};

} // namespace gavrin
