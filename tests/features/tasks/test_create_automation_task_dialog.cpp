// The create/edit task dialog as the tasks page opens it, driven as the user
// would, with its pop-ups, the model menu and their pictures.
#include "core/storage/preferences.h"
#include "features/tasks/ui/automation_dialog_widgets.h"
#include "features/tasks/ui/automation_input_counter_field.h"
#include "features/tasks/ui/automation_schedule_popups.h"
#include "features/tasks/ui/create_automation_task_dialog.h"
#include "gavrin_sdk/gavrin_types.h"
#include "support/overlay_window.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "support/test_main.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

using Result = AutomationTasksScreen::EditorResult;

const QSize kWindow(900, 760);
// Fixed clock handed to the editor: "此刻" in the time pop-up reads 14:07 from it, which is why the
// hour and minute lists jump to 14 and 07.
const QDateTime kNow(QDate(2025, 3, 7), QTime(14, 7, 30));

// Every lookup here searches the overlay window's children and returns null when nothing matches,
// so the tests can tell that a pop-up or the dialog has gone by checking for null.
struct Window : testsupport::OverlayWindow {
    Window() : OverlayWindow(kWindow) {}
    CreateAutomationTaskDialog *dialog() const { return window.findChild<CreateAutomationTaskDialog *>(); }
    // Found by object name only, so it is null once the pop-up layer is removed; the tests rely on
    // this in QTRY_VERIFY(!w.popupLayer()) to see a pop-up close.
    QWidget *popupLayer() const { return window.findChild<QWidget *>(QStringLiteral("automationPopupLayer")); }
    template <typename T>
    T *popup() const
    {
        return window.findChild<T *>();
    }
};

// Builds an edited task from a job; `enabled` is the inverse of `paused`. The default folder's
// last part, 日报, is what the workspace field shows. The model id ends in `a`, which the stored
// list names 通用模型A.
AutomationTask task(const QString &schedule, bool paused, const QString &folder = QStringLiteral("/srv/cases/日报"))
{
    GavrinAutomationJob job;
    job.id = QStringLiteral("j1");
    job.name = QStringLiteral("日报");
    job.prompt = QStringLiteral("总结今天的案件进展");
    job.schedule = schedule;
    job.model = QStringLiteral("openai-compatible/a");
    job.workspaceDir = folder;
    job.enabled = !paused;
    return AutomationTask::fromAutomationJob(job);
}

// Runs the page's editor over `w` while `act` plays the user.
Result runEditor(Window &w, std::optional<AutomationTask> editing, const std::function<void()> &act,
                 QStringList folderAnswers = {})
{
    // The answers are shared so that the copied picker lambda consumes one queue: each pick click
    // takes the next answer in order, and once the queue is empty the picker yields no folder.
    auto answers = std::make_shared<QStringList>(std::move(folderAnswers));
    auto picker = [answers](QWidget *) -> QCoro::Task<std::optional<QString>> {
        co_return answers->isEmpty() ? std::optional<QString>() : std::optional<QString>(answers->takeFirst());
    };
    auto editor = CreateAutomationTaskDialog::taskEditor([] { return kNow; }, picker);
    // Saving always reports success, so a confirm ends the editor with Result::Save and the draft.
    AnswerSave<AutomationTaskDraft> stored = [](AutomationTaskDraft) -> QCoro::Task<bool> { co_return true; };
    // A failed check leaves the dialog open: close it, so the editor ends.
    return testsupport::runWhile(editor(&w.window, std::move(editing), stored), [&w, act] {
        act();
        // QVERIFY and QCOMPARE return from `act` on failure and leave the dialog open; checking
        // the failed flag here lets the cleanup end the editor instead of hanging.
        if (QTest::currentTestFailed()) {
            // The model menu is closed before the dialog is rejected, so no pop-up outlives the
            // editor.
            if (QWidget *menu = QApplication::activePopupWidget())
                menu->close();
            if (CreateAutomationTaskDialog *d = w.dialog())
                d->reject();
        }
    });
}

// A missing label yields an empty string, so a QCOMPARE fails with a readable difference instead
// of a crash.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// The texts come in findChildren order, and the tests compare that order as the form's
// top-to-bottom order of fields.
QStringList fieldLabels(QWidget *dialog)
{
    QStringList out;
    for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("automationDialogLabel")))
        out << label->text();
    return out;
}

