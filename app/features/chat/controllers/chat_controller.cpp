/*
 * Runs one chat screen's conversation: its published state, a turn from send to reply, the
 * engine's events for its session, stopping, questions and history. A send checks the pending
 * question, the lock and the case folder, creates the engine session when the screen is a draft,
 * then beginTurn, the ChatTurn call and endTurn. Engine events reach every controller through one
 * shared listener; each controller keeps only those for its own session. A large tool call is
 * built on a worker thread while the events after it are held and then replayed in order, and a
 * running send waits for that replay before ending its turn. Every state change is published
 * through change(), and ProviderBatch scopes group several of them.
 */
#include "features/chat/controllers/chat_controller.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/controllers/chat_history_snapshot.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"
#include "features/result_cards/models/result_card_parser.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "ui/markdown/released_memory.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Surrounding whitespace is removed, and a blank or whitespace-only key becomes the draft key: "
// abc " gives "abc", "   " gives kDraftSessionKey.
QString normalizedKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    return trimmed.isEmpty() ? kDraftSessionKey : trimmed;
}

// Every screen's controller takes the engine's events through this one
// listener, which reads the session an event names once for all of them:
// that reading goes through the payload's members, a million in a huge call.
class EngineEventFan : public QObject {
public:
    // Registers one engine listener for the program's life. The session an event names is computed
    // once per event and handed to each controller's two-argument handleEngineEvent.
    EngineEventFan()
    {
        GavrinClient::addEventListener(this, [this](const GavrinAgentEvent &event) {
            const QString named = chatrules::eventSessionKey(event.payload);
            // A screen may come or go while one of them handles it.
            const QList<QPointer<ChatController>> controllers = m_controllers;
            for (const QPointer<ChatController> &controller : controllers)
                if (controller)
                    controller->handleEngineEvent(event, named);
        });
    }
    // Controllers register in their constructor and leave in their destructor; removeAll also
    // drops a duplicate entry.
    void add(ChatController *controller) { m_controllers.append(controller); }
    void remove(ChatController *controller) { m_controllers.removeAll(controller); }

private:
    QList<QPointer<ChatController>> m_controllers;
};

// The fan is created on the first call, when the first controller is constructed; function-local
// static initialisation happens only once.
EngineEventFan &engineEventFan()
{
    // Never destroyed, as the client whose events it hands on.
    static EngineEventFan *fan = new EngineEventFan();
    return *fan;
}

// A draft key starts as a new session with nothing to load. Any other key starts with
// isHistoryLoading set, so the screen shows loading until the load started in runFirstFrame
// finishes.
ChatConversationState initialState(const QString &sessionKey, bool isActive)
{
    ChatConversationState state;
    state.sessionKey = normalizedKey(sessionKey);
    state.isActive = isActive;
    state.isNewSession = state.sessionKey == kDraftSessionKey;
    state.isHistoryLoading = !state.isNewSession;
    return state;
}

} // namespace

// Busy while this screen's send is loading or creating its session, or while a non-draft session
// is listed as streaming, for example a turn started by another screen.
bool ChatConversationState::isBusy(const SessionKeySet &streamingSessions) const
{
    if (isLoading || isCreatingSession)
        return true;
    return !isDraftSessionKey(sessionKey) && streamingSessions.contains(sessionKey);
}

// The input key starts as the normalized session key, which setInputs compares against to tell a
// real switch from a repeated input.
ChatController::ChatController(const QString &sessionKey, bool isActive, QObject *parent)
    : QObject(parent), m_state(initialState(sessionKey, isActive)), m_inputKey(m_state.value().sessionKey),
      m_turn(m_tokenRefresh)
{
    connect(&m_composer, &ChatComposer::textReplaced, this, &ChatController::composerTextChanged);
    connect(&m_composer, &ChatComposer::snackBarRequested, this, &ChatController::snackBarRequested);
    connect(&m_asks, &ChatApprovalsAndQuestions::snackBarRequested, this, &ChatController::snackBarRequested);
    connect(&m_asks, &ChatApprovalsAndQuestions::approvalShown, this, [this] { scrollToBottom(false, false, 4); });
    connect(&m_transcript, &ChatTranscript::grew, this, [this] {
        Q_EMIT streamingTextGrew();
        scrollToBottomDuringStreaming();
    });
    connect(&m_turn, &ChatTurn::readyToStream, this, &ChatController::showWaitingReply);

    // Both registrations are undone in the destructor, so neither the fan nor the approval router
    // keeps a dangling controller.
    engineEventFan().add(this);
    chatApprovalRouterProvider().get().attach(this);

    // A draft takes an expert chosen in the store whenever one is set.
    connect(&pendingDraftExpertProvider(), &ProviderBase::changed, this, [this] {
        // The condition is checked now and again inside the zero timer, because the expert may be
        // consumed or the screen may leave the draft before the event loop runs it.
        if (!pendingDraftExpertProvider().value() || state().sessionKey != kDraftSessionKey)
            return;
        QTimer::singleShot(0, this, [this] {
            const auto expert = pendingDraftExpertProvider().value();
            if (expert && state().sessionKey == kDraftSessionKey)
                consumePendingDraft(*expert);
        });
    });

    // Model options load for every screen, but stored choices are restored only for an existing
    // session. runFirstFrame runs on the next event-loop turn, after the constructor has returned.
    loadModelOptions();
    if (state().sessionKey != kDraftSessionKey)
        restoreChoices();
    QTimer::singleShot(0, this, [this] { runFirstFrame(); });
}

