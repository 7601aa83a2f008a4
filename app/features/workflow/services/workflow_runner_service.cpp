/*
 * Indexes the graph, orders its nodes with Kahn's algorithm, then runs them one by one in a
 * coroutine, feeding each node the joined outputs of its upstream nodes. Each node is reported
 * started, computed by its kind, recorded with its output and elapsed time, then reported
 * finished. Only llm nodes suspend, awaiting the client's reply. A failure in any node is reported
 * and rethrown, which ends the run.
 */
#include "features/workflow/services/workflow_runner_service.h"

#include "features/workflow/models/workflow_errors.h"
#include "gavrin_sdk/gavrin_client.h"

#include <QElapsedTimer>
#include <QHash>
#include <QQueue>

namespace {

// Linear search that returns the second value of the first pair with that key.
std::optional<QString> lookup(const QList<QPair<QString, QString>> &entries, const QString &key)
{
    for (const auto &entry : entries) {
        if (entry.first == key)
            return entry.second;
    }
    return std::nullopt;
}

struct RunIndex {
    QHash<QString, const WorkflowNode *> nodes;
    QHash<QString, QList<const WorkflowEdge *>> incoming;
    QHash<QString, QList<const WorkflowEdge *>> outgoing;
};

// Nodes by id (a later repeat wins) and the edges between known nodes.
RunIndex indexGraph(const WorkflowGraph &graph)
{
    // Edges naming an unknown node are left out of both lists, so they neither hold back nor feed
    // any node.
    RunIndex index;
    for (const WorkflowNode &node : graph.nodes)
        index.nodes.insert(node.id, &node);
    for (const WorkflowEdge &edge : graph.edges) {
        if (!index.nodes.contains(edge.fromNodeId) || !index.nodes.contains(edge.toNodeId))
            continue;
        index.incoming[edge.toNodeId].append(&edge);
        index.outgoing[edge.fromNodeId].append(&edge);
    }
    return index;
}

QStringList kahnOrder(const WorkflowGraph &graph, const RunIndex &index)
{
    // One count per id: a repeated id enters the order once, which leaves the
    // order short and reads as a cycle.
    QHash<QString, qsizetype> waiting;
    QQueue<QString> ready;
    for (const WorkflowNode &node : graph.nodes) {
        if (waiting.contains(node.id))
            continue;
        const qsizetype count = index.incoming.value(node.id).size();
        waiting.insert(node.id, count);
        if (count == 0)
            ready.enqueue(node.id);
    }
    QStringList order;
    while (!ready.isEmpty()) {
        const QString id = ready.dequeue();
        order.append(id);
        // A node becomes ready once the sources of all its incoming edges have been emitted; a
        // node on a cycle, including one with an edge to itself, never reaches zero.
        for (const WorkflowEdge *edge : index.outgoing.value(id)) {
            if (--waiting[edge->toNodeId] == 0)
                ready.enqueue(edge->toNodeId);
        }
    }
    // Fewer ids emitted than nodes listed means some stayed blocked; this is reported as a cycle.
    if (order.size() < graph.nodes.size())
        throw WorkflowFormatError("流程图存在环路，无法执行");
    return order;
}

// The upstream outputs that are not blank, in edge order, one per line.
QString nodeInput(const RunIndex &index, const QString &nodeId, const QHash<QString, QString> &outputs)
{
    QStringList parts;
    for (const WorkflowEdge *edge : index.incoming.value(nodeId)) {
        // Sources come earlier in the order, so their outputs are present; blank ones are skipped,
        // so a node with one blank and one filled upstream sees only the filled text.
        const QString upstream = outputs.value(edge->fromNodeId);
        if (!upstream.trimmed().isEmpty())
            parts.append(upstream);
    }
    return parts.join(QLatin1Char('\n'));
}

// Only an empty preferred text falls back; a text of spaces is kept.
QString firstNonBlank(const QString &preferred, const QString &fallback)
{
    return preferred.isEmpty() ? fallback : preferred;
}

} // namespace