// qobject_cast gives null if the field's editor is another type: the name field holds a line edit,
// the prompt field a plain-text edit.
QLineEdit *lineOf(AutomationInputCounterField *field) { return qobject_cast<QLineEdit *>(field->editor()); }
QPlainTextEdit *textOf(AutomationInputCounterField *field) { return qobject_cast<QPlainTextEdit *>(field->editor()); }

// Each entry is the action text plus " ✓" when checked and " (disabled)" when disabled; for
// example "推理模型B ✓" or "暂无可用模型 (disabled)".
QStringList entries(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out << action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString()) +
                   (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    return out;
}

// QVERIFY inside this void helper returns only from the helper. The failure still marks the test,
// and runEditor's failure check catches it.
void clickItem(QListWidget *list, const QString &text)
{
    QListWidgetItem *item = list->findItems(text, Qt::MatchExactly).value(0);
    QVERIFY(item);
    // The item is scrolled into view first; otherwise visualItemRect could lie outside the
    // viewport and the click would miss it.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Rows are the buttons named scheduleOption, in findChildren order, which the tests treat as top
// to bottom.
QStringList scheduleRows(AutomationSchedulePopup *popup)
{
    QStringList out;
    for (QAbstractButton *row : popup->findChildren<QAbstractButton *>(QStringLiteral("scheduleOption")))
        out << row->text();
    return out;
}

void clickScheduleRow(AutomationSchedulePopup *popup, const QString &text)
{
    for (QAbstractButton *row : popup->findChildren<QAbstractButton *>(QStringLiteral("scheduleOption")))
        if (row->text() == text) {
            QTest::mouseClick(row, Qt::LeftButton);
            return;
        }
    // Reached only when no row has the text; the message names the missing row.
    QFAIL(qPrintable(text));
}

} // namespace

class TestCreateAutomationTaskDialog : public QObject {
    Q_OBJECT

    static void storeModels(const QString &list, const QString &selected)
    {
        Preferences::set(prefs::vantryModelList, list);
        Preferences::set(prefs::vantrySelectedModelId, selected);
    }

private Q_SLOTS:
    // Runs before each test: two models are stored and `b` is selected, so a new task starts on
    // 推理模型B.
    void init()
    {
        storeModels(R"([{"id":"a","name":"通用模型A"},{"id":"b","name":"推理模型B","modelIconUrl":""}])",
                    QStringLiteral("b"));
    }

