#pragma once
// "删除案件": asks before a case goes, telling how many stored sessions go
// with it. It deletes nothing itself.
#include "features/cases/models/case_info.h"

#include <qcoro/qcorotask.h>

class QWidget;

struct CaseDeleteResult {
    bool confirmed = false; // only when "删除" was pressed
};

// Opens the confirmation over `context`'s window; "取消", a tap outside and a
// dismissal answer no.
QCoro::Task<CaseDeleteResult> showCaseDeleteConfirmDialog(QWidget *context, CaseInfo info);
