#include "gavrin_sdk/gavrin_worker.h"

#include "core/logging/app_logger.h"
#include "gavrin_sdk/gavrin_session_subworker.h"

#include <QMutex>
#include <QTimer>

namespace {
const QString kEphemeralPrefix = QStringLiteral("__gavrin_ephemeral_session_");
const QString kTurnContext = QStringLiteral("Message processing failed");
const QString kSubworkerEnded = QStringLiteral("Session worker ended before the turn finished");

// The callback has no user data: it finds the worker's inbox here.
QMutex g_relayMutex;
GavrinInboxHandle g_relayInbox;

extern "C" void gavrinEventCallback(GavrinAgentEventNative *event, void *)
{
    // Runs on an engine thread: only posts, never waits for the worker.
    QMutexLocker lock(&g_relayMutex);
    if (g_relayInbox)
        g_relayInbox->post(GavrinInboxMessage{Json(), nullptr, event});
}

Json decodeEngineJson(const QString &text)
{
    try {
        return Json::parse(json::toStd(text));
    } catch (const std::exception &e) {
        throw GavrinFailure::plain(QStringLiteral("Invalid JSON from engine: ") + QString::fromUtf8(e.what()));
    }
}

// Copies of the elements of `array` that are objects; anything else gives an empty list.
Json objectsOf(const Json *array)
{
    Json list = Json::array();
    if (array && array->is_array()) {
        for (const Json &item : *array) {
            if (item.is_object())
                list.push_back(item);
        }
    }
    return list;
}
} // namespace

GavrinWorker::GavrinWorker(GavrinInboxHandle ownInbox, GavrinTimeouts timeouts)
    : m_ownInbox(std::move(ownInbox)), m_timeouts(timeouts)
{
}

GavrinWorker::~GavrinWorker() { disposeResources(); }

void GavrinWorker::requireContext() const
{
    if (!m_initialized || !m_ctx)
        throw GavrinFailure::state(QStringLiteral("Gavrin is not initialized"));
}

void GavrinWorker::check(int32_t status, const char *statusPrefix) const
{
    if (status != 0)
        throw GavrinFailure::operation(QString::fromLatin1(statusPrefix) + gavrin::statusPart(status));
}

template <typename Body>
Json GavrinWorker::guarded(const char *outerPrefix, Body &&body)
{
    // The state error comes before the operation's own catch and is never wrapped.
    requireContext();
    try {
        return body();
    } catch (const GavrinFailure &failure) {
        if (!outerPrefix)
            throw;
        throw GavrinFailure::operation(QString::fromLatin1(outerPrefix) + failure.text());
    }
}

void GavrinWorker::initialize(const QString &baseDir, const QString &workspaceDir, const QString &dbFile)
{
    try {
        m_ffi.loadLibrary();
        void *ctx = nullptr;
        {
            const CText base = CText::optional(baseDir);
            const CText workspace = CText::optional(workspaceDir);
            const CText db = CText::optional(dbFile);
            ctx = m_ffi.resolve<gavrin_c::InitFn>("gavrin_init")(base.get(), workspace.get(), db.get());
        }
        if (!ctx)
            throw GavrinFailure::operation(QStringLiteral("Failed to initialize Gavrin context"));
        m_ctx = ctx;
        m_initialized = true;
    } catch (const GavrinFailure &failure) {
        disposeResources();
        throw GavrinFailure::operation(QStringLiteral("Gavrin initialization failed: ") + failure.text());
    }
}

void GavrinWorker::setEventHandler(GavrinInboxHandle destination)
{
    try {
        requireContext();
        m_eventDestination = std::move(destination);
        {
            QMutexLocker lock(&g_relayMutex);
            g_relayInbox = m_ownInbox;
        }
        m_callbackRegistered = true;
        const int32_t status =
            m_ffi.resolve<gavrin_c::SetEventHandlerFn>("gavrin_set_event_handler")(m_ctx, &gavrinEventCallback, nullptr);
        check(status, "Failed to set event handler: ");
    } catch (const GavrinFailure &failure) {
        releaseEventCallback();
        throw GavrinFailure::operation(QStringLiteral("Set event handler failed: ") + failure.text());
    }
}

