#pragma once
// Which chat screens the chat page keeps alive: one entry per opened session,
// in the order they were opened, and the one that is visible. The page
// (ChatWorkspaceHost) runs one step per rebuild with what the chat providers
// hold now and makes its screens match the entries; this class only keeps the
// book, so it is tested without a window.
//
// An entry's id never changes while the entry exists, also when a draft's
// entry moves to the session created from it: the page keeps the same screen
// for the same id.
#include "features/chat/models/chat_history_session.h"
#include "features/chat/providers/chat_state_providers.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class ChatWorkspaceEntries {
public:
    struct Entry {
        int id = 0;
        QString sessionRef; // normalised session key
    };

    // What one rebuild looks at.
    struct Inputs {
        QString sessionKey; // chatSessionKeyProvider
        // How many new-chat and recycle events (ChatEvents) the page heard.
        int newSessionSignal = 0;
        int recycleSignal = 0;
        SessionKeySet taskSessions; // temporary task sessions
        // The plain chat list, when it has loaded.
        std::optional<ChatHistorySessionList> plainSessions;
        SessionKeySet streamingSessions;
    };

    struct Outcome {
        // A new chat was asked for: after this frame the open key becomes the draft.
        bool resetKeyToDraft = false;
    };

    // Trimmed; blank becomes "__draft__".
    static QString normalize(const QString &key);

    // The host starts with the open key and the event counts it starts from.
    ChatWorkspaceEntries(const QString &sessionKey, int newSessionSignal, int recycleSignal,
                         const SessionKeySet &taskSessions);

    Outcome step(const Inputs &inputs);
    // A screen's key changed (draft promoted, or the engine answered with
    // another session): its entry moves to the new key. True when anything changed.
    bool promote(const QString &oldKey, const QString &newKey);

    const std::vector<Entry> &entries() const { return m_entries; }
    QString activeRef() const { return m_activeRef; }
    // The entry shown: the active one, else the first.
    const Entry *visibleEntry() const;
    const Entry *find(const QString &ref) const;

private:
    void ensureEntry(const QString &ref);
    void switchTo(const QString &key);
    void removeWhere(const std::function<bool(const Entry &)> &drop);
    void cleanupRecycled(const SessionKeySet &taskSessions, const SessionKeySet &streaming, const QString &sessionKey);
    void cleanupDeleted(const ChatHistorySessionList &sessions, const SessionKeySet &streaming);

    std::vector<Entry> m_entries;
    QString m_activeRef;
    int m_lastNewSessionSignal = 0;
    int m_lastRecycleSignal = 0;
    SessionKeySet m_taskSessionRefs;
    int m_nextId = 1;
};
