#pragma once
// "重命名对话": one field (at most 64 characters, with its count) and
// "取消" / "保存". Saving trims the text and closes only when something is
// left; Enter in the field does not submit.
#include "ui/dialogs/dialog.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLineEdit;

class RenameDialog : public ui::DialogShell {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 64;

    explicit RenameDialog(const QString &initialName, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // The trimmed text (what "保存" closes with).
    QString answer() const;
    // "保存": closes with the trimmed text unless it is empty.
    void submit();

private:
    QLineEdit *m_field = nullptr;
};

// The new name, trimmed and not empty, once `save` has stored it (a failed
// save keeps the dialog open as typed); none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> showRenameDialog(QWidget *context, QString initialName, AnswerSave<QString> save);
// The dialog over `context`'s window as the rename actions ask for it; none
// once `context` is gone.
std::function<QCoro::Task<std::optional<QString>>(QString initialName, AnswerSave<QString> save)>
renamePrompt(QWidget *context);