void GavrinWorker::releaseEventCallback()
{
    if (!m_callbackRegistered)
        return;
    m_callbackRegistered = false;
    QMutexLocker lock(&g_relayMutex);
    if (g_relayInbox == m_ownInbox)
        g_relayInbox.reset();
}

Json GavrinWorker::eventMessage(const char *eventType, const char *payload)
{
    const QString type = eventType ? QString::fromUtf8(eventType) : QString();
    const QString payloadText = payload ? QString::fromUtf8(payload) : QString();
    std::optional<Json> decoded = json::parse(payloadText);
    Json map = (decoded && decoded->is_object()) ? std::move(*decoded) : Json{{"data", json::toStd(payloadText)}};
    return Json{{"type", "stream_event"}, {"eventType", json::toStd(type)}, {"payload", std::move(map)}};
}

void GavrinWorker::deliverEvent(void *eventRecord)
{
    auto *event = static_cast<GavrinAgentEventNative *>(eventRecord);
    void *ctx = m_ctx;
    if (m_eventDestination) {
        try {
            m_eventDestination->post(eventMessage(event ? event->eventType : nullptr, event ? event->payload : nullptr));
        } catch (const std::exception &e) {
            m_eventDestination->post(Json{
                {"type", "stream_event"},
                {"eventType", "agent.error"},
                {"payload", Json{{"error", json::toStd(QStringLiteral("event_handler_error: ") + QString::fromUtf8(e.what()))}}}});
        }
    }
    if (ctx && event) {
        try {
            m_ffi.resolve<gavrin_c::FreeEventFn>("gavrin_free_event")(ctx, event);
        } catch (const GavrinFailure &failure) {
            logger::warning(QStringLiteral("[gavrin_sdk] Failed to give an event back"), failure.text());
        }
    }
}

Json GavrinWorker::setModelConfig(const QString &modelProviderJson)
{
    return guarded("Model config update failed: ", [&] {
        const CText config = CText::of(modelProviderJson);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_set_model_config")(m_ctx, config.get()),
              "Failed to set model config: ");
        return Json{{"configured", true}};
    });
}

Json GavrinWorker::sessionCreate(const QString &workspaceDir, const QString &displayName)
{
    return guarded("New session failed: ", [&] {
        const CText name = CText::optional(displayName);
        const CText workspace = CText::optional(workspaceDir);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::SessionCreateFn>("gavrin_session_create")(m_ctx, name.get(), workspace.get(),
                                                                                slot.get()),
              "Failed to create new session: ");
        return Json{{"sessionId", json::toStd(slot.take(m_ffi, QString()))}};
    });
}

Json GavrinWorker::sessionGetHistory(const QString &sessionId, qint64 maxMessages)
{
    return guarded("Get history failed: ", [&] {
        const CText session = CText::optional(sessionId);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::GetHistoryFn>("gavrin_session_get_history")(
                  m_ctx, session.get(), static_cast<int32_t>(maxMessages), slot.get()),
              "Failed to get history: ");
        const Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("[]")));
        return Json{{"history", objectsOf(&decoded)}};
    });
}

Json GavrinWorker::sessionDestroy(const QString &sessionId)
{
    Json result = guarded("Delete session failed: ", [&] {
        const CText session = CText::of(sessionId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_session_destroy")(m_ctx, session.get()),
              "Failed to delete session: ");
        return Json::object();
    });
    disposeSessionWorker(sessionId);
    return result;
}

Json GavrinWorker::sessionRename(const QString &sessionId, const QString &displayName)
{
    return guarded("Rename session failed: ", [&] {
        const CText session = CText::of(sessionId);
        const CText name = CText::of(displayName);
        check(m_ffi.resolve<gavrin_c::CtxTextTextFn>("gavrin_session_rename")(m_ctx, session.get(), name.get()),
              "Failed to rename session: ");
        return Json::object();
    });
}

Json GavrinWorker::sessionList()
{
    return guarded("List sessions failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_session_list")(m_ctx, slot.get()), "Failed to list sessions: ");
        Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("{}")));
        if (!decoded.is_object())
            decoded = Json{{"sessions", Json::array()}};
        return Json{{"sessionInfo", std::move(decoded)}};
    });
}

Json GavrinWorker::automationStart()
{
    return guarded("Start automation scheduler failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_automation_start")(m_ctx), "Failed to start automation scheduler: ");
        return Json{{"started", true}};
    });
}

