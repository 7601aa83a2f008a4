#include "gavrin_sdk/gavrin_worker.h"

#include "core/logging/app_logger.h"
#include "core/util/json_head.h"
#include "gavrin_sdk/gavrin_event_payload.h"

#include <QMutex>
#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

namespace {
using Type = GavrinWorkerMessageType;

// The callback has no user data: it finds where events go here. Set while a
// worker's callback is registered, by that worker.
struct EventRelay {
    const GavrinWorker *owner = nullptr;
    GavrinInboxHandle destination; // the client
    GavrinInboxHandle worker;      // the worker, which gives the records back
    // Records read here and waiting to be given back by the worker, which
    // takes them in batches: waking it for each one would cost a thread
    // switch per event while a reply streams.
    std::vector<GavrinAgentEventNative *> readRecords;
};
QMutex g_relayMutex;
EventRelay g_relay;
// Events handed to the worker to read and not yet sent on by it. While there
// are any, later events go the same way, behind them.
std::atomic<int> g_eventsAtWorker{0};

// The type's text, shared with the event before when it is the same: a
// stream of deltas repeats one type, and each copy would be one more
// allocation on the engine's thread. Each calling thread keeps its own.
QString eventTypeText(const char *eventType)
{
    if (!eventType || !*eventType)
        return eventType ? QString::fromUtf8(eventType) : QString();
    thread_local QByteArray lastBytes;
    thread_local QString lastText;
    if (lastBytes != eventType) {
        lastBytes = eventType;
        lastText = QString::fromUtf8(lastBytes);
    }
    return lastText;
}

extern "C" void gavrinEventCallback(GavrinAgentEventNative *event, void *) { GavrinWorker::relayEvent(event); }

// `valuesPerMember`: as json::parseHead's.
Json decodeEngineJson(const QByteArray &text, std::size_t valuesPerMember = std::numeric_limits<std::size_t>::max())
{
    json::ParseError error = json::ParseError::Syntax;
    std::optional<json::Head> decoded = json::parseHead(text, valuesPerMember, &error);
    if (!decoded)
        throw GavrinFailure::plain(QStringLiteral("Invalid JSON from engine: ") +
                                   (error == json::ParseError::TooDeep ? QStringLiteral("nested too deeply")
                                                                       : QStringLiteral("syntax error")));
    return std::move(decoded->value);
}

} // namespace

