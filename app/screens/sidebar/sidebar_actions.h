#pragma once
// What the sidebar decides and does, apart from its widgets: which rows are
// selected, what a tap, a rename or a delete changes, and which chats the
// search leaves. Everything reads and writes the shared providers.
#include "core/navigation/navigation_item.h"
#include "core/state/provider.h"
#include "core/util/answer_save.h"
#include "features/chat/models/chat_history_session.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The search field's text as typed; starts empty.
StateProvider<QString> &sidebarSearchQueryProvider();
// Whether "你的聊天" is folded; starts false.
StateProvider<bool> &sidebarChatHistoryCollapsedProvider();

// The navigation rows in their order: every item but the workflow page.
QList<NavigationItem> sidebarNavigationItems();

// The chat row only while a new chat is open, the case row only while no case is
// selected, every other row while its item is current.
bool isNavigationItemSelected(NavigationItem item);
// Sets the item; the two chat rows also start a new draft with no case selected.
void handleNavigationTap(NavigationItem item);

// The session is the one open in the chat page.
bool isSessionSelected(const ChatHistorySession &session);
void openSession(const ChatHistorySession &session);

// The query as matching uses it: trimmed, lower-cased.
QString normalizedSidebarQuery(const QString &query);
// The sessions whose label contains the query (all of them for an empty query).
ChatHistorySessionList filterSessionsByQuery(const ChatHistorySessionList &sessions, const QString &query);
// A non-empty list with at least one match for the query.
bool shouldShowChatHistorySection(const std::optional<ChatHistorySessionList> &sessions, const QString &query);

// The rename dialog as an awaitable: `save` renames before the dialog closes
// (a refusal keeps it open as typed); the new name (trimmed, not empty) or none.
using RenamePrompt = std::function<QCoro::Task<std::optional<QString>>(QString initialName, AnswerSave<QString> save)>;
// The delete confirmation: true to delete.
using ConfirmPrompt = std::function<QCoro::Task<bool>(QString title, QString text)>;

// Asks for a name and renames the session in the engine; an unchanged name
// or a cancelled dialog changes nothing, a refusal is shown through
// `showError` ("重命名对话失败：…") and keeps the dialog open.
QCoro::Task<> renameSession(ChatHistorySession session, RenamePrompt prompt, FailureSink showError);
// "删除对话" / "确定要删除“…”吗？此操作不可撤销。" for this label.
QString deleteSessionConfirmText(const ChatHistorySession &session);
// Asks, destroys the session in the engine and forgets its marks; the open
// session gives way to a new draft. A refusal is shown ("删除对话失败：…")
// and changes nothing.
QCoro::Task<> deleteSession(ChatHistorySession session, ConfirmPrompt confirm, FailureSink showError);
