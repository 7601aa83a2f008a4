#include "features/chat/controllers/chat_controller.h"

#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/controllers/chat_approval_waiter.h"
#include "features/chat/controllers/chat_history_snapshot.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/result_card_parser.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace {

QString normalizedKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    return trimmed.isEmpty() ? kDraftSessionKey : trimmed;
}

QString jsonList(const QStringList &items)
{
    Json list = Json::array();
    for (const QString &item : items)
        list.push_back(json::toStd(item));
    return json::dumpString(list);
}

QString payloadKeys(const Json &payload)
{
    QStringList keys;
    if (payload.is_object())
        for (auto it = payload.begin(); it != payload.end(); ++it)
            keys << json::toQString(it.key());
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

ChatController::ChatController(const QString &sessionKey, bool isActive, QObject *parent)
    : QObject(parent), m_sessionKey(normalizedKey(sessionKey)), m_inputKey(m_sessionKey), m_isActive(isActive),
      m_turn(m_tokenRefresh)
{
    connect(&m_composer, &ChatComposer::changed, this, &ChatController::stateChanged);
    connect(&m_composer, &ChatComposer::textReplaced, this, &ChatController::composerTextChanged);
    connect(&m_composer, &ChatComposer::snackBarRequested, this, &ChatController::snackBarRequested);
    connect(&m_turn, &ChatTurn::readyToStream, this, &ChatController::showWaitingReply);

    m_isNewSession = m_sessionKey == kDraftSessionKey;
    m_isHistoryLoading = !m_isNewSession;
    m_eventSubscription =
        GavrinClient::addEventListener(this, [this](const GavrinAgentEvent &event) { handleEngineEvent(event); });
    ChatApprovalRouter::instance().attach(this);

    // A draft takes an expert chosen in the store whenever one is set.
    connect(&pendingDraftExpertProvider(), &ProviderBase::changed, this, [this] {
        if (!pendingDraftExpertProvider().value() || m_sessionKey != kDraftSessionKey)
            return;
        QTimer::singleShot(0, this, [this] {
            const auto expert = pendingDraftExpertProvider().value();
            if (expert && m_sessionKey == kDraftSessionKey)
                consumePendingDraft(*expert);
        });
    });

    loadModelOptions();
    if (m_sessionKey != kDraftSessionKey)
        restoreChoices();
    QTimer::singleShot(0, this, [this] { runFirstFrame(); });
}

ChatController::~ChatController()
{
    disconnect(m_eventSubscription);
    ChatApprovalRouter::instance().detach(this);
}

void ChatController::runFirstFrame()
{
    syncSessionResultCards();
    if (m_isNewSession && m_sessionKey == kDraftSessionKey) {
        if (const auto expert = pendingDraftExpertProvider().value())
            consumePendingDraft(*expert);
        return;
    }
    async::detach(loadHistory(m_sessionKey), QStringLiteral("[Chat] 加载历史"));
}

void ChatController::update() { Q_EMIT stateChanged(); }

bool ChatController::isBusy() const
{
    if (m_isLoading || m_isCreatingSession)
        return true;
    return !isDraftSessionKey(m_sessionKey) && chatStreamingSessionsProvider().value().contains(m_sessionKey);
}

// --- composer and choices (ChatComposer; a send locks what it takes) -----

void ChatController::appendAttachments(const QStringList &paths)
{
    if (!isLocked())
        m_composer.appendAttachments(paths);
}

void ChatController::removeAttachmentAt(int index)
{
    if (!isLocked())
        m_composer.removeAttachmentAt(index);
}

void ChatController::clearAttachments()
{
    if (!isLocked())
        m_composer.clearAttachments();
}

void ChatController::chooseWorkingDirectory(const QString &path, const QString &refusedText)
{
    if (m_isNewSession && !isLocked())
        m_composer.chooseWorkingDirectory(path, refusedText);
}

void ChatController::consumePendingDraft(const Expert &expert)
{
    if (m_sessionKey != kDraftSessionKey)
        return;
    const std::optional<QString> prompt = pendingDraftPromptProvider().value();
    pendingDraftExpertProvider().set(std::nullopt);
    pendingDraftPromptProvider().set(std::nullopt);
    m_composer.takeDraft(expert, prompt);
    QTimer::singleShot(0, this, [this] {
        if (m_isActive)
            Q_EMIT focusComposerRequested();
    });
}

void ChatController::restoreChoices()
{
    const QString key = m_sessionKey;
    async::detach(m_composer.restoreChoicesOf(key, [this, key] { return m_sessionKey == key; }),
                  QStringLiteral("[Chat] 恢复专家与模型"));
}

// --- timeline helpers -----------------------------------------------------

void ChatController::appendMessage(const QString &role, const QString &text, const QString &key,
                                   const QStringList &attachments)
{
    Message message;
    // The first reply after a live one is its message: it takes the live row's id.
    const bool fromLive = role == QLatin1String("assistant") && !m_liveMessageId.isEmpty();
    message.id = fromLive ? std::exchange(m_liveMessageId, QString()) : Message::newId();
    message.sessionKey = key;
    message.role = role;
    message.content = text;
    message.timestamp = LocalDateTime::now();
    if (!attachments.isEmpty())
        message.attachments = jsonList(attachments);
    QList<Message> next = m_messages;
    next << message;
    m_messages = next;
    update();
}

void ChatController::addUserMessage(const QString &text, const QStringList &attachments, const QString &key)
{
    appendMessage(QStringLiteral("user"), text, key, attachments);
}

void ChatController::addAssistantMessage(const QString &text, const QString &key)
{
    appendMessage(QStringLiteral("assistant"), text, key, {});
}

void ChatController::finalizeStreaming()
{
    // The live reply goes before its message comes, so no state shows both.
    const bool shown = m_streamingText.has_value();
    m_streamingText.reset();
    if (!m_streamingBuffer.isEmpty()) {
        const QString text = m_streamingBuffer;
        m_streamingBuffer.clear();
        addAssistantMessage(text, m_sessionKey);
    }
    if (shown)
        update();
}

void ChatController::showLiveReply(const QString &text)
{
    m_streamingText = text;
    if (m_liveMessageId.isEmpty())
        m_liveMessageId = Message::newId();
}

void ChatController::announceStreamingGrowth()
{
    if (m_growthAnnounced)
        return;
    m_growthAnnounced = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_growthAnnounced = false;
            if (!m_streamingText)
                return;
            Q_EMIT streamingTextGrew();
            scrollToBottomDuringStreaming();
        },
        Qt::QueuedConnection);
}

