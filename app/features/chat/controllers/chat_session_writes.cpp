/*
 * Sends rename and destroy requests for a chat session to the engine client and turns any failure
 * into a logged message that is also shown to the user. Before awaiting, each write takes guarded
 * pointers to the session list provider and the client. A missing client raises a retry-later
 * failure. A list provider that goes away meanwhile suppresses both the error and the reload.
 * chatSessionRenameSave wraps renameChatSession so that an unchanged trimmed name succeeds without
 * a call. letGoOfDestroyedSession is the cleanup a caller runs after destroyChatSession returns
 * true.
 */
#include "features/chat/controllers/chat_session_writes.h"

#include "core/util/user_failure.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QPointer>

namespace {

// Must run inside a catch block, since it reads the exception being handled through
// std::current_exception. The prefix plus the user text is shown only when a sink was given.
void tell(const FailureSink &showError, const QString &prefix, const QString &logLine)
{
    const QString text = loggedUserFailureText(logLine, std::current_exception());
    if (showError)
        showError(prefix + text);
}

} // namespace

QCoro::Task<bool> renameChatSession(QString key, QString name, QString logLine, FailureSink showError)
{
    // The scope goes on a logout; nothing is written into its successor.
    QPointer<ChatSessionListProvider> sessions(&rawAgentSessionsProvider());
    QPointer<GavrinClient> client(gavrinClientProvider().value());
    try {
        // No client yet: the error is thrown so the catch below reports it exactly like an engine
        // refusal.
        if (!client)
            throw UserFacingError(user_failure::kRetryLater, "no engine client");
        auto renaming = client->sessionRename(key, name);
        co_await std::move(renaming);
    } catch (...) {
        // A destroyed list provider means the scope ended, so tell is skipped and nothing is
        // shown.
        if (sessions)
            tell(showError, QStringLiteral("重命名对话失败："), logLine);
        co_return false;
    }
    // Reloads the session lists so the new name appears; this is skipped when the scope ended
    // during the await.
    if (sessions)
        sessions->invalidate();
    co_return true;
}

namespace {

QCoro::Task<bool> renameUnlessKept(QString key, QString kept, QString logLine, FailureSink showError, QString name)
{
    // Compares against the trimmed name captured when the save was built. For example, kept "Plan"
    // and name "Plan" return true with no engine call, while " Plan " is sent as a rename because
    // name is not trimmed here.
    if (name == kept)
        co_return true;
    auto renaming = renameChatSession(key, name, logLine, showError);
    co_return co_await std::move(renaming);
}

} // namespace

AnswerSave<QString> chatSessionRenameSave(const ChatHistorySession &session, QString logLine, FailureSink showError)
{
    // Captures key, name and sink by value, so the save does not depend on the session reference
    // outliving it.
    return [key = session.sessionKey.trimmed(), kept = session.displayName.trimmed(), logLine,
            showError](QString name) { return renameUnlessKept(key, kept, logLine, showError, std::move(name)); };
}

QCoro::Task<bool> destroyChatSession(QString key, QString logLine, FailureSink showError)
{
    QPointer<ChatSessionListProvider> sessions(&rawAgentSessionsProvider());
    QPointer<GavrinClient> client(gavrinClientProvider().value());
    try {
        if (!client)
            throw UserFacingError(user_failure::kRetryLater, "no engine client");
        auto destroying = client->sessionDestroy(key);
        co_await std::move(destroying);
    } catch (...) {
        if (sessions)
            tell(showError, QStringLiteral("删除对话失败："), logLine);
        co_return false;
    }
    // Unlike rename, the lists are not reloaded here; letGoOfDestroyedSession does that together
    // with the other cleanup.
    co_return true;
}

void letGoOfDestroyedSession(const QString &key)
{
    // Groups the provider changes below into one batch.
    const ProviderBatch step;
    // When the destroyed session is the open one, a new chat starts in its place before its marks
    // are forgotten.
    if (chatSessionKeyProvider().value() == key)
        startChat(ChatStart::here());
    forgetChatSessionMarks(key);
    rawAgentSessionsProvider().invalidate();
}
