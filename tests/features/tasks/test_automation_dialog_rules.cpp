/*
 * Checks the rules behind the automation task dialog and the AutomationTaskForm that applies them.
 * Table-driven rows cover the free functions: reading the stored model list, choosing the
 * preselected model, labels and icons, folder display names, frequency choices and pop-up
 * placement. The form tests first write the model list and the selected id into Preferences. They
 * then build a form from an optional task, call loadModelOptions, and read back its fields or the
 * draft it produces. The list is only picked up by loadModelOptions, so a test that stores a new
 * list calls it again, and every form test stores its own values because Preferences keeps them
 * between test functions.
 */
#include "core/storage/directories.h"
#include "core/storage/preferences.h"
#include "features/tasks/controllers/automation_dialog_rules.h"
#include "features/tasks/controllers/automation_task_form.h"
#include "features/tasks/models/automation_schedule.h"
#include "gavrin_sdk/gavrin_types.h"
#include "support/test_main.h"

// QTest columns can only hold registered metatypes, so without this the optional-task columns in
// the data functions would not compile.
Q_DECLARE_METATYPE(std::optional<AutomationTask>)

using namespace automation_dialog;

// The task dialog's model list, preselection, names and pop-up placement, and
// the dialog's form over the real preferences store.
class TestAutomationDialogRules : public QObject {
    Q_OBJECT

    static AutomationTask task(const QString &schedule, const QString &model, const QString &folder)
    {
        // Builds a job with fixed id, name and prompt and enabled set, so only the schedule, model
        // and folder vary between rows; the conversion runs through
        // AutomationTask::fromAutomationJob as in the app.
        GavrinAutomationJob job;
        job.id = QStringLiteral("j1");
        job.name = QStringLiteral("日报");
        job.prompt = QStringLiteral("总结");
        job.schedule = schedule;
        job.model = model;
        job.workspaceDir = folder;
        job.enabled = true;
        return AutomationTask::fromAutomationJob(job);
    }

    // Writes straight into the shared preferences store that readModelOptions' callers and the
    // form read; the selected id is stored untrimmed in some tests to check that it is trimmed on
    // reading.
    static void storeModels(const QString &list, const QString &selected)
    {
        Preferences::set(prefs::vantryModelList, list);
        Preferences::set(prefs::vantrySelectedModelId, selected);
    }

