/*
 * Writes the chat's navigation page, selected case, session key and draft hand-over state, either
 * for a fresh draft (startChat) or for an existing session (openChat). Each entry point groups its
 * writes in a ProviderBatch so watchers hear of them as one change. startChat always switches to
 * the draft key and, for a case, also expands that case in the sidebar.
 */
#include "features/chat/public/start_chat.h"

#include "core/navigation/navigation_item.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"

namespace {

void openPlace(const ChatStart &start)
{
    switch (start.place) {
    case ChatPlace::current:
        return;
    case ChatPlace::plainChat:
        // Plain chat and the case guide both clear the selected case, so no earlier case stays
        // selected under the new draft.
        selectedCaseIdProvider().set(std::nullopt);
        currentNavigationProvider().set(NavigationItem::chat);
        return;
    case ChatPlace::caseGuide:
        selectedCaseIdProvider().set(std::nullopt);
        currentNavigationProvider().set(NavigationItem::caseChat);
        return;
    case ChatPlace::inCase:
        selectedCaseIdProvider().set(start.caseId);
        currentNavigationProvider().set(NavigationItem::caseChat);
        return;
    }
}

void expandCase(const QString &caseId)
{
    // The expanded set is replaced, never edited in place.
    QSet<QString> expanded = expandedCaseIdsProvider().value();
    expanded.insert(caseId);
    expandedCaseIdsProvider().set(std::move(expanded));
}

} // namespace

void startChat(const ChatStart &start)
{
    {
        const ProviderBatch step;
        // The prompt and the expert are only written together with an expert; a prompt given
        // without an expert is dropped.
        if (start.expert) {
            pendingDraftPromptProvider().set(start.draftPrompt);
            pendingDraftExpertProvider().set(start.expert);
        }
        openPlace(start);
        chatSessionKeyProvider().set(kDraftSessionKey);
        if (start.place == ChatPlace::inCase)
            expandCase(start.caseId);
    }
    // Emitted after the inner batch scope closes, so outside any caller's batch the new state is
    // already published when listeners react.
    Q_EMIT chatEventsProvider().get().newChatStarted();
}

void openChat(const QString &sessionKey, ChatPlace place, const QString &caseId)
{
    const ProviderBatch step;
    switch (place) {
    case ChatPlace::current:
        break;
    // Unlike startChat, plain chat and the case guide leave the selected case as it is.
    case ChatPlace::plainChat:
        currentNavigationProvider().set(NavigationItem::chat);
        break;
    case ChatPlace::caseGuide:
        currentNavigationProvider().set(NavigationItem::caseChat);
        break;
    case ChatPlace::inCase:
        selectedCaseIdProvider().set(caseId);
        currentNavigationProvider().set(NavigationItem::caseChat);
        break;
    }
    chatSessionKeyProvider().set(sessionKey);
}
