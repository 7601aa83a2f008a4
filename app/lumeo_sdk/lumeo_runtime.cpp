/*
 * Runs one process-wide knowledge worker from the main thread. initialize() opens a main-thread
 * inbox, spawns the worker, waits up to five seconds for the worker's own inbox handle, then sends
 * the provider configs as the first request. Each request gets an id and a pending completion,
 * which the matching reply resolves or rejects. Every arriving answer and event bumps one counter
 * that gives it an order. dispose moves the epoch on, asks the worker to shut down, parks its
 * thread in a retired list, and fails everything still waiting. Any start whose epoch is stale
 * gives up quietly.
 */
#include "lumeo_sdk/lumeo_runtime.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/completion.h"
#include "lumeo_sdk/lumeo_exception.h"

#include <QList>
#include <QPointer>
#include <QThread>
#include <map>

namespace {

using namespace std::chrono_literals;

// The failure text in startRuntime spells out "5 s" itself, so changing this limit means changing
// that text too.
constexpr auto kWorkerStartLimit = 5s;
constexpr const char *kNotInitialized = "Lumeo is not initialized. Call LumeoRuntime.initialize() first.";
constexpr const char *kWorkerNotReady = "Lumeo worker is not ready";
constexpr const char *kDisposed = "Lumeo runtime was disposed";

// Main thread only; never destroyed, so nothing depends on exit order.
struct RuntimeState {
    QPointer<QThread> worker;
    // Null until the worker's first message delivers its handle; send() refuses to post while it
    // is null.
    std::shared_ptr<LumeoWorkerInbox> workerInbox;
    std::shared_ptr<LumeoMainInbox> inbox;
    QPointer<QObject> inboxReceiver;
    // Settled once per start: resolved by the worker's handle, or rejected by dispose.
    std::shared_ptr<Completion<CompletionDone>> workerReady;
    // Shared by every initialize() that arrives while a start is running, so they all get that
    // start's result.
    std::shared_ptr<Completion<bool>> initializing;
    bool initialized = false;
    // Request ids begin at 1, and the shutdown request uses id 0, so a reply to shutdown would
    // find no pending entry.
    qint64 lastRequestId = 0;
    // Moves on at every start and every dispose, so a start that was disposed
    // under it gives up instead of touching the runtime that followed.
    quint64 epoch = 0;
    std::map<qint64, std::shared_ptr<Completion<LumeoRuntime::OrderedAnswer>>> pending;
    // Counts every answer and event as it arrives (one queue, in the order
    // the worker sent them), never reset, so a later one always has more.
    quint64 received = 0;
    // Threads of disposed runtimes, kept so waitForRetiredWorkers can tell when each has ended.
    QList<QPointer<QThread>> retired;
    LumeoStatusStream stream;
};

RuntimeState &state()
{
    static RuntimeState *s = new RuntimeState;
    return *s;
}

// For example, if the last reply was numbered 4, this status gets order 5.
void handleStatus(LumeoKnowledgeStatus status)
{
    RuntimeState &s = state();
    status.order = ++s.received;
    Q_EMIT s.stream.status(status);
}

// The counter still moves on, even though no order is stored, so numbering stays in step with the
// arrival sequence.
void handleEventError(const QString &text)
{
    RuntimeState &s = state();
    ++s.received;
    // Nobody is obliged to handle stream errors; this is their report.
    AppLogger::error(QStringLiteral("[Lumeo] 状态事件错误: ") + text);
    Q_EMIT s.stream.error(text);
}

// Every reply is counted, including one whose request is no longer pending, for instance because
// it already failed or was disposed. A result that is not a JSON object is replaced by an empty
// object.
void handleReply(LumeoWorkerReply &&reply)
{
    RuntimeState &s = state();
    const quint64 order = ++s.received;
    auto it = s.pending.find(reply.requestId);
    if (it == s.pending.end())
        return;
    // The completion is held in a local before the map entry is erased, so it stays alive while it
    // is settled.
    const auto answer = it->second;
    s.pending.erase(it);
    if (reply.result) {
        answer->resolve(
            LumeoRuntime::OrderedAnswer{reply.result->is_object() ? std::move(*reply.result) : Json::object(), order});
    } else {
        answer->reject(std::make_exception_ptr(LumeoSdkException(reply.error)));
    }
}

void openInbox()
{
    RuntimeState &s = state();
    auto *receiver = new QObject;
    s.inboxReceiver = receiver;
    // Only the first handle is kept; a later handle message is ignored, so workerReady is resolved
    // at most once per inbox.
    s.inbox = LumeoMainInbox::open(receiver, [](LumeoMainMessage message) {
        RuntimeState &st = state();
        if (auto *handle = std::get_if<std::shared_ptr<LumeoWorkerInbox>>(&message)) {
            if (!st.workerInbox) {
                st.workerInbox = *handle;
                if (st.workerReady)
                    st.workerReady->resolve(CompletionDone{});
            }
            return;
        }
        if (auto *reply = std::get_if<LumeoWorkerReply>(&message))
            handleReply(std::move(*reply));
        else if (auto *status = std::get_if<LumeoKnowledgeStatus>(&message))
            handleStatus(std::move(*status));
        else if (auto *eventError = std::get_if<LumeoEventError>(&message))
            handleEventError(eventError->error);
    });
}

void disposeNow()
{
    RuntimeState &s = state();
    // The epoch moves on first, so a suspended startRuntime sees the change when it resumes and
    // leaves the new state alone.
    ++s.epoch;
    if (s.workerInbox) {
        s.workerInbox->post(LumeoWorkerRequest{LumeoWorkerMessageType::shutdown, Json::object(), 0});
    } else if (s.worker) {
        // No inbox yet, so no engine context: end the thread at once, also
        // when its loop has not started.
        s.worker->quit();
    }
    if (s.worker)
        s.retired.append(s.worker);
    if (s.inbox)
        s.inbox->close();
    if (s.inboxReceiver)
        s.inboxReceiver->deleteLater();
    // After these resets, send() and requestInOrder() throw state errors until a new initialize
    // succeeds.
    s.inbox.reset();
    s.inboxReceiver = nullptr;
    s.worker = nullptr;
    s.workerInbox.reset();
    s.initialized = false;
    // A start still running reports false to its own callers; a new
    // initialize() must not join it.
    s.initializing.reset();
    if (s.workerReady) {
        s.workerReady->reject(std::make_exception_ptr(LumeoSdkException(QString::fromLatin1(kDisposed))));
        s.workerReady.reset();
    }
    // Nobody would ever answer these: fail them now.
    auto pending = std::move(s.pending);
    s.pending.clear();
    for (auto &[id, answer] : pending)
        answer->reject(std::make_exception_ptr(LumeoSdkException(QString::fromLatin1(kDisposed))));
}

// The completion is registered under its id before posting; if the post is refused, the entry is
// removed and the call throws as if no worker existed.
QCoro::Task<LumeoRuntime::OrderedAnswer> send(LumeoWorkerMessageType type, Json data)
{
    RuntimeState &s = state();
    if (!s.workerInbox)
        throw LumeoStateError(QString::fromLatin1(kWorkerNotReady));
    const qint64 id = ++s.lastRequestId;
    auto answer = Completion<LumeoRuntime::OrderedAnswer>::create();
    s.pending[id] = answer;
    if (!s.workerInbox->post(LumeoWorkerRequest{type, std::move(data), id})) {
        s.pending.erase(id);
        throw LumeoStateError(QString::fromLatin1(kWorkerNotReady));
    }
    bool failed = false;
    std::exception_ptr error;
    LumeoRuntime::OrderedAnswer result;
    try {
        result = co_await Completion<LumeoRuntime::OrderedAnswer>::wait(answer);
    } catch (...) {
        failed = true;
        error = std::current_exception();
    }
    if (failed) {
        RuntimeState &st = state();
        // The entry is erased only if it still holds this request's completion; dispose may
        // already have detached it.
        if (auto it = st.pending.find(id); it != st.pending.end() && it->second == answer)
            st.pending.erase(it);
        std::rethrow_exception(error);
    }
    co_return result;
}

QCoro::Task<bool> startRuntime(Json fileParser, Json embedding, Json reranker)
{
    RuntimeState &s = state();
    // The epoch is captured so each resume point can tell whether a dispose or a newer start has
    // happened meanwhile.
    const quint64 epoch = ++s.epoch;
    bool ok = false;
    try {
        openInbox();
        s.workerReady = Completion<CompletionDone>::create();
        auto ready = s.workerReady;
        s.worker = LumeoWorker::spawn(s.inbox);
        const bool arrived = co_await Completion<CompletionDone>::waitFor(ready, kWorkerStartLimit);
        if (epoch != state().epoch)
            co_return false;
        if (!arrived)
            throw LumeoSdkException(QStringLiteral("Lumeo worker did not start within 5 s"));
        // The completion is settled by now; wait() yields its value or rethrows a rejection as
        // this start's failure.
        co_await Completion<CompletionDone>::wait(ready);
        Json data = Json::object();
        data["fileParserProviderConfig"] = std::move(fileParser);
        data["embeddingProviderConfig"] = std::move(embedding);
        data["rerankerProviderConfig"] = std::move(reranker);
        co_await send(LumeoWorkerMessageType::initialize, std::move(data));
        ok = true;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Lumeo] initialize 失败: ") + QString::fromUtf8(e.what()));
    }
    // Checked again because the initialize request was awaited; a stale start returns false
    // without disposing its successor.
    if (epoch != state().epoch)
        co_return false;
    if (!ok) {
        // A failed start tears down everything it created, so the next initialize() begins from
        // nothing.
        disposeNow();
        co_return false;
    }
    state().initialized = true;
    co_return true;
}

} // namespace

