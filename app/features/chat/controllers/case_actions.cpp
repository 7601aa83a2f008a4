/*
 * Each case action runs as a coroutine that opens a prompt and, for the forms, hands it a save
 * callback. That callback writes through CasesNotifier, logs and shows a failure, and returns
 * false to keep the dialog open. The notifier is held in a QPointer and checked again after every
 * await, so an action whose scope went away (on a logout) stops without writing or showing
 * anything more. Deleting a case removes the record, clears the selection, destroys the case's
 * sessions in the engine and then refreshes the session list, in that order. Deleting a session
 * destroys it in the engine before removing it from the case.
 */
#include "features/chat/controllers/case_actions.h"

#include "core/logging/app_logger.h"
#include "core/navigation/navigation_item.h"
#include "core/util/user_failure.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/chat_session_writes.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QPointer>
#include <memory>

namespace {

QString failureText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Shows "<prefix><what to do>" for the failure being handled.
void showFailure(const CaseErrorSink &showError, const QString &prefix)
{
    // userFailureText reads the exception being handled, so this is only called from inside a
    // catch block. An empty sink shows nothing.
    if (showError)
        showError(prefix + userFailureText(std::current_exception()));
}

QCoro::Task<bool> storeNewCase(QPointer<CasesNotifier> cases, std::shared_ptr<std::optional<CaseInfo>> created,
                               CaseErrorSink showError, CaseDraft draft)
{
    if (!cases)
        co_return false;
    try {
        // The stored case lands in the slot shared with createCaseAndEnter, which reads it after
        // the dialog returns. Returning true lets the dialog close.
        auto creating = cases->create(draft.name, draft.tags, draft.workspaceDir);
        *created = co_await std::move(creating);
        co_return true;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 创建案件失败"), failureText(e));
        // If the notifier went away during the await, the failure is only logged.
        if (cases)
            showFailure(showError, QStringLiteral("创建案件失败："));
    }
    co_return false;
}

QCoro::Task<bool> storeEditedCase(QPointer<CasesNotifier> cases, CaseInfo info, CaseErrorSink showError,
                                  CaseDraft draft)
{
    if (!cases)
        co_return false;
    try {
        // The index follows the selected case's folder by itself (see
        // MainNavigationController), so a changed folder needs nothing here.
        auto saving =
            cases->save(info.copyWith({.name = draft.name, .workspaceDir = draft.workspaceDir, .tags = draft.tags}));
        co_await std::move(saving);
        co_return true;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 保存案件失败"), failureText(e));
        if (cases)
            showFailure(showError, QStringLiteral("保存案件失败："));
    }
    co_return false;
}

} // namespace

QString caseDeleteConfirmMessage(const CaseInfo &info)
{
    return QStringLiteral("确定要删除案件「") + info.name + QStringLiteral("」吗？此操作不可撤销。");
}

QString caseDeleteConfirmDetail(const CaseInfo &info)
{
    const qsizetype n = info.sessionIds.size();
    // With 3 stored keys the text names 3 sessions; with none it is empty, and no detail line is
    // shown.
    if (n <= 0)
        return QString();
    return QStringLiteral("该案件下的 %1 个会话也将一并删除。").arg(n);
}

QString caseSessionDeleteConfirmText(const ChatHistorySession &session)
{
    return QStringLiteral("确定要删除“") + session.label() + QStringLiteral("”吗？此操作不可撤销。");
}

QCoro::Task<std::optional<CaseInfo>> createCaseAndEnter(CaseFormPrompt prompt, CaseErrorSink showError)
{
    // The scope goes on a logout; nothing is written into its successor.
    QPointer<CasesNotifier> cases(&casesProvider());
    // Shared with the save callback, which may run again after a failed attempt while the dialog
    // stays open; it is filled only when a store succeeds.
    auto created = std::make_shared<std::optional<CaseInfo>>();
    AnswerSave<CaseDraft> save = [cases, created, showError](CaseDraft draft) {
        return storeNewCase(cases, created, showError, std::move(draft));
    };
    auto asking = prompt(std::nullopt, std::move(save));
    co_await std::move(asking);
    // A case stored while the dialog was closed exists all the same.
    if (!*created || !cases)
        co_return std::nullopt;
    startChat(ChatStart::inCase((*created)->id));
    const std::optional<CaseInfo> made = *created;
    co_return made;
}

