#pragma once
// The case state read by the shell, the chat and the case views.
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

// The case that owns the open chat: for a real session key (trimmed, neither
// empty nor "__draft__") the first case listing it, else none; for a blank or
// draft key the selected case.
std::optional<CaseInfo> resolveCurrentSessionCase(const QString &sessionKey, const QList<CaseInfo> &cases,
                                                  const std::optional<CaseInfo> &selectedCase);
