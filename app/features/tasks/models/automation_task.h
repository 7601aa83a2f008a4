#pragma once
// The application's records of scheduled engine jobs and of the sessions the
// scheduler ran: plain immutable values.
#include <QDateTime>
#include <QString>

struct GavrinAutomationJob;

// How a schedule expression reads: a frequency label and a time label.
struct AutomationScheduleView {
    QString frequencyLabel;
    QString timeLabel;

    // The reading of an expression that cannot be read.
    static AutomationScheduleView custom() { return {QStringLiteral("自定义"), QStringLiteral("--:--")}; }
    bool operator==(const AutomationScheduleView &) const = default;
};

// A time of day.
struct TimeLabelParts {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59

    // "08:05".
    QString hhmm() const;
    bool operator==(const TimeLabelParts &) const = default;
};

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
