/*
 * Holds the chat's app-wide state providers and the helpers that classify session keys and keep
 * the streaming and completed sets. A set change copies the current set, edits the copy and sets
 * it back, so listeners get each change as a new value.
 */
#include "features/chat/providers/chat_state_providers.h"

namespace {

void replaceSet(StateProvider<SessionKeySet> &provider, const QString &key, bool present)
{
    SessionKeySet copy = provider.value();
    if (present)
        copy.insert(key);
    else
        copy.remove(key);
    provider.set(std::move(copy));
}

} // namespace

bool isDraftSessionKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    return trimmed.isEmpty() || trimmed == kDraftSessionKey;
}

bool isHiddenEngineSessionKey(const QString &key)
{
    const QStringList parts = key.trimmed().split(QLatin1Char(':'));
    // The key is split on every colon. "agent:main:cron:7" gives four parts with "cron" third and
    // is hidden; "agent:main:cron" has three parts and stays listed.
    if (parts.size() < 4 || parts.at(0).toLower() != QStringLiteral("agent"))
        return false;
    const QString kind = parts.at(2).toLower();
    return kind == QStringLiteral("cron") || kind == QStringLiteral("subagent");
}

// The open session starts as the draft key.
ORVANTA_PROVIDER(StateProvider<QString>, chatSessionKeyProvider, kDraftSessionKey)
ORVANTA_PROVIDER(StateProvider<SessionKeySet>, chatStreamingSessionsProvider)
ORVANTA_PROVIDER(StateProvider<SessionKeySet>, chatCompletedSessionsProvider)
ORVANTA_PROVIDER(StateProvider<SessionKeySet>, chatEphemeralTaskSessionsProvider)
ORVANTA_PROVIDER(StateProvider<QList<ResultCardData>>, sessionResultCardsProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<ResultCardData>>, selectedResultCardProvider)

void markChatSessionStreaming(const QString &key)
{
    if (isDraftSessionKey(key))
        return;
    replaceSet(chatStreamingSessionsProvider(), key, true);
}

// Unmarking skips the draft check that marking makes.
void unmarkChatSessionStreaming(const QString &key) { replaceSet(chatStreamingSessionsProvider(), key, false); }

void forgetChatSessionMarks(const QString &key)
{
    const ProviderBatch step;
    replaceSet(chatStreamingSessionsProvider(), key, false);
    replaceSet(chatCompletedSessionsProvider(), key, false);
}

void clearChatSessionMarks()
{
    const ProviderBatch step;
    chatStreamingSessionsProvider().set({});
    chatCompletedSessionsProvider().set({});
}