std::optional<QString> WorkflowRunnerResult::outputOf(const QString &nodeId) const { return lookup(outputs, nodeId); }

std::optional<QString> WorkflowRunnerResult::durationOf(const QString &nodeId) const
{
    return lookup(durations, nodeId);
}

QStringList WorkflowRunnerService::executionOrder(const WorkflowGraph &graph)
{
    return kahnOrder(graph, indexGraph(graph));
}

QString WorkflowRunnerService::formatDuration(qint64 milliseconds)
{
    // Whole milliseconds below a second; from ten seconds on one decimal, else two: 1234 gives
    // 1.23s and 12345 gives 12.3s.
    if (milliseconds < 1000)
        return QStringLiteral("%1ms").arg(milliseconds);
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    return QString::number(seconds, 'f', seconds >= 10.0 ? 1 : 2) + QLatin1Char('s');
}

QCoro::Task<WorkflowRunnerResult> WorkflowRunnerService::run(WorkflowGraph graph, NodeStarted onNodeStarted,
                                                             NodeFinished onNodeFinished, QString model,
                                                             GavrinClient &client)
{
    // The graph is a by-value parameter, so it lives in the coroutine frame and the index's
    // pointers into it stay valid across the waits of llm nodes.
    const RunIndex index = indexGraph(graph);
    const QStringList order = kahnOrder(graph, index);

    WorkflowRunnerResult result;
    QHash<QString, QString> outputs;
    for (const QString &id : order) {
        // A later repeated id would win in the index, but kahnOrder has already thrown whenever
        // ids repeat.
        const WorkflowNode &node = *index.nodes.value(id);
        QElapsedTimer stopwatch;
        stopwatch.start();
        // Reported before the input is gathered, so a listener can mark the node running as its
        // work begins.
        onNodeStarted(id);
        const QString input = nodeInput(index, id, outputs);
        QString output;
        try {
            const QString kind = node.kind();
            if (kind == QStringLiteral("input")) {
                output = firstNonBlank(node.paramText("value"), node.paramText("subtitle"));
            } else if (kind == QStringLiteral("code")) {
                const QString code = node.paramText("code");
                // The code text is not run, only placed before the input: code "a" with input "b"
                // gives "a\nb"; either one alone passes through.
                output = code.isEmpty() ? input : input.isEmpty() ? code : code + QLatin1Char('\n') + input;
            } else if (kind == QStringLiteral("llm")) {
                const QString prompt = firstNonBlank(node.paramText("prompt"), node.paramText("subtitle"));
                // The prompt falls back to the subtitle and then to the title; any input is
                // appended after a blank line and a label.
                const QString lead = firstNonBlank(prompt, node.title);
                const QString message = input.isEmpty() ? lead : lead + QStringLiteral("\n\n输入:\n") + input;
                auto turn = client.sessionProcessMessage(message, model, kSessionId);
                // The only point where the run suspends; the node's stopwatch keeps counting
                // across the wait, so its duration includes the time the reply took.
                const GavrinAgentResponse reply = co_await std::move(turn);
                output = reply.content;
            } else if (kind == QStringLiteral("output")) {
                // Passes on the upstream text, or the node's own value parameter when nothing
                // reached it.
                output = input.isEmpty() ? node.paramText("value") : input;
            } else {
                // Any other kind passes its input on unchanged.
                output = input;
            }
        } catch (...) {
            // The failing node is reported unsuccessful and the exception goes on to the awaiting
            // caller; nodes later in the order never start and the partial result is not returned.
            onNodeFinished(id, false);
            throw;
        }
        // Kept for downstream nodes and added to the result with the formatted elapsed time,
        // before the node is reported finished.
        outputs.insert(id, output);
        result.outputs.append({id, output});
        result.durations.append({id, formatDuration(stopwatch.elapsed())});
        onNodeFinished(id, true);
    }
    co_return result;
}
