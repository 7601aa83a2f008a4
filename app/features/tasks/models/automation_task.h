#pragma once
// The application's records of scheduled engine jobs and of the sessions the
// scheduler ran: plain immutable values.
#include <QDateTime>
#include <QString>
#include <optional>

struct GavrinAutomationJob;

// One engine job as the tasks screen shows it.
struct AutomationTask {
    QString id;
    QString title;
    QString prompt;
    // As the engine returned it.
    QString schedule;
    QString frequencyLabel;
    QString timeLabel;
    QString model;
    bool paused = false;
    QString workspaceDir;

    // "未命名任务" for an empty name; frequency and time read from the schedule.
    static AutomationTask fromAutomationJob(const GavrinAutomationJob &job);
    bool operator==(const AutomationTask &) const = default;
};

// The next local time the task runs after `now`, estimated from its frequency
// and time labels (estimateNextRunAt in automation_schedule.h).
std::optional<QDateTime> estimateNextRunAt(const AutomationTask &task, const QDateTime &now);

// A scheduler session still running.
struct AutomationRunningTask {
    QString sessionKey;
    QString title;
    QString status;
    // When the application first saw the run.
    QDateTime startedAt;
    QString workspaceDir;

    // "running", "pending" or "working".
    bool isRunning() const;
    bool operator==(const AutomationRunningTask &) const = default;
};

// A scheduler session that has ended ("completed" or "failed").
struct AutomationCompletedRecord {
    QString sessionKey;
    QString title;
    QString status;
    QDateTime finishedAt;
    QString workspaceDir;

    // The trimmed title, or "未命名执行记录".
    QString displayTitle() const;
    bool operator==(const AutomationCompletedRecord &) const = default;
};