    void newTaskFromEmptyToConfirmed()
    {
        Window w;
        const Result result = runEditor(
            w, std::nullopt,
            [&] {
                CreateAutomationTaskDialog *d = w.dialog();
                QVERIFY(d);
                QCOMPARE(labelText(d, "dialogTitle"), QStringLiteral("新建定时任务"));
                QCOMPARE(fieldLabels(d), (QStringList{"名称 *", "工作空间（可选）", "提示词 *", "计划时间 *"}));
                QCOMPARE(lineOf(d->nameField())->placeholderText(), QStringLiteral("请输入任务名称"));
                QCOMPARE(textOf(d->promptField())->placeholderText(), QStringLiteral("请输入提示词"));
                QCOMPARE(d->workspaceField()->lineEdit()->placeholderText(), QStringLiteral("自动生成目录"));
                QVERIFY(!d->workspaceField()->clearButton()->isVisible());
                QCOMPARE(d->modelPicker()->label(), QStringLiteral("推理模型B"));
                QCOMPARE(d->modelPicker()->toolTip(), QStringLiteral("选择模型"));
                QCOMPARE((QStringList{d->scheduleField()->value(), d->timeField()->value()}),
                         (QStringList{"每天", "08:00"}));
                QCOMPARE(d->confirmButton()->text(), QStringLiteral("确认"));
                // Disabled because the name and the prompt are still empty.
                QVERIFY(!d->confirmButton()->isEnabled());
                QVERIFY2(!d->deleteButton() && !d->pauseButton(), "delete and pause only for an edited task");
                QCOMPARE(d->width(), CreateAutomationTaskDialog::kWidth);
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "new_empty");

                // The name stops at 50 user-perceived characters; an emoji counts once.
                lineOf(d->nameField())->setFocus();
                // Typing 60 characters keeps only 50, so the limit also holds for keyed input.
                QTest::keyClicks(lineOf(d->nameField()), QString(60, QLatin1Char('x')));
                QCOMPARE(lineOf(d->nameField())->text().size(), 50);
                QCOMPARE(d->nameField()->counter()->text(), QStringLiteral("50/50"));
                // The thumbs-up with a skin-tone modifier takes four UTF-16 units, yet the counter
                // reads 3 (two Han characters plus one emoji), so the count is by user-perceived
                // characters, not by QString size.
                lineOf(d->nameField())->setText(QStringLiteral("日报👍🏽"));
                QCOMPARE(d->nameField()->counter()->text(), QStringLiteral("3/50"));
                // The padded name is kept as typed here; the saved draft's name is "日报", so the
                // spaces are trimmed on save.
                lineOf(d->nameField())->setText(QStringLiteral("  日报  "));
                QVERIFY2(!d->confirmButton()->isEnabled(), "a prompt is still missing");
                // Text set from code is capped too: 2100 characters become 2000.
                textOf(d->promptField())->setPlainText(QString(2100, QLatin1Char('p')));
                QCOMPARE(textOf(d->promptField())->toPlainText().size(), 2000);
                QCOMPARE(d->promptField()->counter()->text(), QStringLiteral("2000/2000"));
                // The trailing newline does not appear in the saved draft's prompt.
                textOf(d->promptField())->setPlainText(QStringLiteral("总结今天的案件进展，列出待办事项。\n"));
                QVERIFY(d->confirmButton()->isEnabled());

                // A cancelled picker changes nothing; a folder shows its last part and can be cleared.
                QTest::mouseClick(d->workspaceField()->pickButton(), Qt::LeftButton);
                // QTRY because the picker is a coroutine and its answer lands after the click
                // returns.
                QTRY_COMPARE(d->workspaceField()->lineEdit()->text(), QString());
                QTest::mouseClick(d->workspaceField()->pickButton(), Qt::LeftButton);
                QTRY_COMPARE(d->workspaceField()->lineEdit()->text(), QStringLiteral("日报"));
                QVERIFY(d->workspaceField()->clearButton()->isVisible());
                QTest::mouseClick(d->workspaceField()->clearButton(), Qt::LeftButton);
                // Clearing leaves the form with no workspace folder at all, not an empty path.
                QCOMPARE(d->form().workspaceDir(), std::nullopt);
                QVERIFY(!d->workspaceField()->clearButton()->isVisible());
                QTest::mouseClick(d->workspaceField()->pickButton(), Qt::LeftButton);
                QTRY_COMPARE(d->workspaceField()->lineEdit()->text(), QStringLiteral("周报"));
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "new_filled");
                {
                    // The 12 px sound-wave, drawn through the dialog's shadow, is
                    // whole-pixel bars in the pink: no half-tinted pixel beside them.
                    auto *icon = d->modelPicker()->findChild<QWidget *>(QStringLiteral("modelIcon"));
                    QVERIFY(icon);
                    const QImage shot = testsupport::renderWidget(w.window, kWindow);
                    const QRect box(icon->mapTo(&w.window, QPoint(0, 0)), icon->size());
                    // The backdrop colour is sampled at the icon box's top-left corner, where no
                    // bar is drawn.
                    const QRgb backdrop = shot.pixel(box.topLeft());
                    int bars = 0;
                    // A two-pixel inset keeps edge pixels out of the check.
                    for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
                        for (int x = box.left() + 2; x <= box.right() - 2; ++x) {
                            const QRgb c = shot.pixel(x, y);
                            QVERIFY2(c == backdrop || c == QColor(theme::palette::pink).rgb(),
                                     qPrintable(QStringLiteral("%1 at %2,%3").arg(QColor(c).name()).arg(x).arg(y)));
                            // Counts the pink pixels; at least 10 are required, so a blank icon
                            // also fails.
                            bars += c != backdrop;
                        }
                    QVERIFY(bars >= 10);
                }

                // Frequency: the pop-up's bottom sits on the field's top, left edges aligned.
                QTest::mouseClick(d->scheduleField(), Qt::LeftButton);
                QTRY_VERIFY(w.popup<AutomationSchedulePopup>());
                auto *schedule = w.popup<AutomationSchedulePopup>();
                QCOMPARE(w.popupLayer()->accessibleName(), QStringLiteral("schedule-picker"));
                QCOMPARE(scheduleRows(schedule), (QStringList{"每天", "工作日", "每周"}));
                // 120 wide, and three 36-pixel rows plus 2 pixels make 110 high.
                QCOMPARE(schedule->size(), QSize(120, 3 * 36 + 2));
                const QRect field(d->scheduleField()->mapTo(&w.window, QPoint(0, 0)), d->scheduleField()->size());
                // QRect::bottom() is the last row inside, so bottom()+1 is the first row below it;
                // a 6-pixel gap then reaches the field's top.
                QCOMPARE(schedule->geometry().bottom() + 1 + 6, field.top());
                QCOMPARE(schedule->x(), field.left());
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "frequency_popup");
                clickScheduleRow(schedule, QStringLiteral("工作日"));
                QTRY_VERIFY(!w.popupLayer());
                // The choice reaches the dialog a turn after the pop-up goes.
                QTRY_COMPARE(d->scheduleField()->value(), QStringLiteral("工作日"));