// dropHeldEvents resolves a pending release completion, so a sendMessage still waiting on held
// events resumes and removes its streaming mark.
ChatController::~ChatController()
{
    engineEventFan().remove(this);
    dropHeldEvents();
    chatApprovalRouterProvider().get().detach(this);
    // What a large call's bubble and rows held is freed with them.
    if (m_heldLargeCall)
        released_memory::trimSoon();
}

// The current state is copied, edited and published as one new value; each call outside a batch
// publishes on its own.
void ChatController::change(const std::function<void(ChatConversationState &)> &edit)
{
    ChatConversationState next = state();
    edit(next);
    m_state.set(std::move(next));
}

// A draft only takes a waiting expert from the store; a stored session loads its history. Cards
// are synced first, and only an active screen writes them.
void ChatController::runFirstFrame()
{
    syncSessionResultCards();
    if (state().isNewSession && state().sessionKey == kDraftSessionKey) {
        if (const auto expert = pendingDraftExpertProvider().value())
            consumePendingDraft(*expert);
        return;
    }
    async::detach(loadHistory(state().sessionKey), QStringLiteral("[Chat] 加载历史"));
}

// --- composer and choices (ChatComposer; a send locks what it takes) -----

void ChatController::appendAttachments(const QStringList &paths)
{
    // Attachment edits are ignored while the state is locked, so the files a send has taken stay
    // as they are.
    if (!state().isLocked())
        m_composer.appendAttachments(paths);
}

void ChatController::removeAttachmentAt(int index)
{
    if (!state().isLocked())
        m_composer.removeAttachmentAt(index);
}

void ChatController::clearAttachments()
{
    if (!state().isLocked())
        m_composer.clearAttachments();
}

void ChatController::chooseWorkingDirectory(const QString &path, const QString &refusedText)
{
    // A working folder can be chosen only before the session exists, and not while locked.
    if (state().isNewSession && !state().isLocked())
        m_composer.chooseWorkingDirectory(path, refusedText);
}

// The prompt is read before both providers are cleared. Clearing the expert fires the
// constructor's change handler again, but with no value it returns at once.
void ChatController::consumePendingDraft(const Expert &expert)
{
    if (state().sessionKey != kDraftSessionKey)
        return;
    const std::optional<QString> prompt = pendingDraftPromptProvider().value();
    pendingDraftExpertProvider().set(std::nullopt);
    pendingDraftPromptProvider().set(std::nullopt);
    m_composer.takeDraft(expert, prompt);
    QTimer::singleShot(0, this, [this] {
        if (state().isActive)
            Q_EMIT focusComposerRequested();
    });
}

// The stillFor check compares the current key to the captured one, so after a switch or a
// promotion the restore stops applying what it finds.
void ChatController::restoreChoices()
{
    const QString key = state().sessionKey;
    async::detach(m_composer.restoreChoicesOf(key, [this, key] { return state().sessionKey == key; }),
                  QStringLiteral("[Chat] 恢复专家与模型"));
}

// --- scrolling and the session's cards --------------------------------------

void ChatController::scrollToBottom(bool animated, bool checkAutoScroll, int retryCount)
{
    // checkAutoScroll defers to m_autoScrollEnabled; retryCount is passed to the view as it is.
    if (checkAutoScroll && !m_autoScrollEnabled)
        return;
    Q_EMIT scrollToBottomRequested(animated, retryCount);
}

