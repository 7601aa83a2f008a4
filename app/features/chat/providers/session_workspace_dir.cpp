/*
 * Resolves the open chat session's workspace folder from the session key, the session's case, the
 * automation folder map and the loaded session list. It publishes the result as a derived provider
 * that recomputes whenever one of those four sources changes. resolveSessionWorkspaceDir depends
 * only on its arguments: the provider gathers the current values and passes a lambda that builds a
 * default path only when a rule needs it.
 */
#include "features/chat/providers/session_workspace_dir.h"

#include "core/storage/directories.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/cron_session_workspace_dir_provider.h"

QString resolveSessionWorkspaceDir(const QString &key, const std::optional<CaseInfo> &sessionCase,
                                   const CronSessionWorkspaceDirs &cronFolders,
                                   const std::optional<ChatHistorySessionList> &sessions,
                                   const std::function<QString()> &defaultFolder)
{
    // A case folder made only of whitespace counts as unset; a non-blank folder is returned
    // untrimmed.
    if (sessionCase && !sessionCase->workspaceDir.trimmed().isEmpty())
        return sessionCase->workspaceDir;
    const QString trimmedKey = key.trimmed();
    // The map is looked up by the trimmed key, so a key with stray spaces still finds its
    // automation folder.
    const QString cron = cronFolders.value(trimmedKey).trimmed();
    if (!cron.isEmpty())
        return cron;
    // Drafts skip the session list. defaultFolder is only called on a return path, so no default
    // path is built when an earlier rule matches.
    if (isDraftSessionKey(key))
        return defaultFolder();
    // With no list (still loading or failed), this step is skipped and the default path is used.
    if (sessions)
        for (const ChatHistorySession &session : *sessions)
            if (session.sessionKey.trimmed() == trimmedKey && !session.workspaceDir.trimmed().isEmpty())
                return session.workspaceDir.trimmed();
    return defaultFolder();
}

DerivedProvider<QString> &currentSessionWorkspaceDirProvider()
{
    // Only the address of this static is used, as the provider's unique key in the scope; its
    // value is never read.
    static const char key = 0;
    return ProviderScope::current().get<DerivedProvider<QString>>(&key, [] {
        auto compute = [] {
            // A reload keeps the previous list until the new one arrives, so
            // the folder does not flip to a default path after every turn.
            const auto &sessions = caseChatSessionsProvider().state();
            // A failed load becomes none, so the resolver falls back to a default path rather than
            // reading the failed state's data.
            const std::optional<ChatHistorySessionList> list = sessions.error ? std::nullopt : sessions.data;
            return resolveSessionWorkspaceDir(chatSessionKeyProvider().value(), currentSessionCaseProvider().value(),
                                              cronSessionWorkspaceDirProvider().value(), list,
                                              [] { return buildDefaultWorkspaceDirectory(); });
        };
        // These four dependencies must match the providers read inside compute; a source left out
        // here would not trigger a recompute.
        return new DerivedProvider<QString>(compute, {&chatSessionKeyProvider(), &currentSessionCaseProvider(),
                                                      &cronSessionWorkspaceDirProvider(), &caseChatSessionsProvider()});
    });
}
