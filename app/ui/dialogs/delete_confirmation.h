#pragma once
// The question before something is deleted or uninstalled: the confirm
// button in red, "取消" beside it.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace ui {

struct DeleteConfirmation {
    QString title = {};
    QString message = {};
    QString detail = {}; // a smaller grey line under the message, when not blank
    QString confirmText = QStringLiteral("删除");
    bool confirmFilled = true; // filled, else a text button
};

// Asks over `parent`'s window; no when "取消" is pressed, the dialog is
// dismissed, or `parent` is gone already.
QCoro::Task<bool> confirmDelete(QPointer<QWidget> parent, DeleteConfirmation question);

// The same as a prompt of a title and a message, asked over `parent` while it lives.
using DeletePrompt = std::function<QCoro::Task<bool>(QString title, QString message)>;
DeletePrompt deletePrompt(QWidget *parent);

} // namespace ui