Json GavrinWorker::automationStop()
{
    return guarded("Stop automation scheduler failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_automation_stop")(m_ctx), "Failed to stop automation scheduler: ");
        return Json{{"stopped", true}};
    });
}

Json GavrinWorker::automationAdd(const QString &name, const QString &schedule, const QString &message,
                                 const QString &model, const QString &workspaceDir)
{
    return guarded("Add automation job failed: ", [&] {
        const CText cName = CText::optional(name);
        const CText cSchedule = CText::of(schedule);
        const CText cMessage = CText::of(message);
        const CText cModel = CText::optional(model);
        const CText cWorkspace = CText::of(workspaceDir);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::AutomationAddFn>("gavrin_automation_add")(
                  m_ctx, cName.get(), cSchedule.get(), cMessage.get(), cModel.get(), cWorkspace.get(), slot.get()),
              "Failed to add automation job: ");
        return Json{{"jobId", json::toStd(slot.take(m_ffi, QString()))}};
    });
}

Json GavrinWorker::automationRemove(const QString &jobId)
{
    return guarded("Remove automation job failed: ", [&] {
        const CText job = CText::of(jobId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_automation_remove")(m_ctx, job.get()),
              "Failed to remove automation job: ");
        return Json{{"removed", true}};
    });
}

Json GavrinWorker::automationList()
{
    return guarded("List automation jobs failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_automation_list")(m_ctx, slot.get()),
              "Failed to list automation jobs: ");
        const Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("{\"jobs\":[]}")));
        return Json{{"jobs", objectsOf(json::find(decoded, "jobs"))}};
    });
}

Json GavrinWorker::automationSessionList()
{
    return guarded("List automation sessions failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_automation_list_sessions")(m_ctx, slot.get()),
              "Failed to list automation sessions: ");
        const Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("{\"sessions\":[]}")));
        return Json{{"sessions", objectsOf(json::find(decoded, "sessions"))}};
    });
}

Json GavrinWorker::automationUpdate(const QString &jobId, const QString &name, const QString &schedule,
                                    const QString &prompt, const QString &model, const QString &workspaceDir,
                                    bool enabled)
{
    return guarded("Update automation job failed: ", [&] {
        const CText cJob = CText::of(jobId);
        const CText cName = CText::optional(name);
        const CText cSchedule = CText::optional(schedule);
        const CText cPrompt = CText::optional(prompt);
        const CText cModel = CText::optional(model);
        const CText cWorkspace = CText::optional(workspaceDir);
        check(m_ffi.resolve<gavrin_c::AutomationUpdateFn>("gavrin_automation_update")(
                  m_ctx, cJob.get(), cName.get(), cSchedule.get(), cPrompt.get(), cModel.get(), cWorkspace.get(),
                  enabled),
              "Failed to update automation job: ");
        return Json{{"updated", true}};
    });
}

Json GavrinWorker::registerMcpService(const QString &serviceConfigJson)
{
    return guarded("MCP service registration failed: ", [&] {
        const CText config = CText::of(serviceConfigJson);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_mcp_register_service")(m_ctx, config.get()),
              "Failed to register MCP service: ");
        return Json{{"registered", true}};
    });
}

Json GavrinWorker::sessionStop(const QString &sessionId)
{
    return guarded("Agent stop failed: ", [&] {
        const CText session = CText::optional(sessionId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_session_stop")(m_ctx, session.get()), "Failed to stop agent: ");
        return Json{{"stopped", true}};
    });
}

Json GavrinWorker::sessionStopAll()
{
    return guarded("Agent stop all failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_session_stop_all")(m_ctx), "Failed to stop all sessions: ");
        return Json{{"stoppedAll", true}};
    });
}

Json GavrinWorker::sessionSetApproval(const QString &sessionId, const QString &toolCallId, qint64 decision)
{
    return guarded("Set approval response failed: ", [&] {
        const CText session = CText::of(sessionId);
        const CText toolCall = CText::of(toolCallId);
        check(m_ffi.resolve<gavrin_c::SetApprovalFn>("gavrin_session_set_approval")(m_ctx, session.get(), toolCall.get(),
                                                                                   static_cast<int32_t>(decision)),
              "Failed to set approval response: ");
        return Json{{"success", true}};
    });
}

