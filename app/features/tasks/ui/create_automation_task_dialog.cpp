/*
 * Builds the create/edit task dialog and keeps every value in an AutomationTaskForm: field edits
 * are written into the form, and refresh() copies back what the form derives (whether confirm is
 * enabled, the model label and icon, the schedule and time texts). The folder, model, frequency
 * and time pickers run as detached coroutines that wait for their pop-up and then update the form.
 * confirm() turns the form into a draft stamped with the clock and accepts. runEditor wraps the
 * dialog as the page's TaskEditor and maps how it closed to an EditorResult; delete and
 * pause/resume close by rejecting and leave their request in a shared action.
 */
#include "features/tasks/ui/create_automation_task_dialog.h"

#include "core/util/async.h"
#include "features/tasks/controllers/automation_dialog_rules.h"
#include "features/tasks/ui/automation_dialog_widgets.h"
#include "features/tasks/ui/automation_input_counter_field.h"
#include "features/tasks/ui/automation_schedule_popups.h"
#include "ui/dialogs/file_picker.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/model_icon.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Model menu geometry: pickModel uses the entry height to estimate the menu's height, so it can
// open the menu above the picker button.
constexpr int kMenuEntryHeight = 34;
constexpr int kMenuMaxHeight = 280;
constexpr int kMenuMinWidth = 220;
constexpr int kMenuMaxWidth = 280;

// The title comes from the form, so it differs between a new task and an edited one.
ui::DialogOptions dialogOptions(const AutomationTaskForm &form)
{
    ui::DialogOptions options;
    options.title = form.title();
    options.width = CreateAutomationTaskDialog::kWidth;
    options.maxHeight = CreateAutomationTaskDialog::kMaxHeight;
    options.showDivider = false;
    return options;
}

// A label above its field.
QVBoxLayout *group(const QString &label, QWidget *body)
{
    // The column holds only the label, parented to `body`; each caller adds its own field under it
    // and then adds the column to the page.
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(makeAutomationDialogLabel(label, body));
    return column;
}

} // namespace

// m_form is declared before m_options, so it reads options.editingTask before m_options moves from
// `options`; the temporary form only supplies the dialog's title.
CreateAutomationTaskDialog::CreateAutomationTaskDialog(Options options, QWidget *parent)
    : ui::DialogShell(dialogOptions(AutomationTaskForm(options.editingTask)), parent), m_form(options.editingTask),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("createAutomationTaskDialog"));
    // Empty hooks are replaced here, so later calls to clock() and folderPicker() need no null
    // check.
    if (!m_options.clock)
        m_options.clock = [] { return QDateTime::currentDateTime(); };
    if (!m_options.folderPicker)
        m_options.folderPicker = [](QWidget *parent) {
            return file_picker::directory(parent, QStringLiteral("选择工作空间"));
        };
    // Both parts are built before the fields are filled, because buildBody creates m_name and the
    // other fields and refresh() needs the m_confirm that buildFooter creates.
    setBody(buildBody());
    setFooter(buildFooter());

    // The fields are seeded before the connections below exist, so seeding does not run those
    // handlers.
    m_name->setText(m_form.name());
    m_prompt->setText(m_form.prompt());
    m_workspace->setDisplayName(m_form.workspaceDisplayName());
    m_form.loadModelOptions();
    // Each keystroke goes into the form first; refresh then recomputes whether confirm is enabled.
    connect(m_name, &AutomationInputCounterField::textChanged, this, [this](const QString &text) {
        m_form.setName(text);
        refresh();
    });
    connect(m_prompt, &AutomationInputCounterField::textChanged, this, [this](const QString &text) {
        m_form.setPrompt(text);
        refresh();
    });
    // Each picker runs detached, tagged for async::detach; the handler returns at once and the
    // coroutine finishes when its pop-up closes.
    connect(m_workspace, &AutomationWorkspaceField::pickRequested, this,
            [this] { async::detach(pickFolder(), QStringLiteral("[AutomationTasks] folder")); });
    connect(m_workspace, &AutomationWorkspaceField::clearRequested, this, [this] {
        m_form.clearWorkspaceDir();
        m_workspace->setDisplayName(QString());
    });
    connect(m_modelPicker, &QAbstractButton::clicked, this,
            [this] { async::detach(pickModel(), QStringLiteral("[AutomationTasks] model")); });
    connect(m_schedule, &QAbstractButton::clicked, this,
            [this] { async::detach(pickSchedule(), QStringLiteral("[AutomationTasks] frequency")); });
    connect(m_time, &QAbstractButton::clicked, this,
            [this] { async::detach(pickTime(), QStringLiteral("[AutomationTasks] time")); });
    // The first refresh shows the form's initial confirm state, model, frequency and time.
    refresh();
}

