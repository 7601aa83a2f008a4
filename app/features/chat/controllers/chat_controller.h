#pragma once
// The conversation of one chat screen, without any widget: it runs the turn
// (a send from the composer to the engine's answer), stop, history loads and
// session switches, and hands each engine event of its session to the part
// it concerns. The screen (ChatScreen) watches its state and forwards the
// user's actions; tests drive it directly against the stand-in engine.
//
// Its parts, one concern each: ChatTranscript (the items shown and the live
// reply), ChatComposer (text, attachments, expert, model and folder),
// ChatApprovalsAndQuestions (what the engine waits on the user for),
// ChatTurn (a send's engine call), ChatHistoryLoader (what the engine kept of
// the session) and ChatTokenRefresh (the silent token refresh).
//
// State is four providers: this conversation's own (stateProvider), the
// transcript's (what the timeline shows), the composer's, and the approvals
// and questions'; each step publishes new values, the writes of one step
// inside a ProviderBatch.
// Text appended to the live reply publishes nothing: it is
// streamingTextGrew(), once per turn of the event loop. Work that outlives
// the controller (a send, an approval time-out) still finishes: it clears the
// session's streaming mark and answers the engine, and skips the state.
#include "core/util/completion.h"
#include "features/chat/controllers/chat_approvals_and_questions.h"
#include "features/chat/controllers/chat_composer.h"
#include "features/chat/controllers/chat_history_loader.h"
#include "features/chat/controllers/chat_token_refresh.h"
#include "features/chat/controllers/chat_transcript.h"
#include "features/chat/controllers/chat_turn.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/models/expert.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

struct ChatConversationState {
    QString sessionKey;
    bool isActive = false;
    bool isNewSession = true;
    bool isHistoryLoading = false;
    bool isProcessing = false;
    bool isLoading = false;
    bool isStopping = false;
    bool isCreatingSession = false;

    // A send is being prepared or runs: pickers and attachment controls are locked.
    bool isLocked() const { return isLoading || isCreatingSession; }
    // The session's key is among `streamingSessions`, or a send is being prepared or runs.
    bool isBusy(const SessionKeySet &streamingSessions) const;
};

class ChatController : public QObject {
    Q_OBJECT
public:
    // The list counts as at its end within this distance (logical pixels).
    static constexpr int kAutoScrollZone = 120;

    static inline const QString kCreateFailedText = QStringLiteral("抱歉，创建新会话失败，请稍后重试。");
    static inline const QString kTurnFailedPrefix = QStringLiteral("抱歉，处理你的消息时出错了: ");
    static inline const QString kModelMissing = ChatTurn::kModelMissing;
    static inline const QString kSdkNotInitialized = ChatTurn::kSdkNotInitialized;

    // `sessionKey` blank or "__draft__": a new chat. The first-frame work
    // (result cards, pending expert draft or history load) runs on the next
    // turn of the event loop.
    explicit ChatController(const QString &sessionKey, bool isActive, QObject *parent = nullptr);
    ~ChatController() override;

    // The host's inputs changed: session switch, activation, deactivation.
    void setInputs(const QString &sessionKey, bool isActive);

    // --- state, each also as the provider the screen watches
    const ChatConversationState &state() const { return m_state.value(); }
    ValueProvider<ChatConversationState> &stateProvider() { return m_state; }
    const ChatTranscriptState &transcript() const { return m_transcript.state(); }
    ValueProvider<ChatTranscriptState> &transcriptProvider() { return m_transcript.provider(); }
    const ChatComposerState &composer() const { return m_composer.state(); }
    ValueProvider<ChatComposerState> &composerProvider() { return m_composer.provider(); }
    // The approval and the question waiting on the user.
    const ChatApprovalsAndQuestionsState &asks() const { return m_asks.state(); }
    ValueProvider<ChatApprovalsAndQuestionsState> &asksProvider() { return m_asks.provider(); }

