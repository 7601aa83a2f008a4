#pragma once
// The engine worker's state and operations. It lives on the engine worker
// thread, owns the engine context, makes every native call except the turn
// call, forwards engine events and runs turns on per-session sub-workers.
// Failures are thrown as GavrinFailure with the texts the client receives.
#include "gavrin_sdk/gavrin_ffi.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_timeouts.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class GavrinSessionSubworker;
class QTimer;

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

    Json setModelConfig(const QString &modelProviderJson);
    Json sessionCreate(const QString &workspaceDir, const QString &displayName);
    Json sessionGetHistory(const QString &sessionId, qint64 maxMessages);
    Json sessionDestroy(const QString &sessionId);
    Json sessionRename(const QString &sessionId, const QString &displayName);
    Json sessionList();
    Json automationStart();
    Json automationStop();
    Json automationAdd(const QString &name, const QString &schedule, const QString &message, const QString &model,
                       const QString &workspaceDir);
    Json automationRemove(const QString &jobId);
    Json automationList();
    Json automationSessionList();
    Json automationUpdate(const QString &jobId, const QString &name, const QString &schedule, const QString &prompt,
                          const QString &model, const QString &workspaceDir, bool enabled);
    Json registerMcpService(const QString &serviceConfigJson);
    Json sessionStop(const QString &sessionId);
    Json sessionStopAll();
    Json sessionSetApproval(const QString &sessionId, const QString &toolCallId, qint64 decision);
    Json sessionSetToolUserResponse(const QString &sessionId, const QString &toolCallId, const QString &responseText);
    Json setPythonBinary(qint64 type, const QString &version, const QString &path, const QString &venvDir);
    Json setNodeBinary(qint64 type, const QString &version, const QString &path, const QString &workspaceDir);

    struct TurnRequest {
        QString message;
        QString model;
        std::optional<QString> sessionId; // nullopt when the request had null or none
        QString expertId;
        QString roleOverride;
    };
    // Either a result map or a failure text (already compacted with the turn's context).
    using TurnDone = std::function<void(std::optional<Json> result, QString error)>;
    // Throws only the state error; everything later is answered through `done`,
    // possibly after this returns.
    void sessionProcessMessage(const TurnRequest &request, TurnDone done);

private:
    struct SubworkerHandle {
        GavrinSessionSubworker *thread = nullptr;
        GavrinInboxHandle inbox;
        QTimer *idleTimer = nullptr;
    };
    using Handle = std::shared_ptr<SubworkerHandle>;
    using StartWaiter = std::function<void(Handle handle, QString error)>;
    struct PendingStart {
        GavrinInboxHandle startupInbox;
        GavrinSessionSubworker *thread = nullptr;
        QTimer *timer = nullptr;
        QList<StartWaiter> waiters;
    };
    struct InFlightTurn {
        QString key;
        bool named = false;
        Handle handle;
        GavrinInboxHandle replyInbox;
        TurnDone done;
    };

    void requireContext() const;
    void check(int32_t status, const char *statusPrefix) const;
    template <typename Body>
    Json guarded(const char *outerPrefix, Body &&body);
    Json setBinary(const char *symbol, const char *statusPrefix, qint64 type, const QString &version,
                   const QString &path, const QString &folder);

    void startSubworker(const QString &key, StartWaiter waiter);
    void finishStart(const std::shared_ptr<PendingStart> &start, const QString &key, GavrinInboxHandle inbox,
                     const QString &error);
    void dispatchTurn(const QString &key, bool named, const Handle &handle, const TurnRequest &request, TurnDone done);
    void finishTurn(quint64 turnId, const Json &reply);
    QString allocateEphemeralSessionWorkerKey();
    void adoptSessionWorker(const QString &fromKey, const QString &toKey);
    void disposeSessionWorker(const QString &key);
    void endSubworker(const Handle &handle);
    void reclaimSubworker(quint64 serial);
    void joinSubworkers();
    void scheduleSessionWorkerIdleReap(const QString &key);
    void cancelSessionWorkerIdleTimer(const QString &key);
    void releaseEventCallback();
    void disposeResources();

    GavrinFFI m_ffi;
    void *m_ctx = nullptr;
    bool m_initialized = false;
    bool m_callbackRegistered = false;
    GavrinInboxHandle m_ownInbox;
    GavrinInboxHandle m_eventDestination;
    GavrinTimeouts m_timeouts;
    QHash<QString, Handle> m_sessionWorkers;
    QHash<QString, std::shared_ptr<PendingStart>> m_pendingSessionWorkers;
    quint64 m_ephemeralSessionCounter = 0;
    QHash<quint64, InFlightTurn> m_turns;
    quint64 m_turnCounter = 0;
    // Every sub-worker thread started and not yet deleted, by serial number.
    QHash<quint64, GavrinSessionSubworker *> m_subworkerThreads;
    quint64 m_subworkerSerial = 0;
};
