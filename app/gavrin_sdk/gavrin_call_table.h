#pragma once
// The table of engine calls. Each operation of the engine worker is described
// here once: its wire name and number (its place in GAVRIN_CALLS), its request
// (a plain struct moved to the worker thread as it is), how long the client
// waits, what a time-out, an error reply or a call before initialisation
// gives, and its reply's type. Where the engine answers in JSON, `read` turns
// the engine's decoded text into that type, on the worker thread.
//
// Derived from it: the message type enum and its names, the typed request and
// reply messages (GavrinCallRequest, GavrinReplyValue), the worker's dispatch
// (GavrinWorker::serve) and the client's requests and reply handling
// (GavrinClient::call). Left per operation: the native call
// (GavrinWorker::call<type>) and the client's typed signature.
#include "core/util/json.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QList>
#include <QString>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// The wire number of an operation is its place in this list.
#define GAVRIN_CALLS(X)                                                                                                \
    X(initialize)                                                                                                      \
    X(sessionProcessMessage)                                                                                           \
    X(shutdown)                                                                                                        \
    X(setModelConfig)                                                                                                  \
    X(sessionCreate)                                                                                                   \
    X(sessionGetHistory)                                                                                               \
    X(sessionDestroy)                                                                                                  \
    X(sessionRename)                                                                                                   \
    X(sessionList)                                                                                                     \
    X(automationStart)                                                                                                 \
    X(automationStop)                                                                                                  \
    X(automationAdd)                                                                                                   \
    X(automationRemove)                                                                                                \
    X(automationList)                                                                                                  \
    X(automationSessionList)                                                                                           \
    X(automationUpdate)                                                                                                \
    X(registerMcpService)                                                                                              \
    X(sessionStop)                                                                                                     \
    X(sessionStopAll)                                                                                                  \
    X(sessionSetApproval)                                                                                              \
    X(sessionSetToolUserResponse)                                                                                      \
    X(setPythonBinary)                                                                                                 \
    X(setNodeBinary)

enum class GavrinWorkerMessageType : int {
#define GAVRIN_CALL_ENUMERATOR(name) name,
    GAVRIN_CALLS(GAVRIN_CALL_ENUMERATOR)
#undef GAVRIN_CALL_ENUMERATOR
};

#define GAVRIN_CALL_ONE(name) +1
constexpr int kGavrinWorkerMessageTypeCount = 0 GAVRIN_CALLS(GAVRIN_CALL_ONE);
#undef GAVRIN_CALL_ONE

// The wire name ("sessionRename"); empty for a number outside the table.
QString gavrinWorkerMessageTypeName(GavrinWorkerMessageType type);

// How long the client waits for the reply.
enum class GavrinWait {
    reply,     // GavrinTimeouts::reply (5 s); a time-out gives timedOut()
    unlimited, // as long as it takes; an error reply throws GavrinSdkException
};

// What a limited call gives when the worker answers with an error (the
// engine's answer of the wrong kind included), and before initialisation.
enum class GavrinOnError {
    thrown,                    // thrown; before initialisation std::logic_error
    fallback,                  // fallback(); before initialisation std::logic_error
    fallbackAlsoUninitialized, // fallback(), also before initialisation
};

// GavrinCall<type>: Request, wait and Reply; the engine's JSON answers add
// read(); limited calls add onError, timedOut() and fallback().
template <GavrinWorkerMessageType T>
struct GavrinCall;

namespace gavrin_calls {
// The session infos of engineMap["sessions"]; skipNonMaps leaves out items
// that are not maps instead of failing the whole read.
QList<GavrinSessionInfo> sessionInfos(const Json &engineMap, bool skipNonMaps);
} // namespace gavrin_calls

// Shared parts of table entries.
struct GavrinNoRequest {
    struct Request {};
};
// As long as it takes; an error reply throws GavrinSdkException.
struct GavrinUnlimitedCall {
    static constexpr GavrinWait wait = GavrinWait::unlimited;
};
// Configuration: 5 s; false on a time-out or an error reply.
struct GavrinConfigCall {
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::fallback;
    using Reply = bool;
    static bool timedOut() { return false; }
    static bool fallback() { return false; }
};

// ---- start-up and shutdown (the worker thread serves these itself) ----

template <>
struct GavrinCall<GavrinWorkerMessageType::initialize> {
    struct Request {
        QString baseDir, workspaceDir, dbFile;
    };
    static constexpr GavrinWait wait = GavrinWait::reply; // awaited by GavrinClient::initialize itself
    using Reply = void;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::shutdown> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = void; // not answered
};

// ---- configuration ----

template <>
struct GavrinCall<GavrinWorkerMessageType::setModelConfig> : GavrinConfigCall {
    struct Request {
        Json modelProvider; // the engine gets its JSON text
    };
};

template <>
struct GavrinCall<GavrinWorkerMessageType::registerMcpService> : GavrinConfigCall {
    struct Request {
        Json serviceConfig; // the engine gets its JSON text
    };
};

