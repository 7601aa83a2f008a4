#pragma once
// "新建案件" / "编辑案件": the workspace folder (picked, read-only), the case
// name (at most 50 characters) and the tags (at most 200, split on commas).
// The primary button is enabled only with a name and a folder; Enter in a
// field does not submit. It answers with a CaseDraft, which the caller's save
// stores before the dialog closes.
#include "features/chat/controllers/case_form.h"
#include "ui/dialogs/dialog.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLineEdit;
namespace ui {
class Button;
}

class CaseCreateEditDialog : public ui::DialogShell {
    Q_OBJECT
public:
    // Asks for the folder and hands the chosen path to `done` (an empty path: cancelled).
    using FolderPicker = std::function<void(QWidget *parent, std::function<void(QString)> done)>;

    explicit CaseCreateEditDialog(std::optional<CaseInfo> initialCase = std::nullopt, QWidget *parent = nullptr);

    using ui::DialogShell::show;

    // Opens the dialog over `context`'s window; `save` stores the draft before
    // it closes (a failed save keeps it open as typed). The stored draft, or
    // none when cancelled, closed or dismissed. A tap outside does not close it.
    static QCoro::Task<std::optional<CaseDraft>> show(QWidget *context, std::optional<CaseInfo> initialCase,
                                                      AnswerSave<CaseDraft> save);
    // Replaces the system folder picker (tests answer at once).
    static void setFolderPickerForTesting(FolderPicker picker);

    const CaseForm &form() const { return m_form; }
    CaseDraft answer() const { return m_form.draft().value_or(CaseDraft{}); }

    QLineEdit *folderField() const { return m_folder; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *tagsField() const { return m_tags; }
    ui::Button *submitButton() const { return m_submit; }

    // Opens the folder picker (the field and "选择").
    void pickFolder();
    // The primary button: closes with the draft when the form allows it.
    void submit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshSubmit();

    CaseForm m_form;
    QLineEdit *m_folder = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_tags = nullptr;
    ui::Button *m_submit = nullptr;
};
