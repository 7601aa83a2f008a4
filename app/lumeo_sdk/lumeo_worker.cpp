/*
 * Runs the engine on a dedicated thread and relays its answers and events to the main thread.
 * spawn creates the thread and the worker, and begin opens the worker's request inbox and event
 * port there and posts the inbox to the main side, which must send initialize before any engine
 * call can succeed. receive sends each request through handle and posts one reply per request
 * except shutdown. Engine events arrive on the engine's thread through a trampoline slot, are
 * posted to the event port, decoded in handleEvent and forwarded as LumeoKnowledgeStatus or
 * LumeoEventError. shutdown unregisters the handler, frees the slot and the context, closes both
 * ports and quits the thread.
 */
#include "lumeo_sdk/lumeo_worker.h"

#include "core/logging/app_logger.h"
#include "lumeo_sdk/lumeo_exception.h"

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace {

// Event types are compared byte for byte against this text; events of any other type are only
// freed.
constexpr const char *kStatusEventType = "lumeo.knowledge.status";

// Raised in the constructor and lowered in the destructor, so it counts worker objects that still
// exist.
std::atomic<int> g_liveWorkers{0};

// The engine's callback carries no user data, so each registration needs a C
// function pointer of its own: a fixed pool of trampolines, each forwarding to
// the event port of the worker that holds it. A retired worker's engine can
// therefore never reach a newer worker.
constexpr int kCallbackSlots = 16;
using EventPort = ThreadInbox<LumeoEventNative *>;

// taken and target change together under the mutex, and trampolines read target under the same
// lock, so a reader never sees a half-set slot.
struct CallbackSlot {
    std::mutex mutex;
    std::shared_ptr<EventPort> target;
    bool taken = false;
};
std::array<CallbackSlot, kCallbackSlots> g_slots;

// The shared_ptr is copied under the lock, so the port stays alive during post even if the slot is
// released at that moment; a released slot has no target and nothing is posted.
template <int I>
void trampoline(LumeoEventNative *event, void * /*userData*/)
{
    std::shared_ptr<EventPort> target;
    {
        std::lock_guard lock(g_slots[I].mutex);
        target = g_slots[I].target;
    }
    // Posted to the worker's loop; the engine thread does not wait.
    if (target)
        target->post(event);
}

// kTrampolines[i] is trampoline<i>, built at compile time for i from 0 to 15, so each slot index
// has its own function address.
template <int... I>
constexpr std::array<LumeoEventCallback, sizeof...(I)> makeTrampolines(std::integer_sequence<int, I...>)
{
    return {&trampoline<I>...};
}
constexpr auto kTrampolines = makeTrampolines(std::make_integer_sequence<int, kCallbackSlots>{});

int acquireSlot(std::shared_ptr<EventPort> target)
{
    // Takes the lowest free slot, locking one slot at a time; with all 16 held it returns -1 and
    // registerCallback throws.
    for (int i = 0; i < kCallbackSlots; ++i) {
        std::lock_guard lock(g_slots[i].mutex);
        if (!g_slots[i].taken) {
            g_slots[i].taken = true;
            g_slots[i].target = std::move(target);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int index)
{
    // -1 means no slot is held, which makes a repeated release harmless once releaseCallback has
    // reset the index.
    if (index < 0)
        return;
    std::lock_guard lock(g_slots[index].mutex);
    g_slots[index].taken = false;
    g_slots[index].target.reset();
}

QString requiredText(const Json &data, const char *key)
{
    const Json *v = json::find(data, key);
    // A missing, null or non-string value throws, e.g. "Missing or invalid clientId".
    if (!v || !v->is_string())
        throw LumeoSdkException(QStringLiteral("Missing or invalid %1").arg(QLatin1String(key)));
    return json::text(*v);
}

Json objectOrEmpty(const Json &data, const char *key)
{
    const Json *v = json::find(data, key);
    // A provider config that is absent or not an object, such as null or a string, is sent to the
    // engine as {}.
    return (v && v->is_object()) ? *v : Json::object();
}

Json decodeObject(const QByteArray &text, const char *what)
{
    const auto decoded = json::parse(text);
    if (!decoded)
        throw LumeoSdkException(QStringLiteral("Lumeo returned invalid JSON for %1").arg(QLatin1String(what)));
    if (!decoded->is_object())
        throw LumeoSdkException(QStringLiteral("Lumeo returned a non-object answer for %1").arg(QLatin1String(what)));
    return *decoded;
}

} // namespace

QThread *LumeoWorker::spawn(std::shared_ptr<LumeoMainInbox> mainInbox)
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("lumeo-worker"));
    auto *worker = new LumeoWorker(std::move(mainInbox));
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &LumeoWorker::begin);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

LumeoWorker::LumeoWorker(std::shared_ptr<LumeoMainInbox> mainInbox) : m_mainInbox(std::move(mainInbox))
{
    // Counted at construction, before the thread runs begin.
    ++g_liveWorkers;
}

