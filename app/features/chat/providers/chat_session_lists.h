#pragma once
// The rules behind the session lists, kept apart from the providers so they
// can be checked without an engine.
#include "features/chat/models/chat_history_session.h"
#include "features/chat/providers/chat_state_providers.h"

// Engine sessions that are listed at all: those with a blank key, and those
// that the engine did not start itself for a scheduled job or a sub-agent.
ChatHistorySessionList listedAgentSessions(const ChatHistorySessionList &sessions);

// The plain chat list: without temporary task sessions and sessions that a
// case lists (keys compared trimmed); sessions with a blank key stay.
ChatHistorySessionList plainChatSessions(const ChatHistorySessionList &sessions, const SessionKeySet &ephemeralKeys,
                                         const SessionKeySet &caseSessionIds);
