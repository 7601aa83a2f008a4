#pragma once
// Hands each "agent.approval" of the engine to exactly one chat screen: the
// screen of the session it names (read at the top level and inside "request"
// and "approval", under every key spelling); one that names no session goes
// to the screen with a turn in flight, else to the active screen. An approval
// that no screen takes is rejected (1) at once, so a turn never waits on a
// screen that is not there; one that names no session is then answered with
// an empty session id. A huge one (that came as its head, or of many values)
// is read on the thread pool first.
#include "core/state/provider.h"
#include "core/util/json.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

class ChatController;

class ChatApprovalRouter : public QObject {
    Q_OBJECT
public:
    // Created on first use (the application creates it at start); lives for the process.
    static ChatApprovalRouter &instance();

    void attach(ChatController *controller);
    void detach(ChatController *controller);

    // The request of an event payload: each member read from the payload
    // itself, else from its "approval", else from its "request". `sessionId`
    // stays empty when the payload names no session.
    static GavrinApprovalRequest buildApprovalRequest(const Json &payload);

    // How long a decision is waited for (30 s).
    static std::chrono::milliseconds timeout();
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);

    // The screen that takes an approval for `sessionId` ("" when none is named), or none.
    ChatController *targetFor(const QString &sessionId) const;

private:
    ChatApprovalRouter();
    QCoro::Task<> routeLarge(std::shared_ptr<const GavrinAgentEvent> event);
    void route(GavrinApprovalRequest request);
    static QCoro::Task<> answerThroughScreen(QPointer<ChatController> controller, GavrinApprovalRequest request);

    QList<QPointer<ChatController>> m_controllers;
};

// The process's one router, for the chat controllers.
ServiceProvider<ChatApprovalRouter> &chatApprovalRouterProvider();
