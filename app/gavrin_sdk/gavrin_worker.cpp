#include "gavrin_sdk/gavrin_worker.h"

#include "core/logging/app_logger.h"
#include "core/util/json_depth.h"
#include "gavrin_sdk/gavrin_call_codec.h"

#include <QMutex>

namespace {
using Type = GavrinWorkerMessageType;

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
    json::ParseError error = json::ParseError::Syntax;
    std::optional<Json> decoded = json::parse(text, &error);
    if (!decoded)
        throw GavrinFailure::plain(QStringLiteral("Invalid JSON from engine: ") +
                                   (error == json::ParseError::TooDeep ? QStringLiteral("nested too deeply")
                                                                        : QStringLiteral("syntax error")));
    return std::move(*decoded);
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
    : m_ownInbox(std::move(ownInbox)), m_sessions(timeouts)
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

template <>
Json GavrinWorker::call<Type::setModelConfig>(const GavrinRequest<Type::setModelConfig> &r)
{
    return guarded("Model config update failed: ", [&] {
        const CText config = CText::of(r.modelProviderJson);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_set_model_config")(m_ctx, config.get()),
              "Failed to set model config: ");
        return Json{{"configured", true}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionCreate>(const GavrinRequest<Type::sessionCreate> &r)
{
    return guarded("New session failed: ", [&] {
        const CText name = CText::optional(r.displayName);
        const CText workspace = CText::optional(r.workspaceDir);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::SessionCreateFn>("gavrin_session_create")(m_ctx, name.get(), workspace.get(),
                                                                                slot.get()),
              "Failed to create new session: ");
        return Json{{"sessionId", json::toStd(slot.take(m_ffi, QString()))}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionGetHistory>(const GavrinRequest<Type::sessionGetHistory> &r)
{
    return guarded("Get history failed: ", [&] {
        const CText session = CText::optional(r.sessionId);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::GetHistoryFn>("gavrin_session_get_history")(
                  m_ctx, session.get(), static_cast<int32_t>(r.maxMessages.value_or(-1)), slot.get()),
              "Failed to get history: ");
        const Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("[]")));
        return Json{{"history", objectsOf(&decoded)}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionDestroy>(const GavrinRequest<Type::sessionDestroy> &r)
{
    Json result = guarded("Delete session failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_session_destroy")(m_ctx, session.get()),
              "Failed to delete session: ");
        return Json::object();
    });
    m_sessions.dispose(r.sessionId);
    return result;
}

template <>
Json GavrinWorker::call<Type::sessionRename>(const GavrinRequest<Type::sessionRename> &r)
{
    return guarded("Rename session failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        const CText name = CText::of(r.displayName);
        check(m_ffi.resolve<gavrin_c::CtxTextTextFn>("gavrin_session_rename")(m_ctx, session.get(), name.get()),
              "Failed to rename session: ");
        return Json::object();
    });
}

template <>
Json GavrinWorker::call<Type::sessionList>(const GavrinRequest<Type::sessionList> &)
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

template <>
Json GavrinWorker::call<Type::automationStart>(const GavrinRequest<Type::automationStart> &)
{
    return guarded("Start automation scheduler failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_automation_start")(m_ctx), "Failed to start automation scheduler: ");
        return Json{{"started", true}};
    });
}

template <>
Json GavrinWorker::call<Type::automationStop>(const GavrinRequest<Type::automationStop> &)
{
    return guarded("Stop automation scheduler failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_automation_stop")(m_ctx), "Failed to stop automation scheduler: ");
        return Json{{"stopped", true}};
    });
}

template <>
Json GavrinWorker::call<Type::automationAdd>(const GavrinRequest<Type::automationAdd> &r)
{
    return guarded("Add automation job failed: ", [&] {
        const CText cName = CText::optional(r.name);
        const CText cSchedule = CText::of(r.schedule);
        const CText cMessage = CText::of(r.message);
        const CText cModel = CText::optional(r.model);
        const CText cWorkspace = CText::of(r.workspaceDir);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::AutomationAddFn>("gavrin_automation_add")(
                  m_ctx, cName.get(), cSchedule.get(), cMessage.get(), cModel.get(), cWorkspace.get(), slot.get()),
              "Failed to add automation job: ");
        return Json{{"jobId", json::toStd(slot.take(m_ffi, QString()))}};
    });
}

template <>
Json GavrinWorker::call<Type::automationRemove>(const GavrinRequest<Type::automationRemove> &r)
{
    return guarded("Remove automation job failed: ", [&] {
        const CText job = CText::of(r.jobId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_automation_remove")(m_ctx, job.get()),
              "Failed to remove automation job: ");
        return Json{{"removed", true}};
    });
}

template <>
Json GavrinWorker::call<Type::automationList>(const GavrinRequest<Type::automationList> &)
{
    return guarded("List automation jobs failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_automation_list")(m_ctx, slot.get()),
              "Failed to list automation jobs: ");
        const Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("{\"jobs\":[]}")));
        return Json{{"jobs", objectsOf(json::find(decoded, "jobs"))}};
    });
}

