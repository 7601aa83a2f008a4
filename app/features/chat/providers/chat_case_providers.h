#pragma once
// The chat's view of cases: which case owns the open chat. Chat state reads
// case state, never the other way (a chat in a case starts with startChat).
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
