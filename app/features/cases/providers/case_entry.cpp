#include "features/cases/providers/case_entry.h"

#include "features/cases/providers/cases_providers.h"

void enterCaseForNewChat(const QString &caseId)
{
    selectedCaseIdProvider().set(caseId);
    // The expanded set is replaced, never edited in place.
    QSet<QString> expanded = expandedCaseIdsProvider().value();
    expanded.insert(caseId);
    expandedCaseIdsProvider().set(std::move(expanded));
}
