#pragma once
// The turn sub-workers of the engine worker, one per session: started on the
// session's first turn (its start waited for at most subworkerStart), reused
// while turns keep coming, ended after subworkerIdle without one, when the
// session is deleted and at shutdown. A turn without a session id runs on a
// sub-worker of its own, which the session the engine names then adopts.
// Lives on the engine worker thread.
#include "gavrin_sdk/gavrin_call_table.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_timeouts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class GavrinSessionSubworker;
class QTimer;

class GavrinSessionWorkers : public QObject {
    Q_OBJECT
public:
    using TurnRequest = GavrinRequest<GavrinWorkerMessageType::sessionProcessMessage>;
    // Either the turn's reply or a failure text (already compacted with the turn's context).
    using TurnDone = std::function<void(std::optional<GavrinAgentResponse> response, QString error)>;

    explicit GavrinSessionWorkers(GavrinTimeouts timeouts, QObject *parent = nullptr);

    // Runs the turn with the engine context `ctx`; answered through `done`,
    // possibly after this returns.
    void runTurn(TurnRequest request, void *ctx, TurnDone done);
    // The session was deleted: its sub-worker ends and its turns are answered with a failure.
    void dispose(const QString &sessionId);
    // Ends every sub-worker and every start still in progress (before the engine is freed).
    void endAll();
    // Waits, at most `release`, for every sub-worker thread started; one still
    // stuck in the engine is left running rather than deleted.
    void join();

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

    void startSubworker(const QString &key, StartWaiter waiter);
    void finishStart(const std::shared_ptr<PendingStart> &start, const QString &key, GavrinInboxHandle inbox,
                     const QString &error);
    void dispatchTurn(const QString &key, bool named, const Handle &handle, const TurnRequest &request, void *ctx,
                      TurnDone done);
    void finishTurn(quint64 turnId, GavrinTurnReply reply);
    QString allocateEphemeralSessionWorkerKey();
    void adoptSessionWorker(const QString &fromKey, const QString &toKey);
    void disposeSessionWorker(const QString &key);
    void endSubworker(const Handle &handle);
    void reclaimSubworker(quint64 serial);
    void joinSubworkers();
    void scheduleSessionWorkerIdleReap(const QString &key);
    void cancelSessionWorkerIdleTimer(const QString &key);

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
