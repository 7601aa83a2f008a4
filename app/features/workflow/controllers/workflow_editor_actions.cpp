/*
 * Implements the editor's file and run actions over the workflow providers. Loading reads,
 * size-checks, decodes and builds the graph on a QtConcurrent worker, and only back in the
 * awaiting coroutine replaces the graph and clears the selection and draft; each failure becomes a
 * user message. Saving encodes the graph and writes it through QSaveFile. Running takes a snapshot
 * of the graph, marks each node idle, feeds running and finished statuses into the status provider
 * while the runner works, then writes each node's duration and output back as parameters;
 * workflowIsRunningProvider keeps runs from overlapping.
 */
#include "features/workflow/controllers/workflow_editor_actions.h"

#include "core/logging/app_logger.h"
#include "core/util/exception_text.h"
#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/models/workflow_json.h"
#include "features/workflow/providers/workflow_providers.h"
#include "features/workflow/services/workflow_blueprint_loader.h"
#include "features/workflow/services/workflow_runner_service.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "services/gavrin_config/gavrin_providers.h"

#include <QFile>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace workflow_actions {
namespace {

// Copies the whole map, changes one entry and sets it back, since the provider is set only as a
// whole.
void setNodeRunStatus(const QString &nodeId, const QString &status)
{
    WorkflowRunStatuses statuses = workflowNodeRunStatusProvider().value();
    statuses.insert(nodeId, status);
    workflowNodeRunStatusProvider().set(std::move(statuses));
}

// The entries of an array member; 0 when absent or not an array (which
// reading the document reports).
qsizetype entries(const Json &document, const char *key)
{
    const Json *value = workflow_json::member(document, key);
    return value && value->is_array() ? qsizetype(value->size()) : 0;
}

// Thrown as a plain struct, not an exception class, so readGraphFile can catch it on its own and
// log the counts.
struct TooMany {
    qsizetype nodes;
    qsizetype edges;
};

WorkflowGraph readDocument(const QByteArray &text)
{
    const Json document = workflow_json::decode(text);
    if (!document.is_object())
        throw WorkflowTypeError("a workflow file holds one JSON object");
    // Counted before anything is built from them (steps become nodes, links edges).
    const bool graphFile = document.contains("nodes");
    // A file with "nodes" is counted by nodes and edges; one without is counted by steps and
    // links.
    const qsizetype nodes = entries(document, graphFile ? "nodes" : "steps");
    const qsizetype edges = entries(document, graphFile ? "edges" : "links");
    if (nodes > kMaxNodes || edges > kMaxEdges)
        throw TooMany{nodes, edges};
    // When both keys are present, "nodes" wins.
    if (document.contains("nodes"))
        return WorkflowGraph::fromJson(document);
    if (document.contains("steps"))
        return WorkflowBlueprintLoader::fromDescriptionJson(text);
    throw WorkflowFormatError(json::toStd(kUnsupportedFormatMessage));
}

struct ReadOutcome {
    std::optional<WorkflowGraph> graph;
    QString failure; // the message for the user when there is no graph
};

// Reads, decodes and builds the graph; runs on a worker thread, so a large
// or hostile file never holds the screen. Failures are logged here.
ReadOutcome readGraphFile(const QString &path)
{
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes)
        text = file.read(kMaxFileBytes + 1); // the size a file reports may be wrong (/proc) or grow
    // A file that would not open or hit a read error stops here, before any size or format check.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        AppLogger::error(QStringLiteral("工作流文件读取失败: ") + path, file.errorString());
        return {std::nullopt, kReadFailedMessage};
    }
    // Either test trips: a file that reports 0 bytes but yields more than the limit is caught by
    // text.size().
    if (file.size() > kMaxFileBytes || text.size() > kMaxFileBytes) {
        AppLogger::warning(QStringLiteral("工作流文件过大: ") + path,
                           QStringLiteral("more than %1 bytes").arg(kMaxFileBytes));
        return {std::nullopt, kTooLargeMessage};
    }
    try {
        WorkflowGraph graph = readDocument(text);
        // An empty graph is reported like a format error, through the WorkflowFormatError catch
        // below.
        if (graph.nodes.isEmpty())
            throw WorkflowFormatError(json::toStd(kNoNodesMessage));
        // A loaded graph always opens in the default view, whatever its file held.
        graph.viewport = WorkflowViewport::identity();
        return {std::move(graph), QString()};
    } catch (const TooMany &counts) {
        AppLogger::warning(QStringLiteral("工作流文件过大: ") + path,
                           QStringLiteral("%1 nodes, %2 edges").arg(counts.nodes).arg(counts.edges));
        return {std::nullopt, kTooManyMessage};
    } catch (const WorkflowFormatError &e) {
        AppLogger::warning(QStringLiteral("工作流文件格式不合法: ") + path, QString::fromUtf8(e.what()));
        return {std::nullopt, e.userText};
    } catch (...) {
        AppLogger::error(QStringLiteral("工作流文件加载失败: ") + path, exceptionText(std::current_exception()));
        return {std::nullopt, kLoadFailedMessage};
    }
}

} // namespace

