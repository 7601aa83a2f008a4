#include "features/chat/controllers/chat_approval_waiter.h"

#include "core/util/next_signal.h"

#include <QPointer>

ChatApprovalWaiter::ChatApprovalWaiter(std::chrono::milliseconds timeout)
{
    m_timer.setSingleShot(true);
    // A coarse timer of 30 s rounds to whole seconds and may end the wait half
    // a second early, discarding a click made in time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { complete(kTimeout); });
    m_timer.start(timeout);
}

void ChatApprovalWaiter::complete(int decision)
{
    if (m_decision)
        return;
    m_timer.stop();
    m_decision = decision;
    Q_EMIT decided(decision);
}

QCoro::Task<int> ChatApprovalWaiter::decision()
{
    QPointer<ChatApprovalWaiter> self(this);
    if (!m_decision)
        co_await nextSignal(this, &ChatApprovalWaiter::decided);
    co_return self && self->m_decision ? *self->m_decision : kReject;
}