GavrinWorker::GavrinWorker(GavrinTimeouts timeouts) : m_sessions(timeouts)
{
    m_giveBackTimer.setSingleShot(true);
    m_giveBackTimer.setInterval(kGiveBackDelayMs);
    connect(&m_giveBackTimer, &QTimer::timeout, this, [this] {
        if (m_toGiveBack.empty())
            giveBackReadRecords(false);
    });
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
auto GavrinWorker::guarded(const char *outerPrefix, Body &&body)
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

void GavrinWorker::setEventHandler(GavrinInboxHandle destination, GavrinInboxHandle workerInbox)
{
    try {
        requireContext();
        try {
            m_freeEvent = m_ffi.resolve<gavrin_c::FreeEventFn>("gavrin_free_event");
        } catch (const GavrinFailure &failure) {
            logger::warning(QStringLiteral("[gavrin_sdk] Events cannot be given back"), failure.text());
        }
        m_eventDestination = destination;
        {
            QMutexLocker lock(&g_relayMutex);
            g_relay = EventRelay{this, std::move(destination), std::move(workerInbox), {}};
            g_eventsAtWorker.store(0, std::memory_order_release);
        }
        m_callbackRegistered = true;
        const int32_t status = m_ffi.resolve<gavrin_c::SetEventHandlerFn>("gavrin_set_event_handler")(
            m_ctx, &gavrinEventCallback, nullptr);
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
    if (g_relay.owner == this)
        g_relay = EventRelay();
}

GavrinAgentEvent GavrinWorker::event(const char *eventType, const char *payload)
{
    // Built in place, with room for "requestId": a default event would allocate an empty payload first.
    gavrin::EventPayload decoded = gavrin::decodeEventPayload(payload, 1);
    GavrinAgentEvent event{eventTypeText(eventType), std::move(decoded.value), std::move(decoded.wholeText)};
    event.payload["requestId"] = 0;
    return event;
}

namespace {

// The event of two texts, or the event that tells why they could not be read.
GavrinAgentEvent eventOfTexts(const char *eventType, const char *payload)
{
    try {
        return GavrinWorker::event(eventType, payload);
    } catch (const std::exception &e) {
        return GavrinAgentEvent{
            QStringLiteral("agent.error"),
            Json{{"error", json::toStd(QStringLiteral("event_handler_error: ") + QString::fromUtf8(e.what()))},
                 {"requestId", 0}}};
    }
}

GavrinAgentEvent eventOf(const GavrinAgentEventNative *record)
{
    return eventOfTexts(record ? record->eventType : nullptr, record ? record->payload : nullptr);
}

} // namespace

GavrinRawEvent GavrinRawEvent::of(const char *eventType, const char *payload)
{
    GavrinRawEvent raw;
    raw.typeLength = std::strlen(eventType);
    raw.texts.reserve(raw.typeLength + 1 + std::strlen(payload));
    raw.texts.append(eventType, raw.typeLength).push_back('\0');
    raw.texts.append(payload);
    return raw;
}

GavrinAgentEvent GavrinRawEvent::decoded() const { return eventOfTexts(texts.c_str(), texts.c_str() + typeLength + 1); }

void GavrinWorker::relayEvent(GavrinAgentEventNative *record)
{
    // On the engine's thread: reading the record is all it does with the
    // engine. Under the lock, so the relay is never cleared (after the
    // engine is freed) while an event is on its way.
    QMutexLocker lock(&g_relayMutex);
    if (!g_relay.worker)
        return;
    const bool small = !record || !record->payload || std::strlen(record->payload) <= kReadOnCallbackBytes;
    if (small && g_eventsAtWorker.load(std::memory_order_acquire) == 0) {
        // Its two texts, in one block: decoded where the event is handled.
        if (record && record->eventType && record->payload)
            g_relay.destination->post(GavrinRawEvent::of(record->eventType, record->payload));
        else
            g_relay.destination->post(eventOf(record));
        if (record) {
            g_relay.readRecords.push_back(record);
            // The first of a batch tells the worker; it takes the batch a little later.
            if (g_relay.readRecords.size() == 1)
                g_relay.worker->post(GavrinEventRecord{nullptr, false});
        }
        return;
    }
    g_eventsAtWorker.fetch_add(1, std::memory_order_acq_rel);
    if (!g_relay.worker->post(GavrinEventRecord{record, true}))
        g_eventsAtWorker.fetch_sub(1, std::memory_order_acq_rel);
}

void GavrinWorker::takeEventRecord(const GavrinEventRecord &taken)
{
    if (!taken.record) {
        if (!m_giveBackTimer.isActive())
            m_giveBackTimer.start();
        return;
    }
    if (taken.forward) {
        if (m_eventDestination)
            m_eventDestination->post(eventOf(taken.record));
        g_eventsAtWorker.fetch_sub(1, std::memory_order_acq_rel);
    }
    // Only into the engine that handed it over, while it lives.
    if (m_ctx && m_freeEvent)
        m_freeEvent(m_ctx, taken.record);
}

void GavrinWorker::giveBackReadRecords(bool all)
{
    // A slice at a time, so a request (a stop) waits for one slice at most;
    // what the callback adds meanwhile is taken in turn.
    std::size_t given = 0;
    for (;;) {
        if (m_toGiveBack.empty()) {
            QMutexLocker lock(&g_relayMutex);
            if (g_relay.owner == this)
                m_toGiveBack.swap(g_relay.readRecords);
            if (m_toGiveBack.empty())
                return;
        }
        if (!m_ctx || !m_freeEvent) {
            m_toGiveBack.clear();
            m_nextToGiveBack = 0;
            return;
        }
        while (m_nextToGiveBack < m_toGiveBack.size() && (all || given < kGiveBackSlice)) {
            m_freeEvent(m_ctx, m_toGiveBack[m_nextToGiveBack++]);
            ++given;
        }
        if (m_nextToGiveBack < m_toGiveBack.size()) {
            QTimer::singleShot(0, this, [this] { giveBackReadRecords(false); });
            return;
        }
        m_toGiveBack.clear();
        m_nextToGiveBack = 0;
    }
}

template <>
GavrinReplyOf<Type::setModelConfig>
GavrinWorker::call<Type::setModelConfig>(const GavrinRequest<Type::setModelConfig> &r)
{
    return guarded("Model config update failed: ", [&] {
        const CText config = CText::of(json::dumpString(r.modelProvider));
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_set_model_config")(m_ctx, config.get()),
              "Failed to set model config: ");
        return true;
    });
}

template <>
GavrinReplyOf<Type::sessionCreate> GavrinWorker::call<Type::sessionCreate>(const GavrinRequest<Type::sessionCreate> &r)
{
    return guarded("New session failed: ", [&] {
        const CText name = CText::optional(r.displayName);
        const CText workspace = CText::optional(r.workspaceDir);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::SessionCreateFn>("gavrin_session_create")(m_ctx, name.get(), workspace.get(),
                                                                                slot.get()),
              "Failed to create new session: ");
        return slot.take(m_ffi, QString());
    });
}

