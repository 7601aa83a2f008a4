/*
 * Keeps the automation page's state in a provider, which every change replaces as a whole.
 * loadTasks requests the job list and the session list together. It turns jobs into tasks sorted
 * by next run and splits sessions into running runs, published to automationRunningTasksProvider,
 * and finished records. If anything in that joint load throws, it falls back to loading each list
 * on its own with a per-list error. The section getters recompute from the state on every call.
 * Create, save, pause and delete go through runMutation, and scheduler events trigger a quiet
 * reload through a restartable single-shot timer.
 */
#include "features/tasks/controllers/automation_tasks_controller.h"

#include "core/navigation/navigation_item.h"
#include "core/util/async.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/cron_session_workspace_dir_provider.h"
#include "features/chat/public/start_chat.h"
#include "features/tasks/models/automation_schedule.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

// Texts that loadTasksWithFallback stores as a section's error when only that list fails.
const QString kScheduledLoadFailed = QStringLiteral("已安排加载失败");
const QString kCompletedLoadFailed = QStringLiteral("已完成加载失败");

// A mutation the engine did not confirm; the text is for the user.
class NotConfirmed : public UserFacingError {
public:
    // Thrown by the engine calls below when the engine answers false or an empty id. runMutation
    // catches it like any other failure.
    explicit NotConfirmed(const char *text) : UserFacingError(QString::fromUtf8(text)) {}
};

bool isRunningStatus(const QString &status)
{
    // Only these three statuses count as running. "completed" and "failed" are read by
    // parseCompletedRecords, and any other status appears in neither list.
    return status == QStringLiteral("running") || status == QStringLiteral("pending") ||
           status == QStringLiteral("working");
}

std::optional<QDateTime> sessionTimestamp(qint64 milliseconds)
{
    // Zero or negative means no timestamp, so parseRunningTasks falls back to `now`.
    if (milliseconds <= 0)
        return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(milliseconds);
    return time.isValid() ? std::optional<QDateTime>(time.toLocalTime()) : std::nullopt;
}

QList<AutomationTask> buildScheduled(const QList<GavrinAutomationJob> &jobs, const QDateTime &now)
{
    QList<AutomationTask> tasks;
    for (const GavrinAutomationJob &job : jobs)
        tasks.append(AutomationTask::fromAutomationJob(job));
    AutomationTasksController::sortScheduledTasks(tasks, now);
    return tasks;
}

QList<AutomationCompletedRecord> newestFirst(QList<AutomationCompletedRecord> records)
{
    // Descending by finish time. Being stable, records with equal times keep their input order.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto &a, const auto &b) { return a.finishedAt > b.finishedAt; });
    return records;
}

// Publishes the running runs read from the sessions and gives the finished ones.
QList<AutomationCompletedRecord> readSessions(const QList<GavrinSessionInfo> &sessions, const QDateTime &now)
{
    // The previous runs are passed in so each run keeps its title, start time and folder across
    // reloads.
    const AutomationRunningTasks runs =
        AutomationTasksController::parseRunningTasks(sessions, automationRunningTasksProvider().value(), now);
    // Published before the finished records are filtered, so the provider and the filter see the
    // same runs.
    automationRunningTasksProvider().set(runs);
    return AutomationTasksController::filterOutRunningRecords(
        newestFirst(AutomationTasksController::parseCompletedRecords(sessions)), runs);
}

// The engine's own words go to the log; the user reads what to do.
QString failureText(const QString &prefix, const std::exception_ptr &error)
{
    // The prefix appears twice: in front of the user text, and tagged in the log line.
    return prefix + loggedUserFailureText(QStringLiteral("[AutomationTasks] ") + prefix, error);
}

} // namespace

