#pragma once
// One JSON type for all data: key order and integer/real are kept as they came.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

using Json = nlohmann::ordered_json;

namespace json {

// Parses UTF-8 text; nullopt on any syntax error (never throws).
std::optional<Json> parse(const QByteArray &text);
std::optional<Json> parse(const QString &text);

// Compact UTF-8 text; invalid UTF-8 inside strings is replaced, never thrown on.
QByteArray dump(const Json &value, int indent = -1);
QString dumpString(const Json &value, int indent = -1);

// The lenient text form of a value: strings as they are, numbers and booleans
// as their JSON text, null and missing as empty text, containers as JSON text.
QString text(const Json &value);
// Member `key` of an object as text ("" when not an object or absent).
QString textAt(const Json &object, const char *key);

bool isInteger(const Json &value); // integral number (signed or unsigned)
bool isReal(const Json &value);    // floating-point number

QString toQString(const std::string &s);
std::string toStd(const QString &s);

// Object member when present and of the given type.
const Json *find(const Json &object, const char *key);

// Appends a member to an object without looking for its key among the
// members before it: for members copied from another object, whose keys are
// distinct already. (An object keeps its members in a list, and each lookup
// walks it: inserting n members one by one costs n² / 2 comparisons.)
void appendMember(Json &object, const std::string &key, Json value);

// Whether the value is larger than `budget` bytes, counting each value as 16
// bytes and each text (keys too) by its length. Stops counting once past the
// budget, so it costs at most about the budget's worth of values.
bool isLargerThan(const Json &value, std::size_t budget);

} // namespace json
