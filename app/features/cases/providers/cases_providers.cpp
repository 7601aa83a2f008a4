/*
 * Defines the case providers. Two derived values, the selected case and the set of linked session
 * keys, are recomputed from the providers listed as their dependencies.
 */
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
            // Blank keys are skipped, but the others go in untrimmed, so " k" and "k" stay
            // separate entries.
            if (!sessionId.trimmed().isEmpty())
                ids.insert(sessionId);
        }
    }
    return ids;
}

} // namespace

// casesProvider takes its store from casesDatabaseProvider. A replacement store must therefore be
// set here before casesProvider is first built.
ORVANTA_PROVIDER(ServiceProvider<CasesDatabase>, casesDatabaseProvider, &CasesDatabase::instance())
ORVANTA_PROVIDER(CasesNotifier, casesProvider, casesDatabaseProvider().get())
ORVANTA_PROVIDER(SelectedCaseIdProvider, selectedCaseIdProvider, std::nullopt)
ORVANTA_PROVIDER(ExpandedCaseIdsProvider, expandedCaseIdsProvider)
ORVANTA_PROVIDER(OptionalCaseProvider, selectedCaseProvider, computeSelectedCase,
                 std::vector<ProviderBase *>{&selectedCaseIdProvider(), &casesProvider()})
ORVANTA_PROVIDER(CaseSessionIdsProvider, caseSessionIdsProvider, computeCaseSessionIds,
                 std::vector<ProviderBase *>{&casesProvider()})
