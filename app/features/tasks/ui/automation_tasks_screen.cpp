/*
 * Shows the automation tasks page: a header with create and refresh buttons, and a stacked body
 * that switches among a spinner, the task list and an empty state. The screen owns an
 * AutomationTasksController. A RenderQueue calls render whenever the controller's state or the
 * running-tasks provider changes, and render reads everything from the controller and rebuilds the
 * list. Creating and editing go through the injected task editor, awaited as a coroutine. Saves
 * reach the controller while the editor is open; deletes and pause toggles run after it closes.
 * Controller failures appear as a snack-bar message and errorShown.
 */
#include "features/tasks/ui/automation_tasks_screen.h"

#include "core/storage/directories.h"
#include "core/util/async.h"
#include "features/tasks/providers/automation_providers.h"
#include "features/tasks/ui/automation_task_row.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/button.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icon_tile.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Used as stack indexes: the pages are inserted at 0, 1 and 2 in this order, so each enumerator
// equals its page's index.
enum BodyPage {
    Loading,
    List,
    Empty
};
// Space after a section's last row: "执行中" stands further from what follows.
constexpr int kScheduledGap = 8;
// Added after the running section's last tile.
constexpr int kRunningGap = 34;

QLabel *text(const QString &value, int size, QFont::Weight weight, theme::Color color, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    ui::setTextRole(label, {theme::font::ui(size, weight), color});
    return label;
}

QWidget *emptyState(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("automationEmptyState"));
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *tile = new ui::IconTile("schedule"_icon, theme::palette::textTertiary, 48, 24, page);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(
        text(QStringLiteral("暂无定时任务"), theme::font::kHeading, QFont::DemiBold, theme::palette::textStrong, page),
        0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("点击右上角按钮创建你的第一个任务"), theme::font::kBody, QFont::Normal,
                           theme::palette::textTertiary, page),
                      0, Qt::AlignHCenter);
    // One part of stretch above and two below places the empty-state content above the vertical
    // centre.
    column->addStretch(2);
    return page;
}

// The controller arrives as a QPointer by value. If it is gone when the editor saves, the answer
// is false and nothing is touched.
QCoro::Task<bool> saveTask(QPointer<AutomationTasksController> controller, std::optional<AutomationTask> task,
                           AutomationTaskDraft draft)
{
    if (!controller)
        co_return false;
    auto saving = controller->upsertTask(std::move(draft), std::move(task));
    co_return co_await std::move(saving);
}

} // namespace

AutomationTasksScreen::AutomationTasksScreen(QWidget *parent, AutomationTasksController::Clock clock) : QWidget(parent)
{
    setObjectName(QStringLiteral("automationTasksScreen"));
    ui::paintPageBackground(this);
    // The controller is parented to the screen, so it lives exactly as long as the screen.
    m_controller = new AutomationTasksController(this, std::move(clock));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::kPageSide, ui::kPageTop, ui::kPageSide, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        text(QStringLiteral("定时任务"), theme::font::kTitle, QFont::DemiBold, theme::palette::textStrong, this));
    auto *note =
        text(QStringLiteral("请保持电脑开机并运行客户端，否则在关机、休眠或退出客户端时，定时任务将无法自动执行。"),
             theme::font::kSmall, QFont::Normal, theme::palette::textTertiary, this);
    note->setWordWrap(true);
    titles->addWidget(note);
    header->addLayout(titles, 1);
    m_create = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("新建定时任务"), this);
    m_create->setObjectName(QStringLiteral("automationCreate"));
    m_create->setLeadingIcon("add"_icon);
    header->addWidget(m_create, 0, Qt::AlignTop);
    m_refresh = new ui::IconButton("refresh"_icon, QStringLiteral("刷新"), 36, this);
    m_refresh->setObjectName(QStringLiteral("automationRefresh"));
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new ui::Spinner(28, loading), 0, Qt::AlignCenter);
    m_body->insertWidget(Loading, loading);

    auto *scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the scroll area and the list widget inside its viewport transparent, so the page
    // background shows behind the rows.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    scroll->setWidget(m_list);
    m_body->insertWidget(List, scroll);
    m_body->insertWidget(Empty, emptyState(m_body));
    column->addWidget(m_body, 1);

    connect(m_create, &QAbstractButton::clicked, this,
            [this] { async::detach(editTask(std::nullopt), QStringLiteral("automation create")); });
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { async::detach(m_controller->loadTasks(true), QStringLiteral("automation refresh")); });
    connect(m_controller, &AutomationTasksController::failed, this, [this](const QString &message) {
        snackBarHostProvider().get().showMessage(message);
        Q_EMIT errorShown(message);
    });
    // The queue watches before the first render and before start(), so state changes caused by
    // start() trigger a render.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_controller->stateProvider(), automationRunningTasksProvider);
    // Draws once now, so the body shows the controller's initial state immediately.
    m_render->now();
    m_controller->start();
}