Json GavrinWorker::sessionSetToolUserResponse(const QString &sessionId, const QString &toolCallId,
                                              const QString &responseText)
{
    return guarded("Set tool response failed: ", [&] {
        const CText session = CText::of(sessionId);
        const CText toolCall = CText::of(toolCallId);
        const CText response = CText::of(responseText);
        check(m_ffi.resolve<gavrin_c::SetToolResponseFn>("gavrin_session_set_tool_user_response")(
                  m_ctx, session.get(), toolCall.get(), response.get()),
              "Failed to set tool response: ");
        return Json{{"success", true}};
    });
}

Json GavrinWorker::setBinary(const char *symbol, const char *statusPrefix, qint64 type, const QString &version,
                             const QString &path, const QString &folder)
{
    return guarded(nullptr, [&] {
        const CText cVersion = CText::optional(version);
        const CText cPath = CText::optional(path);
        const CText cFolder = CText::optional(folder);
        check(m_ffi.resolve<gavrin_c::SetBinaryFn>(symbol)(m_ctx, static_cast<int32_t>(type), cVersion.get(),
                                                          cPath.get(), cFolder.get()),
              statusPrefix);
        return Json{{"configured", true}};
    });
}

Json GavrinWorker::setPythonBinary(qint64 type, const QString &version, const QString &path, const QString &venvDir)
{
    return setBinary("gavrin_set_python_binary", "Failed to set Python binary: ", type, version, path, venvDir);
}

Json GavrinWorker::setNodeBinary(qint64 type, const QString &version, const QString &path, const QString &workspaceDir)
{
    return setBinary("gavrin_set_node_binary", "Failed to set Node binary: ", type, version, path, workspaceDir);
}

// ---- turns on per-session sub-workers ----

QString GavrinWorker::allocateEphemeralSessionWorkerKey()
{
    return kEphemeralPrefix + QString::number(++m_ephemeralSessionCounter);
}

void GavrinWorker::sessionProcessMessage(const TurnRequest &request, TurnDone done)
{
    requireContext();
    const bool named = request.sessionId && !request.sessionId->isEmpty();
    const QString key = named ? *request.sessionId : allocateEphemeralSessionWorkerKey();
    startSubworker(key, [this, key, named, request, done](Handle handle, QString error) {
        if (!handle) {
            done(std::nullopt, error);
            return;
        }
        cancelSessionWorkerIdleTimer(key);
        dispatchTurn(key, named, handle, request, done);
    });
}

void GavrinWorker::startSubworker(const QString &key, StartWaiter waiter)
{
    if (Handle running = m_sessionWorkers.value(key)) {
        waiter(running, QString());
        return;
    }
    if (auto pending = m_pendingSessionWorkers.value(key)) {
        pending->waiters.append(std::move(waiter));
        return;
    }
    auto start = std::make_shared<PendingStart>();
    start->waiters.append(std::move(waiter));
    m_pendingSessionWorkers.insert(key, start);

    std::weak_ptr<PendingStart> weak = start;
    start->startupInbox = GavrinInbox::open(this, [this, weak, key](GavrinInboxMessage &&message) {
        if (auto s = weak.lock()) {
            if (message.handle)
                finishStart(s, key, message.handle, QString());
            else
                finishStart(s, key, nullptr, QStringLiteral("Session worker sent an unexpected first message"));
        }
    });
    start->timer = new QTimer(this);
    start->timer->setSingleShot(true);
    connect(start->timer, &QTimer::timeout, this, [this, weak, key] {
        if (auto s = weak.lock()) {
            finishStart(s, key, nullptr,
                        QStringLiteral("Timed out after %1 ms waiting for the session worker to start")
                            .arg(m_timeouts.subworkerStart.count()));
        }
    });
    start->thread = new GavrinSessionSubworker(start->startupInbox);
    const quint64 serial = ++m_subworkerSerial;
    m_subworkerThreads.insert(serial, start->thread);
    connect(start->thread, &QThread::finished, this, [this, serial] { reclaimSubworker(serial); },
            Qt::QueuedConnection);
    start->thread->start();
    start->timer->start(m_timeouts.subworkerStart);
}