// An initialized runtime returns true without looking at the new configs, and concurrent callers
// join the running start. The marker is cleared only if it is still this call's, because a dispose
// may have cleared it and a newer start may have set its own.
QCoro::Task<bool> LumeoRuntime::initialize(Json fileParserProviderConfig, Json embeddingProviderConfig,
                                           Json rerankerProviderConfig)
{
    RuntimeState &s = state();
    if (s.initialized)
        co_return true;
    if (s.initializing) {
        auto running = s.initializing;
        co_return co_await Completion<bool>::wait(running);
    }
    auto op = Completion<bool>::create();
    s.initializing = op;
    const bool ok = co_await startRuntime(std::move(fileParserProviderConfig), std::move(embeddingProviderConfig),
                                          std::move(rerankerProviderConfig));
    if (state().initializing == op)
        state().initializing.reset();
    op->resolve(ok);
    co_return ok;
}

QCoro::Task<> LumeoRuntime::dispose()
{
    disposeNow();
    co_return;
}

QCoro::Task<Json> LumeoRuntime::request(LumeoWorkerMessageType type, Json data)
{
    // Drops the arrival order and keeps only the result.
    OrderedAnswer answer = co_await requestInOrder(type, std::move(data));
    co_return Json(answer.result);
}

QCoro::Task<LumeoRuntime::OrderedAnswer> LumeoRuntime::requestInOrder(LumeoWorkerMessageType type, Json data)
{
    const RuntimeState &s = state();
    // Both checks are needed: the worker's inbox arrives before the initialize request has
    // succeeded.
    if (!s.initialized || !s.workerInbox)
        throw LumeoStateError(QString::fromLatin1(kNotInitialized));
    OrderedAnswer answer = co_await send(type, std::move(data));
    co_return OrderedAnswer(answer);
}

