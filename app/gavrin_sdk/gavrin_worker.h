#pragma once
// The engine worker's state and operations. It lives on the engine worker
// thread, owns the engine context, makes every native call except the turn
// call, has engine events relayed to the client and runs turns on per-session
// sub-workers (GavrinSessionWorkers). Failures are thrown as GavrinFailure
// with the texts the client receives.
#include "gavrin_sdk/gavrin_call_table.h"
#include "gavrin_sdk/gavrin_ffi.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_session_workers.h"
#include "gavrin_sdk/gavrin_timeouts.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <vector>

class GavrinWorker : public QObject {
    Q_OBJECT
public:
    explicit GavrinWorker(GavrinTimeouts timeouts);
    ~GavrinWorker() override;

    // Opens the library and creates the context; "Gavrin initialization failed: ..." on failure.
    void initialize(const QString &baseDir, const QString &workspaceDir, const QString &dbFile);
    // Registers the event callback; events go to `destination`, records back
    // to the engine through `workerInbox` (this worker's own).
    void setEventHandler(GavrinInboxHandle destination, GavrinInboxHandle workerInbox);
    // Ends the sub-workers (answering their turns with a failure), frees the
    // engine, then releases the callback. Failures are only written to the console.
    void shutdown();

    // What the engine's callback does with an event record, on the engine's
    // thread. It never calls into the engine: the engine may hold a lock of
    // its own while it calls back. A small payload is copied here with its
    // type and posted straight to the registered destination, which decodes
    // it (one hand-off: it arrives as soon as a bare post would); a large one
    // is left to the worker, and so is every event after it until the worker
    // has sent it on, so events keep their order. Either way the record goes
    // to the worker, which gives it back. Nothing when no callback is
    // registered.
    static void relayEvent(GavrinAgentEventNative *record);
    // Payloads up to this size are copied on the engine's thread.
    static constexpr std::size_t kReadOnCallbackBytes = 16 * 1024;
    // The event as listeners see it, from the engine's texts (NULL read as
    // empty): the payload decoded once (gavrin_event_payload.h); a payload
    // that is not a JSON object becomes {"data": the text}. "requestId" is 0
    // (an engine event).
    static GavrinAgentEvent event(const char *eventType, const char *payload);

    // On the worker thread: a record the callback handed over (read and sent
    // on first when it says so), given back to the engine while it lives; or,
    // without a record, word that records read by the callback wait: they are
    // given back together after kGiveBackDelayMs.
    void takeEventRecord(const GavrinEventRecord &record);
    static constexpr int kGiveBackDelayMs = 10;

    // One request of the table of engine calls, other than initialize,
    // shutdown and turns: served, and its reply.
    GavrinReplyValue serve(const GavrinCallRequest &call);

    using TurnDone = GavrinSessionWorkers::TurnDone;
    // Throws only the state error; everything later is answered through `done`,
    // possibly after this returns.
    void sessionProcessMessage(GavrinRequest<GavrinWorkerMessageType::sessionProcessMessage> request, TurnDone done);

private:
    // The native call of one table entry (defined per entry in gavrin_worker.cpp).
    template <GavrinWorkerMessageType T>
    GavrinReplyOf<T> call(const GavrinRequest<T> &request);

    void requireContext() const;
    void check(int32_t status, const char *statusPrefix) const;
    template <typename Body>
    auto guarded(const char *outerPrefix, Body &&body);
    bool setBinary(const char *symbol, const char *statusPrefix, const GavrinBinaryRequest &request);
    void releaseEventCallback();
    // The records read by the callback, a slice now and the rest on later
    // turns of the loop; `all` gives every one back at once (shutdown).
    void giveBackReadRecords(bool all);
    static constexpr std::size_t kGiveBackSlice = 128;
    void disposeResources();

    GavrinFFI m_ffi;
    void *m_ctx = nullptr;
    GavrinInboxHandle m_eventDestination;
    gavrin_c::FreeEventFn m_freeEvent = nullptr;
    QTimer m_giveBackTimer;
    std::vector<GavrinAgentEventNative *> m_toGiveBack; // taken from the relay, given back from m_nextToGiveBack on
    std::size_t m_nextToGiveBack = 0;
    bool m_initialized = false;
    bool m_callbackRegistered = false;
    GavrinSessionWorkers m_sessions;
};
