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

class GavrinWorker : public QObject {
    Q_OBJECT
public:
    explicit GavrinWorker(GavrinTimeouts timeouts);
    ~GavrinWorker() override;

    // Opens the library and creates the context; "Gavrin initialization failed: ..." on failure.
    void initialize(const QString &baseDir, const QString &workspaceDir, const QString &dbFile);
    // Registers the event callback; events go straight to `destination`.
    void setEventHandler(GavrinInboxHandle destination);
    // Ends the sub-workers (answering their turns with a failure), frees the
    // engine, then releases the callback. Failures are only written to the console.
    void shutdown();

    // What the engine's callback does with an event record, on the engine's
    // thread: the event posted to the registered destination, the record
    // given back to the engine. Nothing when no callback is registered.
    static void relayEvent(GavrinAgentEventNative *record);
    // The event as listeners see it, from the engine's texts (NULL read as
    // empty): the payload decoded once, here; a payload that is not a JSON
    // object becomes {"data": the text}. "requestId" is 0 (an engine event).
    static GavrinAgentEvent event(const char *eventType, const char *payload);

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
    void disposeResources();

    GavrinFFI m_ffi;
    void *m_ctx = nullptr;
    bool m_initialized = false;
    bool m_callbackRegistered = false;
    GavrinSessionWorkers m_sessions;
};
