/*
 * Binds the case actions' prompt and error types to the concrete case dialog, the delete
 * confirmations and the snack bar. Each prompt keeps a QPointer to its context widget. If that
 * widget has been destroyed by the time the prompt runs, it returns the cancel answer (nullopt or
 * false) without opening anything.
 */
#include "features/chat/ui/cases/case_prompts.h"

#include "core/util/async.h"
#include "features/chat/ui/cases/case_create_edit_dialog.h"
#include "features/chat/ui/cases/case_delete_confirm_dialog.h"
#include "ui/dialogs/delete_confirmation.h"
#include "ui/shell/shell_providers.h"

#include <QPointer>

CaseFormPrompt caseFormPrompt(QWidget *context)
{
    // The guard is checked when the prompt runs, not when it is made, because the returned
    // function can be called after the widget is gone.
    QPointer<QWidget> guarded(context);
    return [guarded](std::optional<CaseInfo> initial,
                     AnswerSave<CaseDraft> save) -> QCoro::Task<std::optional<CaseDraft>> {
        if (!guarded)
            co_return std::nullopt;
        auto shown = CaseCreateEditDialog::show(guarded.data(), std::move(initial), std::move(save));
        co_return co_await std::move(shown);
    };
}

CaseDeletePrompt caseDeletePrompt(QWidget *context)
{
    QPointer<QWidget> guarded(context);
    return [guarded](CaseInfo info) -> QCoro::Task<bool> {
        if (!guarded)
            co_return false;
        auto shown = showCaseDeleteConfirmDialog(guarded.data(), std::move(info));
        const CaseDeleteResult result = co_await std::move(shown);
        co_return result.confirmed;
    };
}

SessionDeletePrompt sessionDeletePrompt(QWidget *context) { return ui::deletePrompt(context); }

CaseErrorSink snackBarErrors()
{
    // The snack bar host is looked up for each message, not when the sink is made.
    return [](QString message) { snackBarHostProvider().get().showMessage(message); };
}

void startCreatingCase(QWidget *context)
{
    // The coroutine lambda captures nothing; the prompt comes in as a parameter, so it lives in
    // the coroutine frame while the detached task runs under the log tag.
    async::detach(
        [](CaseFormPrompt prompt) -> QCoro::Task<> {
            auto creating = createCaseAndEnter(std::move(prompt), snackBarErrors());
            co_await std::move(creating);
        }(caseFormPrompt(context)),
        QStringLiteral("[Cases]"));
}