// At most one scroll per 120 ms while streaming: deltas at 0, 50 and 130 ms scroll at 0 and 130. A
// value of -1, set in beginTurn, means no scroll yet this turn.
void ChatController::scrollToBottomDuringStreaming()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastStreamScrollAtMs >= 0 && now - m_lastStreamScrollAtMs < 120)
        return;
    m_lastStreamScrollAtMs = now;
    scrollToBottom(false, true, 2);
}

// The result cards provider is shared, so only the active screen overwrites it.
void ChatController::syncSessionResultCards()
{
    if (state().isActive)
        sessionResultCardsProvider().set(transcript().resultCards);
}

// After this, setInputs receiving the new key sees it equal to the state's key and does not treat
// it as a switch.
void ChatController::promoteTo(const QString &newKey)
{
    const QString oldKey = state().sessionKey;
    change([&](ChatConversationState &s) { s.sessionKey = newKey; });
    Q_EMIT sessionPromoted(oldKey, newKey);
}

// --- the turn ---------------------------------------------------------------

QCoro::Task<> ChatController::sendMessage()
{
    // The coroutine can outlive the screen; every step after an await checks self first.
    QPointer<ChatController> self(this);
    const QString typed = m_composer.text();
    const QString text = typed.trimmed();
    const QStringList attachments = composer().pendingAttachments;

    // With a question pending, the text goes out as its answer and nothing is sent. The untrimmed
    // text comes back, with the current attachments, if the answer is not taken.
    if (asks().pendingQuestionEntry) {
        if (!text.isEmpty() && !state().isProcessing) {
            m_composer.replaceText(QString());
            const bool taken = co_await m_asks.submitAnswers(state().sessionKey, text);
            if (self && !taken)
                m_composer.giveBack(typed, composer().pendingAttachments);
        }
        co_return;
    }
    // A second Enter while the session is being created sends nothing.
    if ((text.isEmpty() && attachments.isEmpty()) || state().isProcessing || state().isCreatingSession)
        co_return;
    if (refusedForMissingCaseFolder())
        co_return;

    // Text streamed earlier is cleared before a session is created, so nothing from a previous
    // reply carries over.
    m_transcript.clearStreamed();
    if (state().isNewSession) {
        // A draft gets its engine session first, seeded from the text and files. On failure
        // beginTurn never runs, so the text stays in the composer.
        const bool created = co_await createSessionForTurn(chatrules::sessionSeed(text, attachments));
        if (!self || !created)
            co_return;
    }
    // The model and expert are read now, as the turn starts; changing them afterwards does not
    // affect this call.
    const QString turnKey = beginTurn(text, attachments);
    ChatTurn::Input input{text, attachments, turnKey, composer().selectedModelId, composer().selectedExpert};

    QString errorText;
    bool gone = false;
    bool failed = false;
    try {
        // The call may give no response; only a response carrying a session id moves the screen to
        // it.
        const std::optional<GavrinAgentResponse> response = co_await m_turn.call(std::move(input));
        if (self && response)
            self->adoptTurnSession(*response);
    } catch (const ChatTurn::Gone &) {
        gone = true;
    } catch (const std::exception &e) {
        failed = true;
        const QString failure = QString::fromUtf8(e.what());
        AppLogger::error(QStringLiteral("Error calling Gavrin SDK: ") + failure);
        if (chatrules::isAuthExpiredSignal(failure) || (self && self->m_turn.authExpired()))
            AppLogger::warning(QStringLiteral("[Chat] 登录已失效，本轮不显示错误"));
        else if (self && self->m_turnFailedInEngine)
            AppLogger::warning(QStringLiteral("[Chat] 本轮已以\"生成失败\"结束，不再另显错误"));
        else
            errorText = kTurnFailedPrefix + failure;
    }

    // The turn's events come before its reply: those still waiting behind a
    // large tool call are handled first.
    if (self && self->m_eventsReleased) {
        // A local copy keeps the completion alive while waiting, even if the screen is destroyed
        // and drops its own reference.
        const std::shared_ptr<Completion<CompletionDone>> released = self->m_eventsReleased;
        co_await Completion<CompletionDone>::wait(released);
    }
    // The streaming mark goes in every case, also when the screen is gone.
    unmarkChatSessionStreaming(turnKey);
    if (gone || !self)
        co_return;
    // endTurn shows errorText, if any, in place of the reply and clears the processing flags.
    endTurn(turnKey, errorText);
    // The engine did not take the message: it waits in the composer to be sent again.
    if (failed)
        m_composer.giveBack(typed, attachments);
}