template <>
GavrinReplyOf<Type::sessionGetHistory>
GavrinWorker::call<Type::sessionGetHistory>(const GavrinRequest<Type::sessionGetHistory> &r)
{
    return guarded("Get history failed: ", [&] {
        const CText session = CText::optional(r.sessionId);
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::GetHistoryFn>("gavrin_session_get_history")(
                  m_ctx, session.get(), static_cast<int32_t>(r.maxMessages.value_or(-1)), slot.get()),
              "Failed to get history: ");
        // The engine's bytes go as soon as they are decoded, and the items are
        // moved out of the decoded array: a long history is held once at a time.
        // An item holds the start of a huge tool call's arguments, what the
        // chat shows of them (as an event's payload does).
        Json history = decodeEngineJson(slot.takeBytes(m_ffi, QByteArrayLiteral("[]")), gavrin::kValuesPerMember);
        return GavrinCall<Type::sessionGetHistory>::read(std::move(history));
    });
}

template <>
GavrinReplyOf<Type::sessionDestroy>
GavrinWorker::call<Type::sessionDestroy>(const GavrinRequest<Type::sessionDestroy> &r)
{
    guarded("Delete session failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_session_destroy")(m_ctx, session.get()),
              "Failed to delete session: ");
        return std::monostate();
    });
    m_sessions.dispose(r.sessionId);
    return std::monostate();
}

template <>
GavrinReplyOf<Type::sessionRename> GavrinWorker::call<Type::sessionRename>(const GavrinRequest<Type::sessionRename> &r)
{
    return guarded("Rename session failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        const CText name = CText::of(r.displayName);
        check(m_ffi.resolve<gavrin_c::CtxTextTextFn>("gavrin_session_rename")(m_ctx, session.get(), name.get()),
              "Failed to rename session: ");
        return std::monostate();
    });
}

template <>
GavrinReplyOf<Type::sessionList> GavrinWorker::call<Type::sessionList>(const GavrinRequest<Type::sessionList> &)
{
    return guarded("List sessions failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_session_list")(m_ctx, slot.get()), "Failed to list sessions: ");
        return GavrinCall<Type::sessionList>::read(decodeEngineJson(slot.takeBytes(m_ffi, QByteArrayLiteral("{}"))));
    });
}

template <>
GavrinReplyOf<Type::automationStart>
GavrinWorker::call<Type::automationStart>(const GavrinRequest<Type::automationStart> &)
{
    return guarded("Start automation scheduler failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_automation_start")(m_ctx),
              "Failed to start automation scheduler: ");
        return std::monostate();
    });
}

template <>
GavrinReplyOf<Type::automationStop>
GavrinWorker::call<Type::automationStop>(const GavrinRequest<Type::automationStop> &)
{
    return guarded("Stop automation scheduler failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_automation_stop")(m_ctx), "Failed to stop automation scheduler: ");
        return std::monostate();
    });
}

template <>
GavrinReplyOf<Type::automationAdd> GavrinWorker::call<Type::automationAdd>(const GavrinRequest<Type::automationAdd> &r)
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
        return slot.take(m_ffi, QString());
    });
}

template <>
GavrinReplyOf<Type::automationRemove>
GavrinWorker::call<Type::automationRemove>(const GavrinRequest<Type::automationRemove> &r)
{
    return guarded("Remove automation job failed: ", [&] {
        const CText job = CText::of(r.jobId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_automation_remove")(m_ctx, job.get()),
              "Failed to remove automation job: ");
        return true;
    });
}

template <>
GavrinReplyOf<Type::automationList>
GavrinWorker::call<Type::automationList>(const GavrinRequest<Type::automationList> &)
{
    return guarded("List automation jobs failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_automation_list")(m_ctx, slot.get()),
              "Failed to list automation jobs: ");
        return GavrinCall<Type::automationList>::read(
            decodeEngineJson(slot.takeBytes(m_ffi, QByteArrayLiteral("{\"jobs\":[]}"))));
    });
}

template <>
GavrinReplyOf<Type::automationSessionList>
GavrinWorker::call<Type::automationSessionList>(const GavrinRequest<Type::automationSessionList> &)
{
    return guarded("List automation sessions failed: ", [&] {
        GavrinFFI::OutSlot slot;
        check(m_ffi.resolve<gavrin_c::CtxOutFn>("gavrin_automation_list_sessions")(m_ctx, slot.get()),
              "Failed to list automation sessions: ");
        return GavrinCall<Type::automationSessionList>::read(
            decodeEngineJson(slot.takeBytes(m_ffi, QByteArrayLiteral("{\"sessions\":[]}"))));
    });
}

template <>
GavrinReplyOf<Type::automationUpdate>
GavrinWorker::call<Type::automationUpdate>(const GavrinRequest<Type::automationUpdate> &r)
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
        return true;
    });
}