QWidget *CreateAutomationTaskDialog::buildBody()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 4, 20, 8);
    column->setSpacing(16);

    QVBoxLayout *name = group(QStringLiteral("名称 *"), body);
    m_name = new AutomationInputCounterField({AutomationTaskForm::kNameMaxLength, 1, QStringLiteral("请输入任务名称")},
                                             body);
    m_name->setObjectName(QStringLiteral("automationNameField"));
    name->addWidget(m_name);
    column->addLayout(name);

    QVBoxLayout *folder = group(QStringLiteral("工作空间（可选）"), body);
    m_workspace = new AutomationWorkspaceField(body);
    folder->addWidget(m_workspace);
    column->addLayout(folder);

    QVBoxLayout *prompt = group(QStringLiteral("提示词 *"), body);
    // The picker is created without a parent and passed in the prompt field's options, which place
    // it inside the prompt.
    m_modelPicker = new AutomationModelPickerButton;
    m_prompt = new AutomationInputCounterField(
        {AutomationTaskForm::kPromptMaxLength, 5, QStringLiteral("请输入提示词"), m_modelPicker}, body);
    m_prompt->setObjectName(QStringLiteral("automationPromptField"));
    prompt->addWidget(m_prompt);
    column->addLayout(prompt);

    QVBoxLayout *plan = group(QStringLiteral("计划时间 *"), body);
    auto *selectors = new QHBoxLayout;
    selectors->setSpacing(12);
    m_schedule = new AutomationSelectorField(QStringLiteral("请选择频率"), body);
    m_schedule->setObjectName(QStringLiteral("automationScheduleField"));
    m_time = new AutomationSelectorField(QStringLiteral("请选择时间"), body);
    m_time->setObjectName(QStringLiteral("automationTimeField"));
    selectors->addWidget(m_schedule);
    selectors->addWidget(m_time);
    // The stretch keeps the frequency and time selectors together at the left.
    selectors->addStretch(1);
    plan->addLayout(selectors);
    column->addLayout(plan);
    return body;
}

QWidget *CreateAutomationTaskDialog::buildFooter()
{
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Delete and pause/resume exist only when editing; for a new task m_delete and m_pause stay
    // null, so deleteButton() and pauseButton() return null.
    if (m_form.isEditing()) {
        m_delete = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("删除"), footer);
        m_delete->setObjectName(QStringLiteral("automationDelete"));
        m_delete->setAccent(theme::palette::redDanger);
        m_delete->setLeadingIcon("delete_outline"_icon);
        // Each button is enabled only when its callback was given; runEditor gives both for every
        // edited task.
        m_delete->setEnabled(bool(m_options.onDelete));
        row->addWidget(m_delete);
        // editingTask() is used only inside the isEditing() branch. A paused task offers "继续" with
        // a play icon, a running one "暂停".
        const bool paused = m_form.editingTask()->paused;
        m_pause =
            new ui::Button(ui::ButtonStyle::outlined, paused ? QStringLiteral("继续") : QStringLiteral("暂停"), footer);
        m_pause->setObjectName(QStringLiteral("automationTogglePause"));
        m_pause->setLeadingIcon(paused ? "play_arrow"_icon : "pause"_icon);
        m_pause->setEnabled(bool(m_options.onTogglePause));
        row->addWidget(m_pause);
        // Closed first, then the page carries the action out.
        connect(m_delete, &QAbstractButton::clicked, this, [this] {
            // reject() ends the dialog without a draft; the callback only records the request,
            // which runEditor reads back because the result is unanswered.
            reject();
            m_options.onDelete();
        });
        connect(m_pause, &QAbstractButton::clicked, this, [this] {
            reject();
            m_options.onTogglePause();
        });
    }
    row->addStretch(1);
    auto *cancel = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("取消"), footer);
    cancel->setObjectName(QStringLiteral("automationCancel"));
    row->addWidget(cancel);
    m_confirm = new ui::Button(ui::ButtonStyle::filled, m_form.confirmText(), footer);
    m_confirm->setObjectName(QStringLiteral("automationConfirm"));
    row->addWidget(m_confirm);
    connect(cancel, &QAbstractButton::clicked, this, &DialogShell::reject);
    // Confirm goes through confirm(), which checks canConfirm() again rather than relying on the
    // button's enabled state.
    connect(m_confirm, &QAbstractButton::clicked, this, &CreateAutomationTaskDialog::confirm);
    return footer;
}

