/*
 * Turns the options JSON into SearchOptions. Absent members keep their defaults, unknown members
 * are ignored, and the first member of a wrong type fails the parse, with its name in error.
 * Parsing never throws: a null pointer is read as empty text, and anything that is not a JSON
 * object fails.
 */
#include "search_options.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumeo {

std::optional<SearchOptions> parseSearchOptions(const char *json, std::string &error)
{
    using Json = nlohmann::ordered_json;
    // With exceptions disabled, invalid JSON yields a discarded value, which is not an object and
    // so fails through the same check.
    const Json doc = Json::parse(json ? json : "", nullptr, false);
    if (!doc.is_object()) {
        error = "search options must be a JSON object";
        return std::nullopt;
    }
    SearchOptions options;
    const auto readInt = [&](const char *key, std::int64_t &target) {
        const auto it = doc.find(key);
        if (it == doc.end())
            return true;
        if (!it->is_number_integer())
            return false;
        // Integers are clamped rather than rejected, so 0 becomes 1 and 500 becomes 200. A float
        // such as 10.0 fails the integer check.
        target = std::clamp<std::int64_t>(it->get<std::int64_t>(), 1, 200);
        return true;
    };
    const auto readBool = [&](const char *key, bool &target) {
        const auto it = doc.find(key);
        if (it == doc.end())
            return true;
        if (!it->is_boolean())
            return false;
        target = it->get<bool>();
        return true;
    };
    const auto invalid = [&](const std::string &key) {
        error = "invalid search option: " + key;
        return std::nullopt;
    };
    // Keys are checked in this order, so when several members are wrong the error names the first
    // one in this list.
    for (auto [key, target] : {std::pair{"limit", &options.limit},
                               {"exactLimit", &options.exactLimit},
                               {"vectorLimit", &options.vectorLimit},
                               {"rerankLimit", &options.rerankLimit}}) {
        if (!readInt(key, *target))
            return invalid(key);
    }
    for (auto [key, target] : {std::pair{"enableTextSearch", &options.enableTextSearch},
                               {"enableVectorSearch", &options.enableVectorSearch},
                               {"enableRerank", &options.enableRerank},
                               {"includeText", &options.includeText},
                               {"includeScores", &options.includeScores}}) {
        if (!readBool(key, *target))
            return invalid(key);
    }
    // A filters object without pathPrefix leaves the prefix empty, which the store treats as
    // matching every path.
    if (const auto filters = doc.find("filters"); filters != doc.end()) {
        if (!filters->is_object())
            return invalid("filters");
        if (const auto prefix = filters->find("pathPrefix"); prefix != filters->end()) {
            if (!prefix->is_string())
                return invalid("filters.pathPrefix");
            options.pathPrefix = prefix->get<std::string>();
        }
    }
    return options;
}

} // namespace lumeo
