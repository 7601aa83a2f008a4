#pragma once
// The session lists of the sidebars, loaded from the engine.
#include "core/state/provider.h"
#include "features/chat/models/chat_history_session.h"
#include "features/chat/providers/chat_state_providers.h"

#include <functional>

using ChatSessionListProvider = AsyncProvider<ChatHistorySessionList>;

// Every engine session except those started for scheduled jobs and
// sub-agents, in the engine's order; empty without asking while the engine is
// not initialised. Reloads when the engine client changes; screens that
// change sessions invalidate it.
ChatSessionListProvider &rawAgentSessionsProvider();
// The same list, for the case sidebar group; reloads with the raw list.
ChatSessionListProvider &caseChatSessionsProvider();
// The plain chat list: the raw list without temporary task sessions and
// sessions that a case lists (caseSessionIdsProvider); recomputed when either set changes.
ChatSessionListProvider &chatHistorySessionsProvider();