void ChatController::scrollToBottom(bool animated, bool checkAutoScroll, int retryCount)
{
    if (checkAutoScroll && !m_autoScrollEnabled)
        return;
    Q_EMIT scrollToBottomRequested(animated, retryCount);
}

void ChatController::scrollToBottomDuringStreaming()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastStreamScrollAtMs >= 0 && now - m_lastStreamScrollAtMs < 120)
        return;
    m_lastStreamScrollAtMs = now;
    scrollToBottom(false, true, 2);
}

void ChatController::syncSessionResultCards()
{
    if (m_isActive)
        sessionResultCardsProvider().set(m_resultCards);
}

void ChatController::promoteTo(const QString &newKey)
{
    const QString oldKey = m_sessionKey;
    m_sessionKey = newKey;
    Q_EMIT sessionPromoted(oldKey, newKey);
}

// --- the turn ---------------------------------------------------------------

QCoro::Task<> ChatController::sendMessage()
{
    QPointer<ChatController> self(this);
    const QString text = m_composer.text().trimmed();
    const QStringList attachments = m_composer.pendingAttachments();

    if (m_pendingQuestionEntry) {
        if (!text.isEmpty() && !m_isProcessing) {
            m_composer.replaceText(QString());
            co_await submitQuestionAnswers(text);
        }
        co_return;
    }
    // A second Enter while the session is being created sends nothing.
    if ((text.isEmpty() && attachments.isEmpty()) || m_isProcessing || m_isCreatingSession)
        co_return;

    m_streamingBuffer.clear();
    if (m_isNewSession) {
        const bool created = co_await createSessionForTurn(chatrules::sessionSeed(text, attachments));
        if (!self || !created)
            co_return;
    }
    const QString turnKey = beginTurn(text, attachments);
    ChatTurn::Input input{text, attachments, turnKey, m_composer.selectedModelId(), m_composer.selectedExpert()};

    QString errorText;
    bool gone = false;
    try {
        const std::optional<GavrinAgentResponse> response = co_await m_turn.call(std::move(input));
        if (self && response)
            self->adoptTurnSession(*response);
    } catch (const ChatTurn::Gone &) {
        gone = true;
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        AppLogger::error(QStringLiteral("Error calling Gavrin SDK: ") + failure);
        if (chatrules::isAuthExpiredSignal(failure) || (self && self->m_turn.authExpired()))
            AppLogger::warning(QStringLiteral("[Chat] 登录已失效，本轮不显示错误"));
        else
            errorText = kTurnFailedPrefix + failure;
    }

    // The streaming mark goes in every case, also when the screen is gone.
    unmarkChatSessionStreaming(turnKey);
    if (gone || !self)
        co_return;
    endTurn(turnKey, errorText);
}

