/*
 * Implements the non-template parts of the call table: the wire name for a message number, and the
 * `read` steps that turn the engine's decoded JSON into history, session and job lists. Items that
 * are not maps are dropped, except in sessionList, where one fails the whole read.
 */
#include "gavrin_sdk/gavrin_call_table.h"

QString gavrinWorkerMessageTypeName(GavrinWorkerMessageType type)
{
#define GAVRIN_CALL_NAME(name) #name,
    // Built from the same GAVRIN_CALLS list as the enum, so index i holds enumerator i's name; 7
    // gives "sessionRename".
    static const char *const names[kGavrinWorkerMessageTypeCount] = {GAVRIN_CALLS(GAVRIN_CALL_NAME)};
#undef GAVRIN_CALL_NAME
    const int index = static_cast<int>(type);
    // Numbers outside 0..count-1 give a null QString instead of reading past the array.
    return index >= 0 && index < kGavrinWorkerMessageTypeCount ? QString::fromLatin1(names[index]) : QString();
}

namespace gavrin_calls {

QList<GavrinSessionInfo> sessionInfos(const Json &engineMap, bool skipNonMaps)
{
    QList<GavrinSessionInfo> list;
    const Json *sessions = json::find(engineMap, "sessions");
    // A missing or non-array "sessions" gives an empty list, not a failure.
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

QList<Json> GavrinCall<GavrinWorkerMessageType::sessionGetHistory>::read(Json engineHistory)
{
    QList<Json> items;
    if (engineHistory.is_array()) {
        // engineHistory is taken by value, so each map item is moved out instead of copied.
        for (Json &item : engineHistory) {
            if (item.is_object())
                items.append(std::move(item));
        }
    }
    return items;
}

QList<GavrinSessionInfo> GavrinCall<GavrinWorkerMessageType::sessionList>::read(const Json &engineMap)
{
    return engineMap.is_object() ? gavrin_calls::sessionInfos(engineMap, false) : QList<GavrinSessionInfo>();
}

QList<GavrinAutomationJob> GavrinCall<GavrinWorkerMessageType::automationList>::read(const Json &engineMap)
{
    QList<GavrinAutomationJob> jobs;
    if (const Json *list = json::find(engineMap, "jobs"); list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_object())
                jobs.append(GavrinAutomationJob::fromMap(item));
        }
    }
    return jobs;
}
