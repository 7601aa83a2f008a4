/*
 * Holds the dialog's editable values and turns them into a task draft. The constructor fills them
 * from an edited task or from defaults. loadModelOptions reads the model list and a preselection
 * from Preferences, and selectModel writes each new pick back to Preferences at once. draft()
 * trims the values and supplies a folder. loadModelOptions should run after construction: the
 * edited task's model survives only when the loaded list offers it, and otherwise chooseModel
 * replaces it.
 */
#include "features/tasks/controllers/automation_task_form.h"

#include "core/storage/directories.h"
#include "core/storage/preferences.h"
#include "features/tasks/models/automation_schedule.h"

AutomationTaskForm::AutomationTaskForm(std::optional<AutomationTask> editingTask)
    : m_editing(std::move(editingTask)), m_schedule(automation_labels::kDaily), m_time(QStringLiteral("08:00"))
{
    if (m_editing) {
        m_name = m_editing->title;
        m_prompt = m_editing->prompt;
        // An edited task keeps its folder, also when that is "".
        m_workspaceDir = m_editing->workspaceDir;
        m_schedule = m_editing->frequencyLabel;
        // The stored time label is turned into a time by parseTimeLabelOrDefault and kept as its
        // hh:mm text.
        m_time = parseTimeLabelOrDefault(m_editing->timeLabel).hhmm();
        // The engine's model may carry a provider prefix; only the part after the first slash can
        // match an option id.
        m_selectedModelId = automation_dialog::normalizeModelId(m_editing->model);
    } else {
        // A new form holds "" rather than nothing, and chooseModel treats "" as not offered.
        m_selectedModelId = QString();
    }
}

QString AutomationTaskForm::title() const
{
    return isEditing() ? QStringLiteral("编辑定时任务") : QStringLiteral("新建定时任务");
}

QString AutomationTaskForm::confirmText() const
{
    return isEditing() ? QStringLiteral("保存") : QStringLiteral("确认");
}

void AutomationTaskForm::loadModelOptions()
{
    const QString stored = Preferences::get(prefs::vantrySelectedModelId).trimmed();
    m_modelOptions = automation_dialog::readModelOptions(Preferences::get(prefs::vantryModelList));
    // Keeps the current id only when the list offers it, else the stored preference, else the
    // first option. An empty list leaves nothing selected, which blocks canConfirm.
    m_selectedModelId = automation_dialog::chooseModel(m_modelOptions, m_selectedModelId.value_or(QString()), stored);
}

QString AutomationTaskForm::modelCompactLabel() const
{
    return automation_dialog::modelCompactLabel(m_modelOptions, m_selectedModelId);
}

QString AutomationTaskForm::modelIconUrl() const
{
    return automation_dialog::modelIconUrl(m_modelOptions, m_selectedModelId);
}

AutomationTaskForm::ModelPick AutomationTaskForm::selectModel(const QString &id)
{
    const QString trimmed = id.trimmed();
    // A nullopt selection never equals `trimmed`, so the first real pick is always stored.
    if (trimmed.isEmpty() || trimmed == m_selectedModelId)
        return ModelPick::unchanged;
    m_selectedModelId = trimmed;
    // The selection changes in memory even when the preference write fails.
    return Preferences::set(prefs::vantrySelectedModelId, trimmed) ? ModelPick::stored : ModelPick::notStored;
}

QString AutomationTaskForm::modelNotStoredText()
{
    return QStringLiteral("保存模型选择失败：") + Preferences::kNotSavedText;
}

void AutomationTaskForm::chooseWorkspaceDir(const QString &path)
{
    // A whitespace-only path is ignored; any other path is kept untrimmed.
    if (!path.trimmed().isEmpty())
        m_workspaceDir = path;
}

bool AutomationTaskForm::canConfirm() const
{
    // The time is only checked to be non-empty, not parsed.
    return !m_name.trimmed().isEmpty() && !m_prompt.trimmed().isEmpty() && m_selectedModelId &&
           !m_selectedModelId->trimmed().isEmpty() && !m_time.isEmpty();
}

AutomationTaskDraft AutomationTaskForm::draft(const QDateTime &now) const
{
    // A chosen folder, even "" kept from an edited task, is passed unchanged. Only a missing one
    // gets a new default folder named from `now`.
    return {m_name.trimmed(),
            m_prompt.trimmed(),
            m_schedule,
            m_time,
            m_selectedModelId.value_or(QString()).trimmed(),
            m_workspaceDir ? *m_workspaceDir : buildDefaultWorkspaceDirectory(now)};
}
