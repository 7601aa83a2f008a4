#pragma once
#include <QString>

// Enters a case to start a new chat in it: selects the case, then expands it
// in the sidebar. Selecting a case, a case row's "新建对话" and every created
// case run this one sequence.
void enterCaseForNewChat(const QString &caseId);
