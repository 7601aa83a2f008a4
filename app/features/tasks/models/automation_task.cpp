/*
 * Builds the tasks screen's view of engine jobs and answers small questions about running and
 * finished scheduler sessions.
 */
#include "features/tasks/models/automation_task.h"

#include "features/tasks/models/automation_schedule.h"
#include "gavrin_sdk/gavrin_types.h"

AutomationTask AutomationTask::fromAutomationJob(const GavrinAutomationJob &job)
{
    // Labels are read from the schedule once, here; an unreadable schedule gives the custom
    // labels, whose "--:--" time makes estimateNextRunAt return nothing.
    const AutomationScheduleView view = parseAutomationExpression(job.schedule);
    AutomationTask task;
    task.id = job.id;
    task.title = job.name.isEmpty() ? QStringLiteral("未命名任务") : job.name;
    task.prompt = job.prompt;
    task.schedule = job.schedule;
    task.frequencyLabel = view.frequencyLabel;
    task.timeLabel = view.timeLabel;
    task.model = job.model;
    // Paused is the inverse of the engine's enabled flag.
    task.paused = !job.enabled;
    task.workspaceDir = job.workspaceDir;
    return task;
}

std::optional<QDateTime> estimateNextRunAt(const AutomationTask &task, const QDateTime &now)
{
    return estimateNextRunAt(task.frequencyLabel, task.timeLabel, now);
}

bool AutomationRunningTask::isRunning() const
{
    // Any other status, including an empty one, counts as not running.
    return status == QStringLiteral("running") || status == QStringLiteral("pending") ||
           status == QStringLiteral("working");
}

QString AutomationCompletedRecord::displayTitle() const
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("未命名执行记录") : trimmed;
}
