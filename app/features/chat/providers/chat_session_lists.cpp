/*
 * Filters behind the sidebar session lists. Both keep the input order and let sessions with a
 * blank key through.
 */
#include "features/chat/providers/chat_session_lists.h"

namespace {
SessionKeySet trimmedKeys(const SessionKeySet &keys)
{
    SessionKeySet out;
    for (const QString &key : keys) {
        const QString trimmed = key.trimmed();
        // Blank keys are dropped and the rest trimmed, so " k " in the set matches a session keyed
        // "k".
        if (!trimmed.isEmpty())
            out.insert(trimmed);
    }
    return out;
}
} // namespace

ChatHistorySessionList listedAgentSessions(const ChatHistorySessionList &sessions)
{
    ChatHistorySessionList out;
    for (const ChatHistorySession &session : sessions) {
        if (session.sessionKey.trimmed().isEmpty() || !isHiddenEngineSessionKey(session.sessionKey))
            out << session;
    }
    return out;
}

ChatHistorySessionList plainChatSessions(const ChatHistorySessionList &sessions, const SessionKeySet &ephemeralKeys,
                                         const SessionKeySet &caseSessionIds)
{
    const SessionKeySet ephemeral = trimmedKeys(ephemeralKeys);
    ChatHistorySessionList out;
    for (const ChatHistorySession &session : sessions) {
        const QString key = session.sessionKey.trimmed();
        // Case ids are not trimmed here, unlike the ephemeral keys, so they must already equal the
        // trimmed session key.
        if (key.isEmpty() || (!ephemeral.contains(key) && !caseSessionIds.contains(key)))
            out << session;
    }
    return out;
}