void toggleCaseExpanded(const QString &caseId)
{
    QSet<QString> expanded = expandedCaseIdsProvider().value();
    // remove returns false when the id is absent, so one call toggles it: present means removed,
    // absent means inserted.
    if (!expanded.remove(caseId))
        expanded.insert(caseId);
    expandedCaseIdsProvider().set(std::move(expanded));
}

QCoro::Task<> editCase(CaseInfo info, CaseFormPrompt prompt, CaseErrorSink showError)
{
    QPointer<CasesNotifier> cases(&casesProvider());
    AnswerSave<CaseDraft> save = [cases, info, showError](CaseDraft draft) {
        return storeEditedCase(cases, info, showError, std::move(draft));
    };
    auto asking = prompt(info, std::move(save));
    co_await std::move(asking);
}

QCoro::Task<bool> deleteCase(CaseInfo info, CaseDeletePrompt confirm, CaseErrorSink showError)
{
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = confirm(info);
    const bool confirmed = co_await std::move(asking);
    // A refused confirmation or a scope lost while asking leaves everything as it was.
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
        // The selection is cleared only for the deleted case, and a new chat starts only when the
        // open session key is one of that case's sessions.
        if (selectedCaseIdProvider().value() == info.id) {
            selectedCaseIdProvider().set(std::nullopt);
            if (info.sessionIds.contains(chatSessionKeyProvider().value()))
                startChat(ChatStart::here());
        }
    }
    QPointer<GavrinClient> client(gavrinClientProvider().value());
    // Stops once the client is gone and skips blank keys. Each failure is logged and the loop goes
    // on, so one failing session does not keep the others alive.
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
    // Refreshes the sessions so the destroyed ones drop out of the lists.
    if (cases)
        rawAgentSessionsProvider().invalidate();
    co_return true;
}

void openCaseSession(const QString &caseId, const ChatHistorySession &session)
{
    openChat(session.sessionKey, ChatPlace::inCase, caseId);
}

QCoro::Task<> renameCaseSession(ChatHistorySession session, SessionRenamePrompt prompt, CaseErrorSink showError)
{
    const QString key = session.sessionKey.trimmed();
    // A blank key returns before any prompt is shown.
    if (key.isEmpty())
        co_return;
    auto asking =
        prompt(session.label(), chatSessionRenameSave(session, QStringLiteral("[Cases] 重命名会话失败"), showError));
    co_await std::move(asking);
}

QCoro::Task<> deleteCaseSession(QString caseId, ChatHistorySession session, SessionDeletePrompt confirm,
                                CaseErrorSink showError)
{
    const QString key = session.sessionKey.trimmed();
    if (key.isEmpty())
        co_return;
    QPointer<CasesNotifier> cases(&casesProvider());
    auto asking = confirm(QStringLiteral("删除对话"), caseSessionDeleteConfirmText(session));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !cases)
        co_return;
    auto destroying = destroyChatSession(key, QStringLiteral("[Cases] 删除会话失败"), showError);
    // On a refusal destroyChatSession returns false and the case keeps the key.
    const bool destroyed = co_await std::move(destroying);
    if (!destroyed || !cases)
        co_return;
    try {
        auto removing = cases->removeSession(caseId, key);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("[Cases] 删除会话失败"), failureText(e));
        // The session is gone from the engine: what follows still holds.
        if (cases)
            showFailure(showError, QStringLiteral("对话已删除，但未能从案件中移除："));
    }
    // Runs even when removal from the case failed, since the session no longer exists in the
    // engine.
    if (cases)
        letGoOfDestroyedSession(key);
}
