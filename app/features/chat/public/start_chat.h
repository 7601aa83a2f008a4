#pragma once
// Starting a new chat and opening an existing one: every page that opens a fresh draft (the sidebar, a
// case, the expert store, the chat's own new-chat button, a deleted or
// recycled session) goes through startChat, so the chat's state is written
// in one place.
#include "features/expert/models/expert.h"

#include <QString>
#include <optional>

// Where the new chat opens.
enum class ChatPlace {
    current,   // the page and case shown now
    plainChat, // the chat page, outside any case
    caseGuide, // the case chat page without a case: its guide asks for one
    inCase,    // the case chat page in ChatStart::caseId, the case expanded in the sidebar
};

struct ChatStart {
    ChatPlace place = ChatPlace::current;
    QString caseId; // with ChatPlace::inCase
    // The expert the draft talks to, and a question put into its composer
    // unsent; both are taken by the draft's screen.
    std::optional<Expert> expert;
    std::optional<QString> draftPrompt;

    static ChatStart here() { return {}; }
    static ChatStart plainChat() { return at(ChatPlace::plainChat); }
    static ChatStart caseGuide() { return at(ChatPlace::caseGuide); }
    static ChatStart inCase(const QString &caseId)
    {
        ChatStart start = at(ChatPlace::inCase);
        start.caseId = caseId;
        return start;
    }
    ChatStart withExpert(const Expert &chosen, const std::optional<QString> &prompt) const
    {
        ChatStart start = *this;
        start.expert = chosen;
        start.draftPrompt = prompt;
        return start;
    }

private:
    static ChatStart at(ChatPlace where)
    {
        ChatStart start;
        start.place = where;
        return start;
    }
};

// Opens the draft as one step (watchers hear of it once), then emits
// ChatEvents::newChatStarted. Inside a caller's ProviderBatch the event comes
// before the watchers hear of the state; the chat page waits a turn anyway.
void startChat(const ChatStart &start);

// Opens an existing session as one step: the sidebar's session rows and a
// finished task's chat (ChatPlace::plainChat: the chat page, the selected case
// left as it is), a case's session rows (ChatPlace::inCase: that case
// selected) and the workspace falling back to the draft (ChatPlace::current).
void openChat(const QString &sessionKey, ChatPlace place = ChatPlace::current, const QString &caseId = {});
