/*
 * Turns a model entry map into a GavrinModelDefinition and back. fromMap checks that the entry is
 * a map, then reads each field through small readers. Each reader returns the default for an
 * absent or null member and throws std::invalid_argument, naming the key, for a member of the
 * wrong kind. toJson writes every field, including those fromMap never reads.
 */
#include "services/gavrin_config/gavrin_model_definition.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// The member when present and not null.
const Json *member(const Json &map, const char *key)
{
    const auto it = map.find(key);
    // A member holding JSON null counts as absent, so "maxTokens": null keeps the default.
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrongKind(const char *key, const char *expected)
{
    throw std::invalid_argument(std::string("\"") + key + "\" is not " + expected);
}

QString textOr(const Json &map, const char *key, const QString &fallback)
{
    const Json *v = member(map, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongKind(key, "a text");
    return json::toQString(v->get<std::string>());
}

// A number truncated towards zero; one beyond the 64-bit range is refused
// rather than converted with undefined results.
qint64 integerOr(const Json &map, const char *key, qint64 fallback)
{
    const Json *v = member(map, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        wrongKind(key, "a number");
    // Unsigned values are checked against qint64's maximum: 9223372036854775807 passes and
    // 9223372036854775808 throws.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            wrongKind(key, "a number in range");
        return static_cast<qint64>(u);
    }
    if (v->is_number_integer())
        return v->get<qint64>();
    // Fractions are cut towards zero, so 3.9 gives 3 and -2.7 gives -2. The bounds are -2^63
    // inclusive and 2^63 exclusive, and NaN or infinity fails isfinite.
    const double d = std::trunc(v->get<double>());
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        wrongKind(key, "a number in range");
    return static_cast<qint64>(d);
}

double realOr(const Json &map, const char *key, double fallback)
{
    const Json *v = member(map, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        wrongKind(key, "a number");
    // An integer member is accepted too and read as a double.
    return v->get<double>();
}

} // namespace

GavrinModelDefinition GavrinModelDefinition::fromMap(const Json &map, const char *idKey, const char *nameKey)
{
    if (!map.is_object())
        throw std::invalid_argument("model entry is not a map");
    GavrinModelDefinition d;
    d.id = textOr(map, idKey, QString());
    d.name = textOr(map, nameKey, QString());
    if (const Json *input = member(map, "input")) {
        if (!input->is_array())
            wrongKind("input", "a list");
        // A present list replaces the default ["text"] entirely, so [] leaves no inputs. Items
        // that are not text are dropped: ["text", 3, "image"] gives text and image.
        d.input.clear();
        for (const Json &item : *input)
            if (item.is_string())
                d.input.append(json::toQString(item.get<std::string>()));
    }
    d.contextWindow = integerOr(map, "contextWindow", d.contextWindow);
    d.maxTokens = integerOr(map, "maxTokens", d.maxTokens);
    d.temperature = realOr(map, "temperature", d.temperature);
    return d;
}

Json GavrinModelDefinition::toJson() const
{
    Json inputs = Json::array();
    for (const QString &i : input)
        inputs.push_back(json::toStd(i));
    Json map = Json::object();
    map["id"] = json::toStd(id);
    map["name"] = json::toStd(name);
    map["reasoning"] = reasoning;
    map["input"] = std::move(inputs);
    map["contextWindow"] = contextWindow;
    map["maxTokens"] = maxTokens;
    map["temperature"] = temperature;
    map["thinking"] = json::toStd(thinking);
    return map;
}
