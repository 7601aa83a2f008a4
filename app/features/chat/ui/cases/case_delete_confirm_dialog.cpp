/*
 * Shows the shared delete confirmation, filled with the case's title, message and detail texts,
 * and wraps the yes-or-no answer in a CaseDeleteResult. Nothing is removed here; the caller acts
 * on `confirmed`.
 */
#include "features/chat/ui/cases/case_delete_confirm_dialog.h"

#include "features/chat/controllers/case_actions.h"
#include "ui/dialogs/delete_confirmation.h"

QCoro::Task<CaseDeleteResult> showCaseDeleteConfirmDialog(QWidget *context, CaseInfo info)
{
    auto asking = ui::confirmDelete(context, {.title = QStringLiteral("删除案件"),
                                              .message = caseDeleteConfirmMessage(info),
                                              .detail = caseDeleteConfirmDetail(info)});
    const bool confirmed = co_await std::move(asking);
    co_return CaseDeleteResult{confirmed};
}