QCoro::Task<bool> ChatController::createSessionForTurn(QString seed)
{
    QPointer<ChatController> self(this);
    m_isCreatingSession = true;
    update();
    const Creation creation = co_await createSessionFromFirstMessage(seed);
    if (!self)
        co_return false;
    m_isCreatingSession = false;
    if (creation == Creation::Failed) {
        addAssistantMessage(kCreateFailedText, m_sessionKey);
        co_return false;
    }
    update();
    co_return creation == Creation::Created;
}

QString ChatController::beginTurn(const QString &text, const QStringList &attachments)
{
    m_composer.replaceText(QString());
    m_isProcessing = true;
    m_isStopping = false;
    m_turn.clearAuthExpired();
    m_lastStreamScrollAtMs = -1;
    m_autoScrollEnabled = true;
    const QString turnKey = m_sessionKey;

    addUserMessage(text, attachments, turnKey);
    scrollToBottom(true);
    m_isLoading = true;
    update();
    markChatSessionStreaming(turnKey);
    m_composer.dropAttachmentsQuietly();
    update();
    return turnKey;
}

void ChatController::showWaitingReply()
{
    showLiveReply(QString());
    update();
    scrollToBottom(false, false, 2);
}

void ChatController::adoptTurnSession(const GavrinAgentResponse &response)
{
    if (response.sessionId.isEmpty())
        return;
    if (response.sessionId != m_sessionKey)
        promoteTo(response.sessionId);
    if (m_isActive) {
        chatSessionKeyProvider().set(response.sessionId);
        rawAgentSessionsProvider().invalidate();
    }
}

void ChatController::endTurn(const QString &turnKey, const QString &errorText)
{
    m_isProcessing = false;
    const bool wasStopping = m_isStopping;
    m_isStopping = false;
    if (!errorText.isEmpty()) {
        m_streamingText.reset();
        addAssistantMessage(errorText, turnKey);
        m_streamingBuffer.clear();
        update();
    } else if (wasStopping) {
        finalizeStreaming();
    }
    m_isLoading = false;
    m_composer.endDragHoverQuietly();
    update();
    scrollToBottom(true);
}

