/*
 * Builds StoreAppItem values from the service's JSON and rejects entries without a download
 * address or a valid id.
 */
#include "features/app_store/models/store_app_item.h"

namespace {

QString member(const Json &object, const char *key) { return json::textAt(object, key).trimmed(); }

} // namespace

bool StoreAppItem::isValidAppId(const QString &id)
{
    // size() counts UTF-16 units, but the loop admits only ASCII letters and digits, so it equals
    // the character count; "app-1" fails on the hyphen.
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

std::optional<StoreAppItem> StoreAppItem::tryParse(const Json &value)
{
    if (!value.is_object() || member(value, "downUrl").isEmpty())
        return std::nullopt;
    StoreAppItem item;
    item.appId = member(value, "appId");
    if (!isValidAppId(item.appId))
        return std::nullopt;
    item.toolName = member(value, "toolName");
    // A blank name falls back to the id, so every card has a name to show.
    if (item.toolName.isEmpty())
        item.toolName = item.appId;
    item.toolDec = member(value, "toolDec");
    return item;
}
