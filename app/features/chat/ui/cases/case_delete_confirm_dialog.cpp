#include "features/chat/ui/cases/case_delete_confirm_dialog.h"

#include "features/chat/controllers/case_actions.h"
#include "ui/dialog.h"

QCoro::Task<CaseDeleteResult> showCaseDeleteConfirmDialog(QWidget *context, CaseInfo info)
{
    ui::ConfirmOptions options;
    options.title = QStringLiteral("删除案件");
    options.message = caseDeleteConfirmMessage(info);
    options.detail = caseDeleteConfirmDetail(info);
    options.confirmText = QStringLiteral("删除");
    options.cancelText = QStringLiteral("取消");
    options.destructive = true;
    auto asking = ui::confirm(context, options);
    const bool confirmed = co_await std::move(asking);
    co_return CaseDeleteResult{confirmed};
}