QCoro::Task<ChatController::Creation> ChatController::createSessionFromFirstMessage(QString seed)
{
    QPointer<ChatController> self(this);
    const ChatTurn::NewSession made = co_await m_turn.createSession(seed, m_composer.selectedWorkingDirectory());
    if (made.id.isEmpty() || !self)
        co_return Creation::Failed;
    const QString id = made.id;
    // The session exists in the engine either way: the screen moves to it so
    // that it is not lost.
    const QString oldKey = m_sessionKey;
    m_sessionKey = id;
    chatSessionKeyProvider().set(id);
    rawAgentSessionsProvider().invalidate();
    Q_EMIT sessionPromoted(oldKey, id);
    m_isNewSession = false;
    if (!made.linkFailure.isEmpty()) {
        addAssistantMessage(QStringLiteral("会话已创建，但未能关联到案件「%1」：%2。你的消息尚未发送，请重新发送。")
                                .arg(made.inCase->name, made.linkFailure),
                            id);
        co_return Creation::CaseLinkFailed;
    }
    co_return Creation::Created;
}

// --- engine events --------------------------------------------------------

void ChatController::handleEngineEvent(const GavrinAgentEvent &event)
{
    const QString key = m_sessionKey.trimmed();
    if (key.isEmpty() || key == kDraftSessionKey)
        return;
    const QString named = chatrules::eventSessionKey(event.payload);
    if (!named.isEmpty() && named != key)
        return;
    const QString &type = event.eventType;
    // A trace of every event of a turn: debug, not info, so it does not read
    // as news in the log that goes along with feedback.
    if (!type.endsWith(QLatin1String("_delta")))
        AppLogger::debug(QStringLiteral("[evt-probe] type=%1 session=%2 processing=%3 keys=%4 stop=%5")
                            .arg(type, key, m_isProcessing ? QStringLiteral("true") : QStringLiteral("false"),
                                 payloadKeys(event.payload), chatrules::stopReasonText(event.payload)));

    if (type == QLatin1String("agent.message_delta") || type == QLatin1String("agent.text_delta")) {
        QString delta = chatrules::deltaText(event.payload);
        if (m_streamingBuffer.isEmpty())
            delta = chatrules::stripLeadingStreamNewlines(delta);
        if (delta.isEmpty())
            return;
        m_streamingBuffer += delta;
        if (m_streamingText && !m_streamingText->isEmpty() &&
            m_streamingText->size() + delta.size() == m_streamingBuffer.size()) {
            // Appended to the shown text in place (not shared with the buffer,
            // so neither is copied whole); the screen hears of it once per
            // turn of the event loop.
            m_streamingText->append(delta);
            announceStreamingGrowth();
            return;
        }
        showLiveReply(m_streamingBuffer);
        update();
        scrollToBottomDuringStreaming();
    } else if (type == QLatin1String("agent.tool_call")) {
        if (!m_streamingBuffer.isEmpty()) {
            const QString text = m_streamingBuffer;
            m_streamingBuffer.clear();
            m_streamingText.reset();
            addAssistantMessage(text, key);
        }
        if (auto card = ResultCardParser::tryBuildFromToolCallEvent(event.payload)) {
            AppLogger::info(QStringLiteral("捕获结果卡片事件: type=%1 title=%2").arg(card->cardType, card->title));
            QList<ResultCardData> next = m_resultCards;
            next << *card;
            m_resultCards = next;
            update();
            syncSessionResultCards();
        } else {
            appendToolCallBubble(event.payload);
        }
        m_toolRanInTurn = true;
        scrollToBottomDuringStreaming();
    } else if (type == QLatin1String("agent.approval")) {
        // Taken by the approval router, which picks the one screen that answers it.
    } else if (type == QLatin1String("agent.message_end")) {
        handleMessageEnd(event.payload);
    } else if (!type.endsWith(QLatin1String("_delta"))) {
        AppLogger::info(QStringLiteral("[ChatEvent] 未处理事件类型: ") + type);
    }
}

