#pragma once
// The automation tasks page without its widgets: loads the engine's jobs and
// scheduler sessions, derives the three sections (running, finished,
// scheduled), creates, saves, pauses, resumes and deletes jobs, and opens a
// run as a chat. It reloads quietly 400 ms after the last of a burst of
// scheduler events and moves its state every 30 s so countdowns advance. Its
// state is a provider the screen watches beside the running runs.
#include "core/state/provider.h"
#include "features/tasks/models/automation_task.h"
#include "features/tasks/models/automation_task_draft.h"
#include "features/tasks/providers/automation_providers.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class GavrinClient;
struct GavrinSessionInfo;

struct AutomationTasksState {
    QList<AutomationTask> tasks;
    QList<AutomationCompletedRecord> completed;
    bool loading = true;
    bool mutating = false;
    std::optional<QString> scheduledError;
    std::optional<QString> completedError;
    // Moves every 30 s while there are tasks, so their countdowns are drawn again.
    int countdownTick = 0;

    bool operator==(const AutomationTasksState &) const = default;
};

class AutomationTasksController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int kEventReloadDelayMs = 400;
    static constexpr int kCountdownRefreshMs = 30'000;

    // Takes the engine client of gavrinClientProvider once. The clock gives
    // the current local time (tests inject one).
    explicit AutomationTasksController(QObject *parent = nullptr, Clock clock = {});

    // Loads with the indicator, listens to scheduler events and starts the
    // 30-second redraw.
    void start();

    const AutomationTasksState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value. The running
    // runs are automationRunningTasksProvider's.
    ValueProvider<AutomationTasksState> &stateProvider() { return m_state; }

    const QList<AutomationTask> &tasks() const { return state().tasks; }
    const QList<AutomationCompletedRecord> &completedRecords() const { return state().completed; }
    bool isLoading() const { return state().loading; }
    bool isMutating() const { return state().mutating; }
    const std::optional<QString> &scheduledError() const { return state().scheduledError; }
    const std::optional<QString> &completedError() const { return state().completedError; }

    // The sections as a render shows them.
    QList<AutomationRunningTask> runningSection() const;
    QList<AutomationCompletedRecord> completedSection() const;
    QList<AutomationTask> scheduledSection() const;
    bool showsScheduledSection() const { return !scheduledSection().isEmpty() || scheduledError(); }
    bool showsCompletedSection() const { return !completedSection().isEmpty() || completedError(); }
    bool showsEmptyState() const;

    // "已暂停", or the countdown to the task's next run.
    QString statusText(const AutomationTask &task) const;
    QDateTime now() const { return m_clock(); }

    QCoro::Task<> loadTasks(bool showLoading = true);
    // A failure is reported through failed() and leaves the lists as they
    // were. True once the engine stored the task.
    QCoro::Task<bool> upsertTask(AutomationTaskDraft draft, std::optional<AutomationTask> editingTask);
    QCoro::Task<> togglePaused(AutomationTask task);
    QCoro::Task<> deleteTask(AutomationTask task);
    // Records the run's folder for the chat and switches to the chat tab.
    void openCompletedChat(const QString &sessionKey, const QString &workspaceDir);

    // The loaders' rules, for tests.
    static AutomationRunningTasks parseRunningTasks(const QList<GavrinSessionInfo> &sessions,
                                                    const AutomationRunningTasks &previous, const QDateTime &now);
    static QList<AutomationCompletedRecord> parseCompletedRecords(const QList<GavrinSessionInfo> &sessions);
    static QList<AutomationCompletedRecord> filterOutRunningRecords(const QList<AutomationCompletedRecord> &records,
                                                                    const AutomationRunningTasks &runs);
    static bool isTaskRunning(const AutomationTask &task, const QList<AutomationRunningTask> &running);
    static void sortScheduledTasks(QList<AutomationTask> &tasks, const QDateTime &now);

Q_SIGNALS:
    // A create, save, pause, resume or delete failed; the text is for the user.
    void failed(const QString &message);

private:
    QCoro::Task<> loadTasksWithFallback();
    // Runs one create, save, pause, resume or delete: marks the page busy,
    // reports a failure with `failurePrefix`, reloads after a success. True
    // when the call succeeded.
    QCoro::Task<bool> runMutation(QString failurePrefix, std::function<QCoro::Task<>()> call);
    void scheduleEventReload();
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(AutomationTasksState &)> &edit);

    GavrinClient *m_client = nullptr;
    Clock m_clock;
    StateProvider<AutomationTasksState> m_state;
    QTimer m_countdownTimer;
    QTimer m_eventReloadTimer;
};
