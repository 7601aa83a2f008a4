#pragma once
// The knowledge worker: the only code that calls the knowledge index library.
// It lives on its own thread, owns the engine context and the event callback,
// and exchanges copied messages with the main thread.
#include "core/util/json.h"
#include "lumeo_sdk/lumeo_binding.h"
#include "core/util/thread_inbox.h"

#include <QObject>
#include <QThread>
#include <memory>
#include <variant>

enum class LumeoWorkerMessageType : int {
    initialize = 0,
    shutdown = 1,
    createClient = 2,
    start = 3,
    stop = 4,
    search = 5,
    status = 6,
};

// Main thread -> worker: {"type": index, "data": map, "requestId": integer}.
using LumeoWorkerInbox = ThreadInbox<Json>;
// Worker -> main thread: first the worker's inbox, then reply/event maps.
using LumeoMainMessage = std::variant<std::shared_ptr<LumeoWorkerInbox>, Json>;
using LumeoMainInbox = ThreadInbox<LumeoMainMessage>;

Json lumeoWorkerMessage(LumeoWorkerMessageType type, const Json &data, qint64 requestId);

class LumeoWorker : public QObject {
    Q_OBJECT
public:
    // Starts a worker thread that reports to mainInbox; the thread and the worker
    // delete themselves when the thread ends.
    static QThread *spawn(std::shared_ptr<LumeoMainInbox> mainInbox);

    explicit LumeoWorker(std::shared_ptr<LumeoMainInbox> mainInbox);
    ~LumeoWorker() override;

    // Workers that exist in the process (started and not yet ended).
    static int liveWorkersForTesting();

private:
    void begin();
    void receive(const Json &message);
    Json handle(LumeoWorkerMessageType type, const Json &data);
    Json initialize(const Json &data);
    void registerCallback();
    void releaseCallback();
    void handleEvent(LumeoEventNative *event);
    void shutdown();
    void *requireContext() const;
    QString lastError();
    void reply(qint64 requestId, bool success, const Json &result, const QString &error);

    std::shared_ptr<LumeoMainInbox> m_mainInbox;
    std::shared_ptr<LumeoWorkerInbox> m_inbox;
    std::shared_ptr<ThreadInbox<LumeoEventNative *>> m_events;
    LumeoBinding m_binding;
    void *m_ctx = nullptr;
    int m_callbackSlot = -1;
};
