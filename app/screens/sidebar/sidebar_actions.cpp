/*
 * Holds the sidebar's decisions apart from its widgets, and reads and writes the shared
 * navigation, chat-session and case providers. The chat row is lit only for the draft session key
 * and a history row only for its own key, so both depend on the same chat-session value. The two
 * chat rows go through startChat. Rename and delete are coroutines that await dialogs the caller
 * supplies.
 */
#include "screens/sidebar/sidebar_actions.h"

#include "features/cases/providers/cases_providers.h"
#include "features/chat/controllers/chat_session_writes.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"

ORVANTA_PROVIDER(StateProvider<QString>, sidebarSearchQueryProvider, QString())
ORVANTA_PROVIDER(StateProvider<bool>, sidebarChatHistoryCollapsedProvider, false)

namespace {

bool isChatItem(NavigationItem item) { return item == NavigationItem::chat || item == NavigationItem::caseChat; }

} // namespace

QList<NavigationItem> sidebarNavigationItems()
{
    return {NavigationItem::chat,
            NavigationItem::caseChat,
            NavigationItem::legalConsultation,
            NavigationItem::similarCaseSearch,
            NavigationItem::legalSearch,
            NavigationItem::contractReview,
            NavigationItem::intelligentDocument,
            NavigationItem::expert,
            NavigationItem::skillStore,
            NavigationItem::appStore,
            NavigationItem::tasks};
}

bool isNavigationItemSelected(NavigationItem item)
{
    const NavigationItem current = currentNavigationProvider().value();
    // Example: while the chat page shows a saved session, the current item is chat but the key is
    // not kDraftSessionKey, so this row stays unlit and that session's history row is lit instead.
    if (item == NavigationItem::chat)
        return current == NavigationItem::chat && chatSessionKeyProvider().value() == kDraftSessionKey;
    if (item == NavigationItem::caseChat)
        return current == NavigationItem::caseChat && !selectedCaseIdProvider().value().has_value();
    return current == item;
}

void handleNavigationTap(NavigationItem item)
{
    // Other items only switch the page and leave the chat state as it is.
    if (!isChatItem(item)) {
        currentNavigationProvider().set(item);
        return;
    }
    startChat(item == NavigationItem::chat ? ChatStart::plainChat() : ChatStart::caseGuide());
}

bool isSessionSelected(const ChatHistorySession &session)
{
    const QString key = chatSessionKeyProvider().value();
    // The trimmed-empty check keeps a blank key from matching a session whose key is also blank.
    return currentNavigationProvider().value() == NavigationItem::chat && !key.trimmed().isEmpty() &&
           key == session.sessionKey;
}

void openSession(const ChatHistorySession &session) { openChat(session.sessionKey, ChatPlace::plainChat); }

QString normalizedSidebarQuery(const QString &query) { return query.trimmed().toLower(); }

ChatHistorySessionList filterSessionsByQuery(const ChatHistorySessionList &sessions, const QString &query)
{
    // Matching lower-cases both sides. The query "  Contract " becomes "contract" and keeps a
    // label such as "Contract review".
    const QString q = normalizedSidebarQuery(query);
    if (q.isEmpty())
        return sessions;
    ChatHistorySessionList kept;
    for (const ChatHistorySession &s : sessions)
        if (s.label().toLower().contains(q))
            kept.append(s);
    return kept;
}

bool shouldShowChatHistorySection(const std::optional<ChatHistorySessionList> &sessions, const QString &query)
{
    // nullopt, a list not yet known, hides the section just as an empty list does. Otherwise the
    // section shows only while the current query leaves at least one session.
    if (!sessions || sessions->isEmpty())
        return false;
    return !filterSessionsByQuery(*sessions, query).isEmpty();
}

QCoro::Task<> renameSession(ChatHistorySession session, RenamePrompt prompt, FailureSink showError)
{
    // A blank key returns before any dialog opens.
    const QString key = session.sessionKey.trimmed();
    if (key.isEmpty())
        co_return;
    // The save callback hands the typed name to chatSessionRenameSave under this log tag. Awaiting
    // the prompt keeps the coroutine and its arguments alive until the dialog closes.
    auto asking =
        prompt(session.label(), chatSessionRenameSave(session, QStringLiteral("[Sidebar] 重命名会话失败"), showError));
    co_await std::move(asking);
}

QString deleteSessionConfirmText(const ChatHistorySession &session)
{
    return QStringLiteral("确定要删除“") + session.label() + QStringLiteral("”吗？此操作不可撤销。");
}

QCoro::Task<> deleteSession(ChatHistorySession session, ConfirmPrompt confirm, FailureSink showError)
{
    const QString key = session.sessionKey.trimmed();
    if (key.isEmpty())
        co_return;
    const bool confirmed = co_await confirm(QStringLiteral("删除对话"), deleteSessionConfirmText(session));
    if (!confirmed)
        co_return;
    auto destroying = destroyChatSession(key, QStringLiteral("[Sidebar] 删除会话失败"), showError);
    // The session's marks are dropped only when the engine reports that the destroy succeeded.
    if (co_await std::move(destroying))
        letGoOfDestroyedSession(key);
}
