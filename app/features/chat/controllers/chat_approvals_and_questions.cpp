/*
 * Holds one chat screen's pending approval and pending question, publishing each change as a whole
 * new ChatApprovalsAndQuestionsState through change(). waitForDecision creates a
 * ChatApprovalWaiter, shows the card and resumes when resolve() or the waiter's timer completes
 * it; refusals are marked in the transcript. Questions are set by showQuestion or restoreQuestion
 * and cleared after a successful submitAnswers or a stop. m_settledQuestionIds keeps a cleared
 * question from returning on a history reload.
 */
#include "features/chat/controllers/chat_approvals_and_questions.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/controllers/chat_approval_waiter.h"
#include "features/chat/controllers/chat_transcript.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <stdexcept>

ChatApprovalsAndQuestions::ChatApprovalsAndQuestions(ChatTranscript &transcript, QObject *parent)
    : QObject(parent), m_transcript(transcript)
{}

// The state is copied, edited and set, so listeners see one new value per call even when the edit
// touches several fields.
void ChatApprovalsAndQuestions::change(const std::function<void(ChatApprovalsAndQuestionsState &)> &edit)
{
    ChatApprovalsAndQuestionsState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}

// --- approvals --------------------------------------------------------------

QCoro::Task<int> ChatApprovalsAndQuestions::waitForDecision(GavrinApprovalRequest request)
{
    QPointer<ChatApprovalsAndQuestions> self(this);
    // Only one approval runs at a time. A second request, arriving while a card is shown or a
    // waiter is still alive, is refused without disturbing the shown card.
    if (state().isApprovalPending || m_approvalWaiter) {
        AppLogger::warning(QStringLiteral("[Chat] 已有待处理的审批，新的审批请求直接拒绝: ") + request.toolCallId);
        recordDecision(request.toolCallId, ChatApprovalWaiter::kReject);
        co_return ChatApprovalWaiter::kReject;
    }
    // The waiter belongs to no screen: its time-out runs on if the screen goes.
    QPointer<ChatApprovalWaiter> waiter = new ChatApprovalWaiter(ChatApprovalRouter::timeout());
    // Only a guarded pointer is kept. The waiter has no parent and is deleted with deleteLater
    // once its decision has been read.
    m_approvalWaiter = waiter;
    change([&](ChatApprovalsAndQuestionsState &s) {
        s.pendingApproval = request;
        s.isApprovalPending = true;
    });
    Q_EMIT approvalShown();

    // This resumes on a click through resolve() or on the time-out. The screen may be gone by
    // then, so members are reached only through `self`.
    const int decision = co_await waiter->decision();
    AppLogger::info(QStringLiteral("用户批准决策: ") + QString::number(decision));
    if (waiter)
        waiter->deleteLater();
    // If the screen is gone, the decision still reaches the caller, but nothing is recorded and no
    // state is reset.
    if (!self)
        co_return decision;
    ProviderBatch batch;
    self->recordDecision(request.toolCallId, decision);
    // The state is reset only if this waiter is still the current one.
    if (self->m_approvalWaiter == waiter) {
        self->m_approvalWaiter = nullptr;
        self->change([](ChatApprovalsAndQuestionsState &s) {
            s.isApprovalPending = false;
            s.pendingApproval.reset();
        });
    }
    co_return decision;
}

void ChatApprovalsAndQuestions::recordDecision(const QString &toolCallId, int decision)
{
    // Only refusals and time-outs are marked. A run decision, or a request without a tool call id,
    // leaves the transcript unchanged.
    if (decision == ChatApprovalWaiter::kRun || toolCallId.isEmpty())
        return;
    m_transcript.recordRefusal(toolCallId, decision);
}

void ChatApprovalsAndQuestions::resolve(int decision)
{
    // With no waiter, or one already decided by its time-out, a late click does nothing.
    if (!m_approvalWaiter || m_approvalWaiter->isDone())
        return;
    m_approvalWaiter->complete(decision);
}

// --- questions --------------------------------------------------------------

void ChatApprovalsAndQuestions::showQuestion(const ToolCallEntry &entry, const QString &key)
{
    change([&](ChatApprovalsAndQuestionsState &s) { s.pendingQuestionEntry = entry; });
    // The question is marked settled before it is answered, so a reload cannot restore it. The
    // reply uses its error text, or a fixed fallback when there is none.
    if (entry.questionData.hasError) {
        m_settledQuestionIds.insert(entry.toolCallId);
        const QString answer = entry.questionData.errorMessage.value_or(QStringLiteral("用户提问数据格式错误"));
        async::detach(answerMalformedQuestion(key, entry.toolCallId, answer),
                      QStringLiteral("[Chat] 提问解析错误回传"));
    }
}

void ChatApprovalsAndQuestions::restoreQuestion(const std::optional<ToolCallEntry> &entry)
{
    // A question is restored only when none is shown, so a newer live question is not replaced,
    // and only if this screen has not settled it.
    if (!state().pendingQuestionEntry && entry && !m_settledQuestionIds.contains(entry->toolCallId))
        change([&](ChatApprovalsAndQuestionsState &s) { s.pendingQuestionEntry = entry; });
}

QCoro::Task<> ChatApprovalsAndQuestions::answerMalformedQuestion(QString key, QString toolCallId, QString text)
{
    GavrinClient *client = gavrinClientProvider().value();
    // Without a client the answer is silently dropped.
    if (!client)
        co_return;
    try {
        co_await client->sessionSetToolUserResponse(key, toolCallId, text);
    } catch (...) {
        AppLogger::error(QStringLiteral("自动回传提问解析错误失败: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<bool> ChatApprovalsAndQuestions::submitAnswers(QString key, QString text)
{
    QPointer<ChatApprovalsAndQuestions> self(this);
    if (!state().pendingQuestionEntry)
        co_return false;
    // The id is read before the await, because the shown question can change while the answer is
    // in flight.
    const QString toolCallId = state().pendingQuestionEntry->toolCallId;
    GavrinClient *client = gavrinClientProvider().value();
    try {
        // A missing client is thrown so it takes the same path as a failed call: it is logged, a 4
        // s snack bar appears, and the result is false with the question still shown.
        if (!client)
            throw std::logic_error("Gavrin not initialized");
        co_await client->sessionSetToolUserResponse(key, toolCallId, text);
    } catch (...) {
        AppLogger::error(QStringLiteral("问答提交失败: ") + exceptionText(std::current_exception()));
        const QString failure = userFailureText(std::current_exception());
        if (self)
            Q_EMIT self->snackBarRequested(QStringLiteral("提交失败：") + failure, 4000);
        co_return false;
    }
    if (self) {
        // The question is settled even if a newer one now shows, so a reload cannot bring the
        // answered one back.
        self->m_settledQuestionIds.insert(toolCallId);
        // The engine may have asked its next question meanwhile: that one stays.
        if (self->state().pendingQuestionEntry && self->state().pendingQuestionEntry->toolCallId == toolCallId)
            self->hideQuestion();
    }
    co_return true;
}

void ChatApprovalsAndQuestions::hideQuestionForStop()
{
    // A stopped question is settled too, since the engine's record still lists it as unanswered.
    if (state().pendingQuestionEntry)
        m_settledQuestionIds.insert(state().pendingQuestionEntry->toolCallId);
    hideQuestion();
}

void ChatApprovalsAndQuestions::hideQuestion()
{
    // Nothing is published when no question is shown.
    if (state().pendingQuestionEntry)
        change([](ChatApprovalsAndQuestionsState &s) { s.pendingQuestionEntry.reset(); });
}
