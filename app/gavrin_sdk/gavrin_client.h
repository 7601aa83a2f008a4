#pragma once
// The main thread's only way to the agent engine. It starts the engine worker
// thread, turns each operation into one numbered request, matches replies by
// id, applies the time-outs and defaults, and republishes engine events on
// one broadcast signal. All of it runs on the main thread.
//
// Failures: an error reply is GavrinSdkException; a call on a client that is
// not initialised throws std::logic_error("Gavrin not initialized. Call
// GavrinClient.initialize() first"); a reply value of the wrong kind throws
// std::invalid_argument (operations with a default return it instead).
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_timeouts.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class GavrinClient : public QObject {
    Q_OBJECT
public:
    static GavrinClient &instance();

    // True when the engine is ready; false on any failure, never throws.
    static QCoro::Task<bool> initialize(QString baseDir, QString dbFile);
    // Sends the shutdown request (no reply is awaited) and forgets the worker;
    // requests still waiting fail with GavrinSdkException. Returns once the
    // worker thread has released the engine and ended. Never fails.
    static QCoro::Task<> shutdown();
    static bool isInitialized();

    // Tests inject short limits; a worker started later uses them.
    static void setTimeoutsForTesting(const GavrinTimeouts &timeouts);
    static GavrinTimeouts timeouts();

    // Replaces the engine worker started by initialize (tests script a peer
    // that stays silent or answers in ways the real worker never does); an
    // empty function restores the real worker thread.
    using WorkerStarter = std::function<void(GavrinInboxHandle clientInbox)>;
    static void setWorkerStarterForTesting(WorkerStarter starter);

    // Subscribes `callback` to the event stream (called on the main thread, in
    // arrival order); disconnect the returned connection to cancel. `context`
    // ends the subscription when it is destroyed.
    static QMetaObject::Connection addEventListener(QObject *context,
                                                    std::function<void(const GavrinAgentEvent &)> callback);
    // The event a listener is being handed, kept past the call: a large one
    // without a copy (a huge one is read on the thread pool); a small one, or
    // any other event, is copied.
    static std::shared_ptr<const GavrinAgentEvent> keep(const GavrinAgentEvent &event);
    // Lets go of a kept event: the last reference to a large one is dropped
    // on the thread pool, as freeing it would hold up the main thread.
    static void release(std::shared_ptr<const GavrinAgentEvent> event);

    // 5-second operations (time-out value and error default in brackets; the
    // table of engine calls, gavrin_call_table.h, has them).
    QCoro::Task<bool> setModelConfig(Json modelProvider);                                           // [false, false]
    QCoro::Task<bool> registerMcpService(Json serviceConfig);                                       // [false, false]
    QCoro::Task<bool> setPythonBinary(int type, QString version, QString path);                     // [false, false]
    QCoro::Task<bool> setNodeBinary(int type, QString version, QString path, QString workspaceDir); // [false, false]
    QCoro::Task<QString> sessionCreate(QString displayName, QString workspaceDir);                  // ["", ""]
    QCoro::Task<bool> sessionStop(QString sessionId); // [true, false]; false when not initialised
    QCoro::Task<bool> sessionStopAll();               // [true, false]; false when not initialised
    QCoro::Task<bool> sessionSetApproval(QString sessionId, QString toolCallId, int decision); // [false, throws]
    QCoro::Task<bool> sessionSetToolUserResponse(QString sessionId, QString toolCallId,
                                                 QString responseText); // [false, throws]

    // Operations that wait as long as it takes.
    QCoro::Task<QList<Json>> sessionGetHistory(QString sessionId, int maxMessages);
    QCoro::Task<QList<GavrinSessionInfo>> sessionList();
    QCoro::Task<> sessionRename(QString sessionId, QString displayName);
    QCoro::Task<> sessionDestroy(QString sessionId);
    // A null `sessionId` lets the engine choose the session. With
    // ReplyText::Dropped the response's `content` is left empty (the chat
    // shows the streamed text and reads the history afterwards).
    enum class ReplyText {
        Kept,
        Dropped
    };
    QCoro::Task<GavrinAgentResponse> sessionProcessMessage(QString message, QString model, QString sessionId,
                                                           std::optional<QString> expertId = std::nullopt,
                                                           std::optional<QString> roleOverride = std::nullopt,
                                                           ReplyText replyText = ReplyText::Kept);
    QCoro::Task<> automationStart();
    QCoro::Task<> automationStop();
    QCoro::Task<QString> automationAdd(QString name, QString schedule, QString message, QString model,
                                       QString workspaceDir);
    QCoro::Task<bool> automationUpdate(QString jobId, QString name, QString schedule, QString prompt, QString model,
                                       QString workspaceDir, bool enabled);
    QCoro::Task<bool> automationRemove(QString jobId);
    QCoro::Task<QList<GavrinAutomationJob>> automationList();
    QCoro::Task<QList<GavrinSessionInfo>> automationSessionList();

Q_SIGNALS:
    // The broadcast event stream; every payload holds "requestId" (0 for engine events).
    void eventReceived(const GavrinAgentEvent &event);
    void workerAnnounced();
    void initializeFinished(bool ok);

private:
    GavrinClient();
    // The reply's value, or nullopt when `limit` passed first.
    QCoro::Task<std::optional<GavrinReplyValue>> request(GavrinCallRequest call,
                                                         std::optional<std::chrono::milliseconds> limit);
    // One operation as its entry in the table of engine calls says: the
    // request sent, the wait, the reply read, and what failures give.
    template <GavrinWorkerMessageType T>
    QCoro::Task<typename GavrinCall<T>::Reply> call(GavrinRequest<T> request);
    static QCoro::Task<bool> runInitialize(QString baseDir, QString dbFile);
    void onInboxMessage(struct GavrinInboxMessage &&message);
};
