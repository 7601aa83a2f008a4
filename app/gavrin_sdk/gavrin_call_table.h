#pragma once
// The table of engine calls. Each operation of the engine worker is described
// here once: its wire name and number (its place in GAVRIN_CALLS), its request
// (the fields in the order they are sent, each with how the client writes it
// and the worker reads it), how long the client waits, what a time-out, an
// error reply or a call before initialisation gives, and how the reply's
// result is read.
//
// Derived from it: the message type enum and its names, the worker's decoding
// and dispatch of requests (gavrin_call_codec.h, GavrinWorkerThread), and the
// client's requests and reply handling (GavrinClient::call). Left per
// operation: the native call (GavrinWorker::serve<type>) and the client's typed
// signature.
#include "core/util/json.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QList>
#include <QString>
#include <optional>
#include <tuple>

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

// How the client writes a request field and the worker reads it. The member
// type follows the kind: QString for text and optionalText, qint64,
// std::optional<qint64>, std::optional<bool>, Json for object.
enum class GavrinFieldKind {
    text,            // sent as text (a null QString as ""); anything else is refused: "must be text"
    optionalText,    // sent as text, a null QString as null; null or absent reads as a null QString;
                     // anything else: "must be text or null"
    integer,         // "must be a whole number"
    optionalInteger, // null or absent reads as none; "must be a whole number or null"
    optionalBool,    // null or absent reads as none; "must be a boolean or null"
    object,          // a map sent beside its JSON text for the engine's record; the worker does not read it
};

template <typename Request, typename Value>
struct GavrinField {
    const char *key;
    Value Request::*member;
    GavrinFieldKind kind;
};
// Spelled out for compilers without deduction for aggregates (clang before 17,
// which builds the fuzz targets).
template <typename Request, typename Value>
GavrinField(const char *, Value Request::*, GavrinFieldKind) -> GavrinField<Request, Value>;

// How long the client waits for the reply.
enum class GavrinWait {
    reply,     // GavrinTimeouts::reply (5 s); a time-out gives timedOut()
    unlimited, // as long as it takes; an error reply throws GavrinSdkException
};

// What a limited call gives when the worker answers with an error (or with a
// result of the wrong kind), and before initialisation.
enum class GavrinOnError {
    thrown,                     // thrown; before initialisation std::logic_error
    fallback,                   // fallback(); before initialisation std::logic_error
    fallbackAlsoUninitialized,  // fallback(), also before initialisation
};

// GavrinCall<type>: Request (with `fields`), wait, and Reply with read();
// limited calls add onError, timedOut() and fallback().
template <GavrinWorkerMessageType T>
struct GavrinCall;

namespace gavrin_calls {
// Readers shared by several replies.
bool flag(const Json &result, const char *key);
QString textOf(const Json &result, const char *key);
// The session infos of result["sessions"]; skipNonMaps leaves out items that
// are not maps instead of failing the whole read.
QList<GavrinSessionInfo> sessionInfos(const Json &result, bool skipNonMaps);
} // namespace gavrin_calls

// Shared parts of table entries.
struct GavrinNoRequest {
    struct Request {};
    static constexpr auto fields = std::tuple{};
};
// As long as it takes; an error reply throws GavrinSdkException.
struct GavrinUnlimitedCall {
    static constexpr GavrinWait wait = GavrinWait::unlimited;
};
// Configuration: 5 s; false on a time-out, an error reply or a result of the wrong kind.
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
    static constexpr auto fields = std::tuple{
        GavrinField{"baseDir", &Request::baseDir, GavrinFieldKind::optionalText},
        GavrinField{"workspaceDir", &Request::workspaceDir, GavrinFieldKind::optionalText},
        GavrinField{"dbFile", &Request::dbFile, GavrinFieldKind::optionalText}};
    static constexpr GavrinWait wait = GavrinWait::reply;  // awaited by GavrinClient::initialize itself
    using Reply = void;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::shutdown> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = void;  // not answered
};

// ---- configuration ----