template <>
Json GavrinWorker::call<Type::automationSessionList>(const GavrinRequest<Type::automationSessionList> &)
{
    return guarded("List automation sessions failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_automation_list_sessions")(m_ctx, slot.get()),
              "Failed to list automation sessions: ");
        const Json decoded = decodeEngineJson(slot.take(m_ffi, QStringLiteral("{\"sessions\":[]}")));
        return Json{{"sessions", objectsOf(json::find(decoded, "sessions"))}};
    });
}

template <>
Json GavrinWorker::call<Type::automationUpdate>(const GavrinRequest<Type::automationUpdate> &r)
{
    return guarded("Update automation job failed: ", [&] {
        const CText cJob = CText::of(r.jobId);
        const CText cName = CText::optional(r.name);
        const CText cSchedule = CText::optional(r.schedule);
        const CText cPrompt = CText::optional(r.prompt);
        const CText cModel = CText::optional(r.model);
        const CText cWorkspace = CText::optional(r.workspaceDir);
        check(m_ffi.resolve<gavrin_c::AutomationUpdateFn>("gavrin_automation_update")(
                  m_ctx, cJob.get(), cName.get(), cSchedule.get(), cPrompt.get(), cModel.get(), cWorkspace.get(),
                  r.enabled.value_or(true)),
              "Failed to update automation job: ");
        return Json{{"updated", true}};
    });
}

template <>
Json GavrinWorker::call<Type::registerMcpService>(const GavrinRequest<Type::registerMcpService> &r)
{
    return guarded("MCP service registration failed: ", [&] {
        const CText config = CText::of(r.serviceConfigJson);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_mcp_register_service")(m_ctx, config.get()),
              "Failed to register MCP service: ");
        return Json{{"registered", true}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionStop>(const GavrinRequest<Type::sessionStop> &r)
{
    return guarded("Agent stop failed: ", [&] {
        const CText session = CText::optional(r.sessionId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_session_stop")(m_ctx, session.get()), "Failed to stop agent: ");
        return Json{{"stopped", true}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionStopAll>(const GavrinRequest<Type::sessionStopAll> &)
{
    return guarded("Agent stop all failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_session_stop_all")(m_ctx), "Failed to stop all sessions: ");
        return Json{{"stoppedAll", true}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionSetApproval>(const GavrinRequest<Type::sessionSetApproval> &r)
{
    return guarded("Set approval response failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        const CText toolCall = CText::of(r.toolCallId);
        check(m_ffi.resolve<gavrin_c::SetApprovalFn>("gavrin_session_set_approval")(m_ctx, session.get(), toolCall.get(),
                                                                                   static_cast<int32_t>(r.decision)),
              "Failed to set approval response: ");
        return Json{{"success", true}};
    });
}

template <>
Json GavrinWorker::call<Type::sessionSetToolUserResponse>(const GavrinRequest<Type::sessionSetToolUserResponse> &r)
{
    return guarded("Set tool response failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        const CText toolCall = CText::of(r.toolCallId);
        const CText response = CText::of(r.responseText);
        check(m_ffi.resolve<gavrin_c::SetToolResponseFn>("gavrin_session_set_tool_user_response")(
                  m_ctx, session.get(), toolCall.get(), response.get()),
              "Failed to set tool response: ");
        return Json{{"success", true}};
    });
}

Json GavrinWorker::setBinary(const char *symbol, const char *statusPrefix, const GavrinBinaryRequest &r)
{
    return guarded(nullptr, [&] {
        const CText cVersion = CText::optional(r.version);
        const CText cPath = CText::optional(r.path);
        const CText cFolder = CText::optional(r.folder);
        check(m_ffi.resolve<gavrin_c::SetBinaryFn>(symbol)(m_ctx, static_cast<int32_t>(r.type), cVersion.get(),
                                                          cPath.get(), cFolder.get()),
              statusPrefix);
        return Json{{"configured", true}};
    });
}

template <>
Json GavrinWorker::call<Type::setPythonBinary>(const GavrinRequest<Type::setPythonBinary> &r)
{
    return setBinary("gavrin_set_python_binary", "Failed to set Python binary: ", r);
}

template <>
Json GavrinWorker::call<Type::setNodeBinary>(const GavrinRequest<Type::setNodeBinary> &r)
{
    return setBinary("gavrin_set_node_binary", "Failed to set Node binary: ", r);
}

// ---- turns ----

void GavrinWorker::sessionProcessMessage(const GavrinRequest<Type::sessionProcessMessage> &request, TurnDone done)
{
    requireContext();
    m_sessions.runTurn(request, m_ctx, std::move(done));
}

Json GavrinWorker::serve(GavrinWorkerMessageType type, const Json &data)
{
    Json result;
    gavrin_calls::visit(type, [&]<GavrinWorkerMessageType T>() {
        if constexpr (T == Type::initialize || T == Type::shutdown || T == Type::sessionProcessMessage)
            throw GavrinFailure::plain(QStringLiteral("%1 is served by the worker thread").arg(gavrinWorkerMessageTypeName(T)));
        else
            result = call<T>(gavrin_calls::decode<T>(data));
    });
    return result;
}

// ---- shutdown ----

void GavrinWorker::disposeResources()
{
    bool released = true;
    try {
        m_sessions.endAll();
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
        m_sessions.join();
    // Only after gavrin_free has returned: no callback may find a freed context.
    releaseEventCallback();
    m_initialized = false;
    m_ctx = nullptr;
}

void GavrinWorker::shutdown() { disposeResources(); }