AutomationTasksController::AutomationTasksController(QObject *parent, Clock clock)
    : QObject(parent), m_client(gavrinClientProvider().value()),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    m_countdownTimer.setInterval(kCountdownRefreshMs);
    connect(&m_countdownTimer, &QTimer::timeout, this, [this] {
        // Bumping the tick makes the state unequal to the last one, so watchers redraw the
        // countdowns. With no tasks nothing is published.
        if (!tasks().isEmpty())
            change([](AutomationTasksState &s) { ++s.countdownTick; });
    });
    // Each scheduler event restarts the timer, so a burst of events causes one reload, 400 ms
    // after the last event, without the loading indicator.
    m_eventReloadTimer.setSingleShot(true);
    m_eventReloadTimer.setInterval(kEventReloadDelayMs);
    connect(&m_eventReloadTimer, &QTimer::timeout, this,
            [this] { async::detach(loadTasks(false), QStringLiteral("[AutomationTasks] reload")); });
}

void AutomationTasksController::start()
{
    async::detach(loadTasks(true), QStringLiteral("[AutomationTasks] load"));
    // Only run start and run finish events cause a reload.
    GavrinClient::addEventListener(this, [this](const GavrinAgentEvent &event) {
        if (event.eventType == QStringLiteral("automation.run_started") ||
            event.eventType == QStringLiteral("automation.run_finished"))
            scheduleEventReload();
    });
    m_countdownTimer.start();
}

void AutomationTasksController::scheduleEventReload() { m_eventReloadTimer.start(); }

void AutomationTasksController::change(const std::function<void(AutomationTasksState &)> &edit)
{
    // Copy, edit, then set, so every change publishes one complete new value.
    AutomationTasksState next = m_state.value();
    edit(next);
    m_state.set(std::move(next));
}

QCoro::Task<> AutomationTasksController::loadTasks(bool showLoading)
{
    // Watches the controller across the awaits; work after an await is dropped when the controller
    // has been destroyed.
    QPointer<AutomationTasksController> self(this);
    if (showLoading) {
        change([](AutomationTasksState &s) {
            s.loading = true;
            s.scheduledError.reset();
            s.completedError.reset();
        });
    }
    GavrinClient *client = m_client;
    bool loaded = false;
    try {
        // Both calls are made before either is awaited.
        auto jobsTask = client->automationList();
        auto sessionsTask = client->automationSessionList();
        const QList<GavrinAutomationJob> jobs = co_await std::move(jobsTask);
        const QList<GavrinSessionInfo> sessions = co_await std::move(sessionsTask);
        if (self) {
            const QDateTime now = m_clock();
            // The running runs and the lists are one step.
            const ProviderBatch step;
            QList<AutomationTask> scheduled = buildScheduled(jobs, now);
            QList<AutomationCompletedRecord> completed = readSessions(sessions, now);
            change([&](AutomationTasksState &s) {
                s.tasks = std::move(scheduled);
                s.completed = std::move(completed);
                s.scheduledError.reset();
                s.completedError.reset();
            });
        }
        // Set even when the controller is gone, so no fallback starts for a destroyed controller.
        loaded = true;
    } catch (...) {
    }
    // Any throw from either call or from building the lists refetches both lists separately
    // through the fallback.
    if (!loaded && self) {
        auto fallback = loadTasksWithFallback();
        co_await std::move(fallback);
    }
    // The indicator is cleared after the fallback too, so loading never stays true after a
    // completed load.
    if (self && showLoading)
        change([](AutomationTasksState &s) { s.loading = false; });
}

QCoro::Task<> AutomationTasksController::loadTasksWithFallback()
{
    QPointer<AutomationTasksController> self(this);
    GavrinClient *client = m_client;
    // The clock is copied, so the lists can be built after the awaits without reading members.
    const Clock clock = m_clock;
    QList<AutomationTask> scheduled;
    std::optional<QString> scheduledError;
    try {
        auto jobsTask = client->automationList();
        const QList<GavrinAutomationJob> jobs = co_await std::move(jobsTask);
        // Each list fails on its own: a failed list is left empty with its error text, and the
        // other list still loads.
        scheduled = buildScheduled(jobs, clock());
    } catch (...) {
        scheduledError = kScheduledLoadFailed;
    }
    QList<AutomationCompletedRecord> completed;
    std::optional<QString> completedError;
    try {
        auto sessionsTask = client->automationSessionList();
        const QList<GavrinSessionInfo> sessions = co_await std::move(sessionsTask);
        // readSessions also publishes the running runs, even if the controller is destroyed
        // afterwards.
        completed = readSessions(sessions, clock());
    } catch (...) {
        completedError = kCompletedLoadFailed;
    }
    if (!self)
        co_return;
    // Replaces both lists and both errors together, so a successful list clears its earlier error.
    change([&](AutomationTasksState &s) {
        s.tasks = std::move(scheduled);
        s.completed = std::move(completed);
        s.scheduledError = std::move(scheduledError);
        s.completedError = std::move(completedError);
    });
}

