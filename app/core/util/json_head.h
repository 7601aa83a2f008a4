#pragma once
// The head of a document: what is shown of a large one, read in memory
// bounded by what is shown. Every member of the top-level object (or element
// of a top-level array) is read, and below each of them at most
// `valuesPerMember` values, in the order of the text; the values after those
// are left out. As values, many small items cost some thirty times their
// text (30 MB of them would take 900 MB); a head of them costs the share.
//
// The text is checked as json::parse checks it (syntax, nesting), whole, and
// what is kept reads as json::parse reads it: member order, integers and
// reals, a repeated key in its first place with its last value (a value
// replacing one that was kept is kept, what lies below it within the share).
// An array or object that left values out ends with the text "…" (an object
// with the member "…": "…"), so what shows of it says so.
#include "core/util/json_depth.h"

#include <cstddef>

namespace json {

struct Head {
    Json value;
    bool cut = false; // whether anything was left out
};

// Nothing when json::parse would give nothing; `error` then tells why.
std::optional<Head> parseHead(const QByteArray &text, std::size_t valuesPerMember, ParseError *error = nullptr);

// The same with a share below each member of the objects down to
// `objectLevels` levels: 1 is the above; 2 also gives each member of an
// object that is a top-level member a share of its own; 3 one level further.
// Every member of those objects is read; the items of an array below the top
// level share their array's. For what shows the members of a member, each
// whatever comes before it in the text (a card's arguments and its detail).
std::optional<Head> parseHead(const QByteArray &text, std::size_t valuesPerMember, int objectLevels,
                              ParseError *error = nullptr);

} // namespace json
