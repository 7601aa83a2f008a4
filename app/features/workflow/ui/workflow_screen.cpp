/*
 * Lays out the editor page and turns the toolbar's save, load and run requests into detached
 * coroutines that work through the editor's actions and providers. Each coroutine holds a QPointer
 * to the page and reports a failure only if the page still exists once the awaited work ends. The
 * file dialogs are kept as replaceable functions, set to the platform pickers here and swappable
 * through setFilePickers. Two watches keep the toolbar's counts and running state in step with the
 * providers.
 */
#include "features/workflow/ui/workflow_screen.h"

#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/workflow/controllers/workflow_editor_actions.h"
#include "features/workflow/providers/workflow_providers.h"
#include "features/workflow/ui/node_properties_panel.h"
#include "features/workflow/ui/workflow_canvas.h"
#include "features/workflow/ui/workflow_toolbar.h"
#include "ui/dialogs/file_picker.h"
#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

WorkflowScreen::WorkflowScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowScreen"));
    ui::paintPageBackground(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ui::kPageSide, ui::kPageTop, ui::kPageSide, 20);
    column->setSpacing(12);
    m_toolbar = new WorkflowToolbar(this);
    column->addWidget(m_toolbar);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_canvas = new WorkflowCanvas(this);
    m_panel = new NodePropertiesPanel(this);
    // Stretch 1 gives the canvas all the width the panel does not take.
    row->addWidget(m_canvas, 1);
    row->addWidget(m_panel);
    column->addLayout(row, 1);

    m_openPicker = [](QWidget *parent) {
        return file_picker::openFile(parent, QStringLiteral("加载工作流文件"), QStringLiteral("json"));
    };
    m_savePicker = [](QWidget *parent, QString proposedName) {
        return file_picker::saveFile(parent, QStringLiteral("保存工作流文件"), proposedName, QStringLiteral("json"));
    };

    // Each handler returns at once; the started task goes on after it.
    connect(m_toolbar, &WorkflowToolbar::saveRequested, this, [this] { async::detach(save(), "workflow save"); });
    connect(m_toolbar, &WorkflowToolbar::loadRequested, this, [this] { async::detach(load(), "workflow load"); });
    connect(m_toolbar, &WorkflowToolbar::runRequested, this, [this] { async::detach(run(), "workflow run"); });

    watch(workflowGraphProvider, this,
          [this](const WorkflowGraph &graph) { m_toolbar->setCounts(graph.nodes.size(), graph.edges.size()); });
    watch(workflowIsRunningProvider, this, [this](bool running) { m_toolbar->setRunning(running); });
}

void WorkflowScreen::setFilePickers(OpenFilePicker open, SaveFilePicker save)
{
    m_openPicker = std::move(open);
    m_savePicker = std::move(save);
}

QCoro::Task<> WorkflowScreen::save()
{
    QPointer<WorkflowScreen> self(this);
    // Copied before the dialog opens, so the save writes the graph as it was at the click, even if
    // it changes while the dialog is up.
    const WorkflowGraph graph = workflowGraphProvider().value();
    auto picking = m_savePicker(this, workflow_actions::proposedFileName(graph));
    const std::optional<QString> chosen = co_await std::move(picking);
    // A cancelled dialog gives nullopt and ends the save with no message.
    if (!chosen)
        co_return;
    const QString path = workflow_actions::savePath(*chosen);
    // savePath may turn the chosen name into an empty path, which also ends the save without a
    // message.
    if (path.isEmpty())
        co_return;
    const std::optional<QString> failure = workflow_actions::saveGraph(path, graph);
    // The page may be gone by now, closed while the dialog was open; the file is still written,
    // only the message is skipped.
    if (failure && self)
        showError(*failure);
}

QCoro::Task<> WorkflowScreen::load()
{
    QPointer<WorkflowScreen> self(this);
    auto picking = m_openPicker(this);
    const std::optional<QString> chosen = co_await std::move(picking);
    // A cancelled dialog or a path of only whitespace ends the load quietly.
    if (!chosen || chosen->trimmed().isEmpty())
        co_return;
    auto loading = workflow_actions::loadFile(*chosen);
    const std::optional<QString> failure = co_await std::move(loading);
    if (failure && self)
        showError(*failure);
}

QCoro::Task<> WorkflowScreen::run()
{
    QPointer<WorkflowScreen> self(this);
    auto running = workflow_actions::runCurrentGraph();
    const workflow_actions::RunOutcome outcome = co_await std::move(running);
    // Only the Failed outcome is reported; any other outcome ends quietly.
    if (outcome == workflow_actions::RunOutcome::Failed && self)
        showError(workflow_actions::kRunFailedMessage);
}

void WorkflowScreen::showError(const QString &message)
{
    // The message goes to the shell's snack bar and is also emitted for whoever listens.
    snackBarHostProvider().get().showMessage(message);
    Q_EMIT errorShown(message);
}
