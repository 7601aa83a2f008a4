#pragma once
// The case state read by the shell, the chat and the case views. It knows
// nothing of chats: the chat's view of cases (the case of the open chat,
// entering a case) is in features/chat/providers/chat_case_providers.h.
#include "core/state/provider.h"
#include "features/cases/models/case_info.h"
#include "features/cases/providers/cases_notifier.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

using SelectedCaseIdProvider = StateProvider<std::optional<QString>>;
using ExpandedCaseIdsProvider = StateProvider<QSet<QString>>;
using OptionalCaseProvider = DerivedProvider<std::optional<CaseInfo>>;
using CaseSessionIdsProvider = DerivedProvider<QSet<QString>>;

// The case store: the way in for screens (a test may put a store on its own
// file in its place before the cases are first read).
ServiceProvider<CasesDatabase> &casesDatabaseProvider();
// All cases, newest first; built (and the store opened) at first read.
CasesNotifier &casesProvider();
// Id of the selected case; none at start.
SelectedCaseIdProvider &selectedCaseIdProvider();
// Ids of the cases shown expanded in the sidebar; empty at start.
ExpandedCaseIdsProvider &expandedCaseIdsProvider();
// The loaded case whose id is selected; none when unselected, unknown or not loaded.
OptionalCaseProvider &selectedCaseProvider();
// Every session key listed by a case, leaving out keys that are blank.
CaseSessionIdsProvider &caseSessionIdsProvider();
