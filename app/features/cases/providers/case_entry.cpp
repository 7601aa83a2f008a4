#include "features/cases/providers/case_entry.h"

#include "core/navigation/navigation_item.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_state_providers.h"

void enterCaseForNewChat(const QString &caseId)
{
    // Five writes in this order: listeners of the later ones see the earlier.
    selectedCaseIdProvider().set(caseId);
    currentNavigationProvider().set(NavigationItem::caseChat);
    chatSessionKeyProvider().set(QStringLiteral("__draft__"));
    chatNewSessionSignalProvider().set(chatNewSessionSignalProvider().value() + 1);
    // The expanded set is replaced, never edited in place.
    QSet<QString> expanded = expandedCaseIdsProvider().value();
    expanded.insert(caseId);
    expandedCaseIdsProvider().set(std::move(expanded));
}
