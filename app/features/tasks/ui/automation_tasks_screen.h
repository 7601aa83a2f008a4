#pragma once
// The automation tasks page: the header with "新建定时任务" and refresh, then
// the running, finished and scheduled sections (or the empty state) as the
// controller derives them. Creating and editing go through a task editor
// (the create/edit dialog), which saves before it closes; a failed create,
// save, pause or delete is shown in the snack bar.
#include "core/util/answer_save.h"
#include "features/tasks/controllers/automation_tasks_controller.h"
#include "features/tasks/models/automation_task.h"
#include "features/tasks/models/automation_task_draft.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QStackedWidget;
class QVBoxLayout;
namespace ui {
class Button;
class IconButton;
class RenderQueue;
} // namespace ui

class AutomationTasksScreen : public QWidget {
    Q_OBJECT
public:
    // What the editor answers: the draft it saved, or nothing when closed.
    // For an edit it may also ask to delete or to pause/resume the task instead.
    struct EditorResult {
        enum Action {
            None,
            Save,
            Delete,
            TogglePause
        };
        Action action = None;
        std::optional<AutomationTaskDraft> draft;
    };
    // `save` creates or saves the task before the editor closes: a failure is
    // shown and keeps the editor open with what was typed.
    using TaskEditor = std::function<QCoro::Task<EditorResult>(QWidget *parent, std::optional<AutomationTask> task,
                                                               AnswerSave<AutomationTaskDraft> save)>;

    // The clock gives the current local time (tests inject one).
    explicit AutomationTasksScreen(QWidget *parent = nullptr, AutomationTasksController::Clock clock = {});

    void setTaskEditor(TaskEditor editor);
    AutomationTasksController *controller() const { return m_controller; }

    // Opens the editor for a new task (none) or the given one and applies its answer.
    QCoro::Task<> editTask(std::optional<AutomationTask> task);

Q_SIGNALS:
    void errorShown(const QString &message);

private:
    void render();
    QWidget *sectionTitle(const QString &title, const std::optional<QString> &error);

    AutomationTasksController *m_controller;
    ui::RenderQueue *m_render;
    TaskEditor m_editor;
    ui::Button *m_create;
    ui::IconButton *m_refresh;
    QStackedWidget *m_body;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};