// A case whose folder is gone takes no message: the agent would work in a
// folder that is not there, and what it makes would have nowhere to go. The
// text and the attachments stay, to be sent once the folder is chosen again.
bool ChatController::refusedForMissingCaseFolder()
{
    // No case, or a case without a folder, never blocks a send; only a set folder that is not an
    // existing directory does.
    const std::optional<CaseInfo> inCase =
        resolveCurrentSessionCase(state().sessionKey, casesProvider().currentCases(), selectedCaseProvider().value());
    const QString folder = inCase ? inCase->workspaceDir.trimmed() : QString();
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return false;
    AppLogger::warning(QStringLiteral("[Chat] 案件工作目录不存在，消息未发送: ") + folder);
    // The refusal appears as an assistant message in this session's transcript; nothing reaches
    // the engine.
    m_transcript.addAssistantMessage(
        QStringLiteral("案件「%1」的工作目录不存在：%2。你的消息尚未发送，请编辑案件、重新选择工作目录后再发送。")
            .arg(inCase->name, folder),
        state().sessionKey);
    return true;
}

// isCreatingSession stays set during the await, which makes the screen busy and makes sendMessage
// ignore a second send. If the screen is destroyed meanwhile, the flag is left as it is.
QCoro::Task<bool> ChatController::createSessionForTurn(QString seed)
{
    QPointer<ChatController> self(this);
    change([](ChatConversationState &s) { s.isCreatingSession = true; });
    const Creation creation = co_await createSessionFromFirstMessage(seed);
    if (!self)
        co_return false;
    ProviderBatch batch;
    change([](ChatConversationState &s) { s.isCreatingSession = false; });
    // Only Failed adds the generic message here; CaseLinkFailed already added its own and also
    // returns false.
    if (creation == Creation::Failed) {
        m_transcript.addAssistantMessage(kCreateFailedText, state().sessionKey);
        co_return false;
    }
    co_return creation == Creation::Created;
}

// An empty id counts as failure and the screen stays a draft.
QCoro::Task<ChatController::Creation> ChatController::createSessionFromFirstMessage(QString seed)
{
    QPointer<ChatController> self(this);
    const ChatTurn::NewSession made = co_await m_turn.createSession(seed, composer().selectedWorkingDirectory);
    if (made.id.isEmpty() || !self)
        co_return Creation::Failed;
    const QString id = made.id;
    // The session exists in the engine either way: the screen moves to it so
    // that it is not lost.
    const QString oldKey = state().sessionKey;
    // Once the session exists the screen moves to it: key, global selection, session list, signal,
    // then isNewSession false. A case-link failure keeps all of this, so a resend skips creation
    // and goes straight to beginTurn.
    change([&](ChatConversationState &s) { s.sessionKey = id; });
    chatSessionKeyProvider().set(id);
    rawAgentSessionsProvider().invalidate();
    Q_EMIT sessionPromoted(oldKey, id);
    change([](ChatConversationState &s) { s.isNewSession = false; });
    if (!made.linkFailure.isEmpty()) {
        m_transcript.addAssistantMessage(
            QStringLiteral("会话已创建，但未能关联到案件「%1」：%2。你的消息尚未发送，请重新发送。")
                .arg(made.inCase->name, made.linkFailure),
            id);
        co_return Creation::CaseLinkFailed;
    }
    co_return Creation::Created;
}

// The per-turn flags and counters are reset before anything is published. The first batch shows
// processing together with the user's message. The second batch, open until return, sets loading,
// marks the session streaming and discards the composer's files, which the turn's input already
// holds.
QString ChatController::beginTurn(const QString &text, const QStringList &attachments)
{
    m_composer.replaceText(QString());
    m_turn.clearAuthExpired();
    m_turnFailedInEngine = false;
    m_turnStreamedChars = 0;
    m_turnHadLargeCall = false;
    m_lastStreamScrollAtMs = -1;
    m_autoScrollEnabled = true;
    const QString turnKey = state().sessionKey;
    {
        ProviderBatch batch;
        change([](ChatConversationState &s) {
            s.isProcessing = true;
            s.isStopping = false;
        });
        m_transcript.addUserMessage(text, attachments, turnKey);
    }
    scrollToBottom(true);
    ProviderBatch batch;
    change([](ChatConversationState &s) { s.isLoading = true; });
    markChatSessionStreaming(turnKey);
    m_composer.discardPendingAttachments();
    return turnKey;
}