AutomationRunningTasks AutomationTasksController::parseRunningTasks(const QList<GavrinSessionInfo> &sessions,
                                                                    const AutomationRunningTasks &previous,
                                                                    const QDateTime &now)
{
    AutomationRunningTasks runs;
    for (const GavrinSessionInfo &session : sessions) {
        const QString id = session.sessionId.trimmed();
        const QString name = session.displayName.trimmed();
        const QString status = session.status.trimmed();
        // A session needs an id or a name, and a running status.
        if ((id.isEmpty() && name.isEmpty()) || !isRunningStatus(status))
            continue;
        const AutomationRunningTask *earlier = findRunningTask(previous, id);
        AutomationRunningTask run;
        run.sessionKey = id;
        // Title order: the session's name, then the title the run had before, then a placeholder.
        run.title = !name.isEmpty() ? name : earlier ? earlier->title : QStringLiteral("未命名执行任务");
        run.status = status;
        // An earlier start time is kept so a run's elapsed time does not restart on reload.
        // Otherwise updatedAt is used, and `now` when that is missing.
        run.startedAt = earlier ? earlier->startedAt : sessionTimestamp(session.updatedAt).value_or(now);
        run.workspaceDir = !session.workspaceDir.trimmed().isEmpty() ? session.workspaceDir
                           : earlier                                 ? earlier->workspaceDir
                                                                     : QString();
        // A later session with the same key replaces the earlier entry in place, so the first
        // position is kept.
        auto same =
            std::find_if(runs.begin(), runs.end(), [&](const AutomationRunningTask &r) { return r.sessionKey == id; });
        if (same != runs.end())
            *same = run;
        else
            runs.append(run);
    }
    return runs;
}

QList<AutomationCompletedRecord>
AutomationTasksController::parseCompletedRecords(const QList<GavrinSessionInfo> &sessions)
{
    QList<AutomationCompletedRecord> records;
    for (const GavrinSessionInfo &session : sessions) {
        const QString id = session.sessionId.trimmed();
        const QString name = session.displayName.trimmed();
        const QString status = session.status.trimmed();
        if ((id.isEmpty() && name.isEmpty()) ||
            (status != QStringLiteral("completed") && status != QStringLiteral("failed")))
            continue;
        records.append(
            {id, name, status, QDateTime::fromMSecsSinceEpoch(session.updatedAt).toLocalTime(), session.workspaceDir});
    }
    return records;
}

QList<AutomationCompletedRecord>
AutomationTasksController::filterOutRunningRecords(const QList<AutomationCompletedRecord> &records,
                                                   const AutomationRunningTasks &runs)
{
    QSet<QString> running;
    for (const AutomationRunningTask &run : runs) {
        if (run.isRunning())
            running.insert(run.sessionKey.trimmed());
    }
    QList<AutomationCompletedRecord> kept;
    for (const AutomationCompletedRecord &record : records) {
        const QString key = record.sessionKey.trimmed();
        // Records without a key are always kept, because they cannot match a run.
        if (key.isEmpty() || !running.contains(key))
            kept.append(record);
    }
    return kept;
}

bool AutomationTasksController::isTaskRunning(const AutomationTask &task, const QList<AutomationRunningTask> &running)
{
    const QString title = task.title.trimmed();
    const QString folder = task.workspaceDir.trimmed();
    // A blank title never matches, so such a task always stays in the scheduled section.
    if (title.isEmpty())
        return false;
    return std::any_of(running.cbegin(), running.cend(), [&](const AutomationRunningTask &run) {
        const QString runFolder = run.workspaceDir.trimmed();
        // Titles must match; folders are compared only when both are set. A task "Report" in "/a"
        // matches a running "Report" with no folder.
        return run.isRunning() && run.title.trimmed() == title &&
               (runFolder.isEmpty() || folder.isEmpty() || runFolder == folder);
    });
}

