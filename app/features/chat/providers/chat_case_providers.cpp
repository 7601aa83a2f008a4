/*
 * Finds the case that owns the open chat and exposes it as a provider, recomputed from the session
 * key, the case list and the selected case.
 */
#include "features/chat/providers/chat_case_providers.h"

#include "features/chat/providers/chat_state_providers.h"

std::optional<CaseInfo> resolveCurrentSessionCase(const QString &sessionKey, const QList<CaseInfo> &cases,
                                                  const std::optional<CaseInfo> &selectedCase)
{
    const QString key = sessionKey.trimmed();
    // A draft or blank key has no engine session to look up, so the case picked in the UI is used.
    if (isDraftSessionKey(key))
        return selectedCase;
    for (const CaseInfo &c : cases) {
        if (c.sessionIds.contains(key))
            return c;
    }
    return std::nullopt;
}

namespace {
std::optional<CaseInfo> computeCurrentSessionCase()
{
    return resolveCurrentSessionCase(chatSessionKeyProvider().value(), casesProvider().currentCases(),
                                     selectedCaseProvider().value());
}
} // namespace

ORVANTA_PROVIDER(OptionalCaseProvider, currentSessionCaseProvider, computeCurrentSessionCase,
                 std::vector<ProviderBase *>{&chatSessionKeyProvider(), &casesProvider(), &selectedCaseProvider()})
