/*
 * Receives the engine's approval events through a client listener registered in the constructor.
 * Each payload becomes a GavrinApprovalRequest, and targetFor() picks one attached chat controller
 * for it. The chosen screen waits for the user in answerThroughScreen, and sendDecision returns
 * the decision to the engine; with no screen the request is rejected at once. Payloads that came
 * as text or are large are parsed on the thread pool by routeLarge, which calls route() only while
 * the router still exists. Controllers are held as QPointer, so destroyed ones are skipped.
 */
#include "features/chat/controllers/chat_approval_router.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/payload_reader.h"
#include "features/chat/controllers/chat_approval_waiter.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Each waiter reads this when it is created, so a change affects later approvals only.
std::chrono::milliseconds g_timeout{30'000};

// Answering is best effort. Without a client nothing is sent, and a failed call is logged instead
// of rethrown, so the detached task does not end in an exception.
QCoro::Task<> sendDecision(GavrinApprovalRequest request, int decision)
{
    GavrinClient *client = gavrinClientProvider().value();
    if (!client)
        co_return;
    try {
        co_await client->sessionSetApproval(request.sessionId, request.toolCallId, decision);
    } catch (...) {
        AppLogger::error(QStringLiteral("回传审批决策失败: ") + exceptionText(std::current_exception()));
    }
}

} // namespace

ChatApprovalRouter &ChatApprovalRouter::instance()
{
    // Never destroyed: time-outs may still be pending while the process exits.
    static ChatApprovalRouter *router = new ChatApprovalRouter();
    return *router;
}

ORVANTA_PROVIDER(ServiceProvider<ChatApprovalRouter>, chatApprovalRouterProvider, &ChatApprovalRouter::instance())

ChatApprovalRouter::ChatApprovalRouter()
{
    // Every engine event reaches this listener, and only "agent.approval" is handled. A small,
    // already parsed payload is routed synchronously. One that came as text, or that
    // ToolCallParser counts as large, is kept and read off the main thread.
    GavrinClient::addEventListener(this, [this](const GavrinAgentEvent &event) {
        if (event.eventType != QLatin1String("agent.approval"))
            return;
        if (event.payloadText.isEmpty() && !ToolCallParser::isLargePayload(event.payload))
            route(buildApprovalRequest(event.payload));
        else
            async::detach(routeLarge(GavrinClient::keep(event)), QStringLiteral("[Chat] 审批"));
    });
}

std::chrono::milliseconds ChatApprovalRouter::timeout() { return g_timeout; }