    // Reduces options to their ids so rows can compare a plain string list.
    static QStringList ids(const QList<AutomationModelOption> &options)
    {
        QStringList out;
        for (const auto &o : options)
            out << o.id;
        return out;
    }

private Q_SLOTS:
    // Bad input of any kind yields an empty list rather than an error. Ids are compared after
    // trimming, so " a " counts as a repeat of "a". Entries with an empty id or no id are dropped.
    // A non-string name stops the reading at that entry, so "c" after it is lost too.
    void modelList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("absent") << "" << QStringList{};
        QTest::newRow("not json") << "[{" << QStringList{};
        QTest::newRow("not a list") << R"({"id":"a"})" << QStringList{};
        QTest::newRow("repeated and empty ids")
            << R"([{"id":"a"},{"id":" a "},{"id":""},{"name":"x"},{"id":"b"}])" << QStringList{"a", "b"};
        QTest::newRow("a number name ends the reading")
            << R"([{"id":"a","name":"A"},{"id":"b","name":5},{"id":"c"}])" << QStringList{"a"};
        QTest::newRow("non-objects skipped") << R"([1,"x",{"id":"a"}])" << QStringList{"a"};
    }
    void modelList()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, ids);
        QCOMPARE(TestAutomationDialogRules::ids(readModelOptions(stored)), ids);
    }

    // Id, name and icon URL are each trimmed.
    void optionFieldsAreTrimmed()
    {
        const auto options =
            readModelOptions("[{\"id\":\" m1 \",\"name\":\" 模型 \",\"modelIconUrl\":\" http://x/a.png \"}]");
        QCOMPARE(options, (QList<AutomationModelOption>{{"m1", "模型", "http://x/a.png"}}));
    }

    // The order of preference is: the edited task's model if still offered, then the stored
    // selection, then the first option.
    void preselection_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("new task takes the stored selection") << ""
                                                             << "b"
                                                             << "b";
        QTest::newRow("edited task keeps its model") << "a"
                                                     << "b"
                                                     << "a";
        QTest::newRow("edited model no longer offered") << "gone"
                                                        << "b"
                                                        << "b";
        // Both current and stored are missing from the list [a, b], so the first, "a", wins.
        QTest::newRow("nothing usable: the first") << "gone"
                                                   << "gone"
                                                   << "a";
    }
    void preselection()
    {
        QFETCH(QString, current);
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        const auto options = readModelOptions(R"([{"id":"a"},{"id":"b"}])");
        QCOMPARE(chooseModel(options, current, stored), std::optional<QString>(chosen));
        // With no options nothing can be chosen, whatever the two ids say.
        QCOMPARE(chooseModel({}, current, stored), std::nullopt);
    }

    void modelIdsAndNames()
    {
        // Input is trimmed, then everything up to the first slash is dropped.
        QCOMPARE(normalizeModelId(" openai-compatible/abc "), QStringLiteral("abc"));
        // Nothing follows the slash, so the id is kept whole.
        QCOMPARE(normalizeModelId("abc/"), QStringLiteral("abc/"));
        // Only the first segment is dropped; later slashes stay.
        QCOMPARE(normalizeModelId("a/b/c"), QStringLiteral("b/c"));
        QCOMPARE(normalizeModelId(""), QString());
        const auto options =
            readModelOptions(R"([{"id":"a","name":"模型A","modelIconUrl":"u"},{"id":"b","name":" "}])");
        // With no selection the compact label is the fixed not-selected text.
        QCOMPARE(modelCompactLabel(options, std::nullopt), QStringLiteral("未选择模型"));
        QCOMPARE(modelCompactLabel(options, QStringLiteral("a")), QStringLiteral("模型A"));
        // A blank name falls back to the id.
        QCOMPARE(modelCompactLabel(options, QStringLiteral("b")), QStringLiteral("b"));
        // An id absent from the list is shown as itself.
        QCOMPARE(modelCompactLabel(options, QStringLiteral("z")), QStringLiteral("z"));
        QCOMPARE(modelIconUrl(options, QStringLiteral("a")), QStringLiteral("u"));
        // Unknown ids give an empty icon URL.
        QCOMPARE(modelIconUrl(options, QStringLiteral("z")), QString());
    }

    void folderNamesAndFrequencies()
    {
        // The display name is the last path component.
        QCOMPARE(displayWorkspaceName(QStringLiteral("/home/u/Orvanta/2025-03-07-08-00-00")),
                 QStringLiteral("2025-03-07-08-00-00"));
        // A trailing slash is ignored before taking the last component.
        QCOMPARE(displayWorkspaceName(QStringLiteral("/home/u/cases/")), QStringLiteral("cases"));
        QCOMPARE(displayWorkspaceName(QString()), QString());
        QCOMPARE(displayWorkspaceName(std::nullopt), QString());
        QCOMPARE(scheduleOptions("每天"), (QStringList{"每天", "工作日", "每周"}));
        // The custom label is offered, in first place, only when the current frequency is custom;
        // otherwise the three fixed choices appear alone.
        QCOMPARE(scheduleOptions("自定义"), (QStringList{"自定义", "每天", "工作日", "每周"}));
        QCOMPARE(scheduleOptions(""), (QStringList{"每天", "工作日", "每周"}));
    }

    // Positions the pop-up next to the field with a 6-pixel gap and keeps it 12 pixels inside the
    // window. For the first row: x = 400 + 120 - 220 = 300 (right edges aligned), y = 100 + 36 + 6
    // = 142.
    void popupPlacement_data()
    {
        QTest::addColumn<QRect>("field");
        QTest::addColumn<bool>("aboveField");
        QTest::addColumn<bool>("leftAligned");
        QTest::addColumn<QPoint>("topLeft");
        // A 220 x 282 pop-up in an 800 x 600 window.
        QTest::newRow("below, right edges aligned") << QRect(400, 100, 120, 36) << false << false << QPoint(300, 142);
        // Below would end at 542 + 282 > 600, so it opens above: y = 500 - 6 - 282 = 212.
        QTest::newRow("near the bottom opens above") << QRect(400, 500, 120, 36) << false << false << QPoint(300, 212);
        // Right alignment gives x = 120 - 220 = -100, which is clamped to the 12-pixel margin.
        QTest::newRow("near the left edge stays 12 in") << QRect(0, 100, 120, 36) << false << false << QPoint(12, 142);
        QTest::newRow("left edges aligned") << QRect(30, 100, 120, 36) << false << true << QPoint(30, 142);
        // Forced above: y = 400 - 6 - 282 = 112.
        QTest::newRow("bottom on the field's top") << QRect(400, 400, 120, 36) << true << false << QPoint(300, 112);
        // Below ends at 604 and above starts at -8, so y is clamped to 600 - 282 - 12 = 306.
        QTest::newRow("no room above or below") << QRect(400, 280, 120, 36) << false << false << QPoint(300, 306);
    }
    void popupPlacement()
    {
        QFETCH(QRect, field);
        QFETCH(bool, aboveField);
        QFETCH(bool, leftAligned);
        QFETCH(QPoint, topLeft);
        QCOMPARE(resolvePopupPosition(field, QSize(800, 600), QSize(220, 282), aboveField, leftAligned), topLeft);
    }

    void popupWithoutAField()
    {
        // With no field the pop-up is centred: (800 - 220) / 2 = 290 and (600 - 282) / 2 = 159.
        QCOMPARE(resolvePopupPosition(std::nullopt, QSize(800, 600), QSize(220, 282)), QPoint(290, 159));
        // The smallest window still leaves the pop-up inside.
        QCOMPARE(resolvePopupPosition(QRect(400, 450, 120, 36), QSize(480, 480), QSize(220, 282)), QPoint(248, 162));
    }

    // A new task starts with the new-task title, daily at 08:00 and no folder. An edited task gets
    // the edit title and save text, and its schedule is read back from the cron expression. A
    // custom expression has no readable time, so it shows the 08:00 default.
    void formStartsFromTheTask_data()
    {
        QTest::addColumn<std::optional<AutomationTask>>("editing");
        QTest::addColumn<QStringList>("expected"); // title, confirm, schedule, time, folder name
        QTest::newRow("new") << std::optional<AutomationTask>()
                             << QStringList{"新建定时任务", "确认", "每天", "08:00", ""};
        QTest::newRow("weekdays") << std::optional<AutomationTask>(
                                         task("5 8 * * 1-5", "openai-compatible/a", "/home/u/Orvanta/reports"))
                                  << QStringList{"编辑定时任务", "保存", "工作日", "08:05", "reports"};
        QTest::newRow("custom") << std::optional<AutomationTask>(task("*/5 * * * *", "a", ""))
                                << QStringList{"编辑定时任务", "保存", "自定义", "08:00", ""};
    }
    void formStartsFromTheTask()
    {
        QFETCH(std::optional<AutomationTask>, editing);
        QFETCH(QStringList, expected);
        const AutomationTaskForm form(editing);
        QCOMPARE(
            (QStringList{form.title(), form.confirmText(), form.schedule(), form.time(), form.workspaceDisplayName()}),
            expected);
        // Name, prompt and folder come over from the task unchanged; a new task has null strings
        // and no folder.
        QCOMPARE(form.name(), editing ? editing->title : QString());
        QCOMPARE(form.prompt(), editing ? editing->prompt : QString());
        QCOMPARE(form.workspaceDir(), editing ? std::optional<QString>(editing->workspaceDir) : std::nullopt);
    }

    // The stored selection is " b ", so these rows also show that it is trimmed. The edited task's
    // model is normalized, and "openai-compatible/a" matches option "a".
    void formPreselectsFromTheStoredList_data()
    {
        QTest::addColumn<QString>("model"); // the edited task's; none for a new task
        QTest::addColumn<QString>("chosen");
        QTest::newRow("new task: the stored selection") << QString() << "b";
        QTest::newRow("edited: its own model") << "openai-compatible/a"
                                               << "a";
        QTest::newRow("edited: model gone, the stored selection") << "openai-compatible/gone"
                                                                  << "b";
    }
    void formPreselectsFromTheStoredList()
    {
        QFETCH(QString, model);
        QFETCH(QString, chosen);
        storeModels(R"([{"id":"a","name":"模型A"},{"id":"b","name":"模型B"}])", QStringLiteral(" b "));
        // A null model string stands for a new task, separating it from an edited task with an
        // empty model.
        AutomationTaskForm form(model.isNull() ? std::nullopt
                                               : std::optional<AutomationTask>(task("0 8 * * *", model, "")));
        form.loadModelOptions();
        QCOMPARE(form.selectedModelId(), std::optional<QString>(chosen));
    }

    // Removing the stored selection after loading makes any later write visible through
    // contains().
    void pickingAModelStoresItAtOnce()
    {
        storeModels(R"([{"id":"a"},{"id":"b"}])", QStringLiteral("a"));
        AutomationTaskForm form;
        form.loadModelOptions();
        Preferences::remove(prefs::vantrySelectedModelId);
        using Pick = AutomationTaskForm::ModelPick;
        // " a " trims to the already selected "a", so nothing is written and the key stays absent.
        QVERIFY2(form.selectModel(QStringLiteral(" a ")) == Pick::unchanged, "the selected model again writes nothing");
        QVERIFY(form.selectModel(QStringLiteral("  ")) == Pick::unchanged);
        QVERIFY(!Preferences::contains(prefs::vantrySelectedModelId));
        // A different model is written to Preferences at once, without waiting for confirmation.
        QVERIFY(form.selectModel(QStringLiteral("b")) == Pick::stored);
        QCOMPARE(Preferences::get(prefs::vantrySelectedModelId), QStringLiteral("b"));
        QCOMPARE(form.selectedModelId(), std::optional<QString>(QStringLiteral("b")));
    }

    // Confirming needs a non-blank name, a non-blank prompt and a selected model. When the stored
    // selection is empty, the first listed model is selected after reload.
    void confirmNeedsNamePromptAndModel()
    {
        storeModels(QString(), QString());
        AutomationTaskForm form;
        form.loadModelOptions();
        form.setName(QStringLiteral("日报"));
        form.setPrompt(QStringLiteral("总结"));
        QVERIFY2(!form.canConfirm(), "no model in the list");
        QCOMPARE(form.modelCompactLabel(), QStringLiteral("未选择模型"));
        storeModels(R"([{"id":"m1"}])", QString());
        form.loadModelOptions();
        QVERIFY(form.canConfirm());
        form.setName(QStringLiteral("  "));
        QVERIFY(!form.canConfirm());
        form.setName(QStringLiteral("日报"));
        form.setPrompt(QStringLiteral("\n \n"));
        QVERIFY(!form.canConfirm());
    }

    // The action column drives the folder: "clear" calls clearWorkspaceDir, any other non-empty
    // text is passed to chooseWorkspaceDir, and "" leaves the folder untouched.
    void draftFolders_data()
    {
        QTest::addColumn<std::optional<AutomationTask>>("editing");
        QTest::addColumn<QString>("action"); // "", "clear" or a picked path
        QTest::addColumn<bool>("defaultFolder");
        QTest::addColumn<QString>("folder"); // when not the default one
        QTest::newRow("new without a folder") << std::optional<AutomationTask>() << "" << true << "";
        // A blank path counts as a cancelled picker, leaving the default folder.
        QTest::newRow("new, cancelled picker") << std::optional<AutomationTask>() << " " << true << "";
        QTest::newRow("new with a folder") << std::optional<AutomationTask>() << "/srv/案件" << false << "/srv/案件";
        // An edited task's empty folder is kept as is rather than replaced by the default.
        QTest::newRow("edited keeps an empty folder")
            << std::optional<AutomationTask>(task("0 8 * * *", "m1", "")) << "" << false << "";
        // Clearing an edited task's folder falls back to the default folder.
        QTest::newRow("edited, folder cleared")
            << std::optional<AutomationTask>(task("0 8 * * *", "m1", "/srv/old")) << "clear" << true << "";
    }
    void draftFolders()
    {
        QFETCH(std::optional<AutomationTask>, editing);
        QFETCH(QString, action);
        QFETCH(bool, defaultFolder);
        QFETCH(QString, folder);
        storeModels(R"([{"id":"m1"}])", QStringLiteral("m1"));
        AutomationTaskForm form(editing);
        form.loadModelOptions();
        form.setName(QStringLiteral(" 日报 "));
        form.setPrompt(QStringLiteral(" 总结今天的案件\n"));
        if (action == QStringLiteral("clear"))
            form.clearWorkspaceDir();
        else if (!action.isEmpty())
            form.chooseWorkspaceDir(action);
        // The default folder is derived from the confirmation time, so a fixed time makes the
        // expected path exact.
        const QDateTime confirmedAt(QDate(2025, 3, 7), QTime(9, 30, 15));
        const AutomationTaskDraft draft = form.draft(confirmedAt);
        QCOMPARE(draft.workspaceDir, defaultFolder ? buildDefaultWorkspaceDirectory(confirmedAt) : folder);
        // The default folder ends in the timestamp formatted as yyyy-MM-dd-hh-mm-ss.
        QVERIFY(buildDefaultWorkspaceDirectory(confirmedAt).endsWith(QStringLiteral("/2025-03-07-09-30-15")));
        // The draft trims the name and the prompt, including the prompt's trailing newline.
        QCOMPARE(draft.name, QStringLiteral("日报"));
        QCOMPARE(draft.prompt, QStringLiteral("总结今天的案件"));
        QCOMPARE(draft.modelId, QStringLiteral("m1"));
    }

    // A step expression stays labelled custom in the draft, with the default 08:00 time.
    void customScheduleSavedUnchanged()
    {
        storeModels(R"([{"id":"m1"}])", QStringLiteral("m1"));
        AutomationTaskForm form(task("*/5 * * * *", "openai-compatible/m1", "/srv/x"));
        form.loadModelOptions();
        QCOMPARE(form.scheduleOptions().first(), QStringLiteral("自定义"));
        const AutomationTaskDraft draft = form.draft(QDateTime::currentDateTime());
        QCOMPARE((QStringList{draft.frequency, draft.time}), (QStringList{"自定义", "08:00"}));
        // Building from that pair gives a daily 08:00 expression, not the task's original step
        // expression.
        QCOMPARE(buildAutomationExpression(draft.frequency, draft.time), QStringLiteral("0 8 * * *"));
    }
};

ORVANTA_TEST_MAIN(TestAutomationDialogRules)
#include "test_automation_dialog_rules.moc"
