#include "features/chat/controllers/chat_approval_router.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/payload_reader.h"
#include "features/chat/controllers/chat_approval_waiter.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/providers/chat_state_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

namespace {

std::chrono::milliseconds g_timeout{30'000};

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
    GavrinClient::addEventListener(this, [this](const GavrinAgentEvent &event) {
        if (event.eventType == QLatin1String("agent.approval"))
            route(event.wholePayload()); // a huge one came as its head
    });
}

std::chrono::milliseconds ChatApprovalRouter::timeout() { return g_timeout; }

void ChatApprovalRouter::setTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_timeout = timeout.count() > 0 ? timeout : std::chrono::milliseconds(30'000);
}

void ChatApprovalRouter::attach(ChatController *controller)
{
    if (controller && !m_controllers.contains(controller))
        m_controllers.append(controller);
}

void ChatApprovalRouter::detach(ChatController *controller)
{
    m_controllers.removeIf([controller](const QPointer<ChatController> &c) { return !c || c == controller; });
}

GavrinApprovalRequest ChatApprovalRouter::buildApprovalRequest(const Json &payload)
{
    Json merged = Json::object();
    for (const char *nested : {"request", "approval"}) {
        const Json *inner = json::find(payload, nested);
        if (inner && inner->is_object())
            for (auto it = inner->begin(); it != inner->end(); ++it)
                merged[it.key()] = it.value();
    }
    if (payload.is_object())
        for (auto it = payload.begin(); it != payload.end(); ++it)
            merged[it.key()] = it.value();
    GavrinApprovalRequest request;
    request.sessionId = payload::firstText(merged, {"sessionKey", "session_key", "sessionId", "session_id"});
    request.toolCallId = payload::firstText(merged, {"toolCallId", "tool_call_id"});
    request.command = payload::firstText(merged, {"command"});
    return request;
}

ChatController *ChatApprovalRouter::targetFor(const QString &sessionId) const
{
    QList<ChatController *> live;
    for (const QPointer<ChatController> &c : m_controllers)
        if (c)
            live << c.data();
    const auto pick = [](const QList<ChatController *> &candidates) -> ChatController * {
        for (ChatController *c : candidates)
            if (c->state().isActive)
                return c;
        return candidates.isEmpty() ? nullptr : candidates.first();
    };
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

void ChatApprovalRouter::route(const Json &payload)
{
    GavrinApprovalRequest request = buildApprovalRequest(payload);
    ChatController *target = targetFor(request.sessionId);
    if (target) {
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
    if (controller)
        decision = co_await controller->waitForApprovalDecision(request);
    co_await sendDecision(request, decision);
}
