#pragma once
// The engine bridge's inboxes (core/util/thread_inbox.h) and the typed
// messages they carry, moved from thread to thread as they are: nothing is
// encoded on the way. JSON appears only where the engine speaks it, at its C
// interface: what the engine hands over is decoded once, into these types
// (a small event by the client as it handles it, a large one in the worker,
// answers in the worker), and the texts a native call takes are written just
// before it.
#include "core/util/json.h"
#include "core/util/thread_inbox.h"
#include "gavrin_sdk/gavrin_call_table.h"
#include "gavrin_sdk/gavrin_ffi.h"
#include "gavrin_sdk/gavrin_types.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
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

// Engine callback -> client: an event's two texts, copied from the engine's
// record into one buffer (the type, a NUL, the payload) and decoded where the
// event is handled. While a flood of events waits for the window's thread,
// each waits in one small block rather than as a decoded payload of several.
struct GavrinRawEvent {
    static GavrinRawEvent of(const char *eventType, const char *payload);
    // The event, as GavrinWorker::event reads it (or the error event when it cannot).
    GavrinAgentEvent decoded() const;

    std::string texts;
    std::size_t typeLength = 0;
};

// A kind of message that is rare and large, held on the heap (copied whole).
template <typename T>
struct GavrinBoxed {
    explicit GavrinBoxed(std::unique_ptr<T> held) : value(std::move(held)) {}
    GavrinBoxed(const GavrinBoxed &other) : value(other.value ? std::make_unique<T>(*other.value) : nullptr) {}
    GavrinBoxed(GavrinBoxed &&) noexcept = default;
    GavrinBoxed &operator=(const GavrinBoxed &other)
    {
        value = other.value ? std::make_unique<T>(*other.value) : nullptr;
        return *this;
    }
    GavrinBoxed &operator=(GavrinBoxed &&) noexcept = default;
    ~GavrinBoxed() = default;

    std::unique_ptr<T> value;
};

// Besides: engine callback or worker -> client, an engine event already as
// listeners see it; a bare inbox handle, a thread announcing its inbox.
// Requests, replies and turns are boxed, so a message takes about an event's
// size in the queue: a flood of events waits there tens of thousands at a time.
struct GavrinInboxMessage {
    using Body = std::variant<GavrinInboxHandle, GavrinBoxed<GavrinWorkerRequest>, GavrinBoxed<GavrinWorkerReply>,
                              GavrinAgentEvent, GavrinBoxed<GavrinTurnMessage>, GavrinBoxed<GavrinTurnReply>,
                              GavrinEventRecord, GavrinRawEvent>;

    template <typename T>
    static constexpr bool kBoxed = std::is_same_v<T, GavrinWorkerRequest> || std::is_same_v<T, GavrinWorkerReply> ||
                                   std::is_same_v<T, GavrinTurnMessage> || std::is_same_v<T, GavrinTurnReply>;

    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, GavrinInboxMessage>) GavrinInboxMessage(T &&kind)
        : body(bodyOf(std::forward<T>(kind)))
    {}

    // The engine event it carries, decoded or as it came; none for other messages.
    std::optional<GavrinAgentEvent> takeEvent()
    {
        if (GavrinRawEvent *raw = std::get_if<GavrinRawEvent>(&body))
            return raw->decoded();
        if (GavrinAgentEvent *event = std::get_if<GavrinAgentEvent>(&body))
            return std::move(*event);
        return std::nullopt;
    }

    // The message when it is of that kind, else null.
    template <typename T>
    T *as()
    {
        if constexpr (kBoxed<T>) {
            GavrinBoxed<T> *boxed = std::get_if<GavrinBoxed<T>>(&body);
            return boxed ? boxed->value.get() : nullptr;
        } else {
            return std::get_if<T>(&body);
        }
    }

    Body body;

private:
    template <typename T>
    static Body bodyOf(T &&kind)
    {
        using Kind = std::remove_cvref_t<T>;
        if constexpr (kBoxed<Kind>)
            return GavrinBoxed<Kind>(std::make_unique<Kind>(std::forward<T>(kind)));
        else
            return Body(std::forward<T>(kind));
    }
};