QCoro::Task<QString> LumeoRuntime::createClient(QString workspaceDir)
{
    if (!isInitialized())
        throw LumeoStateError(QString::fromLatin1(kNotInitialized));
    Json ignore = Json::array();
    for (const QString &name : ignoreDirectories())
        ignore.push_back(json::toStd(name));
    Json data = Json::object();
    data["workspaceDir"] = json::toStd(workspaceDir);
    data["ignoreDirectories"] = std::move(ignore);
    const Json answer = co_await request(LumeoWorkerMessageType::createClient, std::move(data));
    // A missing, non-string or empty clientId is a failure, so callers never get an empty id.
    const Json *id = json::find(answer, "clientId");
    const QString clientId = (id && id->is_string()) ? json::text(*id) : QString();
    if (clientId.isEmpty())
        throw LumeoSdkException(QStringLiteral("Lumeo did not return a client id"));
    co_return QString(clientId);
}

bool LumeoRuntime::isInitialized() { return state().initialized; }

LumeoStatusStream *LumeoRuntime::statusStream() { return &state().stream; }

QStringList LumeoRuntime::ignoreDirectories()
{
    // The third is the hidden folder the UI toolkit's IDE keeps at a project's root.
    return {QStringLiteral(".git"), QStringLiteral(".lumeo"), QStringLiteral(".qtcreator"), QStringLiteral("build"),
            QStringLiteral("node_modules")};
}

// Polls every 10 ms until each retired thread has ended or been deleted; deleted threads count as
// ended. Returns false if the limit runs out first. The list is read again on each pass because a
// dispose during the delay may add to it.
QCoro::Task<bool> LumeoRuntime::waitForRetiredWorkers(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        QList<QPointer<QThread>> &retired = state().retired;
        // isFinished() turns true before the thread has deleted its worker; a
        // zero wait is true only once the thread has wholly ended.
        retired.removeIf([](const QPointer<QThread> &t) { return !t || t->wait(QDeadlineTimer(0)); });
        if (retired.isEmpty())
            co_return true;
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await async::delay(10ms);
    }
}
