/*
 * Converts case records to and from JSON, and copies a case with chosen members replaced. fromJson
 * reads leniently: lists that are missing or not arrays become empty, and missing or non-integer
 * times get defaults. An integer time outside ±kCaseTimeLimitMs throws CaseTimeRangeError.
 * decodeList runs fromJson over a whole array and turns any throw into an empty list.
 */
#include "features/cases/models/case_info.h"

#include <QDateTime>
#include <exception>

namespace {

// The text form of a list element: strings as they are, null as "null", any
// other value as its JSON text.
QString elementText(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("null");
    return json::text(value);
}

// Null or non-array input gives an empty list. Each element's text is trimmed and blanks are
// dropped, so [" a ", "", null] gives ["a", "null"].
QStringList trimmedTextList(const Json *value)
{
    QStringList out;
    if (!value || !value->is_array())
        return out;
    for (const Json &element : *value) {
        const QString text = elementText(element).trimmed();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

// An integer member as milliseconds; nullopt when absent or not an integer.
std::optional<qint64> integerMs(const Json *value)
{
    if (!value || !json::isInteger(*value))
        return std::nullopt;
    // An unsigned value is range-checked before it is cast to qint64, because values above the
    // signed maximum would not survive the cast. Signed values are checked by the caller through
    // checkedCaseTime.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(kCaseTimeLimitMs))
            throw CaseTimeRangeError("time value out of range: " + std::to_string(u));
        return static_cast<qint64>(u);
    }
    return value->get<std::int64_t>();
}

Json textArray(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(json::toStd(s));
    return out;
}

} // namespace

qint64 checkedCaseTime(qint64 ms)
{
    // The bound is symmetric: exactly ±8'640'000'000'000'000 passes, and one millisecond beyond it
    // in either direction throws.
    if (ms > kCaseTimeLimitMs || ms < -kCaseTimeLimitMs)
        throw CaseTimeRangeError("time value out of range: " + std::to_string(ms));
    return ms;
}

CaseInfo CaseInfo::copyWith(Changes changes) const
{
    // Starts from a full copy, so each member left unset in `changes` keeps this case's value.
    CaseInfo copy = *this;
    if (changes.name)
        copy.name = std::move(*changes.name);
    if (changes.workspaceDir)
        copy.workspaceDir = std::move(*changes.workspaceDir);
    if (changes.tags)
        copy.tags = std::move(*changes.tags);
    if (changes.updatedAt)
        copy.updatedAt = *changes.updatedAt;
    if (changes.sessionIds)
        copy.sessionIds = std::move(*changes.sessionIds);
    return copy;
}

Json CaseInfo::toJson() const
{
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    out["workspaceDir"] = json::toStd(workspaceDir);
    out["tags"] = textArray(tags);
    out["createdAt"] = createdAt;
    out["updatedAt"] = updatedAt;
    out["sessionIds"] = textArray(sessionIds);
    return out;
}

CaseInfo CaseInfo::fromJson(const Json &object)
{
    CaseInfo info;
    info.id = json::textAt(object, "id");
    info.name = json::textAt(object, "name");
    info.workspaceDir = json::textAt(object, "workspaceDir");
    info.tags = trimmedTextList(json::find(object, "tags"));
    const std::optional<qint64> created = integerMs(json::find(object, "createdAt"));
    // A missing createdAt takes the current time, and a missing updatedAt then copies createdAt. A
    // case with neither time therefore gets both equal to now.
    info.createdAt = created ? checkedCaseTime(*created) : QDateTime::currentMSecsSinceEpoch();
    const std::optional<qint64> updated = integerMs(json::find(object, "updatedAt"));
    info.updatedAt = updated ? checkedCaseTime(*updated) : info.createdAt;
    info.sessionIds = trimmedTextList(json::find(object, "sessionIds"));
    return info;
}

QList<CaseInfo> CaseInfo::decodeList(const QString &text)
{
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_array())
        return {};
    QList<CaseInfo> out;
    // A throw from any element's fromJson discards the whole list, not just that case, so the
    // caller gets an empty list.
    try {
        for (const Json &element : *parsed) {
            if (!element.is_object())
                continue;
            CaseInfo info = fromJson(element);
            if (!info.id.isEmpty())
                out.append(std::move(info));
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}
