#pragma once
// The engine bridge's inboxes (core/util/thread_inbox.h) and the typed
// messages they carry, moved from thread to thread as they are: nothing is
// encoded on the way. JSON appears only where the engine speaks it, at its C
// interface: what the engine hands over is decoded once, into these types
// (events in its callback or the worker, answers in the worker), and the texts a native
// call takes are written just before it.
#include "core/util/json.h"
#include "core/util/thread_inbox.h"
#include "gavrin_sdk/gavrin_call_table.h"
#include "gavrin_sdk/gavrin_ffi.h"
#include "gavrin_sdk/gavrin_types.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

struct GavrinInboxMessage;
using GavrinInbox = ThreadInbox<GavrinInboxMessage>;
using GavrinInboxHandle = std::shared_ptr<GavrinInbox>;

// Client -> worker: one operation of the table of engine calls.
struct GavrinWorkerRequest {
    qint64 requestId = 0; // -1 for initialise; the shutdown request is not answered
    GavrinCallRequest call;

    GavrinWorkerMessageType type() const { return static_cast<GavrinWorkerMessageType>(call.index()); }
};

// Worker -> client: the answer to one request. `error` is set on failure:
// GavrinSdkException with the worker's text, or std::invalid_argument when
// the engine answered with a value of the wrong kind.
struct GavrinWorkerReply {
    qint64 requestId = 0;
    GavrinReplyValue value;
    std::exception_ptr error;
};

// Worker -> turn sub-worker: one turn to run with the engine context `ctx`;
// answered with one GavrinTurnReply to `replyInbox`.
struct GavrinTurnMessage {
    void *ctx = nullptr;
    GavrinRequest<GavrinWorkerMessageType::sessionProcessMessage> request;
    GavrinInboxHandle replyInbox;
};

// Turn sub-worker -> worker: the turn's reply, or the failure's text.
struct GavrinTurnReply {
    std::optional<GavrinAgentResponse> response;
    QString error;
};

// Engine callback -> worker: an event record the engine handed over. The
// worker gives it back to the engine; with `forward` it first reads it and
// sends the event on to the client (else the callback already did).
struct GavrinEventRecord {
    GavrinAgentEventNative *record = nullptr;
    bool forward = false;
};

// Besides: engine callback or worker -> client, an engine event already as
// listeners see it; a bare inbox handle, a thread announcing its inbox.
struct GavrinInboxMessage {
    using Body = std::variant<GavrinInboxHandle, GavrinWorkerRequest, GavrinWorkerReply, GavrinAgentEvent,
                              GavrinTurnMessage, GavrinTurnReply, GavrinEventRecord>;

    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, GavrinInboxMessage>) GavrinInboxMessage(T &&kind)
        : body(std::forward<T>(kind))
    {}

    // The message when it is of that kind, else null.
    template <typename T>
    T *as()
    {
        return std::get_if<T>(&body);
    }

    Body body;
};
