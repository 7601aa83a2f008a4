#include "gavrin_sdk/gavrin_call_codec.h"
#include "gavrin_sdk/gavrin_call_table.h"

QString gavrinWorkerMessageTypeName(GavrinWorkerMessageType type)
{
#define GAVRIN_CALL_NAME(name) #name,
    static const char *const names[kGavrinWorkerMessageTypeCount] = {GAVRIN_CALLS(GAVRIN_CALL_NAME)};
#undef GAVRIN_CALL_NAME
    const int index = static_cast<int>(type);
    return index >= 0 && index < kGavrinWorkerMessageTypeCount ? QString::fromLatin1(names[index]) : QString();
}

namespace gavrin_calls {

namespace {
constexpr const char *kClient = "GavrinClient";
constexpr const char *kResponse = "GavrinAgentResponse";

const char *expectedKind(GavrinFieldKind kind)
{
    switch (kind) {
    case GavrinFieldKind::text: return "text";
    case GavrinFieldKind::optionalText: return "text or null";
    case GavrinFieldKind::integer: return "a whole number";
    case GavrinFieldKind::optionalInteger: return "a whole number or null";
    case GavrinFieldKind::optionalBool: return "a boolean or null";
    case GavrinFieldKind::object: return "a map";
    }
    return "";
}
} // namespace

void refuseField(const char *key, GavrinFieldKind kind)
{
    throw GavrinFailure::plain(QStringLiteral("Invalid request data: \"%1\" must be %2")
                                   .arg(QString::fromLatin1(key), QString::fromLatin1(expectedKind(kind))));
}

bool flag(const Json &result, const char *key) { return gavrin::boolMember(result, key, false, kClient); }

QString textOf(const Json &result, const char *key) { return gavrin::textMember(result, key, QString(), kClient); }

QList<GavrinSessionInfo> sessionInfos(const Json &result, bool skipNonMaps)
{
    QList<GavrinSessionInfo> list;
    const Json *sessions = json::find(result, "sessions");
    if (!sessions || !sessions->is_array())
        return list;
    for (const Json &item : *sessions) {
        if (!item.is_object() && skipNonMaps)
            continue;
        list.append(GavrinSessionInfo::fromMap(item)); // a non-map item fails the whole read
    }
    return list;
}

} // namespace gavrin_calls

QList<Json> GavrinCall<GavrinWorkerMessageType::sessionGetHistory>::read(const Json &result)
{
    QList<Json> items;
    if (const Json *history = json::find(result, "history"); history && history->is_array()) {
        for (const Json &item : *history) {
            if (item.is_object())
                items.append(item);
        }
    }
    return items;
}

QList<GavrinSessionInfo> GavrinCall<GavrinWorkerMessageType::sessionList>::read(const Json &result)
{
    const Json *info = json::find(result, "sessionInfo");
    return (info && info->is_object()) ? gavrin_calls::sessionInfos(*info, false) : QList<GavrinSessionInfo>();
}

GavrinAgentResponse GavrinCall<GavrinWorkerMessageType::sessionProcessMessage>::read(const Json &result)
{
    using gavrin_calls::kResponse;
    GavrinAgentResponse response;
    response.content = gavrin::textMember(result, "content", QString(), kResponse);
    response.sessionId = gavrin::textMember(result, "sessionId", QString(), kResponse);
    response.tokenUsage = gavrin::wholeNumberMember(result, "tokenUsage", 0, kResponse);
    response.status = gavrin::textMember(result, "status", QString(), kResponse);
    return response;
}

QList<GavrinAutomationJob> GavrinCall<GavrinWorkerMessageType::automationList>::read(const Json &result)
{
    QList<GavrinAutomationJob> jobs;
    if (const Json *list = json::find(result, "jobs"); list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_object())
                jobs.append(GavrinAutomationJob::fromMap(item));
        }
    }
    return jobs;
}
