/*
 * Checks AutomationTasksController, the tasks page's logic, against the engine run in-process. Qt
 * Test runs the private slots in declaration order, and these cases depend on that order.
 * engineNotInitialised runs before startEngine initialises the engine and stores the model
 * preferences that later drafts rely on. The job store lasts across cases, so later cases clear it
 * first. Each controller reads its time from m_now, which keeps countdown texts fixed. The static
 * parse, filter and sort helpers are fed hand-built sessions and tasks directly.
 */
#include "core/navigation/navigation_item.h"
#include "core/storage/directories.h"
#include "core/storage/preference_keys.h"
#include "core/storage/preferences.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/cron_session_workspace_dir_provider.h"
#include "features/tasks/controllers/automation_tasks_controller.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_standin_hooks.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/async_wait.h"
#include "support/console_log.h"
#include "support/test_main.h"

#include <QDir>
#include <QSignalSpy>

// The tasks page's logic against the stand-in engine and its scheduler.
class TestAutomationTasksController : public QObject {
    Q_OBJECT

    QDateTime m_now = QDateTime(QDate(2025, 3, 7), QTime(7, 0)); // a Friday

    // The clock lambda reads m_now on every call, so a case that moves m_now also moves the
    // controller's time. start() begins the first load. qFatal ends the whole run if that load
    // does not finish within 5 s, because every case needs the loaded state.
    std::unique_ptr<AutomationTasksController> makeController()
    {
        auto controller = std::make_unique<AutomationTasksController>(nullptr, [this] { return m_now; });
        controller->start();
        if (!QTest::qWaitFor([&] { return !controller->isLoading(); }, 5000))
            qFatal("the first load did not end");
        return controller;
    }

    // Reads the jobs straight from the engine, not through the controller, so assertions check
    // what was actually stored.
    static QList<GavrinAutomationJob> jobs() { return testsupport::await(GavrinClient::instance().automationList()); }

    // Counts the job-list calls the engine traced, which is how the number of reloads is measured.
    // The count is only meaningful once startEngine has enabled tracing.
    static qsizetype jobListRequests()
    {
        return gavrintest::tracedCalls(QStringLiteral("gavrin_automation_list")).size();
    }

    // A QCOMPARE failure inside this helper marks the case failed but only returns from the
    // helper, so the calling case keeps running.
    static void runJobNow(const QString &jobId) { QCOMPARE(gavrintest::runAutomationJobNow(jobId), 0); }

    // The default draft is a workday task at 08:05 on model m1, which the engine stores as "5 8 *
    // * 1-5".
    static AutomationTaskDraft draft(const QString &name, const QString &prompt)
    {
        return {name,
                prompt,
                QStringLiteral("工作日"),
                QStringLiteral("08:05"),
                QStringLiteral("m1"),
                QDir::homePath() + QStringLiteral("/Orvanta/reports")};
    }

    // The engine stays up between cases and keeps its jobs, so cases call this to start from an
    // empty store.
    static void clearJobs()
    {
        for (const GavrinAutomationJob &job : jobs())
            testsupport::await(GavrinClient::instance().automationRemove(job.id));
    }

    // updatedAt defaults to 0 and the folder to empty so that cases can reach the parsers'
    // fallbacks for a missing start time and a missing folder.
    static GavrinSessionInfo session(const QString &id, const QString &name, const QString &status,
                                     qint64 updatedAt = 0, const QString &folder = QString())
    {
        GavrinSessionInfo s;
        s.sessionId = id;
        s.displayName = name;
        s.status = status;
        s.updatedAt = updatedAt;
        s.workspaceDir = folder;
        return s;
    }

private Q_SLOTS:
    // Before the engine starts every call fails: both halves show their error.
    void engineNotInitialised()
    {
        // This case runs before startEngine, so every engine call fails.
        auto controller = makeController();
        QCOMPARE(controller->scheduledError(), std::optional<QString>(QStringLiteral("已安排加载失败")));
        QCOMPARE(controller->completedError(), std::optional<QString>(QStringLiteral("已完成加载失败")));
        // Both sections stay visible with no tasks because each one carries its error, and the
        // errors also keep the empty state hidden.
        QVERIFY(controller->showsScheduledSection() && controller->showsCompletedSection());
        QVERIFY(!controller->showsEmptyState());
        QVERIFY(controller->tasks().isEmpty());
    }