void GavrinWorker::finishStart(const std::shared_ptr<PendingStart> &start, const QString &key, GavrinInboxHandle inbox,
                               const QString &error)
{
    start->startupInbox->close();
    start->timer->stop();
    start->timer->deleteLater();
    const bool stillWanted = m_pendingSessionWorkers.value(key) == start;
    if (stillWanted)
        m_pendingSessionWorkers.remove(key);
    const QList<StartWaiter> waiters = std::move(start->waiters);
    start->waiters.clear();

    if (!inbox || !stillWanted) {
        // Not started in time, or abandoned meanwhile (session deleted, shutdown).
        if (inbox)
            inbox->close();
        start->thread->end();
        const QString text = inbox ? kSubworkerEnded : error;
        for (const StartWaiter &w : waiters)
            w(nullptr, text);
        return;
    }
    auto handle = std::make_shared<SubworkerHandle>();
    handle->thread = start->thread;
    handle->inbox = std::move(inbox);
    m_sessionWorkers.insert(key, handle);
    for (const StartWaiter &w : waiters)
        w(handle, QString());
}

void GavrinWorker::dispatchTurn(const QString &key, bool named, const Handle &handle, const TurnRequest &request,
                                TurnDone done)
{
    const quint64 turnId = ++m_turnCounter;
    GavrinInboxHandle replyInbox = GavrinInbox::open(this, [this, turnId](GavrinInboxMessage &&message) {
        finishTurn(turnId, message.data);
    });
    m_turns.insert(turnId, InFlightTurn{key, named, handle, replyInbox, std::move(done)});

    Json turn{{"type", "sessionProcessMessage"},
              {"ctxAddress", static_cast<quint64>(reinterpret_cast<quintptr>(m_ctx))},
              {"message", json::toStd(request.message)},
              {"model", json::toStd(request.model)},
              {"sessionId", request.sessionId ? Json(json::toStd(*request.sessionId)) : Json()},
              {"expertId", request.expertId.isNull() ? Json() : Json(json::toStd(request.expertId))},
              {"roleOverride", request.roleOverride.isNull() ? Json() : Json(json::toStd(request.roleOverride))}};
    if (!handle->inbox->post(GavrinInboxMessage{std::move(turn), replyInbox, nullptr}))
        finishTurn(turnId, Json{{"success", false}, {"error", json::toStd(kSubworkerEnded)}});
}

void GavrinWorker::finishTurn(quint64 turnId, const Json &reply)
{
    auto it = m_turns.find(turnId);
    if (it == m_turns.end())
        return;
    const InFlightTurn turn = std::move(it.value());
    m_turns.erase(it);
    turn.replyInbox->close();
    try {
        if (!reply.is_object())
            throw GavrinFailure::plain(QStringLiteral("Unexpected processing response type"));
        const Json *success = json::find(reply, "success");
        if (!success || !success->is_boolean() || !success->get<bool>()) {
            const Json *error = json::find(reply, "error");
            const QString text = (error && error->is_string()) ? json::toQString(error->get_ref<const std::string &>())
                                                               : QStringLiteral("unknown error");
            throw GavrinFailure::operation(text);
        }
        const Json *resultMember = json::find(reply, "result");
        Json result = (resultMember && resultMember->is_object()) ? *resultMember : Json::object();
        const Json *returned = json::find(result, "sessionId");
        const QString returnedId = (returned && returned->is_string())
                                       ? json::toQString(returned->get_ref<const std::string &>())
                                       : QString();
        if (!turn.named) {
            if (returnedId.isEmpty()) {
                disposeSessionWorker(turn.key);
            } else {
                adoptSessionWorker(turn.key, returnedId);
                scheduleSessionWorkerIdleReap(returnedId);
            }
        } else if (!returnedId.isEmpty()) {
            adoptSessionWorker(turn.key, returnedId);
            scheduleSessionWorkerIdleReap(returnedId);
        } else {
            scheduleSessionWorkerIdleReap(turn.key);
        }
        turn.done(std::move(result), QString());
    } catch (const GavrinFailure &failure) {
        if (!turn.named)
            disposeSessionWorker(turn.key);
        else
            scheduleSessionWorkerIdleReap(turn.key);
        turn.done(std::nullopt, gavrin::compactError(failure.text(), kTurnContext));
    }
}

