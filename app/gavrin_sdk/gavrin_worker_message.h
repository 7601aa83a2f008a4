#pragma once
// The request message from the engine client to the engine worker.
#include "core/util/json.h"

#include <QString>
#include <optional>

// Index order is the wire value of "type".
enum class GavrinWorkerMessageType : int {
    initialize = 0,
    sessionProcessMessage,
    shutdown,
    setModelConfig,
    sessionCreate,
    sessionGetHistory,
    sessionDestroy,
    sessionRename,
    sessionList,
    automationStart,
    automationStop,
    automationAdd,
    automationRemove,
    automationList,
    automationSessionList,
    automationUpdate,
    registerMcpService,
    sessionStop,
    sessionStopAll,
    sessionSetApproval,
    sessionSetToolUserResponse,
    setPythonBinary,
    setNodeBinary,
};

constexpr int kGavrinWorkerMessageTypeCount = 23;

struct GavrinWorkerMessage {
    GavrinWorkerMessageType type = GavrinWorkerMessageType::initialize;
    Json data = Json::object();
    qint64 requestId = 0;

    // The wire form {"type", "data", "requestId"}.
    Json toJson() const;
    // Nullopt for anything that is not a map or whose "type" is not a whole
    // number from 0 to 22. Absent "data" is an empty map, absent or
    // non-integer "requestId" is 0; "data" that is not a map is kept as it is
    // so the worker can refuse it with a type error.
    static std::optional<GavrinWorkerMessage> fromJson(const Json &message);
};

QString gavrinWorkerMessageTypeName(GavrinWorkerMessageType type);
