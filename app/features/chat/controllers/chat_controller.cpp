#include "features/chat/controllers/chat_controller.h"

#include "core/logging/app_logger.h"
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/next_signal.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/controllers/chat_approval_waiter.h"
#include "features/chat/controllers/chat_history_snapshot.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "features/chat/controllers/chat_workspace_folder.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/ui/input_bar/chat_input_bar_rules.h"
#include "features/chat/models/result_card_parser.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_model_config.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "services/vantry/vantry_service.h"
#include "core/storage/directories.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <QFile>
#include <QTimer>
#include <stdexcept>

namespace {

// A failure of the send that the screen itself raises ("Exception: <text>",
// the form the engine client's own failures take).
class ChatTurnFailure : public std::runtime_error {
public:
    explicit ChatTurnFailure(const QString &message)
        : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString())
    {
    }
};

// The screen went away while the send was being prepared.
struct ScreenGone {};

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

QString roleDistributionText(const QMap<QString, int> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + QString::number(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

ChatController::ChatController(const QString &sessionKey, bool isActive, QObject *parent)
    : QObject(parent), m_sessionKey(normalizedKey(sessionKey)), m_inputKey(m_sessionKey), m_isActive(isActive)
{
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
        async::detach(restoreSessionExpertAndModel(), QStringLiteral("[Chat] 恢复专家与模型"));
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

// --- composer and choices -------------------------------------------------

void ChatController::setComposerText(const QString &text) { m_composerText = text; }

void ChatController::setPendingAttachments(const QStringList &paths)
{
    if (paths == m_pendingAttachments)
        return;
    m_pendingAttachments = paths;
    update();
}

void ChatController::setDragHovering(bool hovering)
{
    if (hovering == m_isDragHovering)
        return;
    m_isDragHovering = hovering;
    update();
}

void ChatController::discardPendingAttachments()
{
    if (m_pendingAttachments.isEmpty() && !m_isDragHovering)
        return;
    m_pendingAttachments = {};
    m_isDragHovering = false;
    update();
}

void ChatController::setSelectedExpert(const std::optional<Expert> &expert)
{
    m_selectedExpert = expert;
    update();
}

void ChatController::setSelectedModelId(const std::optional<QString> &id)
{
    m_selectedModelId = id;
    update();
}

void ChatController::setSelectedWorkingDirectory(const std::optional<QString> &folder)
{
    m_selectedWorkingDirectory = folder;
    update();
}

void ChatController::loadModelOptions()
{
    const QString storedId = Preferences::string(QStringLiteral("vantry_selected_model_id")).trimmed();
    QList<ChatModelOption> options;
    const auto list = json::parse(Preferences::string(QStringLiteral("vantry_model_list")));
    if (list && list->is_array()) {
        QSet<QString> seen;
        for (const Json &element : *list) {
            if (!element.is_object())
                continue;
            // A value of another kind stops reading; what was read stays.
            bool wrongKind = false;
            const auto member = [&](const char *key) {
                const Json *value = json::find(element, key);
                if (!value || value->is_null())
                    return QString();
                if (!value->is_string()) {
                    wrongKind = true;
                    return QString();
                }
                return json::toQString(value->get_ref<const std::string &>()).trimmed();
            };
            ChatModelOption option{member("id"), member("name"), member("modelIconUrl")};
            if (wrongKind)
                break;
            if (option.id.isEmpty() || seen.contains(option.id))
                continue;
            seen.insert(option.id);
            options << option;
        }
    }
    QString chosen;
    for (const ChatModelOption &option : options)
        if (option.id == storedId)
            chosen = storedId;
    if (chosen.isEmpty() && !options.isEmpty())
        chosen = options.first().id;
    m_modelOptions = options;
    m_selectedModelId = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    if (!chosen.isEmpty() && chosen != storedId)
        Preferences::setValue(QStringLiteral("vantry_selected_model_id"), chosen);
    update();
}

void ChatController::appendAttachments(const QStringList &paths)
{
    if (isLocked())
        return;
    const chat_input_bar::AttachmentAppend result = chat_input_bar::appendAttachments(m_pendingAttachments, paths);
    if (!result.changed)
        return;
    m_pendingAttachments = result.attachments;
    m_isDragHovering = false;
    update();
    if (result.duplicates)
        Q_EMIT snackBarRequested(chat_input_bar::kDuplicateAttachments, 4000);
    if (result.full)
        Q_EMIT snackBarRequested(chat_input_bar::kTooManyAttachments, 4000);
}

void ChatController::removeAttachmentAt(int index)
{
    if (isLocked() || index < 0 || index >= m_pendingAttachments.size())
        return;
    QStringList next = m_pendingAttachments;
    next.removeAt(index);
    m_pendingAttachments = next;
    update();
}

void ChatController::clearAttachments()
{
    if (isLocked() || m_pendingAttachments.isEmpty())
        return;
    m_pendingAttachments = {};
    update();
}

void ChatController::selectModel(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty() || m_selectedModelId == trimmed)
        return;
    m_selectedModelId = trimmed;
    update();
    Preferences::setValue(QStringLiteral("vantry_selected_model_id"), trimmed);
}

void ChatController::selectExpertFromMenu(const std::optional<Expert> &expert)
{
    setSelectedExpert(expert);
    if (!expert || !expert->hasRoleFile())
        return;
    std::shared_ptr<ExpertRepository> repository = expertRepositoryProvider().value();
    if (!repository)
        return;
    // Only a head start for the next send, which reads the file again.
    auto prefetch = [](std::shared_ptr<ExpertRepository> repository, Expert expert) -> QCoro::Task<> {
        try {
            co_await repository->ensureRoleMarkdown(expert);
        } catch (...) {
        }
    };
    async::detach(prefetch(repository, *expert), QStringLiteral("[Expert] 预取角色描述"));
}

void ChatController::chooseWorkingDirectory(const QString &path, const QString &refusedText)
{
    const QString folder = path.trimmed();
    if (folder.isEmpty() || !m_isNewSession || isLocked())
        return;
    if (!chat_input_bar::isAccessibleFolder(folder)) {
        Q_EMIT snackBarRequested(refusedText, 4000);
        return;
    }
    setSelectedWorkingDirectory(folder);
}

void ChatController::consumePendingDraft(const Expert &expert)
{
    if (m_sessionKey != kDraftSessionKey)
        return;
    const std::optional<QString> prompt = pendingDraftPromptProvider().value();
    pendingDraftExpertProvider().set(std::nullopt);
    pendingDraftPromptProvider().set(std::nullopt);
    m_selectedExpert = expert;
    m_composerText = prompt && !prompt->trimmed().isEmpty() ? *prompt : QString();
    Q_EMIT composerTextChanged(m_composerText);
    update();
    QTimer::singleShot(0, this, [this] {
        if (m_isActive)
            Q_EMIT focusComposerRequested();
    });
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

// --- sending --------------------------------------------------------------

QCoro::Task<> ChatController::sendMessage()
{
    QPointer<ChatController> self(this);
    const QString text = m_composerText.trimmed();
    const QStringList attachments = m_pendingAttachments;

    if (m_pendingQuestionEntry) {
        if (!text.isEmpty() && !m_isProcessing) {
            m_composerText.clear();
            Q_EMIT composerTextChanged(QString());
            co_await submitQuestionAnswers(text);
        }
        co_return;
    }
    // A second Enter while the session is being created sends nothing.
    if ((text.isEmpty() && attachments.isEmpty()) || m_isProcessing || m_isCreatingSession)
        co_return;

    m_streamingBuffer.clear();
    if (m_isNewSession) {
        m_isCreatingSession = true;
        update();
        const QString seed = chatrules::sessionSeed(text, attachments);
        const Creation creation = co_await createSessionFromFirstMessage(seed);
        if (!self)
            co_return;
        m_isCreatingSession = false;
        if (creation == Creation::Failed) {
            addAssistantMessage(kCreateFailedText, m_sessionKey);
            co_return;
        }
        if (creation == Creation::CaseLinkFailed) {
            update();
            co_return;
        }
        update();
    }

    m_composerText.clear();
    Q_EMIT composerTextChanged(QString());
    m_isProcessing = true;
    m_isStopping = false;
    m_authExpiredInTurn = false;
    m_lastStreamScrollAtMs = -1;
    m_autoScrollEnabled = true;
    const QString turnKey = m_sessionKey;

    addUserMessage(text, attachments, turnKey);
    scrollToBottom(true);
    m_isLoading = true;
    update();
    markChatSessionStreaming(turnKey);
    m_pendingAttachments = {};
    m_isDragHovering = false;
    update();

    QString errorText;
    bool gone = false;
    try {
        GavrinClient *client = gavrinClientProvider().value();
        if (!client || !GavrinClient::isInitialized())
            throw ChatTurnFailure(kSdkNotInitialized);
        if (!gavrinModelConfigApplied()) {
            const GavrinConfigRefresh refresh = refreshGavrinConfigProvider().value();
            bool applied = false;
            if (refresh)
                applied = co_await refresh();
            if (!applied)
                AppLogger::warning(QStringLiteral("[Chat] 发送前应用模型配置失败，继续发送"));
            if (!self)
                throw ScreenGone{};
        }
        showLiveReply(QString());
        update();
        scrollToBottom(false, false, 2);

        QString model;
        const QString chosenModel = m_selectedModelId.value_or(QString()).trimmed();
        if (!chosenModel.isEmpty()) {
            model = buildGavrinRuntimeModel(chosenModel);
        } else {
            const std::optional<QString> loaded = co_await loadGavrinRuntimeModel();
            if (!self)
                throw ScreenGone{};
            model = loaded.value_or(QString());
        }
        if (model.isEmpty())
            throw ChatTurnFailure(kModelMissing);
        AppLogger::info(QStringLiteral("本次对话使用模型: ") + model);

        const std::optional<QString> input = ChatMessageProcessor::buildModelInputWithAttachments(text, attachments);
        if (!input)
            throw ChatTurnFailure(QStringLiteral("附件路径无效"));
        const QString expertId = m_selectedExpert ? m_selectedExpert->expertId.trimmed() : QString();
        const std::optional<Expert> expert = m_selectedExpert;
        const std::optional<QString> roleOverride = co_await readRoleOverride(expert);
        if (!self)
            throw ScreenGone{};
        AppLogger::info(QStringLiteral("[Expert] 本次发送 expertId=") + (expertId.isEmpty() ? QStringLiteral("(空)") : expertId) +
                        QStringLiteral(", roleOverride=") +
                        (roleOverride ? QStringLiteral("有(%1 chars)").arg(roleOverride->size()) : QStringLiteral("无")));

        // The engine call, with one silent token refresh and one retry on an
        // expired login. Nothing after the call needs the screen except the
        // key switch below.
        const std::optional<QString> expertArg = expertId.isEmpty() ? std::nullopt : std::optional<QString>(expertId);
        std::optional<GavrinAgentResponse> response;
        for (int attempt = 0;; ++attempt) {
            QString failure;
            std::exception_ptr failed;
            try {
                response = co_await client->sessionProcessMessage(*input, model, turnKey, expertArg, roleOverride);
            } catch (const GavrinSdkException &e) {
                failure = e.toString();
                failed = std::current_exception();
            } catch (const std::logic_error &e) {
                failure = QString::fromUtf8(e.what());
                failed = std::current_exception();
            }
            if (!failed)
                break;
            const bool authFailure = chatrules::isAuthExpiredSignal(failure) || (self && self->m_authExpiredInTurn);
            if (!authFailure)
                std::rethrow_exception(failed);
            if (attempt == 0) {
                AppLogger::warning(QStringLiteral("chat token 失效，尝试静默换票后重试一次: ") + failure);
                bool refreshed = false;
                if (self)
                    refreshed = co_await self->refreshAuthTokenSilently();
                if (refreshed) {
                    if (self)
                        self->m_authExpiredInTurn = false;
                    continue;
                }
            }
            Request::instance().triggerUnauthorized();
            std::rethrow_exception(failed);
        }

        if (self && response && !response->sessionId.isEmpty()) {
            if (response->sessionId != self->m_sessionKey)
                self->promoteTo(response->sessionId);
            if (self->m_isActive) {
                chatSessionKeyProvider().set(response->sessionId);
                rawAgentSessionsProvider().invalidate();
            }
        }
    } catch (const ScreenGone &) {
        gone = true;
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        AppLogger::error(QStringLiteral("Error calling Gavrin SDK: ") + failure);
        if (chatrules::isAuthExpiredSignal(failure) || (self && self->m_authExpiredInTurn))
            AppLogger::warning(QStringLiteral("[Chat] 登录已失效，本轮不显示错误"));
        else
            errorText = kTurnFailedPrefix + failure;
    }

    // The streaming mark goes in every case, also when the screen is gone.
    unmarkChatSessionStreaming(turnKey);
    if (gone || !self)
        co_return;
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
    m_isDragHovering = false;
    update();
    scrollToBottom(true);
}

QCoro::Task<ChatController::Creation> ChatController::createSessionFromFirstMessage(QString seed)
{
    QPointer<ChatController> self(this);
    const QString displayName = chatrules::extractFirstSentence(seed);
    const std::optional<CaseInfo> selectedCase = selectedCaseProvider().value();
    QString folder;
    if (selectedCase)
        folder = selectedCase->workspaceDir;
    else if (!m_selectedWorkingDirectory.value_or(QString()).trimmed().isEmpty())
        folder = m_selectedWorkingDirectory->trimmed();
    else
        folder = createDefaultWorkspaceFolder();

    GavrinClient *client = gavrinClientProvider().value();
    QString id;
    try {
        if (client)
            id = co_await client->sessionCreate(displayName, folder);
    } catch (...) {
        AppLogger::error(QStringLiteral("[Chat] 创建会话失败: ") + exceptionText(std::current_exception()));
    }
    if (id.isEmpty())
        co_return Creation::Failed;

    QString linkFailure;
    if (selectedCase) {
        try {
            co_await casesProvider().appendSession(selectedCase->id, id);
        } catch (...) {
            linkFailure = exceptionText(std::current_exception());
            AppLogger::error(QStringLiteral("[Chat] 会话关联案件失败: ") + id, linkFailure);
        }
    }
    if (!self)
        co_return Creation::Failed;
    // The session exists in the engine either way: the screen moves to it so
    // that it is not lost.
    const QString oldKey = m_sessionKey;
    m_sessionKey = id;
    chatSessionKeyProvider().set(id);
    rawAgentSessionsProvider().invalidate();
    Q_EMIT sessionPromoted(oldKey, id);
    m_isNewSession = false;
    if (!linkFailure.isEmpty()) {
        addAssistantMessage(QStringLiteral("会话已创建，但未能关联到案件「%1」：%2。你的消息尚未发送，请重新发送。")
                                .arg(selectedCase->name, linkFailure),
                            id);
        co_return Creation::CaseLinkFailed;
    }
    co_return Creation::Created;
}

QCoro::Task<std::optional<QString>> ChatController::readRoleOverride(std::optional<Expert> expert)
{
    if (expert && expert->hasRoleFile()) {
        try {
            std::shared_ptr<ExpertRepository> repository = expertRepositoryProvider().value();
            QString role;
            if (repository)
                role = co_await repository->readRoleMarkdown(*expert);
            if (!role.trimmed().isEmpty())
                co_return role;
        } catch (...) {
            AppLogger::warning(QStringLiteral("[Expert] 读取角色描述失败，本次不带 roleOverride: ") +
                               exceptionText(std::current_exception()));
        }
        co_return std::nullopt;
    }
    const QString path = resolveDefaultExpertPromptPath();
    if (!QFile::exists(path))
        co_return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warning(QStringLiteral("[Expert] 读取默认专家描述失败，本次不带 roleOverride: ") + file.errorString());
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    co_return text;
}

// --- silent token refresh -------------------------------------------------

QCoro::Task<bool> ChatController::refreshAuthTokenSilently()
{
    QPointer<ChatController> self(this);
    if (m_authRefreshInFlight) {
        const auto refreshed = co_await nextSignal(this, &ChatController::authRefreshFinished);
        co_return self && refreshed.value_or(false);
    }
    m_authRefreshInFlight = true;
    const bool refreshed = co_await doRefreshAuthToken();
    if (self) {
        self->m_authRefreshInFlight = false;
        Q_EMIT self->authRefreshFinished(refreshed);
    }
    co_return refreshed;
}

QCoro::Task<bool> ChatController::doRefreshAuthToken()
{
    QPointer<ChatController> self(this);
    try {
        const QString tokenKey = QStringLiteral("token");
        const std::optional<QString> token = co_await SecretStore::read(tokenKey);
        const QString userId = chatrules::userIdFromUserInfo(Preferences::string(QStringLiteral("user_info")));
        if (!token || token->isEmpty() || userId.isEmpty())
            co_return false;
        VantryService::Callback onRefreshed = [self]() -> QCoro::Task<> {
            if (!self)
                co_return;
            const GavrinConfigRefresh refresh = refreshGavrinConfigProvider().value();
            if (refresh)
                co_await refresh();
        };
        const bool refreshed = co_await VantryService::instance().forceRefreshToken(*token, onRefreshed, userId);
        co_return refreshed;
    } catch (...) {
        AppLogger::error(QStringLiteral("[Vantry] chat 静默换票失败: ") + exceptionText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> ChatController::handleAuthExpiredSilently()
{
    const bool refreshed = co_await refreshAuthTokenSilently();
    if (!refreshed)
        Request::instance().triggerUnauthorized();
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
        m_authExpiredInTurn = true;
        async::detach(handleAuthExpiredSilently(), QStringLiteral("[Chat] 静默换票"));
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
    const QString queryKey = isDraftSessionKey(key) ? QString() : key.trimmed();
    const auto finishEmpty = [&](bool clearNew) {
        if (!self)
            return;
        self->m_isHistoryLoading = false;
        if (clearNew)
            self->m_isNewSession = false;
        self->update();
    };
    try {
        GavrinClient *client = gavrinClientProvider().value();
        if (queryKey.isEmpty() || !client) {
            if (!client && !queryKey.isEmpty())
                throw std::logic_error("Gavrin not initialized");
            finishEmpty(false);
            co_return;
        }
        const int all = -1;
        QList<Json> entries = co_await client->sessionGetHistory(queryKey, all);
        // Applied only while the screen still shows the session it was loaded
        // for; after a switch the new session's own load takes over.
        if (!self || self->m_sessionKey != queryKey)
            co_return;
        if (!entries.isEmpty())
            AppLogger::info(QStringLiteral("[ChatHistory] sessionKey=%1 总条数=%2 角色分布=%3")
                                .arg(queryKey)
                                .arg(entries.size())
                                .arg(roleDistributionText(ChatHistorySnapshot::roleDistribution(entries))));
        if (entries.isEmpty()) {
            finishEmpty(true);
            co_return;
        }
        ChatHistorySnapshot snapshot = ChatHistorySnapshot::fromEntries(std::move(entries));
        if (snapshot.isEmpty()) {
            finishEmpty(true);
            co_return;
        }
        applyHistory(std::move(snapshot));
    } catch (...) {
        AppLogger::error(QStringLiteral("加载历史消息失败: ") + exceptionText(std::current_exception()));
        finishEmpty(false);
    }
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

QCoro::Task<> ChatController::restoreSessionExpertAndModel()
{
    QPointer<ChatController> self(this);
    const QString key = m_sessionKey;
    if (isDraftSessionKey(key))
        co_return;
    try {
        const ChatHistorySessionList sessions = co_await rawAgentSessionsProvider().future();
        if (!self || self->m_sessionKey != key)
            co_return;
        const ChatHistorySession *session = nullptr;
        for (const ChatHistorySession &s : sessions)
            if (s.sessionKey.trimmed() == key) {
                session = &s;
                break;
            }
        if (!session)
            co_return;
        const QString raw = session->model.trimmed();
        const QString id = stripGavrinProvider(raw);
        const bool offered = std::any_of(m_modelOptions.cbegin(), m_modelOptions.cend(),
                                         [&id](const ChatModelOption &o) { return o.id == id; });
        if (!id.isEmpty() && offered) {
            AppLogger::info(QStringLiteral("[Chat] 历史会话恢复模型: raw=\"%1\" -> id=\"%2\"").arg(raw, id));
            m_selectedModelId = id;
            update();
        } else if (!raw.isEmpty()) {
            AppLogger::warning(QStringLiteral("[Chat] 历史会话模型不在当前列表，保留默认选中: raw=\"%1\"").arg(raw));
        }
        const QString expertId = session->expertId.trimmed();
        if (expertId.isEmpty()) {
            m_selectedExpert.reset();
            update();
            co_return;
        }
        const QList<Expert> experts = co_await expertListProvider().future();
        if (!self || self->m_sessionKey != key)
            co_return;
        for (const Expert &expert : experts)
            if (expert.expertId == expertId) {
                self->m_selectedExpert = expert;
                self->update();
                break;
            }
    } catch (...) {
        // Restoring is a convenience; the current choices stay.
    }
}

// --- input changes --------------------------------------------------------

void ChatController::setInputs(const QString &sessionKey, bool isActive)
{
    const QString oldInputKey = m_inputKey;
    const QString newKey = normalizedKey(sessionKey);
    m_inputKey = newKey;
    const bool wasActive = m_isActive;
    m_isActive = isActive;
    if (wasActive && !isActive) {
        m_pendingAttachments = {};
        m_isDragHovering = false;
    }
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
    m_pendingAttachments = {};
    m_isDragHovering = false;
    if (newKey == kDraftSessionKey) {
        m_isNewSession = true;
        m_isHistoryLoading = false;
        m_selectedWorkingDirectory.reset();
        m_selectedExpert.reset();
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
        async::detach(restoreSessionExpertAndModel(), QStringLiteral("[Chat] 恢复专家与模型"));
    });
}
