/*
 * Drives the AutomationTasksScreen widget against the engine run in-process, checking it through
 * object names, label texts and screenshots. init() builds a fresh screen for each case, clocked
 * by m_now, with a task editor that records how it was opened. For a Save answer the editor runs
 * the screen's save callback, as the dialog would, and then answers with m_answer; one case swaps
 * in the real dialog instead. initTestCase starts the engine and stores the model preferences.
 * Cases remove the jobs and runs they leave behind. sectionLoadErrors shuts the engine down, so it
 * has to stay the last case.
 */
#include "core/navigation/navigation_item.h"
#include "core/storage/directories.h"
#include "core/storage/preference_keys.h"
#include "core/storage/preferences.h"
#include "features/tasks/ui/automation_dialog_widgets.h"
#include "features/tasks/ui/automation_input_counter_field.h"
#include "features/tasks/ui/automation_schedule_popups.h"
#include "features/tasks/ui/automation_tasks_screen.h"
#include "features/tasks/ui/create_automation_task_dialog.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_standin_hooks.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/widgets/button.h"

#include <QChildEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>

// Counts the widgets a parent gains: the page rebuilds its list whole on
// every render, so the rows it gains tell how often it rendered.
class ChildCounter : public QObject {
public:
    // Only widget children are counted, not other child objects.
    int added = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType())
            ++added;
        // The filter only counts; returning false lets every event continue to the list.
        return false;
    }
};

// The automation tasks page against the stand-in engine's scheduler, with a
// task editor that answers as the create/edit dialog would.
class TestAutomationTasksScreen : public QObject {
    Q_OBJECT

    QDateTime m_now = QDateTime(QDate(2025, 3, 7), QTime(7, 0)); // a Friday
    // Rebuilt by init() for each case and destroyed by cleanup().
    std::unique_ptr<AutomationTasksScreen> m_screen;
    // What the editor answers next (saving its draft first, as the dialog
    // does), what it was opened with and how its saves went.
    AutomationTasksScreen::EditorResult m_answer;
    // Holds std::nullopt for a create and the task for an edit.
    QList<std::optional<AutomationTask>> m_opened;
    // The result of each save the editor ran, so a case can see a refused save.
    QList<bool> m_saves;

    static QList<GavrinAutomationJob> jobs() { return testsupport::await(GavrinClient::instance().automationList()); }

    // The model can be overridden so the failure case can pass an empty one.
    static AutomationTaskDraft draft(const QString &name, const QString &model = QStringLiteral("m1"))
    {
        return {name,
                QStringLiteral("总结今天的案件"),
                QStringLiteral("工作日"),
                QStringLiteral("08:05"),
                model,
                QDir::homePath() + QStringLiteral("/Orvanta/每日案件简报")};
    }

    // Gathers the texts of the labels that carry the given object name, in findChildren order.
    QStringList texts(const char *name) const
    {
        QStringList out;
        for (QLabel *label : m_screen->findChildren<QLabel *>(QString::fromLatin1(name)))
            out << label->text();
        return out;
    }

    void waitLoaded()
    {
        // Allows up to 5 s for the first load.
        QVERIFY(QTest::qWaitFor([this] { return !m_screen->controller()->isLoading(); }, 5000));
        QCoreApplication::processEvents(); // the render of the loaded state comes on the next turn
    }