void AutomationTasksController::sortScheduledTasks(QList<AutomationTask> &tasks, const QDateTime &now)
{
    QList<std::pair<std::optional<QDateTime>, AutomationTask>> keyed;
    for (const AutomationTask &task : tasks)
        keyed.append({estimateNextRunAt(task, now), task});
    // Tasks with an estimate come first, earliest first; tasks without one follow, ordered by
    // title. Ties keep their order because the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first && b.first)
            return *a.first < *b.first;
        if (a.first || b.first)
            return a.first.has_value();
        return a.second.title < b.second.title;
    });
    tasks.clear();
    for (const auto &entry : keyed)
        tasks.append(entry.second);
}

QList<AutomationRunningTask> AutomationTasksController::runningSection() const
{
    QList<AutomationRunningTask> running;
    // Read from the shared provider, not from this state, so the section follows runs published by
    // any loader.
    for (const AutomationRunningTask &run : automationRunningTasksProvider().value()) {
        if (run.isRunning())
            running.append(run);
    }
    std::stable_sort(running.begin(), running.end(),
                     [](const auto &a, const auto &b) { return a.startedAt > b.startedAt; });
    return running;
}

QList<AutomationCompletedRecord> AutomationTasksController::completedSection() const
{
    QSet<QString> running;
    for (const AutomationRunningTask &run : runningSection())
        running.insert(run.sessionKey.trimmed());
    QSet<QString> seen;
    QList<AutomationCompletedRecord> records;
    for (const AutomationCompletedRecord &record : completedRecords()) {
        const QString key = record.sessionKey.trimmed();
        // A record whose session is running now belongs to the running section.
        if (running.contains(key))
            continue;
        // Only keyed records are deduplicated, keeping the first one; records with an empty key
        // all stay.
        if (!key.isEmpty()) {
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        records.append(record);
    }
    return newestFirst(records);
}

QList<AutomationTask> AutomationTasksController::scheduledSection() const
{
    const QList<AutomationRunningTask> running = runningSection();
    QList<AutomationTask> tasks;
    for (const AutomationTask &task : state().tasks) {
        // Tasks that match a running run are hidden here, so each task shows in only one section.
        if (!isTaskRunning(task, running))
            tasks.append(task);
    }
    return tasks;
}

bool AutomationTasksController::showsEmptyState() const
{
    // A section with an error text still counts as shown, so an error never turns into the empty
    // page.
    return runningSection().isEmpty() && !showsScheduledSection() && !showsCompletedSection();
}

QString AutomationTasksController::statusText(const AutomationTask &task) const
{
    if (task.paused)
        return QStringLiteral("已暂停");
    const QDateTime now = m_clock();
    return formatFutureText(estimateNextRunAt(task, now), now);
}

namespace {

// The engine calls behind each change; each throws when the engine fails or
// does not confirm.
QCoro::Task<> saveJob(GavrinClient *client, AutomationTaskDraft draft, std::optional<AutomationTask> editingTask)
{
    const QString schedule = buildAutomationExpression(draft.frequency, draft.time);
    // When the runtime model built from the draft's id is empty, the stored runtime model is
    // loaded instead.
    std::optional<QString> model = buildGavrinRuntimeModel(draft.modelId.trimmed());
    if (model->isEmpty()) {
        auto stored = loadGavrinRuntimeModel();
        model = co_await std::move(stored);
    }
    // Without a usable model, the engine is not contacted at all.
    if (!model || model->trimmed().isEmpty())
        throw NotConfirmed("未选择可用模型");
    if (editingTask) {
        auto update = client->automationUpdate(editingTask->id, draft.name, schedule, draft.prompt, *model,
                                               draft.workspaceDir, !editingTask->paused);
        if (!co_await std::move(update))
            throw NotConfirmed("引擎未确认修改");
    } else {
        auto add = client->automationAdd(draft.name, schedule, draft.prompt, *model, draft.workspaceDir);
        // An empty returned id counts as a failure.
        if ((co_await std::move(add)).isEmpty())
            throw NotConfirmed("引擎未返回任务 ID");
    }
}

QCoro::Task<> setJobPaused(GavrinClient *client, AutomationTask task, bool paused)
{
    // Resends every field of the task unchanged, flipping only the enabled flag.
    auto update = client->automationUpdate(task.id, task.title, task.schedule, task.prompt, task.model,
                                           task.workspaceDir, !paused);
    if (!co_await std::move(update))
        throw NotConfirmed("引擎未确认修改");
}

QCoro::Task<> removeJob(GavrinClient *client, AutomationTask task)
{
    auto remove = client->automationRemove(task.id);
    // The result is not checked; only a throw counts as a failure here.
    co_await std::move(remove);
}

} // namespace

// A failure is shown and nothing is reloaded; a success reloads with the
// indicator. Either way the mutation ends.
QCoro::Task<bool> AutomationTasksController::runMutation(QString failurePrefix, std::function<QCoro::Task<>()> call)
{
    QPointer<AutomationTasksController> self(this);
    // Set before the call, so the page is marked busy for the whole call and the reload after it.
    change([](AutomationTasksState &s) { s.mutating = true; });
    std::exception_ptr failure;
    try {
        auto running = call();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the controller was destroyed, only the outcome is returned: no signal, no reload, no
    // state change.
    if (!self)
        co_return !failure;
    if (failure) {
        Q_EMIT failed(failureText(failurePrefix, failure));
    } else {
        // Only a success reloads, with the indicator; a failure leaves the lists as they were.
        auto reload = loadTasks(true);
        co_await std::move(reload);
    }
    // Checked again because the controller can be destroyed during the reload.
    if (self)
        change([](AutomationTasksState &s) { s.mutating = false; });
    co_return !failure;
}

QCoro::Task<bool> AutomationTasksController::upsertTask(AutomationTaskDraft draft,
                                                        std::optional<AutomationTask> editingTask)
{
    const QString prefix = editingTask ? QStringLiteral("保存定时任务失败：") : QStringLiteral("创建定时任务失败：");
    // The lambda captures the client and copies of the draft and task, so the engine call does not
    // read the controller.
    auto running =
        runMutation(prefix, [client = m_client, draft, editingTask] { return saveJob(client, draft, editingTask); });
    co_return co_await std::move(running);
}

QCoro::Task<> AutomationTasksController::togglePaused(AutomationTask task)
{
    // The prefix follows the current state: a paused task is being resumed.
    const QString prefix = task.paused ? QStringLiteral("恢复定时任务失败：") : QStringLiteral("暂停定时任务失败：");
    auto running = runMutation(prefix, [client = m_client, task] { return setJobPaused(client, task, !task.paused); });
    co_await std::move(running);
}

QCoro::Task<> AutomationTasksController::deleteTask(AutomationTask task)
{
    auto running = runMutation(QStringLiteral("删除定时任务失败："),
                               [client = m_client, task] { return removeJob(client, task); });
    co_await std::move(running);
}

void AutomationTasksController::openCompletedChat(const QString &sessionKey, const QString &workspaceDir)
{
    const QString key = sessionKey.trimmed();
    // A blank session key opens nothing.
    if (key.isEmpty())
        return;
    const QString folder = workspaceDir.trimmed();
    if (!folder.isEmpty()) {
        CronSessionWorkspaceDirs folders = cronSessionWorkspaceDirProvider().value();
        // The folder map is published only when this key's folder actually changes.
        if (folders.value(key) != folder) {
            folders.insert(key, folder);
            cronSessionWorkspaceDirProvider().set(folders);
        }
    }
    // Clears the selected result card and the session's result cards before switching to the chat.
    selectedResultCardProvider().set(std::nullopt);
    sessionResultCardsProvider().set({});
    openChat(key, ChatPlace::plainChat);
}