    // --- composer and choices (ChatComposer)
    QString composerText() const { return m_composer.text(); }
    // The view reports what the user typed (no composerTextChanged back).
    void setComposerText(const QString &text) { m_composer.setText(text); }
    void setPendingAttachments(const QStringList &paths) { m_composer.setPendingAttachments(paths); }
    void setDragHovering(bool hovering) { m_composer.setDragHovering(hovering); }
    // Empties the pending attachments and the drag-hover flag.
    void discardPendingAttachments() { m_composer.discardPendingAttachments(); }
    void setSelectedExpert(const std::optional<Expert> &expert) { m_composer.setSelectedExpert(expert); }
    void setSelectedModelId(const std::optional<QString> &id) { m_composer.setSelectedModelId(id); }
    void setSelectedWorkingDirectory(const std::optional<QString> &folder)
    {
        m_composer.setSelectedWorkingDirectory(folder);
    }

    // Reads the stored model list and selection (once, at creation).
    void loadModelOptions() { m_composer.loadModelOptions(); }

    // --- input bar actions (each ignored while a send locks the bar)
    // Adds files in order, up to ten; pending ones are not added twice. Tells
    // the user (snack bar) about duplicates and a full list.
    void appendAttachments(const QStringList &paths);
    void removeAttachmentAt(int index);
    void clearAttachments();
    // The model menu: selects the id and stores it as the default.
    void selectModel(const QString &id) { m_composer.selectModel(id); }
    // The expert menu: selects the expert (none: "不使用专家"); its role file
    // is fetched in the background so that the next send finds it on disk.
    void selectExpertFromMenu(const std::optional<Expert> &expert) { m_composer.selectExpertFromMenu(expert); }
    // A folder for the new chat; refused (snack bar `refusedText`) when it is
    // not an existing folder.
    void chooseWorkingDirectory(const QString &path, const QString &refusedText);
    // Takes the expert (and prompt) chosen in the expert store into this draft.
    void consumePendingDraft(const Expert &expert);

    // --- actions
    // Enter or the send button: sends the composer's text and attachments, or
    // answers a pending question.
    QCoro::Task<> sendMessage();
    // The stop button.
    QCoro::Task<> requestStop();
    // The approval card's buttons: 0 runs, 1 rejects; after the time-out nothing happens.
    void resolveApproval(int decision) { m_asks.resolve(decision); }
    QCoro::Task<> submitQuestionAnswers(QString text);
    QCoro::Task<> skipQuestionAnswers();
    void hideQuestionOverlay() { m_asks.hideQuestion(); }
    // The show-more item: 20 more timeline items (on the next turn of the loop).
    void showMoreHistory() { m_transcript.showMore(); }
    // Reloads the timeline from the engine's history of `key`.
    QCoro::Task<> loadHistory(QString key);
    // The view reports whether its list is within the auto-scroll zone of its end.
    void setAutoScrollEnabled(bool enabled) { m_autoScrollEnabled = enabled; }
    bool isAutoScrollEnabled() const { return m_autoScrollEnabled; }

    // --- used by the approval router
    // Shows the approval and gives the decision: 1 at once while another one
    // is shown, 2 when the time runs out.
    QCoro::Task<int> waitForApprovalDecision(GavrinApprovalRequest request) { return m_asks.waitForDecision(request); }