                // Time: starts at 08:00; "此刻" moves both lists but only "确定" applies.
                QTest::mouseClick(d->timeField(), Qt::LeftButton);
                QTRY_VERIFY(w.popup<AutomationTimePopup>());
                auto *time = w.popup<AutomationTimePopup>();
                QCOMPARE(w.popupLayer()->accessibleName(), QStringLiteral("time-picker"));
                QCOMPARE(time->size(), QSize(220, 282));
                // The field sits low in the window: the pop-up opens above it, right edges aligned.
                const QRect timeField(d->timeField()->mapTo(&w.window, QPoint(0, 0)), d->timeField()->size());
                QCOMPARE(time->geometry().bottom() + 1 + 6, timeField.top());
                QCOMPARE(time->geometry().right(), timeField.right());
                QCOMPARE(time->hourList()->currentItem()->text(), QStringLiteral("08"));
                // Rows are 30 pixels high, so hour 08 sits at scroll position 8 × 30 = 240.
                QCOMPARE(time->hourList()->verticalScrollBar()->value(), 8 * 30);
                QCOMPARE(time->minuteList()->verticalScrollBar()->value(), 0);
                QCOMPARE(time->hourList()->count(), 24);
                QCOMPARE(time->minuteList()->count(), 60);
                // Both lists show their bar, without a hover or a scroll.
                QVERIFY(testsupport::shownVerticalBar(time->hourList()));
                QVERIFY(testsupport::shownVerticalBar(time->minuteList()));
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "time_popup");
                QTest::mouseClick(time->findChild<QWidget *>(QStringLiteral("timeNow")), Qt::LeftButton);
                QCOMPARE((QStringList{time->hour(), time->minute()}), (QStringList{"14", "07"}));
                QCOMPARE(time->hourList()->currentItem()->text(), QStringLiteral("14"));
                QCOMPARE(time->minuteList()->currentItem()->text(), QStringLiteral("07"));
                // Hour 14 cannot scroll to the top of a 24-row list when too few rows follow it,
                // so the expected value is clamped to the bar's maximum.
                QTRY_COMPARE(time->hourList()->verticalScrollBar()->value(),
                             qMin(14 * 30, time->hourList()->verticalScrollBar()->maximum()));
                QTRY_COMPARE(time->minuteList()->verticalScrollBar()->value(), 7 * 30);
                // The field still shows 08:00: "此刻" only moves the lists.
                QCOMPARE(d->timeField()->value(), QStringLiteral("08:00"));
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "time_popup_now");
                // With hour 14 from "此刻" and minute 05 picked, confirming gives 14:05.
                clickItem(time->minuteList(), QStringLiteral("05"));
                QTest::mouseClick(time->findChild<QWidget *>(QStringLiteral("timeConfirm")), Qt::LeftButton);
                QTRY_VERIFY(!w.popupLayer());
                QTRY_COMPARE(d->timeField()->value(), QStringLiteral("14:05"));

                // A click beside a pop-up closes it without a value.
                QTest::mouseClick(d->timeField(), Qt::LeftButton);
                QTRY_VERIFY(w.popup<AutomationTimePopup>());
                // Picks 09, then clicks the layer at (5,5), away from the pop-up; the field keeps
                // 14:05.
                clickItem(w.popup<AutomationTimePopup>()->hourList(), QStringLiteral("09"));
                QTest::mouseClick(w.popupLayer(), Qt::LeftButton, {}, QPoint(5, 5));
                QTRY_VERIFY(!w.popupLayer());
                QTRY_COMPARE(d->timeField()->value(), QStringLiteral("14:05"));
                QVERIFY2(w.dialog(), "only the pop-up closed");

                // The model menu opens above its button; picking stores the app's model at once.
                QTest::mouseClick(d->modelPicker(), Qt::LeftButton);
                auto *menu = testsupport::waitForPopupMenu<ui::PopupMenu>();
                QVERIFY(menu);
                QCOMPARE(entries(menu), (QStringList{"通用模型A", "推理模型B ✓"}));
                // The whole menu lies above the button: its bottom edge is above the button's top
                // in global coordinates.
                QVERIFY(menu->geometry().bottom() < d->modelPicker()->mapToGlobal(QPoint(0, 0)).y());
                ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "automation_task_dialog", "model_menu");
                // Only the selected entry draws a check mark.
                QCOMPARE(menu->findChildren<QWidget *>(QStringLiteral("menuRowCheck")).size(), 1);
                QTest::mouseClick(menu->findChildren<QWidget *>(QStringLiteral("modelMenuEntry")).first(),
                                  Qt::LeftButton);
                QTRY_COMPARE(d->modelPicker()->label(), QStringLiteral("通用模型A"));
                // The choice is written to Preferences before the dialog is confirmed.
                QCOMPARE(Preferences::get(prefs::vantrySelectedModelId), QStringLiteral("a"));

                QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
            },
            {QString(), QStringLiteral("/srv/cases/日报"), QStringLiteral("/srv/cases/周报")});
        // The draft holds the trimmed name, the prompt without its newline, 工作日, 14:05, model `a`
        // and the third folder.
        QCOMPARE(result.action, Result::Save);
        QVERIFY(result.draft);
        QCOMPARE(*result.draft, (AutomationTaskDraft{"日报", "总结今天的案件进展，列出待办事项。", "工作日", "14:05",
                                                     "a", "/srv/cases/周报"}));
    }

    void withoutModelsNothingCanBeConfirmed()
    {
        // "[{" is malformed JSON, so no model can be read even though `a` is selected.
        storeModels(QStringLiteral("[{"), QStringLiteral("a"));
        Window w;
        const Result result = runEditor(w, std::nullopt, [&] {
            CreateAutomationTaskDialog *d = w.dialog();
            QVERIFY(d);
            lineOf(d->nameField())->setText(QStringLiteral("日报"));
            textOf(d->promptField())->setPlainText(QStringLiteral("总结"));
            // Name and prompt are filled, yet confirm stays disabled without a model.
            QVERIFY(!d->confirmButton()->isEnabled());
            QCOMPARE(d->modelPicker()->label(), QStringLiteral("未选择模型"));
            QTest::mouseClick(d->modelPicker(), Qt::LeftButton);
            auto *menu = testsupport::waitForPopupMenu<ui::PopupMenu>();
            QVERIFY(menu);
            QCOMPARE(entries(menu), QStringList{"暂无可用模型 (disabled)"});
            ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "no_models");
            menu->close();
            QTRY_VERIFY(!QApplication::activePopupWidget());
            // Enter in the name field does not confirm either.
            QTest::keyClick(lineOf(d->nameField()), Qt::Key_Return);
            QVERIFY(w.dialog());
            // Cancelling ends with Result::None and no draft.
            QTest::mouseClick(d->findChild<QWidget *>(QStringLiteral("automationCancel")), Qt::LeftButton);
        });
        QCOMPARE(result.action, Result::None);
        QCOMPARE(result.draft, std::nullopt);
    }

    // Each row gives the task's paused state, the object name of the control to click, and the
    // expected editor action.
    void editedTaskActions_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("action");
        QTest::newRow("删除") << false << "automationDelete" << int(Result::Delete);
        QTest::newRow("暂停") << false << "automationTogglePause" << int(Result::TogglePause);
        QTest::newRow("继续") << true << "automationTogglePause" << int(Result::TogglePause);
        QTest::newRow("取消") << false << "automationCancel" << int(Result::None);
        QTest::newRow("close mark") << true << "dialogClose" << int(Result::None);
        QTest::newRow("tap outside") << false << "dialogOverlay" << int(Result::None);
    }
    void editedTaskActions()
    {
        QFETCH(bool, paused);
        QFETCH(QString, control);
        QFETCH(int, action);
        Window w;
        // The cron expression runs at 08:05 Monday to Friday, which the dialog shows as 工作日 and
        // 08:05.
        const Result result = runEditor(w, task("5 8 * * 1-5", paused), [&] {
            CreateAutomationTaskDialog *d = w.dialog();
            QVERIFY(d);
            QCOMPARE(labelText(d, "dialogTitle"), QStringLiteral("编辑定时任务"));
            QCOMPARE(d->confirmButton()->text(), QStringLiteral("保存"));
            QCOMPARE(d->pauseButton()->text(), paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
            QVERIFY(d->deleteButton()->isEnabled() && d->pauseButton()->isEnabled());
            QCOMPARE(lineOf(d->nameField())->text(), QStringLiteral("日报"));
            // The workspace field shows only the folder's last part.
            QCOMPARE(d->workspaceField()->lineEdit()->text(), QStringLiteral("日报"));
            QCOMPARE((QStringList{d->scheduleField()->value(), d->timeField()->value()}),
                     (QStringList{"工作日", "08:05"}));
            QCOMPARE(d->modelPicker()->label(), QStringLiteral("通用模型A"));
            if (QTest::currentDataTag() == QByteArray("继续"))
                ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "edit_paused");
            // dialogOverlay is looked up from the window, while other controls come from the
            // dialog. The overlay is clicked at (5,5); other controls get the default QPoint(),
            // which QTest turns into their centre.
            QWidget *target = control == QStringLiteral("dialogOverlay") ? w.window.findChild<QWidget *>(control)
                                                                         : d->findChild<QWidget *>(control);
            QVERIFY(target);
            QTest::mouseClick(target, Qt::LeftButton, {},
                              control == QStringLiteral("dialogOverlay") ? QPoint(5, 5) : QPoint());
        });
        QCOMPARE(int(result.action), action);
        // No row returns a draft; only Save carries one.
        QCOMPARE(result.draft, std::nullopt);
    }

    void customScheduleSavedUnchanged()
    {
        Window w;
        // An every-five-minutes cron matches none of the presets, and the folder is empty.
        const Result result = runEditor(w, task("*/5 * * * *", false, QString()), [&] {
            CreateAutomationTaskDialog *d = w.dialog();
            QVERIFY(d);
            QCOMPARE((QStringList{d->scheduleField()->value(), d->timeField()->value()}),
                     (QStringList{"自定义", "08:00"}));
            QCOMPARE(d->workspaceField()->lineEdit()->text(), QString());
            QTest::mouseClick(d->scheduleField(), Qt::LeftButton);
            QTRY_VERIFY(w.popup<AutomationSchedulePopup>());
            QCOMPARE(scheduleRows(w.popup<AutomationSchedulePopup>()),
                     (QStringList{"自定义", "每天", "工作日", "每周"}));
            ORVANTA_VERIFY_SCREENSHOT(w.window, kWindow, "automation_task_dialog", "frequency_popup_custom");
            // Escape closes only the pop-up; the dialog stays open.
            QTest::keyClick(w.popupLayer(), Qt::Key_Escape);
            QTRY_VERIFY(!w.popupLayer());
            QVERIFY(w.dialog());
            QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
        });
        QCOMPARE(result.action, Result::Save);
        QVERIFY(result.draft);
        // Saving without changes keeps 自定义, the 08:00 fallback and the empty folder.
        QCOMPARE((QStringList{result.draft->frequency, result.draft->time, result.draft->workspaceDir}),
                 (QStringList{"自定义", "08:00", ""}));
    }
};

ORVANTA_TEST_MAIN(TestCreateAutomationTaskDialog)
#include "test_create_automation_task_dialog.moc"