template <>
struct GavrinCall<GavrinWorkerMessageType::setModelConfig> : GavrinConfigCall {
    struct Request {
        Json modelProvider;
        QString modelProviderJson;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"modelProvider", &Request::modelProvider, GavrinFieldKind::object},
        GavrinField{"modelProviderJson", &Request::modelProviderJson, GavrinFieldKind::text}};
    static bool read(const Json &result) { return gavrin_calls::flag(result, "configured"); }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::registerMcpService> : GavrinConfigCall {
    struct Request {
        Json serviceConfig;
        QString serviceConfigJson;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"serviceConfig", &Request::serviceConfig, GavrinFieldKind::object},
        GavrinField{"serviceConfigJson", &Request::serviceConfigJson, GavrinFieldKind::text}};
    static bool read(const Json &result) { return gavrin_calls::flag(result, "registered"); }
};

// The managed runtimes; `folder` is the venv folder (Python) or the workspace (Node).
struct GavrinBinaryRequest {
    qint64 type = 0;
    QString version, path, folder;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::setPythonBinary> : GavrinConfigCall {
    using Request = GavrinBinaryRequest;
    static constexpr auto fields = std::tuple{
        GavrinField{"type", &Request::type, GavrinFieldKind::integer},
        GavrinField{"version", &Request::version, GavrinFieldKind::optionalText},
        GavrinField{"path", &Request::path, GavrinFieldKind::optionalText},
        GavrinField{"venvDir", &Request::folder, GavrinFieldKind::optionalText}};
    static bool read(const Json &result) { return gavrin_calls::flag(result, "configured"); }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::setNodeBinary> : GavrinConfigCall {
    using Request = GavrinBinaryRequest;
    static constexpr auto fields = std::tuple{
        GavrinField{"type", &Request::type, GavrinFieldKind::integer},
        GavrinField{"version", &Request::version, GavrinFieldKind::optionalText},
        GavrinField{"path", &Request::path, GavrinFieldKind::optionalText},
        GavrinField{"workspaceDir", &Request::folder, GavrinFieldKind::optionalText}};
    static bool read(const Json &result) { return gavrin_calls::flag(result, "configured"); }
};

// ---- sessions ----

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionCreate> {
    struct Request {
        QString workspaceDir, displayName;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"workspaceDir", &Request::workspaceDir, GavrinFieldKind::optionalText},
        GavrinField{"displayName", &Request::displayName, GavrinFieldKind::optionalText}};
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::fallback;
    using Reply = QString;  // the new session's id; "" on any failure
    static QString read(const Json &result) { return gavrin_calls::textOf(result, "sessionId"); }
    static QString timedOut() { return QString(); }
    static QString fallback() { return QString(); }
};

// A time-out counts as stopped; the reply is not read.
struct GavrinStopCall {
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::fallbackAlsoUninitialized;
    using Reply = bool;
    static bool read(const Json &) { return true; }
    static bool timedOut() { return true; }
    static bool fallback() { return false; }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionStop> : GavrinStopCall {
    struct Request {
        QString sessionId;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::optionalText}};
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionStopAll> : GavrinStopCall, GavrinNoRequest {
};

// An answer to the engine about one tool call: 5 s (false), errors thrown.
struct GavrinAnswerCall {
    static constexpr GavrinWait wait = GavrinWait::reply;
    static constexpr GavrinOnError onError = GavrinOnError::thrown;
    using Reply = bool;
    static bool read(const Json &result) { return gavrin_calls::flag(result, "success"); }
    static bool timedOut() { return false; }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionSetApproval> : GavrinAnswerCall {
    struct Request {
        QString sessionId, toolCallId;
        qint64 decision = 0;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::text},
        GavrinField{"toolCallId", &Request::toolCallId, GavrinFieldKind::text},
        GavrinField{"decision", &Request::decision, GavrinFieldKind::integer}};
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionSetToolUserResponse> : GavrinAnswerCall {
    struct Request {
        QString sessionId, toolCallId, responseText;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::text},
        GavrinField{"toolCallId", &Request::toolCallId, GavrinFieldKind::text},
        GavrinField{"responseText", &Request::responseText, GavrinFieldKind::text}};
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionGetHistory> : GavrinUnlimitedCall {
    struct Request {
        QString sessionId;
        std::optional<qint64> maxMessages;  // none: all
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::text},
        GavrinField{"maxMessages", &Request::maxMessages, GavrinFieldKind::optionalInteger}};
    using Reply = QList<Json>;  // the history items that are maps
    static QList<Json> read(const Json &result);
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionList> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = QList<GavrinSessionInfo>;
    static QList<GavrinSessionInfo> read(const Json &result);
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionRename> : GavrinUnlimitedCall {
    struct Request {
        QString sessionId, displayName;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::text},
        GavrinField{"displayName", &Request::displayName, GavrinFieldKind::text}};
    using Reply = void;
};

template <>
struct GavrinCall<GavrinWorkerMessageType::sessionDestroy> : GavrinUnlimitedCall {
    struct Request {
        QString sessionId;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::text}};
    using Reply = void;
};

// One chat turn; a null session id lets the engine choose the session. The
// worker answers it when the session's sub-worker has run it.
template <>
struct GavrinCall<GavrinWorkerMessageType::sessionProcessMessage> : GavrinUnlimitedCall {
    struct Request {
        QString message, model, sessionId, expertId, roleOverride;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"message", &Request::message, GavrinFieldKind::text},
        GavrinField{"model", &Request::model, GavrinFieldKind::text},
        GavrinField{"sessionId", &Request::sessionId, GavrinFieldKind::optionalText},
        GavrinField{"expertId", &Request::expertId, GavrinFieldKind::optionalText},
        GavrinField{"roleOverride", &Request::roleOverride, GavrinFieldKind::optionalText}};
    using Reply = GavrinAgentResponse;  // a member of the wrong kind throws std::invalid_argument
    static GavrinAgentResponse read(const Json &result);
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
    static constexpr auto fields = std::tuple{
        GavrinField{"name", &Request::name, GavrinFieldKind::optionalText},
        GavrinField{"schedule", &Request::schedule, GavrinFieldKind::text},
        GavrinField{"message", &Request::message, GavrinFieldKind::text},
        GavrinField{"model", &Request::model, GavrinFieldKind::optionalText},
        GavrinField{"workspaceDir", &Request::workspaceDir, GavrinFieldKind::text}};
    using Reply = QString;  // the new job's id
    static QString read(const Json &result) { return gavrin_calls::textOf(result, "jobId"); }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationUpdate> : GavrinUnlimitedCall {
    struct Request {
        QString jobId, name, schedule, prompt, model, workspaceDir;
        std::optional<bool> enabled;  // none: enabled
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"jobId", &Request::jobId, GavrinFieldKind::text},
        GavrinField{"name", &Request::name, GavrinFieldKind::optionalText},
        GavrinField{"schedule", &Request::schedule, GavrinFieldKind::optionalText},
        GavrinField{"prompt", &Request::prompt, GavrinFieldKind::optionalText},
        GavrinField{"model", &Request::model, GavrinFieldKind::optionalText},
        GavrinField{"workspaceDir", &Request::workspaceDir, GavrinFieldKind::optionalText},
        GavrinField{"enabled", &Request::enabled, GavrinFieldKind::optionalBool}};
    using Reply = bool;
    static bool read(const Json &result) { return gavrin_calls::flag(result, "updated"); }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationRemove> : GavrinUnlimitedCall {
    struct Request {
        QString jobId;
    };
    static constexpr auto fields = std::tuple{
        GavrinField{"jobId", &Request::jobId, GavrinFieldKind::text}};
    using Reply = bool;
    static bool read(const Json &result) { return gavrin_calls::flag(result, "removed"); }
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationList> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = QList<GavrinAutomationJob>;  // the jobs that are maps
    static QList<GavrinAutomationJob> read(const Json &result);
};

template <>
struct GavrinCall<GavrinWorkerMessageType::automationSessionList> : GavrinUnlimitedCall, GavrinNoRequest {
    using Reply = QList<GavrinSessionInfo>;  // the runs that are maps
    static QList<GavrinSessionInfo> read(const Json &result) { return gavrin_calls::sessionInfos(result, true); }
};

template <GavrinWorkerMessageType T>
using GavrinRequest = typename GavrinCall<T>::Request;
