/*
 * Parses the token service's reply into a VantryTokenResponse. The reply must be a map, and a
 * wrongly typed code or text throws std::invalid_argument. A missing or non-map "data" and a
 * missing or non-array "modelList" only leave fields empty. Models are read through
 * GavrinModelDefinition::fromMap with "modelId" and "modelName" as the keys.
 */
#include "services/vantry/vantry_token_response.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// A null member counts as absent, so {"message": null} reads like no message at all.
const Json *member(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

QString textOr(const Json &map, const char *key, const QString &fallback)
{
    const Json *v = member(map, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    return json::toQString(v->get<std::string>());
}

// An absent code gives -1. An integer outside int's range throws instead of being truncated, and
// so does a non-integer.
int codeOf(const Json &reply)
{
    const Json *v = member(reply, "code");
    if (!v)
        return -1;
    if (!v->is_number_integer())
        throw std::invalid_argument("\"code\" is not an integer");
    // Unsigned and signed JSON integers are checked separately, so a value above qint64's range is
    // caught before any signed read.
    const bool inRange = v->is_number_unsigned()
                             ? v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                             : v->get<qint64>() >= std::numeric_limits<int>::min() &&
                                   v->get<qint64>() <= std::numeric_limits<int>::max();
    if (!inRange)
        throw std::invalid_argument("\"code\" is out of range");
    return static_cast<int>(v->get<qint64>());
}

} // namespace

VantryTokenResponse VantryTokenResponse::fromJson(const Json &reply)
{
    if (!reply.is_object())
        throw std::invalid_argument("token reply is not a map");
    VantryTokenResponse r;
    r.code = codeOf(reply);
    r.message = textOr(reply, "message", QString());

    static const Json kEmpty = Json::object();
    const Json *dataMember = member(reply, "data");
    // A missing or non-map "data" is read as the empty map, so the text fields get their
    // fallbacks.
    const Json &data = dataMember && dataMember->is_object() ? *dataMember : kEmpty;
    r.authToken = textOr(data, "authToken", QString());
    // Keeps the type's own default when the reply has no expireDuration.
    r.expireDuration = textOr(data, "expireDuration", r.expireDuration);
    r.expiredAt = textOr(data, "expiredAt", QString());
    r.publicKey = textOr(data, "publicKey", QString());

    const Json *list = member(data, "modelList");
    if (list && list->is_array()) {
        for (const Json &item : *list) {
            // Non-map entries and models without an id are skipped. An icon is recorded only when
            // its trimmed text is not empty.
            if (!item.is_object())
                continue;
            GavrinModelDefinition d = GavrinModelDefinition::fromMap(item, "modelId", "modelName");
            const QString icon = textOr(item, "modelIconUrl", QString()).trimmed();
            if (!d.id.isEmpty() && !icon.isEmpty())
                r.modelIconUrls.insert(d.id, icon);
            if (!d.id.isEmpty())
                r.models.append(std::move(d));
        }
    }
    return r;
}
