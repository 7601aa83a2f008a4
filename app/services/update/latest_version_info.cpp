/*
 * Reads the version answer's data object member by member and throws std::invalid_argument on the
 * first wrong type, so the whole check fails.
 */
#include "services/update/latest_version_info.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

QString textMember(const Json &data, const char *key)
{
    const auto it = data.find(key);
    // A missing or null member reads as empty text.
    if (it == data.end() || it->is_null())
        return QString();
    if (!it->is_string())
        throw std::invalid_argument(std::string("version answer: \"") + key + "\" is not a text");
    return json::toQString(it->get_ref<const std::string &>());
}

void checkWholeNumber(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it != data.end() && !it->is_null() && !json::isInteger(*it))
        throw std::invalid_argument(std::string("version answer: \"") + key + "\" is not a whole number");
}

std::optional<qint64> positiveWholeNumber(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return std::nullopt;
    // Unsigned values above qint64's range are clamped to its maximum; zero and negatives throw
    // below.
    if (it->is_number_unsigned() && it->get<quint64>() > 0)
        return static_cast<qint64>(std::min<quint64>(it->get<quint64>(), std::numeric_limits<qint64>::max()));
    if (it->is_number_integer() && it->get<qint64>() > 0)
        return it->get<qint64>();
    throw std::invalid_argument(std::string("version answer: \"") + key + "\" is not a whole number above 0");
}

} // namespace

LatestVersionInfo LatestVersionInfo::fromJson(const Json &data)
{
    LatestVersionInfo info;
    info.version = textMember(data, "version");
    info.downloadUrl = textMember(data, "downloadUrl");
    // Lowercased and trimmed so it compares directly with the lowercase hex from
    // QCryptographicHash.
    info.sha256 = textMember(data, "sha256").trimmed().toLower();
    info.size = positiveWholeNumber(data, "size");
    checkWholeNumber(data, "sysid");
    checkWholeNumber(data, "orderSort");
    // Only type-checked; the values are discarded.
    textMember(data, "creator");
    textMember(data, "createTime");
    return info;
}
