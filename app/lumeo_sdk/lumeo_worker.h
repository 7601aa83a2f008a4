#pragma once
// The knowledge worker: the only code that calls the knowledge index library.
// It lives on its own thread, owns the engine context and the event callback,
// and exchanges copied messages with the main thread.
#include "core/util/json.h"
#include "core/util/thread_inbox.h"
#include "lumeo_sdk/lumeo_binding.h"
#include "lumeo_sdk/lumeo_types.h"

#include <QObject>
#include <QThread>
#include <memory>
#include <optional>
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

// The messages between the threads are typed and moved as they are; JSON
// exists only at the engine's C interface (and in a request's `data`, the
// operation's arguments as the runtime's callers give them).

// Main thread -> worker: one operation; `data` holds its arguments, checked
// by the worker.
struct LumeoWorkerRequest {
    LumeoWorkerMessageType type = LumeoWorkerMessageType::initialize;
    Json data = Json::object();
    qint64 requestId = 0;
};
using LumeoWorkerInbox = ThreadInbox<LumeoWorkerRequest>;

// Worker -> main thread: the answer to one request (the engine's answer map
// decoded once, on the worker), or the failure's text.
struct LumeoWorkerReply {
    qint64 requestId = 0;
    std::optional<Json> result;
    QString error;
};
// Worker -> main thread: an engine event that could not be read.
struct LumeoEventError {
    QString error;
};
// Worker -> main thread: first the worker's inbox, then replies and status
// events (read from the engine's payload on the worker).
using LumeoMainMessage =
    std::variant<std::shared_ptr<LumeoWorkerInbox>, LumeoWorkerReply, LumeoKnowledgeStatus, LumeoEventError>;
using LumeoMainInbox = ThreadInbox<LumeoMainMessage>;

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
    void receive(LumeoWorkerRequest &&message);
    Json handle(LumeoWorkerMessageType type, const Json &data);
    Json initialize(const Json &data);
    void registerCallback();
    void releaseCallback();
    void handleEvent(LumeoEventNative *event);
    void shutdown();
    void *requireContext() const;
    QString lastError();
    void reply(qint64 requestId, std::optional<Json> result, const QString &error);

    std::shared_ptr<LumeoMainInbox> m_mainInbox;
    std::shared_ptr<LumeoWorkerInbox> m_inbox;
    std::shared_ptr<ThreadInbox<LumeoEventNative *>> m_events;
    LumeoBinding m_binding;
    void *m_ctx = nullptr;
    int m_callbackSlot = -1;
};