int LumeoWorker::liveWorkersForTesting() { return g_liveWorkers.load(); }

LumeoWorker::~LumeoWorker()
{
    // Normally shutdown() has run; a worker ended early holds nothing but its ports.
    if (m_ctx)
        shutdown();
    // Runs even after shutdown; with the slot already -1 it does nothing.
    releaseCallback();
    if (m_inbox)
        m_inbox->close();
    if (m_events)
        m_events->close();
    --g_liveWorkers;
}

void LumeoWorker::begin()
{
    // The ports are opened here on the worker's thread; both handlers capture this, which is why
    // the destructor closes them.
    m_inbox = LumeoWorkerInbox::open(this, [this](LumeoWorkerRequest message) { receive(std::move(message)); });
    m_events = EventPort::open(this, [this](LumeoEventNative *event) { handleEvent(event); });
    // The inbox is the first message to the main thread; until it arrives, requests have nowhere
    // to go.
    m_mainInbox->post(LumeoMainMessage(m_inbox));
}

void LumeoWorker::receive(LumeoWorkerRequest &&message)
{
    // Shutdown posts no reply.
    if (message.type == LumeoWorkerMessageType::shutdown) {
        shutdown();
        return;
    }
    try {
        // Null data becomes {} so the handlers look up keys in an object. Every other request gets
        // exactly one reply: a result with an empty error, or nullopt with the failure text.
        reply(message.requestId, handle(message.type, message.data.is_null() ? Json::object() : message.data),
              QString());
    } catch (const std::exception &e) {
        // Exceptions derived from std::exception pass on their what() text; anything else gets a
        // fixed message.
        reply(message.requestId, std::nullopt, QString::fromUtf8(e.what()));
    } catch (...) {
        reply(message.requestId, std::nullopt, QStringLiteral("Unknown Lumeo error"));
    }
}

void LumeoWorker::reply(qint64 requestId, std::optional<Json> result, const QString &error)
{
    m_mainInbox->post(LumeoWorkerReply{requestId, std::move(result), error});
}

void *LumeoWorker::requireContext() const
{
    // Every engine operation fails here until initialize has succeeded on this worker.
    if (!m_ctx)
        throw LumeoSdkException(QStringLiteral("Lumeo is not initialized"));
    return m_ctx;
}

QString LumeoWorker::lastError()
{
    // Returns empty when there is no context or the binding throws, so building a failure message
    // cannot raise a second error.
    if (!m_ctx)
        return QString();
    try {
        return m_binding.lastError(m_ctx);
    } catch (const std::exception &) {
        return QString();
    }
}

Json LumeoWorker::handle(LumeoWorkerMessageType type, const Json &data)
{
    switch (type) {
    case LumeoWorkerMessageType::initialize:
        return initialize(data);
    case LumeoWorkerMessageType::createClient: {
        const QString workspaceDir = requiredText(data, "workspaceDir");
        Json ignore = Json::array();
        // Only string entries are kept; a missing or non-array list gives [].
        if (const Json *list = json::find(data, "ignoreDirectories"); list && list->is_array()) {
            for (const Json &item : *list) {
                if (item.is_string())
                    ignore.push_back(item);
            }
        }
        void *ctx = requireContext();
        QByteArray clientId;
        // A non-zero status is a failure; the binding fills clientId on success.
        const int32_t status = m_binding.clientCreate(ctx, workspaceDir.toUtf8(), json::dump(ignore), &clientId);
        if (status != 0)
            throw LumeoSdkException(LumeoBinding::createFailure(status, lastError()));
        Json result = Json::object();
        result["clientId"] = clientId.toStdString();
        return result;
    }
    case LumeoWorkerMessageType::start:
    case LumeoWorkerMessageType::stop: {
        const QByteArray clientId = requiredText(data, "clientId").toUtf8();
        void *ctx = requireContext();
        // start and stop share the argument check and the failure handling and differ only in the
        // binding call.
        const int32_t status = type == LumeoWorkerMessageType::start ? m_binding.clientStart(ctx, clientId)
                                                                     : m_binding.clientStop(ctx, clientId);
        if (status != 0)
            throw LumeoSdkException(LumeoBinding::callFailure(status, lastError()));
        return Json::object();
    }
    case LumeoWorkerMessageType::search: {
        const QByteArray clientId = requiredText(data, "clientId").toUtf8();
        const QByteArray query = requiredText(data, "query").toUtf8();
        const Json *options = json::find(data, "options");
        // options must be present and non-null but are not otherwise checked; they go to the
        // engine as JSON text.
        if (!options || options->is_null())
            throw LumeoSdkException(QStringLiteral("Missing or invalid options"));
        void *ctx = requireContext();
        QByteArray answer;
        const int32_t status = m_binding.search(ctx, clientId, query, json::dump(*options), &answer);
        if (status != 0)
            throw LumeoSdkException(LumeoBinding::callFailure(status, lastError()));
        // The answer must decode to an object, or the request fails.
        return decodeObject(answer, "search");
    }
    case LumeoWorkerMessageType::status: {
        const QByteArray clientId = requiredText(data, "clientId").toUtf8();
        void *ctx = requireContext();
        QByteArray answer;
        const int32_t status = m_binding.indexStatus(ctx, clientId, &answer);
        if (status != 0)
            throw LumeoSdkException(LumeoBinding::callFailure(status, lastError()));
        return decodeObject(answer, "status");
    }
    case LumeoWorkerMessageType::shutdown:
        break;
    }
    // Shutdown is intercepted in receive, so this line only answers {}.
    return Json::object();
}