void CreateAutomationTaskDialog::refresh()
{
    // Called after every change to the form, so the widgets always show what the form currently
    // derives.
    m_confirm->setEnabled(m_form.canConfirm());
    m_modelPicker->setModel(m_form.modelCompactLabel(), m_form.modelIconUrl());
    m_schedule->setValue(m_form.schedule());
    m_time->setValue(m_form.time());
}

void CreateAutomationTaskDialog::confirm()
{
    // confirm() is public, so it can be called while the button is disabled; an incomplete form is
    // ignored.
    if (!m_form.canConfirm())
        return;
    // The draft takes the clock's current time, so an injected clock fixes that time in tests.
    m_draft = m_form.draft(m_options.clock());
    accept();
}

QCoro::Task<> CreateAutomationTaskDialog::pickFolder()
{
    // The dialog can be destroyed while the picker is open; self becomes null then, and no member
    // is touched after the await.
    QPointer<CreateAutomationTaskDialog> self(this);
    auto picking = m_options.folderPicker(this);
    const std::optional<QString> path = co_await std::move(picking);
    // A cancelled picker (nullopt) or a blank path leaves the workspace as it was.
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    m_form.chooseWorkspaceDir(*path);
    m_workspace->setDisplayName(m_form.workspaceDisplayName());
}

QCoro::Task<> CreateAutomationTaskDialog::pickModel()
{
    QPointer<CreateAutomationTaskDialog> self(this);
    auto *menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("automationModelMenu"));
    menu->setWidthRange(kMenuMinWidth, kMenuMaxWidth);
    menu->setMaximumHeight(kMenuMaxHeight);
    const QList<AutomationModelOption> &options = m_form.modelOptions();
    // With no models the menu shows only a note, and the height estimate below still counts one
    // entry.
    if (options.isEmpty())
        menu->addNote(QStringLiteral("暂无可用模型"));
    for (const AutomationModelOption &option : options) {
        // A blank name falls back to the id, so an option named "  " is listed by its id; the
        // entry of the currently selected model is marked.
        ui::addModelMenuEntry(menu, option.id, option.name.trimmed().isEmpty() ? option.id : option.name.trimmed(),
                              option.modelIconUrl, m_form.selectedModelId() == option.id);
    }
    // Opens above the button: moved up by its estimated height.
    const int estimated = qMin(int(qMax<qsizetype>(1, options.size())) * kMenuEntryHeight + 16, kMenuMaxHeight);
    auto opening = ui::openMenu(menu, m_modelPicker->mapToGlobal(QPoint(0, -(estimated + 8))));
    const ui::DialogResult<QVariant> chosen = co_await std::move(opening);
    // Nothing changes when the dialog is gone, the menu was dismissed, or the chosen entry carried
    // no value.
    if (!self || !chosen.answered() || !chosen.value)
        co_return;
    // An unchanged pick does nothing; notStored shows the snack bar message and still refreshes;
    // any other pick only refreshes.
    const AutomationTaskForm::ModelPick pick = m_form.selectModel(chosen.value->toString());
    if (pick == AutomationTaskForm::ModelPick::notStored)
        snackBarHostProvider().get().showMessage(AutomationTaskForm::modelNotStoredText());
    if (pick != AutomationTaskForm::ModelPick::unchanged)
        refresh();
}

