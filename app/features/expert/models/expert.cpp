/*
 * Turns one JSON entry of the expert list into an Expert, accepting loosely typed fields instead
 * of rejecting them. tryParse requires an object with a non-blank "expertId", reads text fields
 * through textValue, and hands the list and count fields to parseStringList and parseInt, which
 * fall back to empty or 0 rather than throw.
 */
#include "features/expert/models/expert.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// Missing and null give ""; anything else its text form, trimmed.
QString textValue(const Json &object, const char *key) { return json::textAt(object, key).trimmed(); }

// Keeps the trimmed text of each element and skips elements that trim to nothing.
QStringList itemsOf(const Json &array)
{
    QStringList items;
    for (const Json &element : array) {
        const QString item = json::text(element).trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

} // namespace

QStringList Expert::parseStringList(const Json *value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_array())
        return itemsOf(*value);
    const QString text = json::text(*value).trimmed();
    if (text.isEmpty())
        return {};
    // A text holding a JSON array is read as one, e.g. "[\"a\",\"b\"]" gives a and b; the text is
    // split only when that parse fails or gives something else.
    if (const auto parsed = json::parse(text); parsed && parsed->is_array())
        return itemsOf(*parsed);
    // Splits at both ASCII and full-width commas, e.g. "a, b，c" gives a, b and c.
    static const QRegularExpression separators(QStringLiteral("[,\uFF0C]"));
    QStringList items;
    for (const QString &piece : text.split(separators)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

qint64 Expert::parseInt(const Json *value)
{
    if (!value)
        return 0;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            // Unsigned values above the qint64 maximum saturate at that maximum.
            return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(u);
        }
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        // Truncates toward zero, so 3.9 gives 3 and -3.9 gives -3; NaN and infinities give 0.
        const double d = std::trunc(value->get<double>());
        if (!std::isfinite(d))
            return 0;
        // Out-of-range reals saturate instead of overflowing the conversion.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    bool ok = false;
    // The text must be a whole integer: "42" gives 42, while "4.5" or "abc" fail to parse and give
    // 0.
    const qint64 parsed = json::text(*value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

std::optional<Expert> Expert::tryParse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    Expert e;
    e.expertId = textValue(value, "expertId");
    if (e.expertId.isEmpty())
        return std::nullopt;
    e.expertTitle = textValue(value, "expertTitle");
    e.expertName = textValue(value, "expertName");
    // Every parsed expert therefore has a non-blank display name.
    if (e.expertName.isEmpty())
        e.expertName = e.expertId;
    e.avatarUrl = textValue(value, "avatarUrl");
    e.expertDesc = textValue(value, "expertDesc");
    e.tags = parseStringList(json::find(value, "tags"));
    e.expertise = parseStringList(json::find(value, "expertise"));
    e.recommendQuestions = parseStringList(json::find(value, "recommendQuestions"));
    e.roleFileUrl = textValue(value, "roleFileUrl");
    e.version = textValue(value, "version");
    e.usedCount = parseInt(json::find(value, "usedCount"));
    return e;
}
