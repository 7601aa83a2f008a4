#include "features/chat/controllers/case_actions.h"

#include "core/logging/app_logger.h"
#include "core/navigation/navigation_item.h"
#include "core/util/user_failure.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QPointer>

namespace {

QString failureText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

QString caseDeleteConfirmMessage(const CaseInfo &info)
{
    return QStringLiteral("确定要删除案件「") + info.name + QStringLiteral("」吗？此操作不可撤销。");
}

QString caseDeleteConfirmDetail(const CaseInfo &info)
{
    const qsizetype n = info.sessionIds.size();
    if (n <= 0)
        return QString();
    return QStringLiteral("该案件下的 %1 个会话也将一并删除。").arg(n);
}

QString caseSessionDeleteConfirmText(const ChatHistorySession &session)
{
    return QStringLiteral("确定要删除“") + session.label() + QStringLiteral("”吗？此操作不可撤销。");
}

QCoro::Task<std::optional<CaseInfo>> createCaseAndEnter(CaseFormPrompt prompt)
{
    // The scope goes on a logout; nothing is written into its successor.
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = prompt(std::nullopt);
    const std::optional<CaseDraft> draft = co_await std::move(asking);
    if (!draft || !cases)
        co_return std::nullopt;
    std::optional<CaseInfo> created;
    try {
        auto creating = cases->create(draft->name, draft->tags, draft->workspaceDir);
        created = co_await std::move(creating);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 创建案件失败"), failureText(e));
        co_return std::nullopt;
    }
    if (!cases)
        co_return std::nullopt;
    startChat(ChatStart::inCase(created->id));
    co_return created;
}

void toggleCaseExpanded(const QString &caseId)
{
    QSet<QString> expanded = expandedCaseIdsProvider().value();
    if (!expanded.remove(caseId))
        expanded.insert(caseId);
    expandedCaseIdsProvider().set(std::move(expanded));
}

QCoro::Task<> editCase(CaseInfo info, CaseFormPrompt prompt)
{
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = prompt(info);
    const std::optional<CaseDraft> draft = co_await std::move(asking);
    if (!draft || !cases)
        co_return;
    try {
        // The index follows the selected case's folder by itself (see
        // MainNavigationController), so a changed folder needs nothing here.
        auto saving =
            cases->save(info.copyWith({.name = draft->name, .workspaceDir = draft->workspaceDir, .tags = draft->tags}));
        co_await std::move(saving);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 保存案件失败"), failureText(e));
    }
}

QCoro::Task<bool> deleteCase(CaseInfo info, CaseDeletePrompt confirm, CaseErrorSink showError)
{
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = confirm(info);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !cases)
        co_return false;
    // The record goes first: when it cannot be removed the sessions must
    // still be there, so the user keeps a whole case and is told.
    try {
        auto deleting = cases->deleteCase(info.id);
        co_await std::move(deleting);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 删除案件失败"), failureText(e));
        if (cases && showError)
            showError(QStringLiteral("删除案件失败：") + userFailureText(std::current_exception()));
        co_return false;
    }
    if (!cases)
        co_return true;
    {
        const ProviderBatch step;
        if (selectedCaseIdProvider().value() == info.id) {
            selectedCaseIdProvider().set(std::nullopt);
            if (info.sessionIds.contains(chatSessionKeyProvider().value()))
                startChat(ChatStart::here());
        }
    }
    QPointer<GavrinClient> client(gavrinClientProvider().value());
    for (const QString &key : info.sessionIds) {
        if (!client)
            break;
        if (key.trimmed().isEmpty())
            continue;
        try {
            auto destroying = client->sessionDestroy(key);
            co_await std::move(destroying);
        } catch (const std::exception &e) {
            AppLogger::warning(QStringLiteral("[Cases] 删除案件会话失败: ") + key, failureText(e));
        }
    }
    if (cases)
        rawAgentSessionsProvider().invalidate();
    co_return true;
}

void openCaseSession(const QString &caseId, const ChatHistorySession &session)
{
    openChat(session.sessionKey, ChatPlace::inCase, caseId);
}

QCoro::Task<> renameCaseSession(ChatHistorySession session, SessionRenamePrompt prompt)
{
    const QString key = session.sessionKey.trimmed();
    if (key.isEmpty())
        co_return;
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = prompt(session.label());
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || *name == session.displayName.trimmed() || !cases)
        co_return;
    try {
        QPointer<GavrinClient> client(gavrinClientProvider().value());
        if (!client)
            co_return;
        auto renaming = client->sessionRename(key, *name);
        co_await std::move(renaming);
        if (cases)
            rawAgentSessionsProvider().invalidate();
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 重命名会话失败"), failureText(e));
    }
}

QCoro::Task<> deleteCaseSession(QString caseId, ChatHistorySession session, SessionDeletePrompt confirm)
{
    const QString key = session.sessionKey.trimmed();
    if (key.isEmpty())
        co_return;
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = confirm(QStringLiteral("删除对话"), caseSessionDeleteConfirmText(session));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !cases)
        co_return;
    try {
        QPointer<GavrinClient> client(gavrinClientProvider().value());
        if (!client)
            co_return;
        auto destroying = client->sessionDestroy(key);
        co_await std::move(destroying);
        if (!cases)
            co_return;
        auto removing = cases->removeSession(caseId, key);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 删除会话失败"), failureText(e));
        co_return;
    }
    if (!cases)
        co_return;
    const ProviderBatch step;
    if (chatSessionKeyProvider().value() == key)
        startChat(ChatStart::here());
    forgetChatSessionMarks(key);
    rawAgentSessionsProvider().invalidate();
}
