#pragma once
// Application-wide chat state: the open session, busy and temporary session
// sets, and the open session's result cards. Sets and lists are replaced,
// never edited in place.
#include "core/state/provider.h"
#include "features/result_cards/models/result_card_data.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

using SessionKeySet = QSet<QString>;

// The key of a chat that is open but not yet created in the engine.
inline const QString kDraftSessionKey = QStringLiteral("__draft__");

// Blank keys count as the draft.
bool isDraftSessionKey(const QString &key);
// Sessions the engine started itself for a scheduled job or a sub-agent:
// "agent:<x>:cron:..." or "agent:<x>:subagent:..." (any case, four parts or more).
bool isHiddenEngineSessionKey(const QString &key);

StateProvider<QString> &chatSessionKeyProvider();
StateProvider<SessionKeySet> &chatStreamingSessionsProvider();
StateProvider<SessionKeySet> &chatCompletedSessionsProvider();
StateProvider<SessionKeySet> &chatEphemeralTaskSessionsProvider();
StateProvider<QList<ResultCardData>> &sessionResultCardsProvider();
StateProvider<std::optional<ResultCardData>> &selectedResultCardProvider();

// A send started for the key; blank keys and the draft are never marked.
void markChatSessionStreaming(const QString &key);
void unmarkChatSessionStreaming(const QString &key);
// A deleted session leaves the streaming and completed sets.
void forgetChatSessionMarks(const QString &key);
// Logout: both sets become empty.
void clearChatSessionMarks();