// With no editor set, editTask returns at once and create and edit clicks do nothing.
void AutomationTasksScreen::setTaskEditor(TaskEditor editor) { m_editor = std::move(editor); }

QCoro::Task<> AutomationTasksScreen::editTask(std::optional<AutomationTask> task)
{
    if (!m_editor)
        co_return;
    // The editor waits on the user, so the screen or controller may be destroyed meanwhile. Both
    // are guarded and checked after the await.
    QPointer<AutomationTasksScreen> self(this);
    QPointer<AutomationTasksController> controller(m_controller);
    // The closure copies the controller pointer and the original task, which is absent for a new
    // task, so a save made while the editor is open updates that same task.
    AnswerSave<AutomationTaskDraft> save = [controller, task](AutomationTaskDraft draft) {
        return saveTask(controller, task, std::move(draft));
    };
    auto editing = m_editor(this, task, std::move(save));
    const EditorResult result = co_await std::move(editing);
    if (!self || !controller)
        co_return;
    switch (result.action) {
    case EditorResult::Delete:
        // Delete and pause only apply to an existing task. An editor for a new task that answers
        // Delete or TogglePause has no effect.
        if (task) {
            auto deleting = controller->deleteTask(*task);
            co_await std::move(deleting);
        }
        break;
    case EditorResult::TogglePause:
        if (task) {
            auto toggling = controller->togglePaused(*task);
            co_await std::move(toggling);
        }
        break;
    case EditorResult::Save: // stored before the editor closed
    case EditorResult::None:
        break;
    }
}

QWidget *AutomationTasksScreen::sectionTitle(const QString &title, const std::optional<QString> &error)
{
    auto *row = new QWidget(m_list);
    row->setObjectName(QStringLiteral("automationSection"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(text(title, theme::font::kText, QFont::DemiBold, theme::palette::textStrong, row));
    if (error)
        layout->addWidget(text(*error, theme::font::kSmall, QFont::Normal, theme::automation::sectionError, row));
    layout->addStretch(1);
    return row;
}

void AutomationTasksScreen::render()
{
    // Create is disabled while the controller is mutating; refresh is disabled while it is
    // loading.
    m_create->setEnabled(!m_controller->isMutating());
    m_refresh->setEnabled(!m_controller->isLoading());
    // Loading is checked first and returns before the rebuild, so the old rows stay in the hidden
    // list page until loading ends.
    if (m_controller->isLoading()) {
        m_body->setCurrentIndex(Loading);
        return;
    }
    if (m_controller->showsEmptyState()) {
        m_body->setCurrentIndex(Empty);
        return;
    }
    // The lists are short (a user's jobs and recent runs): rebuilt whole.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Read once, so every completed row's relative time is measured from the same moment.
    const QDateTime now = m_controller->now();
    if (m_controller->showsScheduledSection()) {
        m_rows->addWidget(sectionTitle(QStringLiteral("已安排"), m_controller->scheduledError()));
        for (const AutomationTask &task : m_controller->scheduledSection()) {
            AutomationTaskRow *card = makeAutomationTaskCard(task, m_controller->statusText(task), m_list);
            connect(card, &AutomationTaskRow::tapped, this,
                    [this, task] { async::detach(editTask(task), QStringLiteral("automation edit")); });
            m_rows->addWidget(card);
        }
        m_rows->addSpacing(kScheduledGap);
    }
    // Kept in a local list because it is both tested for emptiness and iterated.
    const QList<AutomationRunningTask> running = m_controller->runningSection();
    if (!running.isEmpty()) {
        m_rows->addWidget(sectionTitle(QStringLiteral("执行中"), std::nullopt));
        for (const AutomationRunningTask &run : running) {
            AutomationTaskRow *tile = makeRunningRecordTile(run, m_list);
            connect(tile, &AutomationTaskRow::tapped, this,
                    [this, run] { m_controller->openCompletedChat(run.sessionKey, run.workspaceDir); });
            m_rows->addWidget(tile);
        }
        m_rows->addSpacing(kRunningGap);
    }
    if (m_controller->showsCompletedSection()) {
        m_rows->addWidget(sectionTitle(QStringLiteral("已完成"), m_controller->completedError()));
        for (const AutomationCompletedRecord &record : m_controller->completedSection()) {
            AutomationTaskRow *tile =
                makeCompletedRecordTile(record, formatRelativePastTime(record.finishedAt, QString(), now), m_list);
            connect(tile, &AutomationTaskRow::tapped, this,
                    [this, record] { m_controller->openCompletedChat(record.sessionKey, record.workspaceDir); });
            m_rows->addWidget(tile);
        }
    }
    // The trailing stretch keeps the rows packed at the top of the scroll area.
    m_rows->addStretch(1);
    m_body->setCurrentIndex(List);
}