    void startEngine()
    {
        // Tracing is switched on before any list call, so jobListRequests counts from this point.
        gavrintest::enableTrace();
        const QString base = QDir::homePath() + QStringLiteral("/.orvanta");
        QVERIFY(QDir().mkpath(base));
        QVERIFY(testsupport::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))));
        // The model list holds a single model with id m1, which every draft in this file names.
        Preferences::set(prefs::vantryModelList, QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
        Preferences::set(prefs::vantrySelectedModelId, QStringLiteral("m1"));
    }

    void createPauseEditDelete()
    {
        auto controller = makeController();
        // The store is still empty at this point, since this is the first case after the engine
        // started.
        QVERIFY(controller->showsEmptyState());
        QSignalSpy failures(controller.get(), &AutomationTasksController::failed);

        testsupport::await(
            controller->upsertTask(draft(QStringLiteral("日报"), QStringLiteral("总结今天的案件")), std::nullopt));
        QCOMPARE(failures.count(), 0);
        QList<GavrinAutomationJob> stored = jobs();
        QCOMPARE(stored.size(), 1);
        // Workdays at 08:05 become minute 5, hour 8, weekdays 1-5.
        QCOMPARE(stored[0].schedule, QStringLiteral("5 8 * * 1-5"));
        // The controller adds a prefix to the model id before storing it.
        QCOMPARE(stored[0].model, QStringLiteral("openai-compatible/m1"));
        QCOMPARE(stored[0].workspaceDir, QDir::homePath() + QStringLiteral("/Orvanta/reports"));
        QCOMPARE(stored[0].prompt, QStringLiteral("总结今天的案件"));
        QVERIFY(stored[0].enabled);

        const QList<AutomationTask> scheduled = controller->scheduledSection();
        QCOMPARE(scheduled.size(), 1);
        QCOMPARE(scheduled[0].frequencyLabel + QLatin1Char(' ') + scheduled[0].timeLabel,
                 QStringLiteral("工作日 08:05"));
        // The clock is Friday 07:00 and the next run is Friday 08:05, 65 minutes ahead, which
        // shows as this countdown.
        QCOMPARE(controller->statusText(scheduled[0]), QStringLiteral("1小时后开始"));
        QVERIFY(!controller->isMutating());

        // togglePaused flips the stored enabled flag, here to false.
        testsupport::await(controller->togglePaused(scheduled[0]));
        QVERIFY(!jobs()[0].enabled);
        QCOMPARE(controller->statusText(controller->scheduledSection()[0]), QStringLiteral("已暂停"));

        // Saving an edit keeps the pause state.
        AutomationTaskDraft edited = draft(QStringLiteral("周报"), QStringLiteral("总结本周"));
        edited.frequency = QStringLiteral("每周");
        edited.time = QStringLiteral("09:30");
        // Passing the existing task as the second argument makes this an edit rather than a
        // create. Weekly at 09:30 becomes "30 9 * * 1", and the job stays paused.
        testsupport::await(controller->upsertTask(edited, controller->scheduledSection()[0]));
        stored = jobs();
        QCOMPARE(stored[0].name, QStringLiteral("周报"));
        QCOMPARE(stored[0].schedule, QStringLiteral("30 9 * * 1"));
        QVERIFY(!stored[0].enabled);

        testsupport::await(controller->togglePaused(controller->scheduledSection()[0]));
        QVERIFY(jobs()[0].enabled);

        testsupport::await(controller->deleteTask(controller->scheduledSection()[0]));
        QVERIFY(jobs().isEmpty());
        // Deleting the only job brings the empty state back.
        QVERIFY(controller->showsEmptyState());
        QCOMPARE(failures.count(), 0);
    }

    void pausingAnUnnamedJobSendsTheShownTitle()
    {
        // Adds a job with an empty name directly through the client, bypassing the controller.
        clearJobs();
        const QString id = testsupport::await(
            GavrinClient::instance().automationAdd(QString(), QStringLiteral("0 9 * * *"), QStringLiteral("总结"),
                                                   QStringLiteral("openai-compatible/m1"), QString()));
        auto controller = makeController();
        // A job without a name is shown under a fallback title.
        QCOMPARE(controller->tasks()[0].title, QStringLiteral("未命名任务"));
        testsupport::await(controller->togglePaused(controller->tasks()[0]));
        // Pausing writes the displayed title back as the job name, so the stored name is no longer
        // empty.
        QCOMPARE(jobs()[0].name, QStringLiteral("未命名任务"));
        testsupport::await(GavrinClient::instance().automationRemove(id));
    }

    void failuresAreShown()
    {
        clearJobs();
        auto controller = makeController();
        // Every failure below emits failed with a message made of the operation ("创建", "保存" or
        // "删除") and a reason.
        QSignalSpy failures(controller.get(), &AutomationTasksController::failed);

        Preferences::remove(prefs::vantryModelList);
        AutomationTaskDraft noModel = draft(QStringLiteral("日报"), QStringLiteral("总结"));
        // With no model list and no model id, the create fails before it reaches the engine, so
        // nothing is stored.
        noModel.modelId.clear();
        testsupport::await(controller->upsertTask(noModel, std::nullopt));
        QCOMPARE(failures.takeFirst().at(0).toString(), QStringLiteral("创建定时任务失败：未选择可用模型"));
        QVERIFY(jobs().isEmpty());
        // Restores the model list so the remaining steps and later cases have a model.
        Preferences::set(prefs::vantryModelList, QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));

        // The engine refuses an empty prompt: its words go to the log, the
        // user reads what to do.
        const qsizetype logBefore = testsupport::consoleLog().size();
        testsupport::await(controller->upsertTask(draft(QStringLiteral("日报"), QString()), std::nullopt));
        QCOMPARE(failures.takeFirst().at(0).toString(), QStringLiteral("创建定时任务失败：请稍后重试"));
        QVERIFY(testsupport::consoleLog().mid(logBefore).contains("[AutomationTasks] 创建定时任务失败"));

        // The id is not in the store, so both the edit and the delete of this task fail, each with
        // its own prefix.
        AutomationTask gone;
        gone.id = QStringLiteral("job_missing");
        gone.title = QStringLiteral("旧任务");
        gone.schedule = QStringLiteral("0 9 * * *");
        testsupport::await(controller->upsertTask(draft(QStringLiteral("旧任务"), QStringLiteral("x")), gone));
        QCOMPARE(failures.takeFirst().at(0).toString(), QStringLiteral("保存定时任务失败：请稍后重试"));
        testsupport::await(controller->deleteTask(gone));
        QCOMPARE(failures.takeFirst().at(0).toString(), QStringLiteral("删除定时任务失败：请稍后重试"));
        // isMutating returns to false even after failed mutations.
        QVERIFY(!controller->isMutating());
    }

    void firedJobsMoveThroughTheSections()
    {
        clearJobs();
        auto controller = makeController();
        // The "[slow]" marker keeps these runs going long enough for the running-section checks
        // below; completion is awaited for up to 15 s.
        testsupport::await(
            controller->upsertTask(draft(QStringLiteral("日报"), QStringLiteral("总结 [slow]")), std::nullopt));
        AutomationTaskDraft second = draft(QStringLiteral("周报"), QStringLiteral("汇总 [slow]"));
        second.workspaceDir = QDir::homePath() + QStringLiteral("/Orvanta/weekly");
        testsupport::await(controller->upsertTask(second, std::nullopt));
        QCOMPARE(controller->scheduledSection().size(), 2);
        // Switches to the real clock, because run start and finish times come from the engine's
        // real time.
        m_now = QDateTime::currentDateTime();

        // Two runs started 100 ms apart: one quiet reload 400 ms after the second.
        const QList<GavrinAutomationJob> stored = jobs();
        const qsizetype before = jobListRequests();
        runJobNow(stored[0].id);
        QTest::qWait(100);
        runJobNow(stored[1].id);
        QTRY_COMPARE_WITH_TIMEOUT(controller->runningSection().size(), 2, 2000);
        // Two starts lead to exactly one list request.
        QCOMPARE(jobListRequests(), before + 1);
        // A running job leaves the scheduled list.
        QVERIFY(controller->scheduledSection().isEmpty());
        // The reload is quiet: isLoading never turns true.
        QVERIFY(!controller->isLoading());

        // Waits up to 15 s for both runs to finish.
        QTRY_COMPARE_WITH_TIMEOUT(controller->completedSection().size(), 2, 15000);
        QVERIFY(controller->runningSection().isEmpty());
        QCOMPARE(controller->scheduledSection().size(), 2);
        // The runs finishing trigger exactly one more reload.
        QTRY_COMPARE_WITH_TIMEOUT(jobListRequests(), before + 2, 2000);
        const AutomationCompletedRecord done = controller->completedSection()[0];
        QCOMPARE(done.status, QStringLiteral("completed"));
        // Evaluated 5 s after m_now, a run that has just finished still reads as "刚刚".
        QCOMPARE(formatRelativePastTime(done.finishedAt, QString(), m_now.addSecs(5)), QStringLiteral("刚刚"));

        // A turn's own events cause no reload.
        testsupport::await(GavrinClient::instance().sessionProcessMessage(QStringLiteral("你好"), QStringLiteral("m"),
                                                                          QStringLiteral("agent:main:main")));
        // The wait is longer than the 400 ms reload delay, so any reload this turn triggered would
        // already have been counted.
        QTest::qWait(600);
        QCOMPARE(jobListRequests(), before + 2);

        // The padded key and folder must come out trimmed. Opening the chat sets the session key,
        // switches navigation to chat and records the folder under that key.
        controller->openCompletedChat(QStringLiteral(" ") + done.sessionKey, done.workspaceDir + QStringLiteral(" "));
        QCOMPARE(chatSessionKeyProvider().value(), done.sessionKey);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        QCOMPARE(cronSessionWorkspaceDirProvider().value().value(done.sessionKey), done.workspaceDir);
    }

    void openingARun()
    {
        // Resets the provider scope so that values from earlier cases do not leak into this one.
        ProviderScope::current().reset();
        auto controller = std::make_unique<AutomationTasksController>();
        QSignalSpy folders(&cronSessionWorkspaceDirProvider(), &ProviderBase::changed);
        currentNavigationProvider().set(NavigationItem::tasks);
        sessionResultCardsProvider().set({ResultCardData{}});
        // A blank session key is ignored, so navigation stays on tasks.
        controller->openCompletedChat(QStringLiteral("  "), QStringLiteral("/a"));
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::tasks);

        controller->openCompletedChat(QStringLiteral("run_1"), QStringLiteral("/a"));
        controller->openCompletedChat(QStringLiteral("run_1"), QStringLiteral("/a"));
        controller->openCompletedChat(QStringLiteral("run_2"), QStringLiteral("  "));
        // Opening the same run with the same folder twice changes the folder map only once. A
        // blank folder for run_2 is not recorded.
        QCOMPARE(folders.count(), 1);
        QCOMPARE(cronSessionWorkspaceDirProvider().value(), (CronSessionWorkspaceDirs{{"run_1", "/a"}}));
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("run_2"));
        // Opening a run clears the result cards that were set above.
        QVERIFY(sessionResultCardsProvider().value().isEmpty());
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
    }

    void runningRunsCarryOver()
    {
        const QDateTime now = QDateTime(QDate(2025, 3, 7), QTime(9, 0));
        const qint64 earlier = now.addSecs(-600).toMSecsSinceEpoch();
        // parseRunningTasks takes the sessions, the previous list and the current time.
        AutomationRunningTasks runs = AutomationTasksController::parseRunningTasks(
            {session("r1", "日报", "running", earlier, "/w"), session("r2", "", "working"), session("", "", "running"),
             session("r3", "x", "completed"), session("r4", "无状态", "pending", 0)},
            {}, now);
        // Three of the five sessions are kept.
        QCOMPARE(runs.size(), 3);
        // A session's updatedAt becomes its start time.
        QCOMPARE(runs[0].startedAt, QDateTime::fromMSecsSinceEpoch(earlier));
        // A session with an empty display name gets a fallback title.
        QCOMPARE(runs[1].title, QStringLiteral("未命名执行任务"));
        // An updatedAt of 0 falls back to now.
        QCOMPARE(runs[2].startedAt, now);

        // A later reading keeps the title, the start time and the folder.
        runs = AutomationTasksController::parseRunningTasks(
            {session("r1", " ", "running", now.toMSecsSinceEpoch(), " "), session("r1", "日报2", "running")}, runs,
            now.addSecs(60));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].title, QStringLiteral("日报2"));
        QCOMPARE(runs[0].startedAt, QDateTime::fromMSecsSinceEpoch(earlier));
        // With an empty name and no folder, the previous title and the previous folder "/w" are
        // both kept.
        runs = AutomationTasksController::parseRunningTasks({session("r1", "", "running")}, runs, now);
        QCOMPARE(runs[0].title, QStringLiteral("日报2"));
        QCOMPARE(runs[0].workspaceDir, QStringLiteral("/w"));
    }

    void finishedRecords()
    {
        // The running session "c" and the one without an id are dropped. The duplicate "a" is
        // kept, as the filtered result shows, so the records are a, b, a.
        const QList<AutomationCompletedRecord> records = AutomationTasksController::parseCompletedRecords(
            {session("a", "A", "completed", 1000), session("b", "", "failed", 2000), session("c", "C", "running"),
             session("", "", "completed"), session("a", "A", "completed", 1000)});
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[1].displayTitle(), QStringLiteral("未命名执行记录"));
        AutomationRunningTask run;
        run.sessionKey = QStringLiteral("b");
        run.status = QStringLiteral("running");
        // Removes every record whose session key belongs to a running run, here b, and keeps the
        // order of the rest.
        const auto kept = AutomationTasksController::filterOutRunningRecords(records, {run});
        QCOMPARE(kept.size(), 2);
        QVERIFY(kept[0].sessionKey == QStringLiteral("a") && kept[1].sessionKey == QStringLiteral("a"));
    }

    void jobsHiddenByRunningRuns_data()
    {
        QTest::addColumn<QString>("taskTitle");
        QTest::addColumn<QString>("taskFolder");
        QTest::addColumn<QString>("runTitle");
        QTest::addColumn<QString>("runFolder");
        QTest::addColumn<bool>("hidden");
        // Titles are compared after trimming. An empty folder on either side matches any folder. A
        // blank title never matches.
        QTest::newRow("same title and folder") << "T"
                                               << "/a"
                                               << "T"
                                               << "/a" << true;
        QTest::newRow("run without folder") << "T"
                                            << "/a"
                                            << " T "
                                            << "" << true;
        QTest::newRow("task without folder") << "T"
                                             << ""
                                             << "T"
                                             << "/b" << true;
        QTest::newRow("other folder") << "T"
                                      << "/a"
                                      << "T"
                                      << "/b" << false;
        QTest::newRow("other title") << "T"
                                     << "/a"
                                     << "U"
                                     << "/a" << false;
        QTest::newRow("empty title never matches") << " "
                                                   << ""
                                                   << " "
                                                   << "" << false;
    }
    void jobsHiddenByRunningRuns()
    {
        QFETCH(QString, taskTitle);
        QFETCH(QString, taskFolder);
        QFETCH(QString, runTitle);
        QFETCH(QString, runFolder);
        QFETCH(bool, hidden);
        AutomationTask task;
        task.title = taskTitle;
        task.workspaceDir = taskFolder;
        AutomationRunningTask run{QStringLiteral("r"), runTitle, QStringLiteral("running"), QDateTime(), runFolder};
        QCOMPARE(AutomationTasksController::isTaskRunning(task, {run}), hidden);
    }

    void scheduledOrder()
    {
        const auto make = [](const QString &title, const QString &time) {
            AutomationTask t;
            t.title = title;
            t.frequencyLabel = QStringLiteral("每天");
            t.timeLabel = time;
            return t;
        };
        QList<AutomationTask> tasks{make("b", "--:--"), make("late", "10:00"), make("a", "--:--"),
                                    make("early", "08:30")};
        // At 08:00, 08:30 comes before 10:00. Tasks without a time ("--:--") go last, ordered by
        // title, so a comes before b even though b came first.
        AutomationTasksController::sortScheduledTasks(tasks, QDateTime(QDate(2025, 3, 7), QTime(8, 0)));
        QStringList titles;
        for (const auto &t : tasks)
            titles << t.title;
        QCOMPARE(titles, (QStringList{"early", "late", "a", "b"}));
    }

    // Shuts the engine down after the last case.
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }
};

ORVANTA_TEST_MAIN(TestAutomationTasksController)
#include "test_automation_tasks_controller.moc"