void ChatApprovalRouter::setTimeoutForTesting(std::chrono::milliseconds timeout)
{
    // A zero or negative value restores the default, so a time-out of 0 ms becomes 30 s.
    g_timeout = timeout.count() > 0 ? timeout : std::chrono::milliseconds(30'000);
}

void ChatApprovalRouter::attach(ChatController *controller)
{
    // Null pointers and controllers already attached are ignored, so each screen appears once.
    if (controller && !m_controllers.contains(controller))
        m_controllers.append(controller);
}

void ChatApprovalRouter::detach(ChatController *controller)
{
    // Entries whose controller is already destroyed are also pruned here.
    m_controllers.removeIf([controller](const QPointer<ChatController> &c) { return !c || c == controller; });
}

GavrinApprovalRequest ChatApprovalRouter::buildApprovalRequest(const Json &payload)
{
    // Looked up where it is rather than merged: a copy of every member would
    // cost as much as the payload.
    const Json *sources[] = {&payload, json::find(payload, "approval"), json::find(payload, "request")};
    const auto member = [&sources](const char *key) -> const Json * {
        for (const Json *source : sources)
            if (source && source->is_object())
                if (const Json *value = json::find(*source, key))
                    return value;
        return nullptr;
    };
    // Takes the first spelling whose text is non-blank after trimming. For example, an empty
    // "sessionKey" and a "session_id" of " s1 " give "s1".
    const auto firstText = [&member](std::initializer_list<const char *> keys) {
        for (const char *key : keys)
            if (QString text = payload::text(member(key)).trimmed(); !text.isEmpty())
                return text;
        return QString();
    };
    GavrinApprovalRequest request;
    request.sessionId = firstText({"sessionKey", "session_key", "sessionId", "session_id"});
    request.toolCallId = firstText({"toolCallId", "tool_call_id"});
    request.command = firstText({"command"});
    return request;
}

ChatController *ChatApprovalRouter::targetFor(const QString &sessionId) const
{
    QList<ChatController *> live;
    for (const QPointer<ChatController> &c : m_controllers)
        if (c)
            live << c.data();
    // Prefers the active screen among the candidates, else the first one in attach order, else
    // none.
    const auto pick = [](const QList<ChatController *> &candidates) -> ChatController * {
        for (ChatController *c : candidates)
            if (c->state().isActive)
                return c;
        return candidates.isEmpty() ? nullptr : candidates.first();
    };
    // With a named session, only screens showing that session qualify, and a running one comes
    // first. If none shows it, the result is null and route() rejects the request.
    if (!sessionId.isEmpty()) {
        QList<ChatController *> owners;
        for (ChatController *c : live)
            if (c->state().sessionKey == sessionId)
                owners << c;
        QList<ChatController *> running;
        for (ChatController *c : owners)
            if (c->state().isProcessing)
                running << c;
        return running.isEmpty() ? pick(owners) : pick(running);
    }
    // With no session named, a screen with a turn in flight is preferred. Otherwise the first
    // active screen whose session is not a draft is taken.
    QList<ChatController *> running;
    for (ChatController *c : live)
        if (c->state().isProcessing)
            running << c;
    if (!running.isEmpty())
        return pick(running);
    for (ChatController *c : live)
        if (c->state().isActive && !isDraftSessionKey(c->state().sessionKey))
            return c;
    return nullptr;
}

QCoro::Task<> ChatApprovalRouter::routeLarge(std::shared_ptr<const GavrinAgentEvent> event)
{
    QPointer<ChatApprovalRouter> self(this);
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    QFuture<GavrinApprovalRequest> reading = QtConcurrent::run([event] {
        // One that came as its head is read whole from its text.
        return event->payloadText.isEmpty() ? buildApprovalRequest(event->payload)
                                            : buildApprovalRequest(event->wholePayload());
    });
    // The coroutine resumes on the router's thread once the pool finishes, so route() and
    // m_controllers are not touched from the pool.
    GavrinApprovalRequest request = co_await reading;
    // The kept event is handed back to the client only after its request has been read.
    GavrinClient::release(std::move(event));
    if (self)
        route(std::move(request));
}

void ChatApprovalRouter::route(GavrinApprovalRequest request)
{
    ChatController *target = targetFor(request.sessionId);
    if (target) {
        // A request that names no session takes the chosen screen's session key, so the decision
        // is sent for that session.
        if (request.sessionId.isEmpty())
            request.sessionId = target->state().sessionKey;
        async::detach(answerThroughScreen(target, request), QStringLiteral("[Chat] 审批"));
        return;
    }
    AppLogger::warning(QStringLiteral("[Chat] 没有会话界面接收审批请求，直接拒绝: session=%1 toolCallId=%2")
                           .arg(request.sessionId, request.toolCallId));
    async::detach(sendDecision(request, ChatApprovalWaiter::kReject), QStringLiteral("[Chat] 审批"));
}

QCoro::Task<> ChatApprovalRouter::answerThroughScreen(QPointer<ChatController> controller,
                                                      GavrinApprovalRequest request)
{
    int decision = ChatApprovalWaiter::kReject;
    // A screen destroyed before this runs yields a rejection, which is still sent.
    if (controller)
        decision = co_await controller->waitForApprovalDecision(request);
    co_await sendDecision(request, decision);
}
