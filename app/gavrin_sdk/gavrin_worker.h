#pragma once
// The engine worker's state and operations. It lives on the engine worker
// thread, owns the engine context, makes every native call except the turn
// call, forwards engine events and runs turns on per-session sub-workers
// (GavrinSessionWorkers). Failures are thrown as GavrinFailure with the texts
// the client receives.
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
    // `ownInbox` is the worker thread's inbox (engine events are posted there).
    GavrinWorker(GavrinInboxHandle ownInbox, GavrinTimeouts timeouts);
    ~GavrinWorker() override;

    // Opens the library and creates the context; "Gavrin initialization failed: ..." on failure.
    void initialize(const QString &baseDir, const QString &workspaceDir, const QString &dbFile);
    // Registers the event callback; events go to `destination`.
    void setEventHandler(GavrinInboxHandle destination);
    // Ends the sub-workers (answering their turns with a failure), frees the
    // engine, then releases the callback. Failures are only written to the console.
    void shutdown();

    // An engine event record posted by the callback: forwarded, then given back.
    void deliverEvent(void *eventRecord);
    // The "stream_event" message of an event's texts (NULL read as empty); a
    // payload that is not a JSON object becomes {"data": the text}.
    static Json eventMessage(const char *eventType, const char *payload);

    // One request of the table of engine calls, other than initialize,
    // shutdown and turns: decoded from `data`, served, and its result map.
    Json serve(GavrinWorkerMessageType type, const Json &data);

    using TurnDone = GavrinSessionWorkers::TurnDone;
    // Throws only the state error; everything later is answered through `done`,
    // possibly after this returns.
    void sessionProcessMessage(const GavrinRequest<GavrinWorkerMessageType::sessionProcessMessage> &request,
                               TurnDone done);

private:
    // The native call of one table entry (defined per entry in gavrin_worker.cpp).
    template <GavrinWorkerMessageType T>
    Json call(const GavrinRequest<T> &request);

    void requireContext() const;
    void check(int32_t status, const char *statusPrefix) const;
    template <typename Body>
    Json guarded(const char *outerPrefix, Body &&body);
    Json setBinary(const char *symbol, const char *statusPrefix, const GavrinBinaryRequest &request);
    void releaseEventCallback();
    void disposeResources();

    GavrinFFI m_ffi;
    void *m_ctx = nullptr;
    bool m_initialized = false;
    bool m_callbackRegistered = false;
    GavrinInboxHandle m_ownInbox;
    GavrinInboxHandle m_eventDestination;
    GavrinSessionWorkers m_sessions;
};