    // Applies one engine event (every screen receives every event).
    void handleEngineEvent(const GavrinAgentEvent &event);
    // The same with the session the event names read already
    // (chatrules::eventSessionKey): the screens take each event through one
    // listener, which reads it once for all of them.
    void handleEngineEvent(const GavrinAgentEvent &event, const QString &named);

Q_SIGNALS:
    // The live reply's text grew at its end and nothing else changed (every
    // other change, a reply shown or ended included, is published by the
    // providers). Deltas that arrive in one turn of the event loop give one emission.
    void streamingTextGrew();
    // The controller replaced the composer's text (cleared it, took a prompt).
    void composerTextChanged(const QString &text);
    void scrollToBottomRequested(bool animated, int retryCount);
    void focusComposerRequested();
    void snackBarRequested(const QString &text, int durationMs);
    // The session key changed: a draft promoted to an engine session, or the
    // engine answered with another session id.
    void sessionPromoted(const QString &oldKey, const QString &newKey);

private:
    enum class Creation {
        Created,
        Failed,
        CaseLinkFailed
    };

    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(ChatConversationState &)> &edit);
    void scrollToBottom(bool animated = true, bool checkAutoScroll = false, int retryCount = 0);
    void scrollToBottomDuringStreaming();
    // `kept`: the same event when the screen holds it already (it waited).
    void dispatchEngineEvent(const GavrinAgentEvent &event, const std::shared_ptr<const GavrinAgentEvent> &kept = {});
    void handleToolCall(const QString &key, const GavrinAgentEvent &event,
                        const std::shared_ptr<const GavrinAgentEvent> &kept);
    // A large tool call's card or bubble, made off the UI thread while the
    // events after it wait; they are handled once it shows.
    QCoro::Task<> addLargeToolCall(std::shared_ptr<const GavrinAgentEvent> event);
    void addResultCard(const ResultCardData &card);
    void noteToolCallBubble(const ToolCallBubbleData &bubble);
    void holdEvents();
    void releaseHeldEvents();
    // Held events are dropped (the screen moved to another session or went).
    void dropHeldEvents();
    void handleMessageEnd(const Json &payload);
    void syncSessionResultCards();
    void applyHistory(ChatHistorySnapshot snapshot);
    // A load ended without a timeline; an empty session is no longer new.
    void finishHistoryLoad(bool sessionIsEmpty);
    void runFirstFrame();
    void promoteTo(const QString &newKey);
    // The composer takes the model and expert the open session last used.
    void restoreChoices();

    // The send is refused, with a notice in the timeline, when the chat's
    // case has lost its folder; the composer keeps what was typed.
    bool refusedForMissingCaseFolder();
    // The steps of a send, in order. A new chat's session is created first
    // (false: nothing is sent); the turn begins (the message shows, the
    // session is marked streaming) and gives its key; the engine call runs
    // in m_turn; the session id it answers with is adopted; the turn ends
    // with the error, if any, in the timeline.
    QCoro::Task<bool> createSessionForTurn(QString seed);
    QCoro::Task<Creation> createSessionFromFirstMessage(QString seed);
    QString beginTurn(const QString &text, const QStringList &attachments);
    void showWaitingReply();
    void adoptTurnSession(const GavrinAgentResponse &response);
    void endTurn(const QString &turnKey, const QString &errorText);

    StateProvider<ChatConversationState> m_state;
    QString m_inputKey; // the key the host gave last
    bool m_autoScrollEnabled = true;
    qint64 m_lastStreamScrollAtMs = -1;
    bool m_toolRanInTurn = false;
    // This screen watched a turn it did not start from the middle: the
    // history is reloaded when the turn ends.
    bool m_joinedTurnLate = false;
    // The engine ended this screen's turn with an error ("生成失败" is shown,
    // as its record says): the failure of the call that follows is the same
    // failure and adds no second message.
    bool m_turnFailedInEngine = false;
    // Characters the turn streamed, and whether it brought a large tool
    // call: after either the heaps are trimmed.
    qsizetype m_turnStreamedChars = 0;
    bool m_turnHadLargeCall = false;
    // The timeline has held a large tool call (live or from the history):
    // the heaps are trimmed once the screen goes.
    bool m_heldLargeCall = false;
    // While a large tool call is turned into its bubble: the events that came
    // after it, and what the turn's end waits for before it ends the reply.
    std::optional<QList<std::shared_ptr<const GavrinAgentEvent>>> m_heldEvents;
    std::shared_ptr<Completion<CompletionDone>> m_eventsReleased;
    // Counts the screen's moves to another session: a bubble built for the
    // session before is not shown.
    quint64 m_eventGeneration = 0;

    // The parts (declared in this order: the turn uses the refresh, the
    // approvals mark refusals in the timeline).
    ChatTokenRefresh m_tokenRefresh;
    ChatComposer m_composer;
    ChatTurn m_turn;
    ChatHistoryLoader m_history;
    ChatTranscript m_transcript;
    ChatApprovalsAndQuestions m_asks{m_transcript};
};