template <>
GavrinReplyOf<Type::registerMcpService>
GavrinWorker::call<Type::registerMcpService>(const GavrinRequest<Type::registerMcpService> &r)
{
    return guarded("MCP service registration failed: ", [&] {
        const CText config = CText::of(json::dumpString(r.serviceConfig));
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_mcp_register_service")(m_ctx, config.get()),
              "Failed to register MCP service: ");
        return true;
    });
}

template <>
GavrinReplyOf<Type::sessionStop> GavrinWorker::call<Type::sessionStop>(const GavrinRequest<Type::sessionStop> &r)
{
    return guarded("Agent stop failed: ", [&] {
        const CText session = CText::optional(r.sessionId);
        check(m_ffi.resolve<gavrin_c::CtxTextFn>("gavrin_session_stop")(m_ctx, session.get()),
              "Failed to stop agent: ");
        return true;
    });
}

template <>
GavrinReplyOf<Type::sessionStopAll>
GavrinWorker::call<Type::sessionStopAll>(const GavrinRequest<Type::sessionStopAll> &)
{
    return guarded("Agent stop all failed: ", [&] {
        check(m_ffi.resolve<gavrin_c::CtxFn>("gavrin_session_stop_all")(m_ctx), "Failed to stop all sessions: ");
        return true;
    });
}

template <>
GavrinReplyOf<Type::sessionSetApproval>
GavrinWorker::call<Type::sessionSetApproval>(const GavrinRequest<Type::sessionSetApproval> &r)
{
    return guarded("Set approval response failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        const CText toolCall = CText::of(r.toolCallId);
        check(m_ffi.resolve<gavrin_c::SetApprovalFn>("gavrin_session_set_approval")(
                  m_ctx, session.get(), toolCall.get(), static_cast<int32_t>(r.decision)),
              "Failed to set approval response: ");
        return true;
    });
}

template <>
GavrinReplyOf<Type::sessionSetToolUserResponse>
GavrinWorker::call<Type::sessionSetToolUserResponse>(const GavrinRequest<Type::sessionSetToolUserResponse> &r)
{
    return guarded("Set tool response failed: ", [&] {
        const CText session = CText::of(r.sessionId);
        const CText toolCall = CText::of(r.toolCallId);
        const CText response = CText::of(r.responseText);
        check(m_ffi.resolve<gavrin_c::SetToolResponseFn>("gavrin_session_set_tool_user_response")(
                  m_ctx, session.get(), toolCall.get(), response.get()),
              "Failed to set tool response: ");
        return true;
    });
}

bool GavrinWorker::setBinary(const char *symbol, const char *statusPrefix, const GavrinBinaryRequest &r)
{
    return guarded(nullptr, [&] {
        const CText cVersion = CText::optional(r.version);
        const CText cPath = CText::optional(r.path);
        const CText cFolder = CText::optional(r.folder);
        check(m_ffi.resolve<gavrin_c::SetBinaryFn>(symbol)(m_ctx, static_cast<int32_t>(r.type), cVersion.get(),
                                                           cPath.get(), cFolder.get()),
              statusPrefix);
        return true;
    });
}

template <>
GavrinReplyOf<Type::setPythonBinary>
GavrinWorker::call<Type::setPythonBinary>(const GavrinRequest<Type::setPythonBinary> &r)
{
    return setBinary("gavrin_set_python_binary", "Failed to set Python binary: ", r);
}

template <>
GavrinReplyOf<Type::setNodeBinary> GavrinWorker::call<Type::setNodeBinary>(const GavrinRequest<Type::setNodeBinary> &r)
{
    return setBinary("gavrin_set_node_binary", "Failed to set Node binary: ", r);
}

// ---- turns ----

void GavrinWorker::sessionProcessMessage(GavrinRequest<Type::sessionProcessMessage> request, TurnDone done)
{
    requireContext();
    m_sessions.runTurn(std::move(request), m_ctx, std::move(done));
}

GavrinReplyValue GavrinWorker::serve(const GavrinCallRequest &request)
{
    return std::visit(
        [&]<GavrinWorkerMessageType T>(const GavrinTypedRequest<T> &typed) -> GavrinReplyValue {
            if constexpr (T == Type::initialize || T == Type::shutdown || T == Type::sessionProcessMessage)
                throw GavrinFailure::plain(
                    QStringLiteral("%1 is served by the worker thread").arg(gavrinWorkerMessageTypeName(T)));
            else
                return call<T>(typed.request);
        },
        request);
}

// ---- shutdown ----

void GavrinWorker::disposeResources()
{
    bool released = true;
    try {
        m_sessions.endAll();
        if (m_ctx) {
            // Records the engine still hands over while it is being freed are
            // not given back into it: the worker holds no context from here on.
            m_giveBackTimer.stop();
            giveBackReadRecords(true);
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
