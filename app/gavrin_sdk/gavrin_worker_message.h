#pragma once
// The request message from the engine client to the engine worker; its
// types are the entries of the table of engine calls.
#include "core/util/json.h"
#include "gavrin_sdk/gavrin_call_table.h"

#include <QString>
#include <optional>

struct GavrinWorkerMessage {
    GavrinWorkerMessageType type = GavrinWorkerMessageType::initialize;
    Json data = Json::object();
    qint64 requestId = 0;

    // The wire form {"type", "data", "requestId"}.
    Json toJson() const;
    // Nullopt for anything that is not a map or whose "type" is not a whole
    // number inside the table of engine calls. Absent "data" is an empty map, absent or
    // non-integer "requestId" is 0; "data" that is not a map is kept as it is
    // so the worker can refuse it with a type error.
    static std::optional<GavrinWorkerMessage> fromJson(const Json &message);
};
