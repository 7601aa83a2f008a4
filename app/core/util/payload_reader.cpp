/*
 * Reads fields out of engine payloads that have no fixed shape. membersAt finds a set of keys in
 * one walk of an object, and the first* readers then choose among them by key order. The text
 * readers pull trimmed text out of strings, lists of parts and maps. The file also reads history
 * timestamps and prepares tool arguments for display.
 */
#include "core/util/payload_reader.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <algorithm>
#include <string_view>

namespace payload {

namespace {

// The members under `keys`, in their order, found in one pass over the
// object: a lookup per key would go through all the members of a payload of
// a million for each key it lacks.
QVarLengthArray<const Json *, 8> membersAt(const Json &object, std::initializer_list<const char *> keys)
{
    // There is one slot per key, in the order of the keys rather than the members, so the readers
    // below give earlier keys priority. An object that is not an object leaves every slot null.
    QVarLengthArray<const Json *, 8> found(qsizetype(keys.size()));
    std::fill(found.begin(), found.end(), nullptr);
    if (!object.is_object())
        return found;
    QVarLengthArray<std::string_view, 8> wanted;
    for (const char *key : keys)
        wanted.append(key);
    qsizetype missing = found.size();
    // The walk stops as soon as every key is found.
    for (auto it = object.begin(); it != object.end() && missing > 0; ++it) {
        const std::string_view key = it.key();
        for (qsizetype i = 0; i < wanted.size(); ++i)
            if (!found[i] && key == wanted[i]) {
                found[i] = &it.value();
                --missing;
                break;
            }
    }
    return found;
}

} // namespace

QString firstText(const Json &object, std::initializer_list<const char *> keys)
{
    for (const Json *member : membersAt(object, keys)) {
        // A member that is absent or null, or whose text is only whitespace, reads as empty and is
        // passed over.
        const QString value = text(member).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

const Json *firstValue(const Json &object, std::initializer_list<const char *> keys)
{
    for (const Json *value : membersAt(object, keys))
        if (value && !value->is_null())
            return value;
    return nullptr;
}

std::optional<QString> firstPresentText(const Json &object, std::initializer_list<const char *> keys)
{
    for (const Json *value : membersAt(object, keys))
        if (value && !value->is_null())
            return text(value).trimmed();
    return std::nullopt;
}

QString lowerType(const Json &object) { return text(at(object, "type")).toLower(); }

QString readTextValue(const Json &value)
{
    if (value.is_string())
        return json::text(value).trimmed();
    if (value.is_object()) {
        // Only the first non-null of the three keys decides, so {"value": 5, "text": "hi"} gives
        // empty text.
        const Json *inner = firstValue(value, {"value", "text", "content"});
        if (inner && inner->is_string())
            return json::text(*inner).trimmed();
    }
    return QString();
}

QString extractTextContent(const Json &content)
{
    // A null value, passed to readTextValue when a part has no "text" member, so that it yields
    // empty text.
    static const Json absent;
    if (content.is_string())
        return json::text(content).trimmed();
    if (content.is_array()) {
        QStringList parts;
        for (const Json &element : content) {
            QString part;
            if (element.is_string()) {
                part = json::text(element).trimmed();
            } else if (element.is_object() && lowerType(element).contains(QStringLiteral("text"))) {
                const Json *text = at(element, "text");
                part = readTextValue(text ? *text : absent);
            }
            if (!part.isEmpty())
                parts << part;
        }
        // One part (a reply's text, however long) is itself: joining would copy it.
        if (parts.size() == 1)
            return parts.takeFirst();
        // With no parts the result is empty text.
        return parts.join(QLatin1Char('\n')).trimmed();
    }
    if (content.is_object()) {
        const Json *text = at(content, "text");
        return readTextValue(text ? *text : absent);
    }
    return QString();
}

LocalDateTime readHistoryTimestamp(const Json &item)
{
    static const QRegularExpression integerPattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString raw = text(at(item, "timestamp")).trimmed();
    // Only plain integer text is read as milliseconds. Text such as "12.5", a number too large for
    // qint64, or a missing member falls back to the current time.
    if (integerPattern.match(raw).hasMatch()) {
        bool ok = false;
        const qint64 millis = raw.toLongLong(&ok);
        if (ok)
            return LocalDateTime::fromMSecsSinceEpoch(millis);
    }
    return LocalDateTime::now();
}

// Undoes the escaping that engines leave on quotes and backslashes.
QString cleanText(const QString &text)
{
    QString out = text.trimmed();
    // Two backslashes followed by a quote are replaced first; the next step alone would turn them
    // into one backslash and a quote.
    out.replace(QStringLiteral("\\\\\""), QStringLiteral("\""));
    out.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    out.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return out;
}

Json normalizeToolDisplayValue(const Json &value)
{
    if (value.is_string()) {
        const QString trimmed = json::text(value).trimmed();
        const bool looksLikeJson = (trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}'))) ||
                                   (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')));
        if (looksLikeJson) {
            // Bracketed text that parses is returned as the parsed value, without further
            // normalising. Text that fails to parse falls through to unescaping.
            if (std::optional<Json> decoded = json::parse(trimmed))
                return *decoded;
        }
        return json::toStd(cleanText(trimmed));
    }
    if (value.is_object()) {
        Json out = Json::object();
        out.get_ref<Json::object_t &>().reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            json::appendMember(out, it.key(), normalizeToolDisplayValue(it.value()));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t &>().reserve(value.size());
        for (const Json &element : value)
            out.push_back(normalizeToolDisplayValue(element));
        return out;
    }
    // Numbers, booleans and null pass through unchanged.
    return value;
}

bool isResultCardToolName(const std::optional<QString> &name)
{
    // An absent name is not the card tool; " showcard " is, after trimming and lower-casing.
    return name && name->trimmed().toLower() == QStringLiteral("showcard");
}

} // namespace payload
