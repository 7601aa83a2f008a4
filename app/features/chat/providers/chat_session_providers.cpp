/*
 * Builds the sidebar session lists as async providers in the current scope. The raw list asks the
 * engine client. The case list and the plain chat list await the raw list's future instead of
 * asking the engine. They reload whenever the raw list starts loading, and the plain list also
 * reloads when the ephemeral or case id set changes.
 */
#include "features/chat/providers/chat_session_providers.h"

#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_session_lists.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"

namespace {

// A derived list starts loading again whenever the list it waits for does.
void reloadWith(ChatSessionListProvider &source, ChatSessionListProvider &derived)
{
    // Only a change that puts the source into loading triggers a reload; the derived list's load
    // then awaits the source's future.
    QObject::connect(&source, &ProviderBase::changed, &derived, [&source, &derived] {
        if (source.state().loading)
            derived.invalidate();
    });
}

QCoro::Task<ChatHistorySessionList> loadAgentSessions()
{
    GavrinClient *client = gavrinClientProvider().value();
    if (!client || !GavrinClient::isInitialized())
        co_return ChatHistorySessionList{};
    const QList<GavrinSessionInfo> infos = co_await client->sessionList();
    ChatHistorySessionList sessions;
    for (const GavrinSessionInfo &info : infos) {
        // Infos that fromSessionInfo rejects are skipped.
        if (auto session = ChatHistorySession::fromSessionInfo(info))
            sessions << *session;
    }
    co_return listedAgentSessions(sessions);
}

QCoro::Task<ChatHistorySessionList> loadCaseChatSessions() { co_return co_await rawAgentSessionsProvider().future(); }

QCoro::Task<ChatHistorySessionList> loadChatHistorySessions()
{
    const ChatHistorySessionList raw = co_await rawAgentSessionsProvider().future();
    // The case ids are read after the await, so they are the ones current when the raw list
    // arrives.
    const SessionKeySet caseIds = caseSessionIdsProvider().value();
    co_return plainChatSessions(raw, chatEphemeralTaskSessionsProvider().value(), caseIds);
}

} // namespace

ChatSessionListProvider &rawAgentSessionsProvider()
{
    // The address of this static is the lookup key in the scope, and it is distinct for each of
    // the three functions.
    static const char key = 0;
    return ProviderScope::current().get<ChatSessionListProvider>(&key, [] {
        auto *provider = new ChatSessionListProvider(&loadAgentSessions);
        // Another engine client means another set of sessions.
        QObject::connect(&gavrinClientProvider(), &ProviderBase::changed, provider,
                         [provider] { provider->invalidate(); });
        return provider;
    });
}

ChatSessionListProvider &caseChatSessionsProvider()
{
    static const char key = 0;
    return ProviderScope::current().get<ChatSessionListProvider>(&key, [] {
        auto *provider = new ChatSessionListProvider(&loadCaseChatSessions);
        // The case list only mirrors the raw list, so the raw list's reload is its one trigger.
        reloadWith(rawAgentSessionsProvider(), *provider);
        return provider;
    });
}

ChatSessionListProvider &chatHistorySessionsProvider()
{
    static const char key = 0;
    return ProviderScope::current().get<ChatSessionListProvider>(&key, [] {
        auto *provider = new ChatSessionListProvider(&loadChatHistorySessions);
        reloadWith(rawAgentSessionsProvider(), *provider);
        QObject::connect(&chatEphemeralTaskSessionsProvider(), &ProviderBase::changed, provider,
                         [provider] { provider->invalidate(); });
        QObject::connect(&caseSessionIdsProvider(), &ProviderBase::changed, provider,
                         [provider] { provider->invalidate(); });
        return provider;
    });
}
