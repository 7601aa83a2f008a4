#pragma once
// What the engine waits on the user for in one chat screen: a command's
// approval (the inline card, its 30 s time-out, one at a time) and a question
// (the overlay above the input bar, answered, skipped or, when its data is
// malformed, answered with the error at once). Its state is a provider; each
// step publishes one new value.
#include "core/state/provider.h"
#include "features/chat/models/tool_call_bubble_data.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatApprovalWaiter;
class ChatTranscript;

struct ChatApprovalsAndQuestionsState {
    std::optional<GavrinApprovalRequest> pendingApproval;
    bool isApprovalPending = false;
    std::optional<ToolCallEntry> pendingQuestionEntry;
};

class ChatApprovalsAndQuestions : public QObject {
    Q_OBJECT
public:
    // Refused commands are marked in `transcript`.
    explicit ChatApprovalsAndQuestions(ChatTranscript &transcript, QObject *parent = nullptr);

    const ChatApprovalsAndQuestionsState &state() const { return m_state.value(); }
    ValueProvider<ChatApprovalsAndQuestionsState> &provider() { return m_state; }

    // Shows the approval and gives the decision: 1 at once while another one
    // is shown, 2 when the time runs out. A refusal is marked on its command.
    QCoro::Task<int> waitForDecision(GavrinApprovalRequest request);
    // The approval card's buttons: 0 runs, 1 rejects; after the time-out nothing happens.
    void resolve(int decision);

    // A question of the session `key` arrived; malformed ones are answered
    // with their error text at once (the overlay still shows).
    void showQuestion(const ToolCallEntry &entry, const QString &key);
    // A reloaded history's unanswered question, unless one is shown or this
    // screen has settled it.
    void restoreQuestion(const std::optional<ToolCallEntry> &entry);
    // Sends the answer (empty: skipped) to the question shown; true once the
    // engine took it. A failure leaves the question shown.
    QCoro::Task<bool> submitAnswers(QString key, QString text);
    void hideQuestion();
    // A stop hides the question without answering it.
    void hideQuestionForStop();

Q_SIGNALS:
    void approvalShown();
    void snackBarRequested(const QString &text, int durationMs);

private:
    void recordDecision(const QString &toolCallId, int decision);
    void change(const std::function<void(ChatApprovalsAndQuestionsState &)> &edit);
    static QCoro::Task<> answerMalformedQuestion(QString key, QString toolCallId, QString text);

    ChatTranscript &m_transcript;
    StateProvider<ChatApprovalsAndQuestionsState> m_state;
    QPointer<ChatApprovalWaiter> m_approvalWaiter;
    // The tool calls of the questions this screen answered, skipped or hid
    // for a stop: no history reload brings one back. The engine's record
    // still counts a skipped one (its answer is empty) or a stopped one as
    // unanswered, and a reload can land before the session leaves the
    // streaming set.
    QSet<QString> m_settledQuestionIds;
};
