/*
 * Converts the request message to and from its JSON wire form, checking an incoming "type" before
 * it is cast to the enum.
 */
#include "gavrin_sdk/gavrin_worker_message.h"

Json GavrinWorkerMessage::toJson() const
{
    return Json{{"type", static_cast<int>(type)}, {"data", data}, {"requestId", requestId}};
}

std::optional<GavrinWorkerMessage> GavrinWorkerMessage::fromJson(const Json &message)
{
    if (!message.is_object())
        return std::nullopt;
    const Json *type = json::find(message, "type");
    if (!type || !type->is_number_integer())
        return std::nullopt;
    const qint64 index = type->get<qint64>();
    // Keeps the cast inside the enum: with a count of N, only 0 to N-1 pass.
    if (index < 0 || index >= kGavrinWorkerMessageTypeCount)
        return std::nullopt;
    GavrinWorkerMessage decoded;
    decoded.type = static_cast<GavrinWorkerMessageType>(index);
    // A null "data" keeps the default empty map, as an absent one does.
    if (const Json *data = json::find(message, "data"); data && !data->is_null())
        decoded.data = *data;
    if (const Json *id = json::find(message, "requestId"); id && id->is_number_integer())
        decoded.requestId = id->get<qint64>();
    return decoded;
}
