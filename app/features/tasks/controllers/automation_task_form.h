#pragma once
// What the create/edit task dialog holds, without its widgets: the typed name
// and prompt, the chosen folder, frequency, time and model, the model list it
// offers, whether it may be confirmed and the draft it answers.
#include "features/tasks/controllers/automation_dialog_rules.h"
#include "features/tasks/models/automation_task.h"
#include "features/tasks/models/automation_task_draft.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class AutomationTaskForm {
public:
    static constexpr int kNameMaxLength = 50;
    static constexpr int kPromptMaxLength = 2000;

    // Filled from `editingTask`, or empty for a new task ("每天" at "08:00").
    explicit AutomationTaskForm(std::optional<AutomationTask> editingTask = std::nullopt);

    bool isEditing() const { return m_editing.has_value(); }
    const std::optional<AutomationTask> &editingTask() const { return m_editing; }
    QString title() const;
    QString confirmText() const;

    // Reads the stored model list and preselects a model: the current one when
    // offered, else the app's selected one, else the first.
    void loadModelOptions();
    const QList<AutomationModelOption> &modelOptions() const { return m_modelOptions; }
    const std::optional<QString> &selectedModelId() const { return m_selectedModelId; }
    QString modelCompactLabel() const;
    QString modelIconUrl() const;
    // Picks a model and stores it as the app's selected model at once.
    enum class ModelPick {
        unchanged, // an empty id or the model already selected: nothing stored
        stored,
        notStored, // picked, but the store could not be written
    };
    ModelPick selectModel(const QString &id);
    // What the user reads after ModelPick::notStored.
    static QString modelNotStoredText();

    const QString &name() const { return m_name; }
    const QString &prompt() const { return m_prompt; }
    void setName(const QString &name) { m_name = name; }
    void setPrompt(const QString &prompt) { m_prompt = prompt; }

    // The full folder path; nothing when none is chosen (a default one is made on confirming).
    const std::optional<QString> &workspaceDir() const { return m_workspaceDir; }
    QString workspaceDisplayName() const { return automation_dialog::displayWorkspaceName(m_workspaceDir); }
    // An empty path (a cancelled picker) changes nothing.
    void chooseWorkspaceDir(const QString &path);
    void clearWorkspaceDir() { m_workspaceDir.reset(); }

    const QString &schedule() const { return m_schedule; }
    QStringList scheduleOptions() const { return automation_dialog::scheduleOptions(m_schedule); }
    void setSchedule(const QString &label) { m_schedule = label; }
    const QString &time() const { return m_time; }
    void setTime(const QString &hhmm) { m_time = hhmm; }

    // A name, a prompt, a model and a time.
    bool canConfirm() const;
    // The draft as confirmed at `now` (which names a new default folder).
    AutomationTaskDraft draft(const QDateTime &now) const;

private:
    std::optional<AutomationTask> m_editing;
    QString m_name;
    QString m_prompt;
    std::optional<QString> m_workspaceDir;
    QString m_schedule;
    QString m_time;
    std::optional<QString> m_selectedModelId;
    QList<AutomationModelOption> m_modelOptions;
};