void ChatController::appendToolCallBubble(const Json &payload)
{
    const auto bubble = ToolCallParser::tryBuildToolCallBubble(payload, nullptr, std::nullopt, m_toolCallSequence);
    ++m_toolCallSequence;
    if (!bubble) {
        AppLogger::warning(QStringLiteral("工具调用事件无法解析，已忽略: ") + json::dumpString(payload));
        return;
    }
    QList<ToolCallBubbleData> next = m_toolCallBubbles;
    next << *bubble;
    setToolCallBubbles(next);
    for (const ToolCallEntry &entry : bubble->entries) {
        if (entry.toolName != QLatin1String("askuserquestion") || entry.questionData.items.isEmpty())
            continue;
        m_pendingQuestionEntry = entry;
        if (entry.questionData.hasError) {
            const QString answer = entry.questionData.errorMessage.value_or(QStringLiteral("用户提问数据格式错误"));
            async::detach(answerMalformedQuestion(m_sessionKey, entry.toolCallId, answer),
                          QStringLiteral("[Chat] 提问解析错误回传"));
        }
        break;
    }
    update();
    AppLogger::info(QStringLiteral("捕获工具调用事件: ") + bubble->toolName);
}

QCoro::Task<> ChatController::answerMalformedQuestion(QString key, QString toolCallId, QString text)
{
    GavrinClient *client = gavrinClientProvider().value();
    if (!client)
        co_return;
    try {
        co_await client->sessionSetToolUserResponse(key, toolCallId, text);
    } catch (...) {
        AppLogger::error(QStringLiteral("自动回传提问解析错误失败: ") + exceptionText(std::current_exception()));
    }
}

void ChatController::handleMessageEnd(const Json &payload)
{
    const QString key = m_sessionKey;
    const QString error = json::textAt(payload, "error").trimmed();
    // The live reply goes before its message comes, so no state shows both.
    m_streamingText.reset();
    if (!error.isEmpty() && chatrules::isAuthExpiredSignal(error)) {
        AppLogger::warning(QStringLiteral("[Chat] 本轮因登录失效结束，后台静默换票: ") + error);
        m_turn.markAuthExpired();
        async::detach(m_tokenRefresh.refreshOrLogOut(), QStringLiteral("[Chat] 静默换票"));
    } else if (!error.isEmpty() && ChatMessageProcessor::isInterruptedByUser(error)) {
        QString streamed = m_streamingBuffer;
        while (!streamed.isEmpty() && streamed.back().isSpace())
            streamed.chop(1);
        addAssistantMessage(streamed.isEmpty() ? ChatMessageProcessor::kUserCancelledLabel
                                               : streamed + QStringLiteral("\n\n") + ChatMessageProcessor::kUserCancelledLabel,
                            key);
    } else if (!error.isEmpty()) {
        addAssistantMessage(ChatMessageProcessor::kFailureLabel, key);
    } else if (!m_streamingBuffer.isEmpty()) {
        addAssistantMessage(m_streamingBuffer, key);
    }
    m_streamingBuffer.clear();
    m_streamingText.reset();
    update();
    rawAgentSessionsProvider().invalidate();
    if (m_toolRanInTurn || m_joinedTurnLate) {
        m_toolRanInTurn = false;
        m_joinedTurnLate = false;
        async::detach(loadHistory(key), QStringLiteral("[Chat] 加载历史"));
    }
}

// --- stopping -------------------------------------------------------------

QCoro::Task<> ChatController::requestStop()
{
    QPointer<ChatController> self(this);
    if (m_isStopping)
        co_return;
    const QString key = m_sessionKey.trimmed();
    const bool streaming = !isDraftSessionKey(key) && chatStreamingSessionsProvider().value().contains(key);
    if (!m_isProcessing && !streaming)
        co_return;
    const bool ownTurn = m_isProcessing;
    m_isStopping = true;
    hideQuestionOverlay();
    if (!isDraftSessionKey(key)) {
        GavrinClient *client = gavrinClientProvider().value();
        try {
            if (client)
                co_await client->sessionStop(key);
        } catch (...) {
            AppLogger::error(QStringLiteral("停止请求失败: ") + exceptionText(std::current_exception()));
        }
    }
    if (!self)
        co_return;
    if (!ownTurn) {
        finalizeStreaming();
        m_isStopping = false;
        update();
    }
}