// The managed runtimes; `folder` is the venv folder (Python) or the workspace (Node).
struct GavrinBinaryRequest {
    qint64 type = 0;
    QString version, path, folder;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::setPythonBinary> : GavrinConfigCall {
    using Request = GavrinBinaryRequest;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::setNodeBinary> : GavrinConfigCall {
    using Request = GavrinBinaryRequest;
};

// ---- sessions ----

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionCreate> {
    struct Request {
        QString workspaceDir, displayName;
    };
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::fallback;
    using Reply = QString; // the new session's id; "" on any failure
    static QString timedOut() { return QString(); }
    static QString fallback() { return QString(); }
};

// A time-out counts as stopped; the reply is not read.
struct GavrinStopCall {
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::fallbackAlsoUninitialized;
    using Reply = bool;
    static bool timedOut() { return true; }
    static bool fallback() { return false; }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionStop> : GavrinStopCall {
    struct Request {
        QString sessionId;
    };
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionStopAll> : GavrinStopCall, GavrinNoRequest {};

// An answer to the engine about one tool call: 5 s (false), errors thrown.
struct GavrinAnswerCall {
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::thrown;
    using Reply = bool;
    static bool timedOut() { return false; }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionSetApproval> : GavrinAnswerCall {
    struct Request {
        QString sessionId, toolCallId;
        qint64 decision = 0;
    };
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionSetToolUserResponse> : GavrinAnswerCall {
    struct Request {
        QString sessionId, toolCallId, responseText;
    };
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionGetHistory> : GavrinUnlimitedCall {
    struct Request {
        QString sessionId;
        std::optional<qint64> maxMessages; // none: all
    };
    using Reply = QList<Json>;                   // the history items that are maps
    static QList<Json> read(Json engineHistory); // the engine's array
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionList> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = QList<GavrinSessionInfo>;
    // The engine's {"sessions": [...]}; an item that is not a map, or a known
    // key of the wrong kind, throws std::invalid_argument.
    static QList<GavrinSessionInfo> read(const Json &engineMap);
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionRename> : GavrinUnlimitedCall {
    struct Request {
        QString sessionId, displayName;
    };
    using Reply = void;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionDestroy> : GavrinUnlimitedCall {
    struct Request {
        QString sessionId;
    };
    using Reply = void;
};

// One chat turn; a null session id lets the engine choose the session. The
// worker answers it when the session's sub-worker has run it.
template <>
struct GavrinCall<GavrinWorkerMessageType::sessionProcessMessage> : GavrinUnlimitedCall {
    struct Request {
        QString message, model, sessionId, expertId, roleOverride;
        // Without it the reply's `content` stays empty: a caller that shows
        // the streamed text need not hold the whole reply once more.
        bool withContent = true;
    };
    using Reply = GavrinAgentResponse;
};

// ---- scheduled jobs ----

template <>
struct GavrinCall<GavrinWorkerMessageType::automationStart> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = void;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationStop> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = void;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationAdd> : GavrinUnlimitedCall {
    struct Request {
        QString name, schedule, message, model, workspaceDir;
    };
    using Reply = QString; // the new job's id
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationUpdate> : GavrinUnlimitedCall {
    struct Request {
        QString jobId, name, schedule, prompt, model, workspaceDir;
        std::optional<bool> enabled; // none: enabled
    };
    using Reply = bool;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationRemove> : GavrinUnlimitedCall {
    struct Request {
        QString jobId;
    };
    using Reply = bool;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationList> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = QList<GavrinAutomationJob>;                      // the jobs that are maps
    static QList<GavrinAutomationJob> read(const Json &engineMap); // the engine's {"jobs": [...]}
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationSessionList> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = QList<GavrinSessionInfo>; // the runs that are maps
    static QList<GavrinSessionInfo> read(const Json &engineMap) { return gavrin_calls::sessionInfos(engineMap, true); }
};

template <GavrinWorkerMessageType T>
using GavrinRequest = typename GavrinCall<T>::Request;

// One request as the client hands it to the worker thread: the table entry's
// Request, tagged with its operation (several operations share a Request).
template <GavrinWorkerMessageType T>
struct GavrinTypedRequest {
    static constexpr GavrinWorkerMessageType type = T;
    GavrinRequest<T> request;
};

namespace gavrin_calls {
template <int... I>
std::variant<GavrinTypedRequest<static_cast<GavrinWorkerMessageType>(I)>...>
    requestVariant(std::integer_sequence<int, I...>);
} // namespace gavrin_calls

// Any one request; its index is the operation's number.
using GavrinCallRequest =
    decltype(gavrin_calls::requestVariant(std::make_integer_sequence<int, kGavrinWorkerMessageTypeCount>{}));

// What an operation answers with: its Reply, std::monostate for none.
template <GavrinWorkerMessageType T>
using GavrinReplyOf =
    std::conditional_t<std::is_void_v<typename GavrinCall<T>::Reply>, std::monostate, typename GavrinCall<T>::Reply>;

// Any one reply value (one alternative per distinct Reply of the table).
using GavrinReplyValue = std::variant<std::monostate, bool, QString, QList<Json>, QList<GavrinSessionInfo>,
                                      QList<GavrinAutomationJob>, GavrinAgentResponse>;
