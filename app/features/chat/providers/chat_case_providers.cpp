#include "features/chat/providers/chat_case_providers.h"

#include "core/navigation/navigation_item.h"
#include "features/chat/providers/chat_state_providers.h"

std::optional<CaseInfo> resolveCurrentSessionCase(const QString &sessionKey, const QList<CaseInfo> &cases,
                                                  const std::optional<CaseInfo> &selectedCase)
{
    const QString key = sessionKey.trimmed();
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

void enterCaseForNewChat(const QString &caseId)
{
    const ProviderBatch step;
    selectedCaseIdProvider().set(caseId);
    currentNavigationProvider().set(NavigationItem::caseChat);
    chatSessionKeyProvider().set(kDraftSessionKey);
    chatNewSessionSignalProvider().set(chatNewSessionSignalProvider().value() + 1);
    // The expanded set is replaced, never edited in place.
    QSet<QString> expanded = expandedCaseIdsProvider().value();
    expanded.insert(caseId);
    expandedCaseIdsProvider().set(std::move(expanded));
}