// Connected to ChatTurn::readyToStream, so the waiting bubble appears only once the turn is ready
// to stream.
void ChatController::showWaitingReply()
{
    m_transcript.showWaitingReply();
    scrollToBottom(false, false, 2);
}

// An empty session id changes nothing. A different id promotes the screen, and only the active
// screen updates the global selection and session list.
void ChatController::adoptTurnSession(const GavrinAgentResponse &response)
{
    if (response.sessionId.isEmpty())
        return;
    if (response.sessionId != state().sessionKey)
        promoteTo(response.sessionId);
    if (state().isActive) {
        chatSessionKeyProvider().set(response.sessionId);
        rawAgentSessionsProvider().invalidate();
    }
}

// wasStopping is read before the change clears it. An error replaces the reply, a stop finalizes
// what streamed, and a normal end is left to handleMessageEnd. With the 100000 threshold, a turn
// that streamed 150000 characters triggers a trim.
void ChatController::endTurn(const QString &turnKey, const QString &errorText)
{
    {
        ProviderBatch batch;
        const bool wasStopping = state().isStopping;
        change([](ChatConversationState &s) {
            s.isProcessing = false;
            s.isStopping = false;
            s.isLoading = false;
        });
        if (!errorText.isEmpty())
            m_transcript.replaceReplyWith(errorText, turnKey);
        else if (wasStopping)
            m_transcript.finalizeStreaming(state().sessionKey);
        m_composer.endDragHover();
    }
    scrollToBottom(true);
    // A long reply came as a flood of events, made and freed on the engine's
    // threads: the pages their heaps keep go back before the reply is laid
    // out. A large tool call was read, copied and formatted on several
    // threads, each with a heap of its own, which keep what was freed.
    constexpr qsizetype kLongReplyChars = 100000;
    if (m_turnStreamedChars > kLongReplyChars || m_turnHadLargeCall)
        released_memory::trimSoon();
}

// --- engine events --------------------------------------------------------

void ChatController::handleEngineEvent(const GavrinAgentEvent &event)
{
    handleEngineEvent(event, chatrules::eventSessionKey(event.payload));
}

// A draft takes no events. An event naming no session goes to every non-draft screen. While events
// are held, each one is kept and queued in arrival order.
void ChatController::handleEngineEvent(const GavrinAgentEvent &event, const QString &named)
{
    const QString key = state().sessionKey.trimmed();
    if (key.isEmpty() || key == kDraftSessionKey)
        return;
    if (!named.isEmpty() && named != key)
        return;
    if (m_heldEvents) {
        m_heldEvents->append(GavrinClient::keep(event));
        return;
    }
    dispatchEngineEvent(event);
}

// A replayed event passes its kept copy, so a large tool call found among held events is not kept
// a second time.
void ChatController::dispatchEngineEvent(const GavrinAgentEvent &event,
                                         const std::shared_ptr<const GavrinAgentEvent> &kept)
{
    const QString key = state().sessionKey.trimmed();
    const QString &type = event.eventType;
    // A trace of every event of a turn: on the console, not in the log file
    // that goes along with feedback (which takes warnings and errors only).
    if (!type.endsWith(QLatin1String("_delta")))
        AppLogger::info(QStringLiteral("[evt-probe] type=%1 session=%2 processing=%3 keys=%4 stop=%5")
                            .arg(type, key, state().isProcessing ? QStringLiteral("true") : QStringLiteral("false"),
                                 chatrules::tracedKeys(event.payload), chatrules::stopReasonText(event.payload)));

    // Delta sizes add up to the turn's streamed characters for endTurn's trim check; a scroll
    // follows only when appendDelta reports that text was shown.
    if (type == QLatin1String("agent.message_delta") || type == QLatin1String("agent.text_delta")) {
        const QString delta = chatrules::deltaText(event.payload);
        m_turnStreamedChars += delta.size();
        if (m_transcript.appendDelta(delta))
            scrollToBottomDuringStreaming();
    } else if (type == QLatin1String("agent.tool_call")) {
        handleToolCall(key, event, kept);
    } else if (type == QLatin1String("agent.approval")) {
        // Taken by the approval router, which picks the one screen that answers it.
    } else if (type == QLatin1String("agent.message_end")) {
        handleMessageEnd(event.payload);
    } else if (!type.endsWith(QLatin1String("_delta"))) {
        AppLogger::info(QStringLiteral("[ChatEvent] 未处理事件类型: ") + type);
    }
}

