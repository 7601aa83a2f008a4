/*
 * Key-fallback lookups over a payload with no fixed schema: each function walks its keys in the
 * given order and stops at the first that qualifies. They differ only in what qualifies and in
 * what they return.
 */
#include "features/chat/parsers/payload_reader.h"

namespace payload {

QString firstText(const Json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        // A value whose text is only spaces is skipped, so the next key gets its turn.
        const QString value = text(at(object, key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

const Json *firstValue(const Json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const Json *value = at(object, key);
        if (value && !value->is_null())
            return value;
    }
    return nullptr;
}

std::optional<QString> firstPresentText(const Json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const Json *value = at(object, key);
        if (value && !value->is_null())
            return text(value).trimmed();
    }
    return std::nullopt;
}

QString lowerType(const Json &object) { return text(at(object, "type")).toLower(); }

} // namespace payload