// --- approvals and questions ----------------------------------------------

QCoro::Task<int> ChatController::waitForApprovalDecision(GavrinApprovalRequest request)
{
    QPointer<ChatController> self(this);
    if (m_isApprovalPending || m_approvalWaiter) {
        AppLogger::warning(QStringLiteral("[Chat] 已有待处理的审批，新的审批请求直接拒绝: ") + request.toolCallId);
        recordDecision(request.toolCallId, ChatApprovalWaiter::kReject);
        co_return ChatApprovalWaiter::kReject;
    }
    // The waiter belongs to no screen: its time-out runs on if the screen goes.
    QPointer<ChatApprovalWaiter> waiter = new ChatApprovalWaiter(ChatApprovalRouter::timeout());
    m_approvalWaiter = waiter;
    m_pendingApproval = request;
    m_isApprovalPending = true;
    update();
    scrollToBottom(false, false, 4);

    const int decision = co_await waiter->decision();
    AppLogger::info(QStringLiteral("用户批准决策: ") + QString::number(decision));
    if (waiter)
        waiter->deleteLater();
    if (self)
        self->recordDecision(request.toolCallId, decision);
    if (self && self->m_approvalWaiter == waiter) {
        self->m_isApprovalPending = false;
        self->m_pendingApproval.reset();
        self->m_approvalWaiter = nullptr;
        self->update();
    }
    co_return decision;
}

void ChatController::setToolCallBubbles(QList<ToolCallBubbleData> bubbles)
{
    if (!m_refusedCommands.isEmpty()) {
        for (ToolCallBubbleData &bubble : bubbles)
            for (ToolCallEntry &entry : bubble.entries)
                if (const auto it = m_refusedCommands.constFind(entry.toolCallId); it != m_refusedCommands.constEnd())
                    entry.refusedBy = *it;
    }
    m_toolCallBubbles = bubbles;
}

void ChatController::recordDecision(const QString &toolCallId, int decision)
{
    if (decision == ChatApprovalWaiter::kRun || toolCallId.isEmpty())
        return;
    m_refusedCommands.insert(toolCallId, decision);
    setToolCallBubbles(m_toolCallBubbles);
    update();
}

void ChatController::resolveApproval(int decision)
{
    if (!m_approvalWaiter || m_approvalWaiter->isDone())
        return;
    m_approvalWaiter->complete(decision);
}

QCoro::Task<> ChatController::submitQuestionAnswers(QString text)
{
    QPointer<ChatController> self(this);
    if (!m_pendingQuestionEntry)
        co_return;
    const QString key = m_sessionKey;
    const QString toolCallId = m_pendingQuestionEntry->toolCallId;
    GavrinClient *client = gavrinClientProvider().value();
    try {
        if (!client)
            throw std::logic_error("Gavrin not initialized");
        co_await client->sessionSetToolUserResponse(key, toolCallId, text);
        if (self)
            self->hideQuestionOverlay();
    } catch (...) {
        const QString failure = exceptionText(std::current_exception());
        AppLogger::error(QStringLiteral("问答提交失败: ") + failure);
        if (self)
            Q_EMIT self->snackBarRequested(QStringLiteral("提交失败：") + failure, 4000);
    }
}

QCoro::Task<> ChatController::skipQuestionAnswers()
{
    const QString empty;
    co_await submitQuestionAnswers(empty);
}

void ChatController::hideQuestionOverlay()
{
    if (!m_pendingQuestionEntry)
        return;
    m_pendingQuestionEntry.reset();
    update();
}