// A non-empty payloadText means the payload came cut. Events are held before the build is
// detached, so every event after the call queues behind it.
void ChatController::handleToolCall(const QString &key, const GavrinAgentEvent &event,
                                    const std::shared_ptr<const GavrinAgentEvent> &kept)
{
    const Json &payload = event.payload;
    {
        ProviderBatch batch;
        m_transcript.closeStreamedText(key);
        // A huge call came as its head (its text beside it): enough for the
        // bubble's line, not for a card or a question, which show all of
        // theirs and are read again from its text.
        if (!event.payloadText.isEmpty() || ToolCallParser::isLargePayload(payload)) {
            m_turnHadLargeCall = m_heldLargeCall = true;
            holdEvents();
            async::detach(addLargeToolCall(kept ? kept : GavrinClient::keep(event)), QStringLiteral("[Chat] 工具调用"));
        } else if (auto card = ResultCardParser::tryBuildFromToolCallEvent(payload)) {
            addResultCard(*card);
        } else if (const auto bubble = m_transcript.addToolCallBubble(payload)) {
            noteToolCallBubble(*bubble);
        }
    }
    // Any tool call in a turn makes its message end reload history.
    m_toolRanInTurn = true;
    scrollToBottomDuringStreaming();
}

void ChatController::addResultCard(const ResultCardData &card)
{
    AppLogger::info(QStringLiteral("捕获结果卡片事件: type=%1 title=%2").arg(card.cardType, card.title));
    m_transcript.addResultCard(card);
    syncSessionResultCards();
}

// Only the first askuserquestion entry with items is shown as a question.
void ChatController::noteToolCallBubble(const ToolCallBubbleData &bubble)
{
    for (const ToolCallEntry &entry : bubble.entries)
        if (entry.toolName == QLatin1String("askuserquestion") && !entry.questionData.items.isEmpty()) {
            m_asks.showQuestion(entry, state().sessionKey);
            break;
        }
    AppLogger::info(QStringLiteral("捕获工具调用事件: ") + bubble.toolName);
}

// The generation taken here is compared after the worker finishes; a switch or destruction bumps
// it, and the build is then discarded. A card is tried first, and the whole payload is used only
// for a cut call whose tool shows its whole arguments.
QCoro::Task<> ChatController::addLargeToolCall(std::shared_ptr<const GavrinAgentEvent> event)
{
    QPointer<ChatController> self(this);
    const quint64 generation = m_eventGeneration;
    // Numbered and timed as it arrived, as the events after it are handled after it.
    const qint64 sequence = m_transcript.nextToolCallSequence();
    const LocalDateTime time = LocalDateTime::now();
    struct Made {
        std::optional<ResultCardData> card;
        std::optional<ToolCallBubbleData> bubble;
    };
    // Named, not a temporary of the co_await: GCC 12 destroys such temporaries twice.
    QFuture<Made> making = QtConcurrent::run([event, sequence, time] {
        Made made;
        const Json &payload = event->payload;
        const bool cut = !event->payloadText.isEmpty();
        if (ResultCardParser::isCardCall(payload))
            made.card = cut ? ResultCardParser::tryBuildFromToolCallText(event->payloadText, time)
                            : ResultCardParser::tryBuildFromToolCallEvent(payload, time);
        if (!made.card)
            made.bubble = cut && ToolCallParser::showsWholeArguments(payload)
                              ? ToolCallParser::tryBuildToolCallBubble(event->wholePayload(), nullptr, time, sequence)
                              : ToolCallParser::tryBuildToolCallBubble(payload, nullptr, time, sequence);
        return made;
    });
    Made made = co_await making;
    // The held events were already dropped with the generation bump, so only the kept event is
    // released here.
    if (!self || generation != m_eventGeneration) {
        GavrinClient::release(std::move(event));
        co_return;
    }
    {
        ProviderBatch batch;
        if (made.card)
            addResultCard(*made.card);
        else if (const auto added = m_transcript.addBuiltToolCallBubble(std::move(made.bubble), event->payload))
            noteToolCallBubble(*added);
    }
    // The event is released only after the bubble is built from its payload, then the events
    // behind it are replayed.
    GavrinClient::release(std::move(event));
    scrollToBottomDuringStreaming();
    releaseHeldEvents();
}

// Each large call starts a fresh list, but one completion serves the whole chain until nothing is
// held.
void ChatController::holdEvents()
{
    m_heldEvents.emplace();
    if (!m_eventsReleased)
        m_eventsReleased = Completion<CompletionDone>::create();
}

