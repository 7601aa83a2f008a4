#pragma once
// The options of one search as the application sends them (optionsJson).
#include <cstdint>
#include <optional>
#include <string>

namespace lumeo {

struct SearchOptions {
    std::int64_t limit = 10;
    std::int64_t exactLimit = 40;
    std::int64_t vectorLimit = 80;
    std::int64_t rerankLimit = 60;
    bool enableTextSearch = true;
    bool enableVectorSearch = true;
    bool enableRerank = true;
    bool includeText = true;
    bool includeScores = true;
    std::string pathPrefix;
};

// Parses optionsJson: a JSON object whose known members must have their types;
// absent members keep their defaults. On failure `error` says what is wrong.
std::optional<SearchOptions> parseSearchOptions(const char *json, std::string &error);

} // namespace lumeo
