#pragma once
// "新建定时任务" / "编辑定时任务": name (at most 50 characters), an optional
// workspace folder, the prompt (at most 2000) with the model picker inside it,
// frequency and time. It answers an AutomationTaskDraft, which the page's
// save stores before the dialog closes (a failure keeps it open as typed);
// for an edited task it also offers delete and pause/resume,
// which close it and hand the action back. Picking a model makes it the app's
// selected model at once.
#include "features/tasks/controllers/automation_task_form.h"
#include "features/tasks/ui/automation_tasks_screen.h"
#include "ui/dialogs/dialog.h"

#include <QDateTime>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AutomationInputCounterField;
class AutomationModelPickerButton;
class AutomationSelectorField;
class AutomationWorkspaceField;
namespace ui {
class Button;
}

class CreateAutomationTaskDialog : public ui::DialogShell {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using FolderPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent)>;

    struct Options {
        std::optional<AutomationTask> editingTask;
        // Given only with an edited task; each closes the dialog first.
        std::function<void()> onDelete;
        std::function<void()> onTogglePause;
        Clock clock;               // the local time ("此刻", the default folder's name)
        FolderPicker folderPicker; // the system's folder picker unless given
    };

    static constexpr int kWidth = 596;
    static constexpr int kMaxHeight = 760;

    explicit CreateAutomationTaskDialog(Options options, QWidget *parent = nullptr);

    // The tasks page's editor: the dialog over `parent`, answering the saved
    // draft, a delete or pause/resume request, or nothing.
    static AutomationTasksScreen::TaskEditor taskEditor(Clock clock = {}, FolderPicker folderPicker = {});

    AutomationTaskDraft answer() const { return m_draft; }
    const AutomationTaskForm &form() const { return m_form; }

    AutomationInputCounterField *nameField() const { return m_name; }
    AutomationInputCounterField *promptField() const { return m_prompt; }
    AutomationWorkspaceField *workspaceField() const { return m_workspace; }
    AutomationModelPickerButton *modelPicker() const { return m_modelPicker; }
    AutomationSelectorField *scheduleField() const { return m_schedule; }
    AutomationSelectorField *timeField() const { return m_time; }
    ui::Button *confirmButton() const { return m_confirm; }
    ui::Button *deleteButton() const { return m_delete; }
    ui::Button *pauseButton() const { return m_pause; }

    // What the controls open; each finishes when its pop-up, menu or picker closes.
    QCoro::Task<> pickFolder();
    QCoro::Task<> pickModel();
    QCoro::Task<> pickSchedule();
    QCoro::Task<> pickTime();
    // Closes with the draft when it may be confirmed.
    void confirm();

private:
    QWidget *buildBody();
    QWidget *buildFooter();
    void refresh();
    QPoint popupPosition(QWidget *field, const QSize &popup, bool alignBottomToFieldTop, bool alignLeftToField) const;

    AutomationTaskForm m_form;
    Options m_options;
    AutomationTaskDraft m_draft;
    AutomationInputCounterField *m_name = nullptr;
    AutomationInputCounterField *m_prompt = nullptr;
    AutomationWorkspaceField *m_workspace = nullptr;
    AutomationModelPickerButton *m_modelPicker = nullptr;
    AutomationSelectorField *m_schedule = nullptr;
    AutomationSelectorField *m_time = nullptr;
    ui::Button *m_confirm = nullptr;
    ui::Button *m_delete = nullptr;
    ui::Button *m_pause = nullptr;
};
