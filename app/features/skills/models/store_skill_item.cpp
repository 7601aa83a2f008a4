/*
 * Parses one store skill from JSON and derives its download URL and deleted flag. Every text
 * member is trimmed.
 */
#include "features/skills/models/store_skill_item.h"

namespace {

QString member(const Json &object, const char *key) { return json::textAt(object, key).trimmed(); }

} // namespace

QString StoreSkillItem::markdownDownloadUrl() const
{
    const QString desc = skillDescUrl.trimmed();
    // The description file URL is preferred, and the skill file URL is used when it is blank.
    return desc.isEmpty() ? skillFileUrl.trimmed() : desc;
}

bool StoreSkillItem::deleted() const
{
    const QString flag = isDeleted.trimmed().toLower();
    // Matches "y", "true" or "1" in any case. Anything else, or a blank value, counts as not
    // deleted.
    return flag == QLatin1String("y") || flag == QLatin1String("true") || flag == QLatin1String("1");
}

std::optional<StoreSkillItem> StoreSkillItem::tryParse(const Json &element)
{
    if (!element.is_object())
        return std::nullopt;
    StoreSkillItem item;
    item.skillId = member(element, "skillId");
    item.skillFileUrl = member(element, "skillFileUrl");
    item.skillDescUrl = member(element, "skillDescUrl");
    // An item needs an id and at least one URL, otherwise it is rejected. The name falls back to
    // the id.
    if (item.skillId.isEmpty() || (item.skillFileUrl.isEmpty() && item.skillDescUrl.isEmpty()))
        return std::nullopt;
    item.skillName = member(element, "skillName");
    if (item.skillName.isEmpty())
        item.skillName = item.skillId;
    item.skillDesc = member(element, "skillDesc");
    const QString deleted = member(element, "isDeleted");
    if (!deleted.isEmpty())
        item.isDeleted = deleted;
    return item;
}
