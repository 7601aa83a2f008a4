#pragma once
// What the workflow page's toolbar does, apart from the file dialogs: saving
// the graph to a file, loading a graph file or blueprint description, and
// running the graph. The run belongs to the editor state, not to the page: it
// goes on and records its statuses and results when the page closes.
#include "features/workflow/models/workflow_graph.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace workflow_actions {

// Texts the page shows.
inline const QString kReadFailedMessage = QStringLiteral("读取文件失败，请检查文件权限或路径");
inline const QString kLoadFailedMessage = QStringLiteral("加载失败，请稍后重试");
inline const QString kUnsupportedFormatMessage = QStringLiteral("不支持的工作流文件格式");
inline const QString kNoNodesMessage = QStringLiteral("工作流文件中没有可渲染节点");
inline const QString kSaveFailedMessage = QStringLiteral("保存文件失败，请检查文件权限或路径");
inline const QString kRunFailedMessage = QStringLiteral("运行失败，请检查节点配置或模型状态");
inline const QString kTooLargeMessage = QStringLiteral("工作流文件过大，最大支持 16 MB");
inline const QString kTooManyMessage =
    QStringLiteral("工作流文件中的节点或连线过多，最多支持 10 万个节点和 20 万条连线");

// A graph file or description larger than this is not read: the graphs a
// user draws stay far below it.
inline constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Nor a graph of more nodes or edges than these (a file under the size cap
// may hold millions of empty ones): the canvas works through every node and
// edge when a graph arrives and looks at each in every paint and hit test,
// which past these counts takes longer than a few frames.
inline constexpr qsizetype kMaxNodes = 100000;
inline constexpr qsizetype kMaxEdges = 200000;

// The name the save dialog proposes: the graph's name (or "workflow") and ".json".
QString proposedFileName(const WorkflowGraph &graph);
// The path a confirmed save writes: "" for a blank path; ".json" appended
// unless the path already ends with it in any case.
QString savePath(const QString &chosenPath);

// Writes the graph file atomically (a failed write leaves any earlier file as
// it was). Returns the message for the user on failure, nothing on success.
std::optional<QString> saveGraph(const QString &path, const WorkflowGraph &graph);

// Reads a graph file ("nodes") or a blueprint description ("steps") of at
// most kMaxFileBytes, kMaxNodes nodes (steps) and kMaxEdges edges (links), installs it with the identity viewport and clears the
// node selection, the selected edge and the connection being dragged. The
// reading and decoding run on a worker thread; the graph is installed on the
// main thread. On failure the graph stays as it was, the failure is logged
// and the message for the user is returned.
QCoro::Task<std::optional<QString>> loadFile(QString path);

enum class RunOutcome {
    NotStarted,
    Succeeded,
    Failed
};

// Runs the current graph with the selected model through the engine client of
// gavrinClientProvider: statuses go to workflowNodeRunStatusProvider while it runs;
// durations and outputs are written into the nodes afterwards. Not started
// while a run is in progress, for an empty graph or without a model.
QCoro::Task<RunOutcome> runCurrentGraph();

} // namespace workflow_actions
