#include "gavrin_sdk/gavrin_client.h"

#include "core/logging/app_logger.h"
#include "core/util/completion.h"
#include "core/util/free_elsewhere.h"
#include "core/util/next_signal.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_worker_thread.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <memory>

namespace {
using Type = GavrinWorkerMessageType;
using std::chrono::milliseconds;

const char *const kNotInitialized = "Gavrin not initialized. Call GavrinClient.initialize() first";

// Process-wide client state; main thread only.
struct ClientState {
    bool initialized = false;
    bool initializing = false;
    GavrinTimeouts timeouts;
    QPointer<GavrinWorkerThread> thread;
    GavrinInboxHandle workerInbox;
    GavrinInboxHandle clientInbox;
    qint64 requestCounter = 0;
    QHash<qint64, std::shared_ptr<Completion<GavrinReplyValue>>> pendingRequests;
    std::shared_ptr<Completion<bool>> initializeReply;
    GavrinClient::WorkerStarter workerStarter;
    // The event being handed to the listeners (GavrinClient::keep).
    std::shared_ptr<const GavrinAgentEvent> delivering;
};

// Past this, freeing an event is left to the thread pool.
constexpr std::size_t kLargeEventBytes = 256 * 1024;

ClientState &state()
{
    static ClientState s;
    return s;
}

bool ready() { return state().initialized && state().workerInbox; }

void requireInitialized()
{
    if (!ready())
        throw std::logic_error(kNotInitialized);
}

// Settles a pending reply after the current inbox message has been handled,
// in the same queue as event deliveries, so an event that came before a reply
// reaches listeners before the reply's waiter resumes.
template <typename F>
void settleLater(F settle)
{
    QMetaObject::invokeMethod(&GavrinClient::instance(), std::move(settle), Qt::QueuedConnection);
}

void fail(const std::shared_ptr<Completion<GavrinReplyValue>> &pending, const QString &text)
{
    pending->reject(std::make_exception_ptr(GavrinSdkException(text)));
}

// Forgets the worker and both inboxes; a worker that never announced its inbox is asked to quit.
void dropWorker()
{
    ClientState &s = state();
    if (s.workerInbox)
        s.workerInbox->post(GavrinWorkerRequest{0, GavrinTypedRequest<Type::shutdown>{}});
    else if (s.thread)
        s.thread->quit();
    if (s.clientInbox)
        s.clientInbox->close();
    s.thread.clear();
    s.workerInbox.reset();
    s.clientInbox.reset();
    s.initializeReply.reset();
}

} // namespace

