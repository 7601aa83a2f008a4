#pragma once
// The conversation of one chat screen, without any widget: the session key,
// the timeline's messages, tool-call bubbles and result cards, the reply that
// streams in, the one send in flight, approvals and questions. The screen
// (ChatScreen) draws this state and forwards the user's actions; tests drive
// it directly against the stand-in engine.
//
// Its parts, one concern each: ChatComposer (text, attachments, expert, model
// and folder), ChatTurn (a send's engine call), ChatHistoryLoader (what the
// engine kept of the session) and ChatTokenRefresh (the silent token
// refresh). This class runs the turn around them and owns the timeline.
//
// Every state change ends with stateChanged(), except text appended to the
// live reply (streamingTextGrew()); lists are replaced, never
// edited in place, so a view can tell by identity what changed. Work that
// outlives the controller (a send, an approval time-out) still finishes: it
// clears the session's streaming mark and answers the engine, and skips the
// view updates.
#include "features/chat/controllers/chat_composer.h"
#include "features/chat/controllers/chat_history_loader.h"
#include "features/chat/controllers/chat_token_refresh.h"
#include "features/chat/controllers/chat_turn.h"
#include "features/chat/models/message.h"
#include "features/chat/models/result_card_data.h"
#include "features/chat/models/tool_call_bubble_data.h"
#include "features/expert/models/expert.h"
#include "gavrin_sdk/gavrin_types.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class ChatApprovalWaiter;

class ChatController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxAttachments = 10;
    static constexpr int kHistoryPageSize = 20;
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

    // --- state read by the views
    QString sessionKey() const { return m_sessionKey; }
    bool isActive() const { return m_isActive; }
    bool isNewSession() const { return m_isNewSession; }
    bool isHistoryLoading() const { return m_isHistoryLoading; }
    bool isProcessing() const { return m_isProcessing; }
    bool isLoading() const { return m_isLoading; }
    bool isStopping() const { return m_isStopping; }
    bool isCreatingSession() const { return m_isCreatingSession; }
    // The session's key is in the streaming set, or a send is being prepared or runs.
    bool isBusy() const;
    // A send is being prepared or runs: pickers and attachment controls are locked.
    bool isLocked() const { return m_isLoading || m_isCreatingSession; }
    // The live reply; none hides the live bubble, "" shows it waiting.
    const std::optional<QString> &streamingText() const { return m_streamingText; }
    // The id the live reply's message gets when the reply becomes one (the
    // timeline keys the live row by it, so the row keeps its bubble).
    const QString &liveMessageId() const { return m_liveMessageId; }
    const QList<Message> &messages() const { return m_messages; }
    const QList<ToolCallBubbleData> &toolCallBubbles() const { return m_toolCallBubbles; }
    const QList<ResultCardData> &resultCards() const { return m_resultCards; }
    int visibleStartIndex() const { return m_visibleStartIndex; }
    const std::optional<GavrinApprovalRequest> &pendingApproval() const { return m_pendingApproval; }
    bool isApprovalPending() const { return m_isApprovalPending; }
    const std::optional<ToolCallEntry> &pendingQuestionEntry() const { return m_pendingQuestionEntry; }

    // --- composer and choices (ChatComposer)
    QString composerText() const { return m_composer.text(); }
    // The view reports what the user typed (no composerTextChanged back).
    void setComposerText(const QString &text) { m_composer.setText(text); }
    const QStringList &pendingAttachments() const { return m_composer.pendingAttachments(); }
    void setPendingAttachments(const QStringList &paths) { m_composer.setPendingAttachments(paths); }
    bool isDragHovering() const { return m_composer.isDragHovering(); }
    void setDragHovering(bool hovering) { m_composer.setDragHovering(hovering); }
    // Empties the pending attachments and the drag-hover flag.
    void discardPendingAttachments() { m_composer.discardPendingAttachments(); }
    const std::optional<Expert> &selectedExpert() const { return m_composer.selectedExpert(); }
    void setSelectedExpert(const std::optional<Expert> &expert) { m_composer.setSelectedExpert(expert); }
    const std::optional<QString> &selectedModelId() const { return m_composer.selectedModelId(); }
    void setSelectedModelId(const std::optional<QString> &id) { m_composer.setSelectedModelId(id); }
    const QList<ChatModelOption> &modelOptions() const { return m_composer.modelOptions(); }
    const std::optional<QString> &selectedWorkingDirectory() const { return m_composer.selectedWorkingDirectory(); }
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
    void resolveApproval(int decision);
    QCoro::Task<> submitQuestionAnswers(QString text);
    QCoro::Task<> skipQuestionAnswers();
    void hideQuestionOverlay();
    // The show-more item: 20 more timeline items (on the next turn of the loop).
    void showMoreHistory();
    // Reloads the timeline from the engine's history of `key`.
    QCoro::Task<> loadHistory(QString key);
    // The view reports whether its list is within the auto-scroll zone of its end.
    void setAutoScrollEnabled(bool enabled) { m_autoScrollEnabled = enabled; }
    bool isAutoScrollEnabled() const { return m_autoScrollEnabled; }

    // --- used by the approval router
    // Shows the approval and gives the decision: 1 at once while another one
    // is shown, 2 when the time runs out.
    QCoro::Task<int> waitForApprovalDecision(GavrinApprovalRequest request);

    // Applies one engine event (every screen receives every event).
    void handleEngineEvent(const GavrinAgentEvent &event);

