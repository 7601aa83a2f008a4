#pragma once
// One-off chat events. They are moments, not state: listeners follow them as
// signals and nothing keeps a count. The scope owns the object, so a logout
// gives a fresh one; follow it with watch(chatEventsProvider, ...) to stay
// connected across that.
#include "core/state/provider.h"

#include <QObject>

class ChatEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // A new chat was started (startChat): the chat page shows a fresh draft.
    void newChatStarted();
    // Temporary task sessions were let go: their screens may close.
    void taskSessionsRecycled();
};

ServiceProvider<ChatEvents> &chatEventsProvider();
