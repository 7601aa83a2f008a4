/*
 * Holds the pieces the tools share: the tools/call result envelope, the fixed name, alias and
 * definition tool base, and readers for call arguments. Every argument reader treats an absent key
 * and a JSON null alike, and throws std::runtime_error when the value is of the wrong kind.
 */
#include "services/mcp/tools/tool_support.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace mcptool {

// One text item always; structured content only when given; isError always present.
Json result(const QString &text, bool isError, const std::optional<Json> &structuredContent)
{
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = json::toStd(text);
    Json out = Json::object();
    out["content"] = Json::array({std::move(item)});
    if (structuredContent)
        out["structuredContent"] = *structuredContent;
    out["isError"] = isError;
    return out;
}

Json structuredResult(const Json &structuredContent, bool isError)
{
    // The text is the structured content dumped with two-space indent, so both forms carry the
    // same data.
    return result(json::dumpString(structuredContent, 2), isError, structuredContent);
}

FixedTool::FixedTool(QString name, QStringList aliases, const char *definitionText)
    : m_name(std::move(name)), m_aliases(std::move(aliases)),
      m_definition(json::parse(QByteArray(definitionText)).value_or(Json::object()))
{}

namespace {
const Json *presentArgument(const Json &arguments, const char *key)
{
    const Json *value = json::find(arguments, key);
    // A null value counts as absent, so callers take their defaults for it.
    return value && !value->is_null() ? value : nullptr;
}
} // namespace

std::optional<QString> textArgument(const Json &arguments, const char *key)
{
    const Json *value = presentArgument(arguments, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw std::runtime_error(std::string("Argument ") + key + " must be a string");
    return json::toQString(value->get_ref<const std::string &>());
}

QString trimmedTextArgument(const Json &arguments, const char *key)
{
    // Absent and null both give an empty string; a non-text value still throws.
    return textArgument(arguments, key).value_or(QString()).trimmed();
}

qint64 clampedIntArgument(const Json &arguments, const char *key, qint64 fallback, qint64 minimum, qint64 maximum)
{
    const Json *value = presentArgument(arguments, key);
    if (!value)
        return std::clamp(fallback, minimum, maximum);
    if (!value->is_number())
        throw std::runtime_error(std::string("Argument ") + key + " must be a number");
    // Unsigned whole numbers are compared unsigned first: 2^63 with maximum 200 gives 200, where a
    // signed cast would turn negative.
    if (value->is_number_unsigned()) {
        const quint64 whole = value->get<quint64>();
        return whole > static_cast<quint64>(maximum) ? maximum : std::max(static_cast<qint64>(whole), minimum);
    }
    // Signed whole numbers clamp directly: -5 in [1, 10] gives 1.
    if (value->is_number_integer())
        return std::clamp(value->get<qint64>(), minimum, maximum);
    // Clamped as a real first, so a huge value cannot overflow the conversion.
    const double truncated = std::trunc(value->get<double>());
    // A real such as 9.99 truncates to 9; 1e300 clamps to the maximum before the cast.
    return static_cast<qint64>(std::clamp(truncated, static_cast<double>(minimum), static_cast<double>(maximum)));
}

Json memberOrNull(const Json &object, const char *key)
{
    const Json *value = json::find(object, key);
    return value ? *value : Json(nullptr);
}

} // namespace mcptool