Q_SIGNALS:
    void stateChanged();
    // The live reply's text grew at its end and nothing else changed (every
    // other change, a reply shown or ended included, is a stateChanged()).
    // Deltas that arrive in one turn of the event loop give one emission.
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
    // The bubbles, their refused commands marked.
    void setToolCallBubbles(QList<ToolCallBubbleData> bubbles);
    void recordDecision(const QString &toolCallId, int decision);
    enum class Creation { Created, Failed, CaseLinkFailed };

    void update();
    // Appends a new message (a new list, so views see the change by identity).
    void appendMessage(const QString &role, const QString &text, const QString &key, const QStringList &attachments);
    void addUserMessage(const QString &text, const QStringList &attachments, const QString &key);
    void addAssistantMessage(const QString &text, const QString &key);
    void finalizeStreaming();
    // Shows the live reply with `text` ("" waits) under its message id.
    void showLiveReply(const QString &text);
    // Queues one streamingTextGrew() for the deltas of this turn of the loop.
    void announceStreamingGrowth();
    void scrollToBottom(bool animated = true, bool checkAutoScroll = false, int retryCount = 0);
    void scrollToBottomDuringStreaming();
    void appendToolCallBubble(const Json &payload);
    void handleMessageEnd(const Json &payload);
    void syncSessionResultCards();
    void applyHistory(ChatHistorySnapshot snapshot);
    // A load ended without a timeline; an empty session is no longer new.
    void finishHistoryLoad(bool sessionIsEmpty);
    void runFirstFrame();
    void promoteTo(const QString &newKey);
    // The composer takes the model and expert the open session last used.
    void restoreChoices();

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

    QCoro::Task<> answerMalformedQuestion(QString key, QString toolCallId, QString text);

    QString m_sessionKey;
    QString m_inputKey;  // the key the host gave last
    bool m_isActive = false;
    bool m_isNewSession = true;
    bool m_isHistoryLoading = false;
    bool m_isProcessing = false;
    bool m_isLoading = false;
    bool m_isStopping = false;
    bool m_isCreatingSession = false;
    bool m_autoScrollEnabled = true;
    qint64 m_lastStreamScrollAtMs = -1;
    QString m_streamingBuffer;
    std::optional<QString> m_streamingText;
    bool m_growthAnnounced = false;
    QString m_liveMessageId;
    QList<Message> m_messages;
    QList<ToolCallBubbleData> m_toolCallBubbles;
    // Commands this screen did not let run, by tool call id: the decision
    // (reject, time-out). Their entries carry it, the history reloaded too.
    QHash<QString, int> m_refusedCommands;
    QList<ResultCardData> m_resultCards;
    qint64 m_toolCallSequence = 0;
    bool m_toolRanInTurn = false;
    // This screen watched a turn it did not start from the middle: the
    // history is reloaded when the turn ends.
    bool m_joinedTurnLate = false;
    int m_visibleStartIndex = 0;
    std::optional<GavrinApprovalRequest> m_pendingApproval;
    bool m_isApprovalPending = false;
    QPointer<ChatApprovalWaiter> m_approvalWaiter;
    std::optional<ToolCallEntry> m_pendingQuestionEntry;
    QMetaObject::Connection m_eventSubscription;

    // The parts (declared in this order: the turn uses the refresh).
    ChatTokenRefresh m_tokenRefresh;
    ChatComposer m_composer;
    ChatTurn m_turn;
    ChatHistoryLoader m_history;
};
