#pragma once
#include <QString>

// Enters a case to start a new chat in it: selects the case, switches to case
// chat, opens a fresh draft chat and expands the case in the sidebar. Selecting a case, a case row's "新建对话" and every created
// case run this one sequence.
void enterCaseForNewChat(const QString &caseId);