QPoint CreateAutomationTaskDialog::popupPosition(QWidget *field, const QSize &popup, bool alignBottomToFieldTop,
                                                 bool alignLeftToField) const
{
    // The field's box is taken in window coordinates; a null or hidden field passes no box, and
    // resolvePopupPosition places the pop-up within the window's size.
    QWidget *top = window();
    std::optional<QRect> box;
    if (field && field->isVisible())
        box = QRect(field->mapTo(top, QPoint(0, 0)), field->size());
    return automation_dialog::resolvePopupPosition(box, top->size(), popup, alignBottomToFieldTop, alignLeftToField);
}

QCoro::Task<> CreateAutomationTaskDialog::pickSchedule()
{
    QPointer<CreateAutomationTaskDialog> self(this);
    const QStringList options = m_form.scheduleOptions();
    auto *popup = new AutomationSchedulePopup(options, m_form.schedule());
    // The frequency pop-up is placed with its bottom at the field's top and aligned to the field's
    // left; the time pop-up below passes false for both.
    const QPoint at = popupPosition(m_schedule, popup->size(), true, true);
    auto picking = openAutomationPopup(this, popup, at, QStringLiteral("schedule-picker"));
    const std::optional<QString> value = co_await std::move(picking);
    if (!self || !value)
        co_return;
    m_form.setSchedule(*value);
    refresh();
}

QCoro::Task<> CreateAutomationTaskDialog::pickTime()
{
    QPointer<CreateAutomationTaskDialog> self(this);
    // The clock is copied into the time pop-up's callback, so the callback uses its own copy
    // rather than m_options.
    const Clock clock = m_options.clock;
    auto *popup = new AutomationTimePopup(m_form.time(), [clock] { return clock().time(); });
    const QPoint at = popupPosition(m_time, popup->size(), false, false);
    auto picking = openAutomationPopup(this, popup, at, QStringLiteral("time-picker"));
    const std::optional<QString> value = co_await std::move(picking);
    if (!self || !value)
        co_return;
    m_form.setTime(*value);
    refresh();
}

namespace {

QCoro::Task<AutomationTasksScreen::EditorResult> runEditor(QWidget *parent, std::optional<AutomationTask> task,
                                                           AnswerSave<AutomationTaskDraft> save,
                                                           CreateAutomationTaskDialog::Clock clock,
                                                           CreateAutomationTaskDialog::FolderPicker folderPicker)
{
    using Result = AutomationTasksScreen::EditorResult;
    // The dialog's delete and pause callbacks write into this shared action, and the coroutine
    // reads it after the dialog is gone; shared ownership keeps it alive for both.
    auto requested = std::make_shared<Result::Action>(Result::None);
    CreateAutomationTaskDialog::Options options;
    options.editingTask = std::move(task);
    options.clock = std::move(clock);
    options.folderPicker = std::move(folderPicker);
    if (options.editingTask) {
        options.onDelete = [requested] { *requested = Result::Delete; };
        options.onTogglePause = [requested] { *requested = Result::TogglePause; };
    }
    // The dialog is created without a parent and handed, with `save`, to showDialog over `parent`.
    auto showing = ui::showDialog(parent, new CreateAutomationTaskDialog(std::move(options)), std::move(save));
    const ui::DialogResult<AutomationTaskDraft> result = co_await std::move(showing);
    // A saved draft wins; otherwise the recorded request is returned, so pressing 删除 yields
    // {Delete, no draft} and cancelling yields {None, no draft}.
    if (result.answered() && result.value)
        co_return Result{Result::Save, result.value};
    co_return Result{*requested, std::nullopt};
}

} // namespace

// The clock and picker are copied into the editor; left empty, they are replaced with defaults by
// the dialog's constructor.
AutomationTasksScreen::TaskEditor CreateAutomationTaskDialog::taskEditor(Clock clock, FolderPicker folderPicker)
{
    return [clock, folderPicker](QWidget *parent, std::optional<AutomationTask> task,
                                 AnswerSave<AutomationTaskDraft> save) {
        return runEditor(parent, std::move(task), std::move(save), clock, folderPicker);
    };
}
