/*
 * Turns a DeleteConfirmation into a destructive confirm dialog, and wraps that in a prompt bound
 * to a guarded parent.
 */
#include "ui/dialogs/delete_confirmation.h"

#include "ui/dialogs/dialog.h"

namespace ui {

QCoro::Task<bool> confirmDelete(QPointer<QWidget> parent, DeleteConfirmation question)
{
    if (!parent)
        co_return false;
    ConfirmOptions options;
    options.title = std::move(question.title);
    options.message = std::move(question.message);
    options.detail = std::move(question.detail);
    options.confirmText = std::move(question.confirmText);
    options.confirmFilled = question.confirmFilled;
    options.destructive = true;
    auto asking = confirm(parent.data(), std::move(options));
    co_return co_await std::move(asking);
}

DeletePrompt deletePrompt(QWidget *parent)
{
    // The QPointer makes a prompt that outlives its parent answer no instead of opening over a
    // widget that is gone.
    return [guarded = QPointer<QWidget>(parent)](QString title, QString message) {
        return confirmDelete(guarded, {.title = std::move(title), .message = std::move(message)});
    };
}

} // namespace ui
