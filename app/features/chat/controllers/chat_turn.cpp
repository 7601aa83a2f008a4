/*
 * Prepares and runs one send against the engine client. createSession picks a folder, asks the
 * client for a session named by the seed's first sentence and links it to the case; failures go
 * into the result instead of being thrown. call applies the model configuration, emits
 * readyToStream, resolves the model, builds the input and the role text, then hands off to
 * callWithOneRefresh. Preparation awaits are followed by QPointer checks that throw Gone when the
 * object was destroyed. callWithOneRefresh instead goes on without the refresh.
 */
#include "features/chat/controllers/chat_turn.h"

#include "core/logging/app_logger.h"
#include "core/network/request_provider.h"
#include "core/storage/directories.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "features/chat/controllers/chat_token_refresh.h"
#include "features/chat/controllers/chat_workspace_folder.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/expert/providers/expert_providers.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_model_config.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QFile>
#include <QPointer>

// The prefix gives what() the same shape as the engine client's own failures.
ChatTurn::Failure::Failure(const QString &message)
    : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString())
{}

ChatTurn::ChatTurn(ChatTokenRefresh &refresh, QObject *parent) : QObject(parent), m_refresh(refresh) {}

QCoro::Task<ChatTurn::NewSession> ChatTurn::createSession(QString seed, std::optional<QString> chosenFolder)
{
    NewSession made;
    const QString displayName = chatrules::extractFirstSentence(seed);
    made.inCase = selectedCaseProvider().value();
    QString folder;
    // Folder order: the selected case's folder first, then a non-blank chosen folder (trimmed),
    // then a newly created default folder.
    if (made.inCase)
        folder = made.inCase->workspaceDir;
    else if (!chosenFolder.value_or(QString()).trimmed().isEmpty())
        folder = chosenFolder->trimmed();
    else
        folder = createDefaultWorkspaceFolder();

    GavrinClient *client = gavrinClientProvider().value();
    try {
        // With no client the id stays empty, which is the same result as a failed creation.
        if (client)
            made.id = co_await client->sessionCreate(displayName, folder);
    } catch (...) {
        AppLogger::error(QStringLiteral("[Chat] 创建会话失败: ") + exceptionText(std::current_exception()));
    }
    // Linking is tried only for a session that was made inside a case.
    if (made.id.isEmpty() || !made.inCase)
        co_return made;
    try {
        co_await casesProvider().appendSession(made.inCase->id, made.id);
    } catch (...) {
        AppLogger::error(QStringLiteral("[Chat] 会话关联案件失败: ") + made.id,
                         exceptionText(std::current_exception()));
        // The session still counts as made; the link failure reaches the caller in the user's
        // words.
        made.linkFailure = userFailureText(std::current_exception());
    }
    co_return made;
}

QCoro::Task<std::optional<GavrinAgentResponse>> ChatTurn::call(Input turn)
{
    QPointer<ChatTurn> self(this);
    GavrinClient *client = gavrinClientProvider().value();
    // Thrown before any await, so the turn fails at once.
    if (!client || !GavrinClient::isInitialized())
        throw Failure(kSdkNotInitialized);
    co_await applyModelConfig();
    // applyModelConfig throws Gone when the object went away, so self is alive here.
    Q_EMIT self->readyToStream();

    const QString model = co_await resolveModel(turn.modelId);
    const std::optional<QString> input =
        ChatMessageProcessor::buildModelInputWithAttachments(turn.text, turn.attachments);
    // An invalid attachment path aborts the send with a Failure.
    if (!input)
        throw Failure(QStringLiteral("附件路径无效"));
    const QString expertId = turn.expert ? turn.expert->expertId.trimmed() : QString();
    const std::optional<QString> roleOverride = co_await readRoleOverride(turn.expert);
    // Covers the awaits in readRoleOverride, which does not check the object itself.
    if (!self)
        throw Gone{};
    AppLogger::info(QStringLiteral("[Expert] 本次发送 expertId=") +
                    (expertId.isEmpty() ? QStringLiteral("(空)") : expertId) + QStringLiteral(", roleOverride=") +
                    (roleOverride ? QStringLiteral("有(%1 chars)").arg(roleOverride->size()) : QStringLiteral("无")));
    // A blank expert id is sent as no expert rather than as an empty string.
    const std::optional<QString> expertArg = expertId.isEmpty() ? std::nullopt : std::optional<QString>(expertId);
    co_return co_await callWithOneRefresh(client, *input, model, turn.sessionKey, expertArg, roleOverride);
}

