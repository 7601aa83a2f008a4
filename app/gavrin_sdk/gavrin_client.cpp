#include "gavrin_sdk/gavrin_client.h"

#include "core/logging/app_logger.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_pending_reply.h"
#include "gavrin_sdk/gavrin_worker_thread.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <memory>
#include <qcoro/qcorosignal.h>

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
    QHash<qint64, std::shared_ptr<GavrinPendingReply>> pendingRequests;
    std::shared_ptr<GavrinPendingReply> initializeReply;
    GavrinClient::WorkerStarter workerStarter;
};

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
void settleLater(std::shared_ptr<GavrinPendingReply> pending, bool ok, Json value, QString text)
{
    QMetaObject::invokeMethod(
        &GavrinClient::instance(),
        [pending = std::move(pending), ok, value = std::move(value), text = std::move(text)]() mutable {
            pending->settle(ok, std::move(value), std::move(text));
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> waitSettled(const std::shared_ptr<GavrinPendingReply> &pending, std::optional<milliseconds> limit)
{
    if (!pending->done) {
        if (limit)
            co_await qCoro(pending.get(), &GavrinPendingReply::settled, *limit);
        else
            co_await qCoro(pending.get(), &GavrinPendingReply::settled);
    }
    co_return pending->done;
}

// Forgets the worker and both inboxes; a worker that never announced its inbox is asked to quit.
void dropWorker()
{
    ClientState &s = state();
    if (s.workerInbox)
        s.workerInbox->post(GavrinWorkerMessage{Type::shutdown, Json::object(), 0}.toJson());
    else if (s.thread)
        s.thread->quit();
    if (s.clientInbox)
        s.clientInbox->close();
    s.thread.clear();
    s.workerInbox.reset();
    s.clientInbox.reset();
    s.initializeReply.reset();
}

QList<GavrinSessionInfo> sessionInfosOf(const Json &result, bool skipNonMaps)
{
    QList<GavrinSessionInfo> list;
    const Json *sessions = json::find(result, "sessions");
    if (!sessions || !sessions->is_array())
        return list;
    for (const Json &item : *sessions) {
        if (!item.is_object() && skipNonMaps)
            continue;
        list.append(GavrinSessionInfo::fromMap(item)); // a non-map item fails the whole read
    }
    return list;
}

Json textOrNull(const QString &text) { return text.isNull() ? Json() : Json(json::toStd(text)); }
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

void GavrinClient::setTimeouts(const GavrinTimeouts &timeouts) { state().timeouts = timeouts; }

GavrinTimeouts GavrinClient::timeouts() { return state().timeouts; }

void GavrinClient::setWorkerStarterForTesting(WorkerStarter starter) { state().workerStarter = std::move(starter); }

QMetaObject::Connection GavrinClient::addEventListener(QObject *context,
                                                       std::function<void(const GavrinAgentEvent &)> callback)
{
    return connect(&instance(), &GavrinClient::eventReceived, context, std::move(callback));
}

void GavrinClient::onInboxMessage(GavrinInboxMessage &&message)
{
    ClientState &s = state();
    if (message.handle) {
        if (!s.workerInbox) {
            s.workerInbox = std::move(message.handle);
            Q_EMIT workerAnnounced();
        }
        return;
    }
    const Json &m = message.data;
    if (!m.is_object())
        return;
    const QString type = json::textAt(m, "type");
    if (type == QStringLiteral("stream_event")) {
        const Json *id = json::find(m, "requestId");
        const qint64 requestId = (id && id->is_number_integer()) ? id->get<qint64>() : 0;
        const Json *eventType = json::find(m, "eventType");
        const Json *payload = json::find(m, "payload");
        GavrinAgentEvent event;
        event.eventType = (eventType && eventType->is_string())
                              ? json::toQString(eventType->get_ref<const std::string &>())
                              : QStringLiteral("unknown");
        event.payload = (payload && payload->is_object()) ? *payload : Json::object();
        event.payload["requestId"] = requestId;
        QMetaObject::invokeMethod(
            this, [this, event = std::move(event)] { Q_EMIT eventReceived(event); }, Qt::QueuedConnection);
        return;
    }
    if (type != QStringLiteral("response"))
        return;
    const Json *idValue = json::find(m, "requestId");
    const qint64 requestId = (idValue && idValue->is_number_integer()) ? idValue->get<qint64>() : 0;
    const Json *success = json::find(m, "success");
    const bool ok = success && success->is_boolean() && success->get<bool>();
    if (requestId == -1) {
        if (s.initializeReply && !s.initializeReply->done)
            settleLater(s.initializeReply, ok, Json::object(), QString());
        return;
    }
    std::shared_ptr<GavrinPendingReply> pending = s.pendingRequests.take(requestId);
    if (!pending)
        return;
    if (ok) {
        const Json *result = json::find(m, "result");
        settleLater(pending, true, (result && result->is_object()) ? *result : Json::object(), QString());
    } else {
        const Json *error = json::find(m, "error");
        const QString text = (error && error->is_string()) ? json::toQString(error->get_ref<const std::string &>())
                                                           : QStringLiteral("Unknown error");
        settleLater(pending, false, Json(), text);
    }
}

QCoro::Task<bool> GavrinClient::initialize(QString baseDir, QString dbFile)
{
    ClientState &s = state();
    if (ready())
        co_return true;
    if (s.initializing) {
        const bool ok = co_await qCoro(&instance(), &GavrinClient::initializeFinished);
        co_return ok;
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
    s.clientInbox = GavrinInbox::open(client, [client](GavrinInboxMessage &&m) { client->onInboxMessage(std::move(m)); });
    if (s.workerStarter)
        s.workerStarter(s.clientInbox);
    else
        s.thread = GavrinWorkerThread::start(s.clientInbox, s.timeouts);
    if (!s.workerInbox)
        co_await qCoro(client, &GavrinClient::workerAnnounced, s.timeouts.reply);
    if (!s.workerInbox)
        co_return false;

    s.initializeReply = std::make_shared<GavrinPendingReply>();
    const auto reply = s.initializeReply;
    Json data{{"baseDir", textOrNull(baseDir)}, {"workspaceDir", nullptr}, {"dbFile", textOrNull(dbFile)}};
    if (!s.workerInbox->post(GavrinWorkerMessage{Type::initialize, std::move(data), -1}.toJson()))
        co_return false;
    const bool answered = co_await waitSettled(reply, s.timeouts.reply);
    co_return answered && reply->success;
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
        p->settle(false, Json(), QStringLiteral("Gavrin was shut down before the request was answered"));
    // Returns once the engine is released and its threads have ended, so a
    // caller that exits next never races the release. The worker needs nothing
    // from this thread to finish, and its object is deleted only later, here.
    if (thread && !thread->wait(QDeadlineTimer(s.timeouts.release.count())))
        logger::warning(QStringLiteral("[gavrin_sdk] Warning: The engine was not released in time"));
    co_return;
}

QCoro::Task<std::optional<Json>> GavrinClient::request(Type type, Json data, std::optional<milliseconds> limit)
{
    requireInitialized();
    ClientState &s = state();
    const qint64 id = ++s.requestCounter;
    auto pending = std::make_shared<GavrinPendingReply>();
    s.pendingRequests.insert(id, pending);
    if (!s.workerInbox->post(GavrinWorkerMessage{type, std::move(data), id}.toJson())) {
        s.pendingRequests.remove(id);
        throw GavrinSdkException(QStringLiteral("Failed to send the request to the Gavrin worker"));
    }
    // A time-out only ends this wait; the entry stays until the reply or shutdown.
    const bool answered = co_await waitSettled(pending, limit);
    if (!answered)
        co_return std::nullopt;
    if (!pending->success)
        throw GavrinSdkException(pending->error);
    co_return pending->result;
}

QCoro::Task<bool> GavrinClient::limitedBool(Type type, Json data, const char *key)
{
    requireInitialized();
    try {
        const std::optional<Json> result = co_await request(type, std::move(data), state().timeouts.reply);
        if (!result)
            co_return false;
        co_return gavrin::boolMember(*result, key, false, "GavrinClient");
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> GavrinClient::setModelConfig(Json modelProvider)
{
    Json data{{"modelProvider", modelProvider}, {"modelProviderJson", json::toStd(json::dumpString(modelProvider))}};
    co_return co_await limitedBool(Type::setModelConfig, std::move(data), "configured");
}

QCoro::Task<bool> GavrinClient::registerMcpService(Json serviceConfig)
{
    Json data{{"serviceConfig", serviceConfig}, {"serviceConfigJson", json::toStd(json::dumpString(serviceConfig))}};
    co_return co_await limitedBool(Type::registerMcpService, std::move(data), "registered");
}

QCoro::Task<bool> GavrinClient::setPythonBinary(int type, QString version, QString path)
{
    Json data{{"type", type}, {"version", textOrNull(version)}, {"path", textOrNull(path)}, {"venvDir", nullptr}};
    co_return co_await limitedBool(Type::setPythonBinary, std::move(data), "configured");
}

QCoro::Task<bool> GavrinClient::setNodeBinary(int type, QString version, QString path, QString workspaceDir)
{
    Json data{{"type", type},
              {"version", textOrNull(version)},
              {"path", textOrNull(path)},
              {"workspaceDir", textOrNull(workspaceDir)}};
    co_return co_await limitedBool(Type::setNodeBinary, std::move(data), "configured");
}

QCoro::Task<QString> GavrinClient::sessionCreate(QString displayName, QString workspaceDir)
{
    requireInitialized();
    try {
        Json data{{"workspaceDir", textOrNull(workspaceDir)}, {"displayName", textOrNull(displayName)}};
        const std::optional<Json> result = co_await request(Type::sessionCreate, std::move(data), state().timeouts.reply);
        if (!result)
            co_return QString();
        co_return gavrin::textMember(*result, "sessionId", QString(), "GavrinClient");
    } catch (const std::exception &) {
        co_return QString();
    }
}

QCoro::Task<bool> GavrinClient::sessionStop(QString sessionId)
{
    if (!ready())
        co_return false;
    try {
        Json data{{"sessionId", textOrNull(sessionId)}};
        co_await request(Type::sessionStop, std::move(data), state().timeouts.reply);
        co_return true; // the reply is not read; a time-out counts as stopped
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> GavrinClient::sessionStopAll()
{
    if (!ready())
        co_return false;
    try {
        co_await request(Type::sessionStopAll, Json::object(), state().timeouts.reply);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> GavrinClient::sessionSetApproval(QString sessionId, QString toolCallId, int decision)
{
    Json data{{"sessionId", json::toStd(sessionId)}, {"toolCallId", json::toStd(toolCallId)}, {"decision", decision}};
    const std::optional<Json> result = co_await request(Type::sessionSetApproval, std::move(data), state().timeouts.reply);
    if (!result)
        co_return false;
    co_return gavrin::boolMember(*result, "success", false, "GavrinClient");
}

QCoro::Task<bool> GavrinClient::sessionSetToolUserResponse(QString sessionId, QString toolCallId, QString responseText)
{
    Json data{{"sessionId", json::toStd(sessionId)},
              {"toolCallId", json::toStd(toolCallId)},
              {"responseText", json::toStd(responseText)}};
    const std::optional<Json> result =
        co_await request(Type::sessionSetToolUserResponse, std::move(data), state().timeouts.reply);
    if (!result)
        co_return false;
    co_return gavrin::boolMember(*result, "success", false, "GavrinClient");
}

QCoro::Task<QList<Json>> GavrinClient::sessionGetHistory(QString sessionId, int maxMessages)
{
    Json data{{"sessionId", json::toStd(sessionId)}, {"maxMessages", maxMessages}};
    const Json result = *co_await request(Type::sessionGetHistory, std::move(data), std::nullopt);
    QList<Json> items;
    if (const Json *history = json::find(result, "history"); history && history->is_array()) {
        for (const Json &item : *history) {
            if (item.is_object())
                items.append(item);
        }
    }
    co_return items;
}

QCoro::Task<QList<GavrinSessionInfo>> GavrinClient::sessionList()
{
    const Json result = *co_await request(Type::sessionList, Json::object(), std::nullopt);
    const Json *info = json::find(result, "sessionInfo");
    co_return (info && info->is_object()) ? sessionInfosOf(*info, false) : QList<GavrinSessionInfo>();
}

QCoro::Task<> GavrinClient::sessionRename(QString sessionId, QString displayName)
{
    Json data{{"sessionId", json::toStd(sessionId)}, {"displayName", json::toStd(displayName)}};
    co_await request(Type::sessionRename, std::move(data), std::nullopt);
}

QCoro::Task<> GavrinClient::sessionDestroy(QString sessionId)
{
    Json data{{"sessionId", json::toStd(sessionId)}};
    co_await request(Type::sessionDestroy, std::move(data), std::nullopt);
}

QCoro::Task<GavrinAgentResponse> GavrinClient::sessionProcessMessage(QString message, QString model, QString sessionId,
                                                                     std::optional<QString> expertId,
                                                                     std::optional<QString> roleOverride)
{
    Json data{{"message", json::toStd(message)},
              {"model", json::toStd(model)},
              {"sessionId", textOrNull(sessionId)},
              {"expertId", expertId ? Json(json::toStd(*expertId)) : Json()},
              {"roleOverride", roleOverride ? Json(json::toStd(*roleOverride)) : Json()}};
    const Json result = *co_await request(Type::sessionProcessMessage, std::move(data), std::nullopt);
    static constexpr const char *type = "GavrinAgentResponse";
    GavrinAgentResponse response;
    response.content = gavrin::textMember(result, "content", QString(), type);
    response.sessionId = gavrin::textMember(result, "sessionId", QString(), type);
    response.tokenUsage = gavrin::wholeNumberMember(result, "tokenUsage", 0, type);
    response.status = gavrin::textMember(result, "status", QString(), type);
    co_return response;
}

QCoro::Task<> GavrinClient::automationStart()
{
    co_await request(Type::automationStart, Json::object(), std::nullopt);
}

QCoro::Task<> GavrinClient::automationStop()
{
    co_await request(Type::automationStop, Json::object(), std::nullopt);
}

QCoro::Task<QString> GavrinClient::automationAdd(QString name, QString schedule, QString message, QString model,
                                                 QString workspaceDir)
{
    Json data{{"name", json::toStd(name)},
              {"schedule", json::toStd(schedule)},
              {"message", json::toStd(message)},
              {"model", json::toStd(model)},
              {"workspaceDir", json::toStd(workspaceDir)}};
    const Json result = *co_await request(Type::automationAdd, std::move(data), std::nullopt);
    co_return gavrin::textMember(result, "jobId", QString(), "GavrinClient");
}

QCoro::Task<bool> GavrinClient::automationUpdate(QString jobId, QString name, QString schedule, QString prompt,
                                                 QString model, QString workspaceDir, bool enabled)
{
    Json data{{"jobId", json::toStd(jobId)},       {"name", textOrNull(name)},
              {"schedule", textOrNull(schedule)},  {"prompt", textOrNull(prompt)},
              {"model", textOrNull(model)},        {"workspaceDir", textOrNull(workspaceDir)},
              {"enabled", enabled}};
    const Json result = *co_await request(Type::automationUpdate, std::move(data), std::nullopt);
    co_return gavrin::boolMember(result, "updated", false, "GavrinClient");
}

QCoro::Task<bool> GavrinClient::automationRemove(QString jobId)
{
    Json data{{"jobId", json::toStd(jobId)}};
    const Json result = *co_await request(Type::automationRemove, std::move(data), std::nullopt);
    co_return gavrin::boolMember(result, "removed", false, "GavrinClient");
}

QCoro::Task<QList<GavrinAutomationJob>> GavrinClient::automationList()
{
    const Json result = *co_await request(Type::automationList, Json::object(), std::nullopt);
    QList<GavrinAutomationJob> jobs;
    if (const Json *list = json::find(result, "jobs"); list && list->is_array()) {
        for (const Json &item : *list) {
            if (item.is_object())
                jobs.append(GavrinAutomationJob::fromMap(item));
        }
    }
    co_return jobs;
}

QCoro::Task<QList<GavrinSessionInfo>> GavrinClient::automationSessionList()
{
    const Json result = *co_await request(Type::automationSessionList, Json::object(), std::nullopt);
    co_return sessionInfosOf(result, true);
}
