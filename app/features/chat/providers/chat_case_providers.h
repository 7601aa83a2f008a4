#pragma once
// The chat's view of cases: which case owns the open chat, and entering a case
// to start a chat in it. Chat state reads case state, never the other way.
#include "features/cases/providers/cases_providers.h"

#include <QList>
#include <QString>
#include <optional>

// The case that owns the open chat (resolveCurrentSessionCase of the chat key).
OptionalCaseProvider &currentSessionCaseProvider();

// The case that owns the open chat: for a real session key (trimmed, neither
// empty nor "__draft__") the first case listing it, else none; for a blank or
// draft key the selected case.
std::optional<CaseInfo> resolveCurrentSessionCase(const QString &sessionKey, const QList<CaseInfo> &cases,
                                                  const std::optional<CaseInfo> &selectedCase);

// Enters a case to start a new chat in it: selects the case, switches to case
// chat, opens a fresh draft chat and expands the case in the sidebar, as one
// step (watchers hear of it once). Selecting a case, a case row's "新建对话"
// and every created case run this one sequence.
void enterCaseForNewChat(const QString &caseId);