// Held events replay in order. If one of them holds again, the rest move to the new list: with [A,
// Big, C], A and Big are dispatched, then C waits behind Big. The completion resolves only when
// nothing is left held.
void ChatController::releaseHeldEvents()
{
    if (!m_heldEvents)
        return;
    QList<std::shared_ptr<const GavrinAgentEvent>> held = std::exchange(m_heldEvents, std::nullopt).value();
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (m_heldEvents) {
            // Another large tool call: the rest waits behind it.
            m_heldEvents->append(held.mid(i));
            return;
        }
        dispatchEngineEvent(*held[i], held[i]);
        GavrinClient::release(std::exchange(held[i], nullptr));
    }
    if (!m_heldEvents)
        if (const auto released = std::exchange(m_eventsReleased, nullptr))
            released->resolve({});
}

// Bumping the generation discards builds still running; resolving the completion lets a waiting
// sendMessage go on.
void ChatController::dropHeldEvents()
{
    ++m_eventGeneration;
    m_heldEvents.reset();
    if (const auto released = std::exchange(m_eventsReleased, nullptr))
        released->resolve({});
}

// The error decides how the reply ends. An expired login marks the turn so that sendMessage shows
// no error and refreshes the token in the background. Other errors count as the engine failing the
// turn only while this screen's own turn is processing.
void ChatController::handleMessageEnd(const Json &payload)
{
    const QString key = state().sessionKey;
    const QString error = json::textAt(payload, "error").trimmed();
    ChatTranscript::ReplyEnd how = ChatTranscript::ReplyEnd::completed;
    if (!error.isEmpty() && chatrules::isAuthExpiredSignal(error)) {
        AppLogger::warning(QStringLiteral("[Chat] 本轮因登录失效结束，后台静默换票: ") + error);
        m_turn.markAuthExpired();
        async::detach(m_tokenRefresh.refreshOrLogOut(), QStringLiteral("[Chat] 静默换票"));
        how = ChatTranscript::ReplyEnd::silently;
    } else if (!error.isEmpty() && ChatMessageProcessor::isInterruptedByUser(error)) {
        how = ChatTranscript::ReplyEnd::interruptedByUser;
    } else if (!error.isEmpty()) {
        how = ChatTranscript::ReplyEnd::failed;
        m_turnFailedInEngine = state().isProcessing;
    }
    m_transcript.endReply(key, how);
    rawAgentSessionsProvider().invalidate();
    // A tool call or a turn joined late reloads history once at its end; both flags reset for the
    // next turn.
    if (m_toolRanInTurn || m_joinedTurnLate) {
        m_toolRanInTurn = false;
        m_joinedTurnLate = false;
        async::detach(loadHistory(key), QStringLiteral("[Chat] 加载历史"));
    }
}

// --- stopping -------------------------------------------------------------

QCoro::Task<> ChatController::requestStop()
{
    // Nothing happens while already stopping, or when there is neither this screen's own turn nor
    // a streaming one.
    QPointer<ChatController> self(this);
    if (state().isStopping)
        co_return;
    const QString key = state().sessionKey.trimmed();
    const bool streaming = !isDraftSessionKey(key) && chatStreamingSessionsProvider().value().contains(key);
    if (!state().isProcessing && !streaming)
        co_return;
    // For its own turn, endTurn in sendMessage clears isStopping. For a turn another screen
    // started, the streamed text is finalized here instead.
    const bool ownTurn = state().isProcessing;
    {
        ProviderBatch batch;
        change([](ChatConversationState &s) { s.isStopping = true; });
        m_asks.hideQuestionForStop();
    }
    if (!isDraftSessionKey(key)) {
        GavrinClient *client = gavrinClientProvider().value();
        try {
            if (client)
                co_await client->sessionStop(key);
        } catch (...) {
            // A failed stop request is only logged; the state is still reset below.
            AppLogger::error(QStringLiteral("停止请求失败: ") + exceptionText(std::current_exception()));
        }
    }
    if (!self || ownTurn)
        co_return;
    ProviderBatch batch;
    m_transcript.finalizeStreaming(state().sessionKey);
    change([](ChatConversationState &s) { s.isStopping = false; });
}

// --- questions ------------------------------------------------------------

QCoro::Task<> ChatController::submitQuestionAnswers(QString text)
{
    co_await m_asks.submitAnswers(state().sessionKey, text);
}