QString proposedFileName(const WorkflowGraph &graph)
{
    // An unnamed graph is proposed as "workflow.json".
    return (graph.name.isEmpty() ? QStringLiteral("workflow") : graph.name) + QStringLiteral(".json");
}

QString savePath(const QString &chosenPath)
{
    // A blank or whitespace-only choice gives an empty path.
    if (chosenPath.trimmed().isEmpty())
        return QString();
    // The check ignores case: "Flow.JSON" is kept as is, while "flow" becomes "flow.json".
    if (chosenPath.toLower().endsWith(QStringLiteral(".json")))
        return chosenPath;
    return chosenPath + QStringLiteral(".json");
}

std::optional<QString> saveGraph(const QString &path, const WorkflowGraph &graph)
{
    QSaveFile file(path);
    const QByteArray text = workflow_json::encode(graph);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves the old file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return std::nullopt;
    AppLogger::error(QStringLiteral("工作流文件保存失败: ") + path, file.errorString());
    // std::nullopt means saved; otherwise the message for the user.
    return kSaveFailedMessage;
}

QCoro::Task<std::optional<QString>> loadFile(QString path)
{
    // The whole read runs on the worker; this coroutine waits without blocking the screen.
    QFuture<ReadOutcome> reading = QtConcurrent::run(readGraphFile, path);
    const ReadOutcome outcome = co_await reading;
    if (!outcome.graph)
        co_return outcome.failure;
    // Only a successful read touches the editor; a failed one leaves the graph and selection as
    // they were.
    workflowGraphController().replaceGraph(*outcome.graph);
    workflowSelectedNodeIdsProvider().set({});
    workflowDraftConnectionProvider().set(std::nullopt);
    workflowSelectedEdgeIdProvider().set(std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<RunOutcome> runCurrentGraph()
{
    const WorkflowGraph graph = workflowGraphProvider().value();
    // An empty graph or a run already going returns NotStarted without touching any state.
    if (workflowIsRunningProvider().value() || graph.nodes.isEmpty())
        co_return RunOutcome::NotStarted;
    auto modelTask = loadGavrinRuntimeModel();
    const std::optional<QString> model = co_await std::move(modelTask);
    // Another press may have started a run while the model was read.
    if (!model || model->trimmed().isEmpty() || workflowIsRunningProvider().value())
        co_return RunOutcome::NotStarted;
    GavrinClient *client = gavrinClientProvider().value();

    // Set only after the model check, so a run that never starts leaves the flag untouched.
    workflowIsRunningProvider().set(true);
    WorkflowRunStatuses idle;
    for (const WorkflowNode &node : graph.nodes)
        idle.insert(node.id, workflow_status::kIdle);
    workflowNodeRunStatusProvider().set(std::move(idle));

    RunOutcome outcome = RunOutcome::Succeeded;
    try {
        auto running = WorkflowRunnerService::run(
            graph, [](const QString &id) { setNodeRunStatus(id, workflow_status::kRunning); },
            [](const QString &id, bool success) {
                setNodeRunStatus(id, success ? workflow_status::kSuccess : workflow_status::kFailed);
            },
            *model, *client);
        const WorkflowRunnerResult result = co_await std::move(running);
        WorkflowGraphController &controller = workflowGraphController();
        // Every node of the snapshot gets both parameters, an empty string where the result has
        // none, so outputs from an earlier run do not linger.
        for (const WorkflowNode &node : graph.nodes) {
            controller.updateNodeParam(node.id, QStringLiteral("duration"),
                                       result.durationOf(node.id).value_or(QString()));
            controller.updateNodeParam(node.id, QStringLiteral("output"), result.outputOf(node.id).value_or(QString()));
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("[Workflow] 工作流运行失败"), exceptionText(std::current_exception()));
        outcome = RunOutcome::Failed;
    }
    // Cleared on both paths, so a failed run does not block the next one.
    workflowIsRunningProvider().set(false);
    co_return outcome;
}

} // namespace workflow_actions