Json LumeoWorker::initialize(const Json &data)
{
    // A second initialize on the same worker succeeds without doing anything and ignores the new
    // configs.
    if (m_ctx)
        return Json::object();
    // If load throws, the failure reaches receive and becomes the reply's error.
    m_binding.load();
    void *ctx = m_binding.init(json::dump(objectOrEmpty(data, "fileParserProviderConfig")),
                               json::dump(objectOrEmpty(data, "embeddingProviderConfig")),
                               json::dump(objectOrEmpty(data, "rerankerProviderConfig")));
    if (!ctx) {
        throw LumeoSdkException(QStringLiteral("Failed to initialize Lumeo context: invalid provider configuration "
                                               "(fileParser, embedding or reranker)"));
    }
    m_ctx = ctx;
    // The context is kept even when registering fails; the runtime then shuts this worker down.
    registerCallback();
    return Json::object();
}

void LumeoWorker::registerCallback()
{
    // Any earlier slot is released first, so re-registering never holds two slots.
    releaseCallback();
    if (!m_ctx)
        throw LumeoSdkException(QStringLiteral("Lumeo is not initialized"));
    const int slot = acquireSlot(m_events);
    if (slot < 0)
        throw LumeoSdkException(QStringLiteral("Failed to register Lumeo event handler: no callback available"));
    m_callbackSlot = slot;
    // The trampoline index equals the slot index, so this engine's events reach only this worker's
    // port.
    const int32_t status = m_binding.setEventHandler(m_ctx, kTrampolines[static_cast<size_t>(slot)]);
    if (status != 0) {
        const QString error = lastError();
        // On failure the slot is freed before the throw, while the context is kept.
        releaseCallback();
        throw LumeoSdkException(LumeoBinding::handlerFailure(status, error));
    }
}

void LumeoWorker::releaseCallback()
{
    releaseSlot(m_callbackSlot);
    m_callbackSlot = -1;
}

void LumeoWorker::handleEvent(LumeoEventNative *event)
{
    // Null events are ignored and not freed.
    if (!event)
        return;
    // A null eventType counts as an empty type, which never matches the status type.
    const QByteArray eventType = event->eventType ? QByteArray(event->eventType) : QByteArray();
    if (eventType == kStatusEventType) {
        // Decoded and read once, here; the main thread gets the status itself.
        const auto payload = json::parse(event->payload ? QByteArray(event->payload) : QByteArray());
        if (payload) {
            Json map = Json::object();
            // A non-object payload is wrapped as {"data": value}; with none of the known keys, the
            // status gets all defaults.
            if (payload->is_object())
                map = *payload;
            else
                map["data"] = *payload;
            try {
                m_mainInbox->post(LumeoKnowledgeStatus::fromJson(map));
            } catch (const LumeoSdkException &e) {
                // A status with a wrongly typed field is logged and dropped; the main thread gets
                // no error for it.
                AppLogger::warning(QStringLiteral("[Lumeo] 状态事件已丢弃: ") + e.error());
            }
        } else {
            // A payload that is not JSON becomes a LumeoEventError.
            m_mainInbox->post(LumeoEventError{QStringLiteral("Invalid Lumeo event payload: not JSON")});
        }
    }
    // Events of every type are freed while a context exists; once shutdown has cleared m_ctx, late
    // events are not freed here.
    if (m_ctx) {
        try {
            m_binding.freeEvent(m_ctx, event);
        } catch (const std::exception &) {
            // Without the symbol the engine keeps the event until lumeo_free.
        }
    }
}

void LumeoWorker::shutdown()
{
    if (m_ctx) {
        // The handler is cleared first so the engine stops calling the trampoline before the slot
        // is released and the context freed; binding errors are swallowed so the teardown
        // continues.
        try {
            (void)m_binding.setEventHandler(m_ctx, nullptr);
        } catch (const std::exception &) {
        }
        releaseCallback();
        try {
            m_binding.freeContext(m_ctx);
        } catch (const std::exception &) {
        }
        // Clearing m_ctx makes the destructor's check and any later shutdown skip this block.
        m_ctx = nullptr;
    }
    if (m_inbox)
        m_inbox->close();
    if (m_events)
        m_events->close();
    // The thread is told to quit only when shutdown runs on the worker's own thread; from any
    // other thread, nothing is quit here.
    if (QThread *thread = QThread::currentThread(); thread == this->thread())
        thread->quit();
}