// Skipping sends an empty answer through the same path as submitting.
QCoro::Task<> ChatController::skipQuestionAnswers() { co_await m_asks.submitAnswers(state().sessionKey, QString()); }

// --- history --------------------------------------------------------------

QCoro::Task<> ChatController::loadHistory(QString key)
{
    QPointer<ChatController> self(this);
    if (!state().isHistoryLoading)
        change([](ChatConversationState &s) { s.isHistoryLoading = true; });
    // Applied only while the screen still shows the session it was loaded
    // for; after a switch the new session's own load takes over.
    ChatHistoryLoader::Result loaded =
        co_await m_history.load(key, [this](const QString &queryKey) { return state().sessionKey == queryKey; });
    if (!self)
        co_return;
    switch (loaded.outcome) {
    // Dropped leaves the flags untouched; the new session's own load ends them.
    case ChatHistoryLoader::Outcome::dropped:
        break;
    // A failed load clears the loading flag but leaves isNewSession as it was.
    case ChatHistoryLoader::Outcome::failed:
        finishHistoryLoad(false);
        break;
    case ChatHistoryLoader::Outcome::empty:
        finishHistoryLoad(true);
        break;
    case ChatHistoryLoader::Outcome::found:
        applyHistory(std::move(loaded.snapshot));
        if (loaded.large) {
            // The history's text, its decoded entries and the rows made of
            // them are freed by now, on the threads that read them.
            m_heldLargeCall = true;
            released_memory::trimSoon();
        }
        break;
    }
}

void ChatController::finishHistoryLoad(bool sessionIsEmpty)
{
    change([&](ChatConversationState &s) {
        s.isHistoryLoading = false;
        if (sessionIsEmpty)
            s.isNewSession = false;
    });
}

// The transcript and the flags change in one batch; a question is restored only while the session
// streams and no stop is under way.
void ChatController::applyHistory(ChatHistorySnapshot snapshot)
{
    {
        ProviderBatch batch;
        m_transcript.applyHistory(snapshot);
        change([](ChatConversationState &s) {
            s.isNewSession = false;
            s.isHistoryLoading = false;
        });
        const bool streaming = chatStreamingSessionsProvider().value().contains(state().sessionKey);
        // A stop under way has hidden the question; its turn is ending.
        if (streaming && !state().isStopping)
            m_asks.restoreQuestion(ChatHistorySnapshot::findPendingQuestionEntry(transcript().toolCallBubbles));
        // A turn that another screen started is still running: what this screen
        // saw of it is only its tail, so it reloads when the turn ends.
        if (streaming && !state().isProcessing)
            m_joinedTurnLate = true;
    }
    syncSessionResultCards();
    scrollToBottom(false, false, 8);
}

// --- input changes --------------------------------------------------------

void ChatController::setInputs(const QString &sessionKey, bool isActive)
{
    ProviderBatch batch;
    const QString oldInputKey = m_inputKey;
    const QString newKey = normalizedKey(sessionKey);
    m_inputKey = newKey;
    const bool wasActive = state().isActive;
    change([&](ChatConversationState &s) { s.isActive = isActive; });
    if (wasActive && !isActive)
        m_composer.discardPendingAttachments();
    if (!wasActive && isActive)
        QTimer::singleShot(0, this, [this] {
            if (state().isActive)
                syncSessionResultCards();
        });
    // The same input, or the key the screen promoted itself to: no switch.
    if (newKey == oldInputKey || newKey == state().sessionKey)
        return;
    change([&](ChatConversationState &s) { s.sessionKey = newKey; });
    // On a switch the held events and the live reply of the old session are dropped, so none of
    // them reaches the new session.
    dropHeldEvents();
    m_transcript.dropLiveReply();
    m_composer.discardPendingAttachments();
    // Switching to a draft forgets the last expert and folder and loads nothing.
    if (newKey == kDraftSessionKey) {
        change([](ChatConversationState &s) {
            s.isNewSession = true;
            s.isHistoryLoading = false;
        });
        m_composer.forgetChoices();
        return;
    }
    change([](ChatConversationState &s) { s.isNewSession = false; });
    // History loads only when the transcript has no messages and no turn is processing. The load
    // and the choice restore run on the next event-loop turn.
    if (!transcript().messages.isEmpty() || state().isProcessing)
        return;
    change([](ChatConversationState &s) { s.isHistoryLoading = true; });
    QTimer::singleShot(0, this, [this, newKey] {
        async::detach(loadHistory(newKey), QStringLiteral("[Chat] 加载历史"));
        restoreChoices();
    });
}