    void clickFirstCard()
    {
        // Takes the first card that findChild returns and clicks near its top-left corner, which
        // opens the editor with that card's task.
        QWidget *card = m_screen->findChild<QWidget *>(QStringLiteral("automationTaskCard"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    }

private Q_SLOTS:
    void initTestCase()
    {
        gavrintest::enableTrace();
        const QString base = QDir::homePath() + QStringLiteral("/.orvanta");
        QVERIFY(QDir().mkpath(base));
        // The same engine setup as the controller tests: a base folder under the home directory,
        // its database, and model m1.
        QVERIFY(testsupport::await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))));
        Preferences::set(prefs::vantryModelList, QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
        Preferences::set(prefs::vantrySelectedModelId, QStringLiteral("m1"));
    }
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }
    void init()
    {
        // Like the controller, the screen reads its time from m_now through the lambda.
        m_screen = std::make_unique<AutomationTasksScreen>(nullptr, [this] { return m_now; });
        m_screen->setTaskEditor(
            [this](QWidget *, std::optional<AutomationTask> task,
                   AnswerSave<AutomationTaskDraft> save) -> QCoro::Task<AutomationTasksScreen::EditorResult> {
                m_opened << task;
                // Copies the answer before the first suspension, so a change to m_answer during
                // the save does not affect this call.
                const AutomationTasksScreen::EditorResult answer = m_answer;
                // Any answer other than Save, or a Save without a draft, returns straight away
                // without saving.
                if (answer.action != AutomationTasksScreen::EditorResult::Save || !answer.draft)
                    co_return answer;
                auto saving = save(*answer.draft);
                const bool saved = co_await std::move(saving);
                m_saves << saved;
                // A refused save keeps the dialog open; the user then closes it.
                co_return saved ? answer : AutomationTasksScreen::EditorResult{};
            });
        // The window size matches the 900×600 size the screenshots are compared at.
        m_screen->resize(900, 600);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        waitLoaded();
    }
    // Destroying the screen here gives the next init() a fresh page.
    void cleanup() { m_screen.reset(); }

    void createPauseAndDeleteThroughThePage()
    {
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("automationEmptyState"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "empty");

        m_answer = {AutomationTasksScreen::EditorResult::Save, draft(QStringLiteral("日报"))};
        // The create button opens the editor with no task; the Save answer then creates the job.
        QTest::mouseClick(m_screen->findChild<ui::Button *>(QStringLiteral("automationCreate")), Qt::LeftButton);
        // The save runs asynchronously, so the store is polled until the job appears.
        QTRY_COMPARE(jobs().size(), 1);
        QCOMPARE(jobs()[0].schedule, QStringLiteral("5 8 * * 1-5"));
        QCOMPARE(m_opened.last(), std::nullopt);
        QTRY_COMPARE(texts("automationTaskTitle"), QStringList{QStringLiteral("日报")});
        // This is the same 65-minute countdown as in the controller test: Friday 07:00 to 08:05.
        QCOMPARE(texts("automationTaskStatus"), QStringList{QStringLiteral("1小时后开始")});
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "scheduled");

        // The card opens the editor with its task; pausing from there.
        m_answer = {AutomationTasksScreen::EditorResult::TogglePause, std::nullopt};
        clickFirstCard();
        QTRY_COMPARE(texts("automationTaskStatus"), QStringList{QStringLiteral("已暂停")});
        QCOMPARE(m_opened.last()->title, QStringLiteral("日报"));
        QVERIFY(!jobs()[0].enabled);
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "paused");

        // A Delete answer from the card's editor removes the job.
        m_answer = {AutomationTasksScreen::EditorResult::Delete, std::nullopt};
        clickFirstCard();
        QTRY_VERIFY(jobs().isEmpty());
        QTRY_VERIFY(m_screen->findChild<QWidget *>(QStringLiteral("automationEmptyState"))->isVisible());
    }

    // The page with the real dialog: created as typed, then deleted from the dialog.
    void createAndDeleteThroughTheDialog()
    {
        // Replaces the test editor with the real dialog, running on the same clock.
        m_screen->setTaskEditor(CreateAutomationTaskDialog::taskEditor([this] { return m_now; }));
        // Looks the dialog up anew each time, because it goes away once it closes.
        auto dialog = [this] { return m_screen->findChild<CreateAutomationTaskDialog *>(); };
        QTest::mouseClick(m_screen->findChild<ui::Button *>(QStringLiteral("automationCreate")), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        CreateAutomationTaskDialog *d = dialog();
        qobject_cast<QLineEdit *>(d->nameField()->editor())->setText(QStringLiteral("日报"));
        qobject_cast<QPlainTextEdit *>(d->promptField()->editor())->setPlainText(QStringLiteral("总结今天的案件"));
        QTest::mouseClick(d->scheduleField(), Qt::LeftButton);
        QTRY_VERIFY(m_screen->findChild<AutomationSchedulePopup *>());
        // Clicks the schedule option labelled "工作日" in the popup.
        for (QAbstractButton *row : m_screen->findChildren<QAbstractButton *>(QStringLiteral("scheduleOption")))
            if (row->text() == QStringLiteral("工作日"))
                QTest::mouseClick(row, Qt::LeftButton);
        QTRY_COMPARE(d->scheduleField()->value(), QStringLiteral("工作日"));
        QTest::mouseClick(d->timeField(), Qt::LeftButton);
        QTRY_VERIFY(m_screen->findChild<AutomationTimePopup *>());
        QListWidget *minutes = m_screen->findChild<AutomationTimePopup *>()->minuteList();
        QListWidgetItem *five = minutes->item(5);
        // Scrolls first so the item's rect is on screen before its centre is clicked.
        minutes->scrollToItem(five);
        QTest::mouseClick(minutes->viewport(), Qt::LeftButton, {}, minutes->visualItemRect(five).center());
        QTest::mouseClick(m_screen->findChild<QWidget *>(QStringLiteral("timeConfirm")), Qt::LeftButton);
        // Only the minute row 5 was picked, so the hour is expected to already read 08.
        QTRY_COMPARE(d->timeField()->value(), QStringLiteral("08:05"));
        QTest::mouseClick(d->confirmButton(), Qt::LeftButton);

        QTRY_COMPARE(jobs().size(), 1);
        const GavrinAutomationJob job = jobs()[0];
        QCOMPARE(job.name, QStringLiteral("日报"));
        QCOMPARE(job.schedule, QStringLiteral("5 8 * * 1-5"));
        QCOMPARE(job.model, QStringLiteral("openai-compatible/m1"));
        // No folder was entered, so the job gets the default folder built from the clock.
        QCOMPARE(job.workspaceDir, buildDefaultWorkspaceDirectory(m_now));
        QTRY_COMPARE(texts("automationTaskTitle"), QStringList{QStringLiteral("日报")});
        // A successful save closes the dialog.
        QVERIFY(!dialog());

        clickFirstCard();
        QTRY_VERIFY(dialog());
        QTest::mouseClick(dialog()->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(jobs().isEmpty());
        QTRY_VERIFY(m_screen->findChild<QWidget *>(QStringLiteral("automationEmptyState"))->isVisible());
    }

    // A fired job shows as running, then as finished "刚刚"; a finished run opens as a chat.
    void runsMoveThroughThePage()
    {
        AutomationTaskDraft slow = draft(QStringLiteral("日报"));
        slow.prompt = QStringLiteral("总结今天的案件 [slow]");
        // The "[slow]" prompt keeps the run in the running section long enough for the checks
        // below.
        testsupport::await(m_screen->controller()->upsertTask(slow, std::nullopt));
        testsupport::await(m_screen->controller()->upsertTask(draft(QStringLiteral("周报")), std::nullopt));
        // Switches to the real clock so the finished run reads as "刚刚".
        m_now = QDateTime::currentDateTime();
        QString firedId;
        for (const GavrinAutomationJob &job : jobs())
            if (job.name == QStringLiteral("日报"))
                firedId = job.id;
        QCOMPARE(gavrintest::runAutomationJobNow(firedId), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QWidget *>(QStringLiteral("automationRunningTile")), 2000);
        // While 日报 runs, only 周报 remains among the scheduled cards.
        QCOMPARE(texts("automationTaskTitle"), QStringList{QStringLiteral("周报")});
        // The countdowns follow the real clock here: pictures kept, not compared.
        testsupport::saveScreenshot(*m_screen, QSize(900, 600), "automation_tasks", "running");

        // Waits up to 15 s for the run to finish.
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QWidget *>(QStringLiteral("automationCompletedTile")), 15000);
        QTRY_VERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("automationRunningTile")));
        QTRY_COMPARE(texts("automationTaskTitle").size(), 2);
        testsupport::saveScreenshot(*m_screen, QSize(900, 600), "automation_tasks", "finished");
        QWidget *finished = m_screen->findChild<QWidget *>(QStringLiteral("automationCompletedTile"));
        QStringList shown;
        for (QLabel *label : finished->findChildren<QLabel *>())
            shown << label->text();
        // On failure, the message lists every label text, joined by '|'.
        QVERIFY2(shown.contains(QStringLiteral("刚刚")), qPrintable(shown.join(QLatin1Char('|'))));
        // Clicking the finished tile opens its run as a chat.
        QTest::mouseClick(finished, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        for (const GavrinAutomationJob &job : jobs())
            testsupport::await(GavrinClient::instance().automationRemove(job.id));
    }

    // A run that starts moves the running runs and the page's lists in one
    // reload: the page renders that step once (it used to render on each).
    void aStartedRunRendersOnce()
    {
        // Destroys runs left by earlier cases, so only this case's run can appear and the row
        // count below is exact.
        for (const GavrinSessionInfo &run : testsupport::await(GavrinClient::instance().automationSessionList()))
            testsupport::await(GavrinClient::instance().sessionDestroy(run.sessionId));
        // The guard removes the jobs even if a check below ends the case early.
        const auto removeJobs = qScopeGuard([] {
            for (const GavrinAutomationJob &job : jobs())
                testsupport::await(GavrinClient::instance().automationRemove(job.id));
        });
        AutomationTaskDraft slow = draft(QStringLiteral("日报"));
        slow.prompt = QStringLiteral("总结今天的案件 [slow]");
        testsupport::await(m_screen->controller()->upsertTask(slow, std::nullopt));
        testsupport::await(m_screen->controller()->upsertTask(draft(QStringLiteral("周报")), std::nullopt));
        QTRY_COMPARE(texts("automationTaskTitle").size(), 2);
        QWidget *list = m_screen->findChild<QWidget *>(QStringLiteral("automationTaskCard"))->parentWidget();
        // The counter is installed after the first render, so only later renders are counted.
        ChildCounter counter;
        list->installEventFilter(&counter);

        QString firedId;
        for (const GavrinAutomationJob &job : jobs())
            if (job.name == slow.name)
                firedId = job.id;
        QCOMPARE(gavrintest::runAutomationJobNow(firedId), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QWidget *>(QStringLiteral("automationRunningTile")), 2000);
        // The extra 100 ms gives any second render time to land, and it would add to the count.
        QTest::qWait(100);
        QVERIFY(m_screen->findChild<QWidget *>(QStringLiteral("automationRunningTile")));
        // "已安排" with the other task, "执行中" with the run: four rows, built once.
        const int shown = list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size();
        QCOMPARE(shown, 4);
        // One rebuild adds exactly the rows shown, 4 here; a second render would have doubled the
        // count.
        QCOMPARE(counter.added, shown);

        // The filter is removed before the counter leaves scope. Waiting for the completion then
        // keeps this run from spilling into the next case.
        list->removeEventFilter(&counter);
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QWidget *>(QStringLiteral("automationCompletedTile")), 15000);
    }

    // Every section at once, against the fixed clock: a task scheduled, a run
    // going on, a run completed and one failed.
    void scheduledRunningCompletedAndFailed()
    {
        // The clock of the other pictures, and no runs left by earlier cases.
        m_now = QDateTime(QDate(2025, 3, 7), QTime(7, 0));
        for (const GavrinSessionInfo &run : testsupport::await(GavrinClient::instance().automationSessionList()))
            testsupport::await(GavrinClient::instance().sessionDestroy(run.sessionId));
        AutomationTaskDraft digest = draft(QStringLiteral("每日案件摘要"));
        digest.prompt = QStringLiteral("汇总今天各案件的进展 [slow]");
        AutomationTaskDraft leases = draft(QStringLiteral("租赁合同到期提醒"));
        leases.prompt = QStringLiteral("列出三十日内到期的租赁合同");
        AutomationTaskDraft limits = draft(QStringLiteral("劳动仲裁时效检查"));
        // The "[error]" marker makes this run end as failed.
        limits.prompt = QStringLiteral("检查在办劳动争议案件的仲裁时效 [error]");
        for (const AutomationTaskDraft &task : {digest, leases, limits})
            testsupport::await(m_screen->controller()->upsertTask(task, std::nullopt));
        const auto idOf = [](const QString &name) {
            for (const GavrinAutomationJob &job : jobs())
                if (job.name == name)
                    return job.id;
            return QString();
        };
        const auto finished = [this] {
            return m_screen->findChildren<QWidget *>(QStringLiteral("automationCompletedTile")).size();
        };
        // Each run is started only after the previous one has finished.
        QCOMPARE(gavrintest::runAutomationJobNow(idOf(leases.name)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 1, 15000);
        QCOMPARE(gavrintest::runAutomationJobNow(idOf(limits.name)), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 2, 15000);
        // The slow digest run is left running, so all the sections are filled for the screenshot.
        QCOMPARE(gavrintest::runAutomationJobNow(idOf(digest.name)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QWidget *>(QStringLiteral("automationRunningTile")), 5000);
        // The running task leaves "已安排" while it runs.
        QTRY_COMPARE(texts("automationTaskTitle").size(), 2);
        QVERIFY(!texts("automationTaskTitle").contains(digest.name));
        // This picture is taken on the fixed clock and compared, unlike the real-clock pictures
        // above.
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "all_sections");
        {
            // Every row's title starts at one x: the dot and the spinner share one room.
            QSet<int> markRights;
            for (QWidget *mark : m_screen->findChildren<QWidget *>(QStringLiteral("taskMark")))
                if (mark->isVisible())
                    markRights << mark->mapTo(m_screen.get(), QPoint(mark->width(), 0)).x();
            // Every visible mark has its right edge at the same x.
            QCOMPARE(markRights.size(), 1);
            // Sections follow the previous section's last row by their own gaps: 8 after
            // "已安排", 34 after "执行中".
            QList<int> gaps;
            // For each section, finds the lowest bottom among visible rows that end above the
            // section's top; the gap is the distance from that bottom down to the section's top.
            for (QWidget *section : m_screen->findChildren<QWidget *>(QStringLiteral("automationSection"))) {
                int lastRowBottom = -1;
                const int top = section->mapTo(m_screen.get(), QPoint(0, 0)).y();
                for (QWidget *row : m_screen->findChildren<QWidget *>()) {
                    if (!row->isVisible() || !row->objectName().startsWith(QStringLiteral("automation")) ||
                        !(row->objectName().endsWith(QStringLiteral("Tile")) ||
                          row->objectName().endsWith(QStringLiteral("Card"))))
                        continue;
                    const int bottom = row->mapTo(m_screen.get(), QPoint(0, row->height())).y();
                    if (bottom <= top)
                        lastRowBottom = qMax(lastRowBottom, bottom);
                }
                // A section with no row above it gives no gap.
                if (lastRowBottom >= 0)
                    gaps << top - lastRowBottom;
            }
            QCOMPARE(gaps.size(), 2);
            // The difference between the two gaps is checked, not the gaps themselves: 34 − 8 =
            // 26.
            QCOMPARE(gaps.last() - gaps.first(), 34 - 8);
        }

        // Waits for the digest run too before removing the jobs.
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 3, 15000);
        for (const GavrinAutomationJob &job : jobs())
            testsupport::await(GavrinClient::instance().automationRemove(job.id));
    }

    // A failed create is shown, and the editor stays open with the draft.
    void aFailedCreateIsShown()
    {
        QSignalSpy shown(m_screen.get(), &AutomationTasksScreen::errorShown);
        m_answer = {AutomationTasksScreen::EditorResult::Save, draft(QStringLiteral("日报"), QString())};
        // Clears the selected model and the model list, leaving no model to fall back on, so the
        // save is refused.
        Preferences::set(prefs::vantrySelectedModelId, QString());
        Preferences::set(prefs::vantryModelList, QString());
        m_saves.clear();
        // Opens the editor directly, as a create, without clicking.
        testsupport::await(m_screen->editTask(std::nullopt));
        QCOMPARE(shown.size(), 1);
        // The editor ran exactly one save, and it was refused.
        QCOMPARE(m_saves, QList<bool>{false});
        QVERIFY(jobs().isEmpty());
        // After the failure the create button is enabled again.
        QVERIFY(m_screen->findChild<ui::Button *>(QStringLiteral("automationCreate"))->isEnabled());
    }

    // With the engine gone both halves fail: each section says so after its title.
    void sectionLoadErrors()
    {
        // The screen is destroyed before the engine shuts down.
        m_screen.reset();
        testsupport::await(GavrinClient::shutdown());
        // Built without a task editor, since this case only looks at the loaded state.
        m_screen = std::make_unique<AutomationTasksScreen>(nullptr, [this] { return m_now; });
        m_screen->resize(900, 600);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        waitLoaded();
        QStringList shown;
        for (QLabel *label : m_screen->findChildren<QLabel *>())
            if (label->isVisible())
                shown << label->text();
        QVERIFY(shown.contains(QStringLiteral("已安排加载失败")));
        QVERIFY(shown.contains(QStringLiteral("已完成加载失败")));
        // The section errors keep the empty state hidden even though there are no tasks.
        QVERIFY(!m_screen->findChild<QWidget *>(QStringLiteral("automationEmptyState"))->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_screen, QSize(900, 600), "automation_tasks", "section_errors");
    }
};

ORVANTA_TEST_MAIN(TestAutomationTasksScreen)
#include "test_automation_tasks_screen.moc"
