#pragma once
// Runs a workflow graph once, node after node in an order that respects the
// edges (first in, first out among the ready nodes), handing each node's
// output to the nodes its edges lead to. Input, code and output nodes work on
// texts locally (code is never executed); each llm node sends one message to
// the engine session "agent:main:main" and takes the reply as its output.
#include "features/workflow/models/workflow_graph.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class GavrinClient;

// Node id to text, in the order the nodes ran; only nodes that finished.
struct WorkflowRunnerResult {
    QList<QPair<QString, QString>> outputs;
    QList<QPair<QString, QString>> durations;

    // The output of a node, or nothing when it did not finish.
    std::optional<QString> outputOf(const QString &nodeId) const;
    std::optional<QString> durationOf(const QString &nodeId) const;
};

class WorkflowRunnerService {
public:
    static inline const QString kSessionId = QStringLiteral("agent:main:main");

    using NodeStarted = std::function<void(const QString &nodeId)>;
    using NodeFinished = std::function<void(const QString &nodeId, bool success)>;

    // Throws WorkflowFormatError("流程图存在环路，无法执行") before any node runs
    // when the graph has a cycle or repeated node ids; otherwise a node that
    // fails is reported finished with success false and its failure ends the
    // run. The graph is copied: edits made while the run goes on do not touch it.
    static QCoro::Task<WorkflowRunnerResult> run(WorkflowGraph graph, NodeStarted onNodeStarted,
                                                 NodeFinished onNodeFinished, QString model, GavrinClient &client);

    // The order the nodes run in; throws the cycle error.
    static QStringList executionOrder(const WorkflowGraph &graph);

    // "999ms", "1.23s", "12.3s".
    static QString formatDuration(qint64 milliseconds);
};