// --- history --------------------------------------------------------------

QCoro::Task<> ChatController::loadHistory(QString key)
{
    QPointer<ChatController> self(this);
    if (!m_isHistoryLoading) {
        m_isHistoryLoading = true;
        update();
    }
    // Applied only while the screen still shows the session it was loaded
    // for; after a switch the new session's own load takes over.
    ChatHistoryLoader::Result loaded =
        co_await m_history.load(key, [this](const QString &queryKey) { return m_sessionKey == queryKey; });
    if (!self)
        co_return;
    switch (loaded.outcome) {
    case ChatHistoryLoader::Outcome::dropped:
        break;
    case ChatHistoryLoader::Outcome::failed:
        finishHistoryLoad(false);
        break;
    case ChatHistoryLoader::Outcome::empty:
        finishHistoryLoad(true);
        break;
    case ChatHistoryLoader::Outcome::found:
        applyHistory(std::move(loaded.snapshot));
        break;
    }
}

void ChatController::finishHistoryLoad(bool sessionIsEmpty)
{
    m_isHistoryLoading = false;
    if (sessionIsEmpty)
        m_isNewSession = false;
    update();
}

void ChatController::applyHistory(ChatHistorySnapshot snapshot)
{
    m_visibleStartIndex = std::max<int>(static_cast<int>(snapshot.messages.size()) - kHistoryPageSize, 0);
    setToolCallBubbles(snapshot.bubbles);
    m_resultCards = snapshot.cards;
    m_messages = snapshot.messages;
    m_toolCallSequence = snapshot.bubbles.size();
    m_isNewSession = false;
    m_isHistoryLoading = false;
    const bool streaming = chatStreamingSessionsProvider().value().contains(m_sessionKey);
    if (!m_pendingQuestionEntry && streaming)
        m_pendingQuestionEntry = ChatHistorySnapshot::findPendingQuestionEntry(m_toolCallBubbles);
    // A turn that another screen started is still running: what this screen
    // saw of it is only its tail, so it reloads when the turn ends.
    if (streaming && !m_isProcessing)
        m_joinedTurnLate = true;
    update();
    syncSessionResultCards();
    scrollToBottom(false, false, 8);
}

void ChatController::showMoreHistory()
{
    if (m_visibleStartIndex <= 0)
        return;
    QTimer::singleShot(0, this, [this] {
        m_visibleStartIndex = std::max(m_visibleStartIndex - kHistoryPageSize, 0);
        update();
    });
}

// --- input changes --------------------------------------------------------

void ChatController::setInputs(const QString &sessionKey, bool isActive)
{
    const QString oldInputKey = m_inputKey;
    const QString newKey = normalizedKey(sessionKey);
    m_inputKey = newKey;
    const bool wasActive = m_isActive;
    m_isActive = isActive;
    if (wasActive && !isActive)
        m_composer.dropAttachmentsQuietly();
    if (!wasActive && isActive)
        QTimer::singleShot(0, this, [this] {
            if (m_isActive)
                syncSessionResultCards();
        });
    // The same input, or the key the screen promoted itself to: no switch.
    if (newKey == oldInputKey || newKey == m_sessionKey) {
        update();
        return;
    }
    m_sessionKey = newKey;
    m_streamingBuffer.clear();
    m_streamingText.reset();
    m_composer.dropAttachmentsQuietly();
    if (newKey == kDraftSessionKey) {
        m_isNewSession = true;
        m_isHistoryLoading = false;
        m_composer.forgetChoicesQuietly();
        update();
        return;
    }
    m_isNewSession = false;
    if (!m_messages.isEmpty() || m_isProcessing) {
        update();
        return;
    }
    m_isHistoryLoading = true;
    update();
    QTimer::singleShot(0, this, [this, newKey] {
        async::detach(loadHistory(newKey), QStringLiteral("[Chat] 加载历史"));
        restoreChoices();
    });
}