GavrinClient::GavrinClient()
{
    qRegisterMetaType<GavrinAgentEvent>();
    // Its state and signals belong to the main thread, whoever asks first.
    if (auto *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

GavrinClient &GavrinClient::instance()
{
    static GavrinClient *client = new GavrinClient(); // lives for the process, like its event stream
    return *client;
}

bool GavrinClient::isInitialized() { return ready(); }

void GavrinClient::setTimeoutsForTesting(const GavrinTimeouts &timeouts) { state().timeouts = timeouts; }

GavrinTimeouts GavrinClient::timeouts() { return state().timeouts; }

void GavrinClient::setWorkerStarterForTesting(WorkerStarter starter) { state().workerStarter = std::move(starter); }

QMetaObject::Connection GavrinClient::addEventListener(QObject *context,
                                                       std::function<void(const GavrinAgentEvent &)> callback)
{
    return connect(&instance(), &GavrinClient::eventReceived, context, std::move(callback));
}

namespace {
bool isLarge(const GavrinAgentEvent &event)
{
    return !event.payloadText.isEmpty() || json::isLargerThan(event.payload, kLargeEventBytes);
}
} // namespace

std::shared_ptr<const GavrinAgentEvent> GavrinClient::keep(const GavrinAgentEvent &event)
{
    const std::shared_ptr<const GavrinAgentEvent> &delivering = state().delivering;
    if (delivering && delivering.get() == &event)
        return delivering;
    return std::make_shared<const GavrinAgentEvent>(event);
}

void GavrinClient::release(std::shared_ptr<const GavrinAgentEvent> event)
{
    if (event && isLarge(*event))
        freeElsewhere(std::move(event));
}

void GavrinClient::onInboxMessage(GavrinInboxMessage &&message)
{
    ClientState &s = state();
    if (std::optional<GavrinAgentEvent> taken = message.takeEvent()) {
        // Straight from the inbox's slice, so a flood of deltas is handled in
        // bounded turns of the event loop. Replies are still settled through
        // the queue, after the events handled before them.
        if (!isLarge(*taken)) {
            Q_EMIT eventReceived(*taken); // a listener keeps a copy, small as it is
            return;
        }
        // A large one is handed out shared, for listeners to keep without a copy.
        auto event = std::make_shared<const GavrinAgentEvent>(std::move(*taken));
        // A listener may run a local event loop that hands over the next one.
        std::shared_ptr<const GavrinAgentEvent> outer = std::exchange(s.delivering, event);
        Q_EMIT eventReceived(*event);
        s.delivering = std::move(outer);
        release(std::move(event));
        return;
    }
    if (GavrinInboxHandle *announced = message.as<GavrinInboxHandle>()) {
        if (!s.workerInbox) {
            s.workerInbox = std::move(*announced);
            Q_EMIT workerAnnounced();
        }
        return;
    }
    GavrinWorkerReply *reply = message.as<GavrinWorkerReply>();
    if (!reply)
        return;
    if (reply->requestId == -1) {
        if (s.initializeReply && !s.initializeReply->isSettled())
            settleLater([settled = s.initializeReply, ok = !reply->error] { settled->resolve(ok); });
        return;
    }
    std::shared_ptr<Completion<GavrinReplyValue>> pending = s.pendingRequests.take(reply->requestId);
    if (!pending)
        return;
    if (reply->error)
        settleLater([pending, error = reply->error] { pending->reject(error); });
    else
        settleLater([pending, value = std::move(reply->value)]() mutable { pending->resolve(std::move(value)); });
}

QCoro::Task<bool> GavrinClient::initialize(QString baseDir, QString dbFile)
{
    ClientState &s = state();
    if (ready())
        co_return true;
    if (s.initializing) {
        const auto ok = co_await nextSignal(&instance(), &GavrinClient::initializeFinished);
        co_return ok.value_or(false);
    }
    s.initializing = true;
    bool ok = false;
    try {
        ok = co_await runInitialize(std::move(baseDir), std::move(dbFile));
    } catch (const std::exception &e) {
        logger::warning(QStringLiteral("[gavrin_sdk] Initialization failed"), QString::fromUtf8(e.what()));
        ok = false;
    }
    if (!ok)
        dropWorker();
    s.initialized = ok;
    s.initializing = false;
    Q_EMIT instance().initializeFinished(ok);
    co_return ok;
}

QCoro::Task<bool> GavrinClient::runInitialize(QString baseDir, QString dbFile)
{
    ClientState &s = state();
    GavrinClient *client = &instance();
    s.clientInbox =
        GavrinInbox::open(client, [client](GavrinInboxMessage &&m) { client->onInboxMessage(std::move(m)); });
    s.initializeReply = Completion<bool>::create();
    const auto reply = s.initializeReply;
    GavrinWorkerRequest start{-1, GavrinTypedRequest<Type::initialize>{{baseDir, QString(), dbFile}}};
    // The real thread gets the engine's start with its own start, so the
    // engine loads while this thread finishes its own start-up work.
    std::optional<GavrinWorkerRequest> toPost;
    if (s.workerStarter) {
        toPost = std::move(start);
        s.workerStarter(s.clientInbox);
    } else {
        s.thread = GavrinWorkerThread::start(s.clientInbox, s.timeouts, std::move(start));
    }
    if (!s.workerInbox)
        co_await nextSignal(client, &GavrinClient::workerAnnounced, s.timeouts.reply);
    if (!s.workerInbox)
        co_return false;
    if (toPost && !s.workerInbox->post(std::move(*toPost)))
        co_return false;
    if (!co_await Completion<bool>::waitFor(reply, s.timeouts.reply))
        co_return false;
    const bool ok = co_await Completion<bool>::wait(reply);
    co_return ok;
}

QCoro::Task<> GavrinClient::shutdown()
{
    ClientState &s = state();
    if (!s.initialized)
        co_return;
    const QPointer<GavrinWorkerThread> thread = s.thread;
    try {
        // The worker handles this to the end on its own (sub-workers, engine,
        // callback, inbox) and then its thread ends; nothing is sent back.
        dropWorker();
    } catch (const std::exception &e) {
        logger::warning(QStringLiteral("[gavrin_sdk] Warning: Error during shutdown: ") + QString::fromUtf8(e.what()));
    }
    s.initialized = false;
    // Nobody is left waiting forever.
    const auto pending = std::exchange(s.pendingRequests, {});
    for (const auto &p : pending)
        fail(p, QStringLiteral("Gavrin was shut down before the request was answered"));
    // Returns once the engine is released and its threads have ended, so a
    // caller that exits next never races the release. The worker needs nothing
    // from this thread to finish, and its object is deleted only later, here.
    if (thread && !thread->wait(QDeadlineTimer(s.timeouts.release.count())))
        logger::warning(QStringLiteral("[gavrin_sdk] Warning: The engine was not released in time"));
    co_return;
}

QCoro::Task<std::optional<GavrinReplyValue>> GavrinClient::request(GavrinCallRequest call,
                                                                   std::optional<milliseconds> limit)
{
    requireInitialized();
    ClientState &s = state();
    const qint64 id = ++s.requestCounter;
    auto pending = Completion<GavrinReplyValue>::create();
    s.pendingRequests.insert(id, pending);
    if (!s.workerInbox->post(GavrinWorkerRequest{id, std::move(call)})) {
        s.pendingRequests.remove(id);
        throw GavrinSdkException(QStringLiteral("Failed to send the request to the Gavrin worker"));
    }
    // A time-out only ends this wait; the entry stays until the reply or shutdown.
    if (limit && !co_await Completion<GavrinReplyValue>::waitFor(pending, *limit))
        co_return std::nullopt;
    // An error reply throws GavrinSdkException; an engine answer of the wrong kind std::invalid_argument.
    GavrinReplyValue value = co_await Completion<GavrinReplyValue>::wait(pending);
    co_return value;
}

// The operations below hand their request to call() without awaiting it:
// a braced request inside a co_await expression is the kind of temporary
// g++ 12 mishandles.
namespace {
// The operation's value out of its reply; a reply of another kind is refused.
template <GavrinWorkerMessageType T>
typename GavrinCall<T>::Reply replyOf(GavrinReplyValue &value)
{
    using Reply = typename GavrinCall<T>::Reply;
    if constexpr (!std::is_void_v<Reply>) {
        Reply *typed = std::get_if<Reply>(&value);
        if (!typed)
            throw std::invalid_argument(
                ("GavrinClient: a reply of the wrong kind for " + gavrinWorkerMessageTypeName(T).toStdString()));
        return std::move(*typed);
    }
}
} // namespace

template <GavrinWorkerMessageType T>
QCoro::Task<typename GavrinCall<T>::Reply> GavrinClient::call(GavrinRequest<T> request)
{
    using Call = GavrinCall<T>;
    GavrinCallRequest typed{GavrinTypedRequest<T>{std::move(request)}};
    if constexpr (Call::wait == GavrinWait::unlimited) {
        GavrinReplyValue value = *co_await this->request(std::move(typed), std::nullopt);
        co_return replyOf<T>(value);
    } else if constexpr (Call::onError == GavrinOnError::thrown) {
        std::optional<GavrinReplyValue> value = co_await this->request(std::move(typed), state().timeouts.reply);
        if (!value)
            co_return Call::timedOut();
        co_return replyOf<T>(*value);
    } else {
        if constexpr (Call::onError == GavrinOnError::fallbackAlsoUninitialized) {
            if (!ready())
                co_return Call::fallback();
        } else {
            requireInitialized();
        }
        try {
            std::optional<GavrinReplyValue> value = co_await this->request(std::move(typed), state().timeouts.reply);
            if (!value)
                co_return Call::timedOut();
            co_return replyOf<T>(*value);
        } catch (const std::exception &) {
            co_return Call::fallback();
        }
    }
}

QCoro::Task<bool> GavrinClient::setModelConfig(Json modelProvider)
{
    return call<Type::setModelConfig>({std::move(modelProvider)});
}

QCoro::Task<bool> GavrinClient::registerMcpService(Json serviceConfig)
{
    return call<Type::registerMcpService>({std::move(serviceConfig)});
}

QCoro::Task<bool> GavrinClient::setPythonBinary(int type, QString version, QString path)
{
    return call<Type::setPythonBinary>({type, std::move(version), std::move(path), QString()});
}

QCoro::Task<bool> GavrinClient::setNodeBinary(int type, QString version, QString path, QString workspaceDir)
{
    return call<Type::setNodeBinary>({type, std::move(version), std::move(path), std::move(workspaceDir)});
}

QCoro::Task<QString> GavrinClient::sessionCreate(QString displayName, QString workspaceDir)
{
    return call<Type::sessionCreate>({std::move(workspaceDir), std::move(displayName)});
}

QCoro::Task<bool> GavrinClient::sessionStop(QString sessionId)
{
    return call<Type::sessionStop>({std::move(sessionId)});
}

QCoro::Task<bool> GavrinClient::sessionStopAll() { return call<Type::sessionStopAll>({}); }

QCoro::Task<bool> GavrinClient::sessionSetApproval(QString sessionId, QString toolCallId, int decision)
{
    return call<Type::sessionSetApproval>({std::move(sessionId), std::move(toolCallId), decision});
}

QCoro::Task<bool> GavrinClient::sessionSetToolUserResponse(QString sessionId, QString toolCallId, QString responseText)
{
    return call<Type::sessionSetToolUserResponse>(
        {std::move(sessionId), std::move(toolCallId), std::move(responseText)});
}

QCoro::Task<QList<Json>> GavrinClient::sessionGetHistory(QString sessionId, int maxMessages)
{
    return call<Type::sessionGetHistory>({std::move(sessionId), maxMessages});
}

QCoro::Task<QList<GavrinSessionInfo>> GavrinClient::sessionList() { return call<Type::sessionList>({}); }

QCoro::Task<> GavrinClient::sessionRename(QString sessionId, QString displayName)
{
    return call<Type::sessionRename>({std::move(sessionId), std::move(displayName)});
}

QCoro::Task<> GavrinClient::sessionDestroy(QString sessionId)
{
    return call<Type::sessionDestroy>({std::move(sessionId)});
}

QCoro::Task<GavrinAgentResponse> GavrinClient::sessionProcessMessage(QString message, QString model, QString sessionId,
                                                                     std::optional<QString> expertId,
                                                                     std::optional<QString> roleOverride,
                                                                     ReplyText replyText)
{
    return call<Type::sessionProcessMessage>({std::move(message), std::move(model), std::move(sessionId),
                                              expertId.value_or(QString()), roleOverride.value_or(QString()),
                                              replyText == ReplyText::Kept});
}

QCoro::Task<> GavrinClient::automationStart() { return call<Type::automationStart>({}); }

QCoro::Task<> GavrinClient::automationStop() { return call<Type::automationStop>({}); }

QCoro::Task<QString> GavrinClient::automationAdd(QString name, QString schedule, QString message, QString model,
                                                 QString workspaceDir)
{
    return call<Type::automationAdd>(
        {std::move(name), std::move(schedule), std::move(message), std::move(model), std::move(workspaceDir)});
}

QCoro::Task<bool> GavrinClient::automationUpdate(QString jobId, QString name, QString schedule, QString prompt,
                                                 QString model, QString workspaceDir, bool enabled)
{
    return call<Type::automationUpdate>({std::move(jobId), std::move(name), std::move(schedule), std::move(prompt),
                                         std::move(model), std::move(workspaceDir), enabled});
}

QCoro::Task<bool> GavrinClient::automationRemove(QString jobId)
{
    return call<Type::automationRemove>({std::move(jobId)});
}

QCoro::Task<QList<GavrinAutomationJob>> GavrinClient::automationList() { return call<Type::automationList>({}); }

QCoro::Task<QList<GavrinSessionInfo>> GavrinClient::automationSessionList()
{
    return call<Type::automationSessionList>({});
}