void GavrinWorker::adoptSessionWorker(const QString &fromKey, const QString &toKey)
{
    if (fromKey == toKey)
        return;
    if (!m_sessionWorkers.contains(toKey)) {
        if (Handle moved = m_sessionWorkers.take(fromKey))
            m_sessionWorkers.insert(toKey, moved);
        return;
    }
    disposeSessionWorker(fromKey);
}

void GavrinWorker::disposeSessionWorker(const QString &key)
{
    m_pendingSessionWorkers.remove(key);
    if (Handle handle = m_sessionWorkers.take(key))
        endSubworker(handle);
}

void GavrinWorker::endSubworker(const Handle &handle)
{
    if (handle->idleTimer) {
        handle->idleTimer->stop();
        handle->idleTimer->deleteLater();
        handle->idleTimer = nullptr;
    }
    handle->inbox->close();
    handle->thread->end();
    // Its turns get no reply from the ended thread: answer them now.
    QList<quint64> orphaned;
    for (auto it = m_turns.cbegin(); it != m_turns.cend(); ++it) {
        if (it->handle == handle)
            orphaned.append(it.key());
    }
    for (quint64 id : orphaned)
        finishTurn(id, Json{{"success", false}, {"error", json::toStd(kSubworkerEnded)}});
}

void GavrinWorker::reclaimSubworker(quint64 serial)
{
    // Looked up by serial, not address: the thread may already have been joined
    // by joinSubworkers and its address reused.
    if (GavrinSessionSubworker *thread = m_subworkerThreads.take(serial)) {
        thread->wait(); // `finished` comes just before the thread's last steps
        delete thread;
    }
}

void GavrinWorker::joinSubworkers()
{
    const auto threads = std::exchange(m_subworkerThreads, {});
    for (GavrinSessionSubworker *thread : threads)
        thread->end();
    const QDeadlineTimer deadline(m_timeouts.release.count());
    for (GavrinSessionSubworker *thread : threads) {
        // One still stuck in the engine is left running rather than deleted.
        if (thread->wait(deadline))
            delete thread;
    }
}

void GavrinWorker::scheduleSessionWorkerIdleReap(const QString &key)
{
    Handle handle = m_sessionWorkers.value(key);
    if (!handle)
        return;
    for (const InFlightTurn &turn : std::as_const(m_turns)) {
        if (turn.handle == handle)
            return; // still busy: armed when its last turn ends
    }
    if (!handle->idleTimer) {
        handle->idleTimer = new QTimer(this);
        handle->idleTimer->setSingleShot(true);
    }
    handle->idleTimer->disconnect();
    std::weak_ptr<SubworkerHandle> weak = handle;
    connect(handle->idleTimer, &QTimer::timeout, this, [this, weak, key] {
        Handle current = weak.lock();
        if (current && m_sessionWorkers.value(key) == current)
            disposeSessionWorker(key);
    });
    handle->idleTimer->start(m_timeouts.subworkerIdle);
}

void GavrinWorker::cancelSessionWorkerIdleTimer(const QString &key)
{
    if (Handle handle = m_sessionWorkers.value(key); handle && handle->idleTimer)
        handle->idleTimer->stop();
}

// ---- shutdown ----

void GavrinWorker::disposeResources()
{
    bool released = true;
    try {
        for (const QString &key : m_sessionWorkers.keys())
            disposeSessionWorker(key);
        const auto pending = m_pendingSessionWorkers;
        m_pendingSessionWorkers.clear();
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            finishStart(it.value(), it.key(), nullptr, kSubworkerEnded);
        if (m_ctx) {
            void *ctx = m_ctx;
            m_ctx = nullptr;
            m_initialized = false;
            m_ffi.resolve<gavrin_c::FreeFn>("gavrin_free")(ctx);
        }
    } catch (const std::exception &e) {
        released = false;
        logger::warning(QStringLiteral("[gavrin_sdk] Warning: Error while releasing the engine"),
                        QString::fromUtf8(e.what()));
    }
    // gavrin_free has ended every turn call, so the sub-workers end promptly;
    // none may outlive the worker (it could still be running when the process
    // exits). With the engine not released a turn may block for ever: those
    // threads are left as they are.
    if (released)
        joinSubworkers();
    // Only after gavrin_free has returned: no callback may find a freed context.
    releaseEventCallback();
    m_initialized = false;
    m_ctx = nullptr;
}

void GavrinWorker::shutdown() { disposeResources(); }