QCoro::Task<> ChatTurn::applyModelConfig()
{
    QPointer<ChatTurn> self(this);
    // Skips the refresh when the configuration is already applied.
    if (gavrinModelConfigApplied())
        co_return;
    const GavrinConfigRefresh refresh = refreshGavrinConfigProvider().value();
    bool applied = false;
    if (refresh)
        applied = co_await refresh();
    // A failed or missing refresh is only logged, and the send goes on.
    if (!applied)
        AppLogger::warning(QStringLiteral("[Chat] 发送前应用模型配置失败，继续发送"));
    if (!self)
        throw Gone{};
}

QCoro::Task<QString> ChatTurn::resolveModel(std::optional<QString> chosen)
{
    QPointer<ChatTurn> self(this);
    QString model;
    const QString chosenModel = chosen.value_or(QString()).trimmed();
    // A chosen model is built directly; otherwise the stored runtime model is loaded. When neither
    // yields a name, kModelMissing is thrown.
    if (!chosenModel.isEmpty()) {
        model = buildGavrinRuntimeModel(chosenModel);
    } else {
        const std::optional<QString> loaded = co_await loadGavrinRuntimeModel();
        if (!self)
            throw Gone{};
        model = loaded.value_or(QString());
    }
    if (model.isEmpty())
        throw Failure(kModelMissing);
    AppLogger::info(QStringLiteral("本次对话使用模型: ") + model);
    co_return model;
}

QCoro::Task<std::optional<QString>> ChatTurn::readRoleOverride(std::optional<Expert> expert)
{
    // With a role file, the expert's non-blank role text is used, or none on any failure. Only
    // otherwise is the default expert prompt file read.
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
        AppLogger::warning(QStringLiteral("[Expert] 读取默认专家描述失败，本次不带 roleOverride: ") +
                           file.errorString());
        co_return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<std::optional<GavrinAgentResponse>> ChatTurn::callWithOneRefresh(GavrinClient *client, QString input,
                                                                             QString model, QString key,
                                                                             std::optional<QString> expertId,
                                                                             std::optional<QString> roleOverride)
{
    // Nothing after the call needs the screen: a screen that goes meanwhile
    // only loses the refresh and the retry.
    QPointer<ChatTurn> self(this);
    // At most two attempts: the first auth failure triggers one refresh and a retry, and every
    // other outcome returns or rethrows.
    for (int attempt = 0;; ++attempt) {
        QString failure;
        std::exception_ptr failed;
        // Only GavrinSdkException and std::logic_error are examined here; other exceptions leave
        // the loop directly.
        try {
            // The reply is shown as it streams and read back from the history:
            // its whole text is not needed once more.
            co_return co_await client->sessionProcessMessage(input, model, key, expertId, roleOverride,
                                                             GavrinClient::ReplyText::Dropped);
        } catch (const GavrinSdkException &e) {
            failure = e.toString();
            failed = std::current_exception();
        } catch (const std::logic_error &e) {
            failure = QString::fromUtf8(e.what());
            failed = std::current_exception();
        }
        // An auth failure is either the signal in the error text or a message_end that marked the
        // login expired. Anything else is rethrown unchanged.
        const bool authFailure = chatrules::isAuthExpiredSignal(failure) || (self && self->m_authExpired);
        if (!authFailure)
            std::rethrow_exception(failed);
        // Only the first attempt refreshes. A second auth failure, a failed refresh or a destroyed
        // object falls through to logout.
        if (attempt == 0) {
            AppLogger::warning(QStringLiteral("chat token 失效，尝试静默换票后重试一次: ") + failure);
            bool refreshed = false;
            if (self)
                refreshed = co_await self->m_refresh.refresh();
            if (refreshed) {
                if (self)
                    self->m_authExpired = false;
                continue;
            }
        }
        // Logs the user out and still rethrows the original error to the caller.
        requestProvider().get().triggerUnauthorized();
        std::rethrow_exception(failed);
    }
}
