#include "features/cases/providers/cases_providers.h"

namespace {

std::optional<CaseInfo> computeSelectedCase()
{
    const std::optional<QString> &id = selectedCaseIdProvider().value();
    if (!id)
        return std::nullopt;
    for (const CaseInfo &c : casesProvider().currentCases()) {
        if (c.id == *id)
            return c;
    }
    return std::nullopt;
}

QSet<QString> computeCaseSessionIds()
{
    QSet<QString> ids;
    for (const CaseInfo &c : casesProvider().currentCases()) {
        for (const QString &sessionId : c.sessionIds) {
            if (!sessionId.trimmed().isEmpty())
                ids.insert(sessionId);
        }
    }
    return ids;
}

} // namespace

ORVANTA_PROVIDER(CasesNotifier, casesProvider)
ORVANTA_PROVIDER(SelectedCaseIdProvider, selectedCaseIdProvider, std::nullopt)
ORVANTA_PROVIDER(ExpandedCaseIdsProvider, expandedCaseIdsProvider)
ORVANTA_PROVIDER(OptionalCaseProvider, selectedCaseProvider, computeSelectedCase,
                 std::vector<ProviderBase *>{&selectedCaseIdProvider(), &casesProvider()})
ORVANTA_PROVIDER(CaseSessionIdsProvider, caseSessionIdsProvider, computeCaseSessionIds,
                 std::vector<ProviderBase *>{&casesProvider()})

std::optional<CaseInfo> resolveCurrentSessionCase(const QString &sessionKey, const QList<CaseInfo> &cases,
                                                  const std::optional<CaseInfo> &selectedCase)
{
    const QString key = sessionKey.trimmed();
    if (key.isEmpty() || key == QLatin1String("__draft__"))
        return selectedCase;
    for (const CaseInfo &c : cases) {
        if (c.sessionIds.contains(key))
            return c;
    }
    return std::nullopt;
}
