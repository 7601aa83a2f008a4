#include "services/update/latest_version_info.h"

#include <stdexcept>

namespace {

QString textMember(const Json &data, const char *key)
{
    const auto it = data.find(key);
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

} // namespace

LatestVersionInfo LatestVersionInfo::fromJson(const Json &data)
{
    LatestVersionInfo info;
    info.version = textMember(data, "version");
    info.downloadUrl = textMember(data, "downloadUrl");
    info.sha256 = textMember(data, "sha256").trimmed().toLower();
    checkWholeNumber(data, "sysid");
    checkWholeNumber(data, "orderSort");
    textMember(data, "creator");
    textMember(data, "createTime");
    return info;
}
