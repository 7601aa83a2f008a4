#pragma once
// The case actions' prompts as the case views show them: the case dialog,
// the delete confirmations and failures in the snack bar. Each dialog opens
// over `context`'s window and answers "cancelled" once `context` is gone.
#include "features/chat/controllers/case_actions.h"

class QWidget;

CaseFormPrompt caseFormPrompt(QWidget *context);
CaseDeletePrompt caseDeletePrompt(QWidget *context);
SessionDeletePrompt sessionDeletePrompt(QWidget *context);
CaseErrorSink snackBarErrors();

// Asks over `context` for a new case, stores it and enters it (nothing waits for it).
void startCreatingCase(QWidget *context);
