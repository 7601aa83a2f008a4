/*
 * Applies each edit by reading the graph from workflowGraphProvider, building a changed copy and
 * passing it to install, which stamps updatedAt and sets the provider; setViewport alone sets the
 * provider directly. The controller itself lives in a StateProvider, and workflowGraphController()
 * dereferences the shared pointer held there. The node edits go through mapNodes, which copies the
 * node list and rewrites the nodes with a matching id. Edge ids come from nextEdgeId, whose
 * counter is shared by every graph in the process.
 */
#include "features/workflow/controllers/workflow_graph_controller.h"

#include "features/workflow/providers/workflow_providers.h"

#include <QSet>
#include <algorithm>
#include <chrono>

// The controller is scope state like the graph it writes, but it lives here so
// providers/ need not know the controller's header.
ORVANTA_PROVIDER(StateProvider<std::shared_ptr<WorkflowGraphController>>, workflowGraphControllerProvider,
                 std::make_shared<WorkflowGraphController>())

WorkflowGraphController &workflowGraphController() { return *workflowGraphControllerProvider().value(); }

namespace {
// The only port ids this controller uses: edges it creates run from "out" to "in", and
// connectPorts matches and replaces edges on these ids alone.
const QString kOut = QStringLiteral("out");
const QString kIn = QStringLiteral("in");

// Every change starts from the graph the provider holds at the moment of the call.
const WorkflowGraph &current() { return workflowGraphProvider().value(); }

// Every node whose id matches is replaced by change(node), so duplicate ids are all changed. An
// unknown id returns an unchanged copy, which callers still install.
template <typename Fn>
QList<WorkflowNode> mapNodes(const QString &nodeId, Fn change)
{
    QList<WorkflowNode> nodes = current().nodes;
    for (WorkflowNode &node : nodes) {
        if (node.id == nodeId)
            node = change(node);
    }
    return nodes;
}
} // namespace

void WorkflowGraphController::install(WorkflowGraph graph)
{
    // The stamp is applied here, so every edit routed through install carries the time of the
    // change, including replaceGraph.
    graph.updatedAt = LocalDateTime::now();
    workflowGraphProvider().set(std::move(graph));
}

QString WorkflowGraphController::nextEdgeId(const WorkflowGraph &graph)
{
    // Shared by all graphs in the process, so ids stay increasing across graph replacements.
    static qint64 lastIssued = 0;
    const qint64 now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // If two calls land in the same microsecond 1000, the second gets 1001. A clock that steps
    // back still yields lastIssued + 1.
    qint64 micros = std::max(now, lastIssued + 1);
    // Ids loaded from a file may already use "edge_N" values ahead of the clock; if edge_1001 is
    // taken, the loop moves on to edge_1002, and so on.
    QSet<QString> taken;
    for (const WorkflowEdge &edge : graph.edges)
        taken.insert(edge.id);
    QString id = QStringLiteral("edge_%1").arg(micros);
    while (taken.contains(id))
        id = QStringLiteral("edge_%1").arg(++micros);
    // Records the id actually issued, so the next call starts above it.
    lastIssued = micros;
    return id;
}

bool WorkflowGraphController::connectPorts(const QString &sourceNodeId, const QString &targetNodeId)
{
    if (sourceNodeId == targetNodeId)
        return false;
    const WorkflowGraph &graph = current();
    const bool exists = std::any_of(graph.edges.cbegin(), graph.edges.cend(), [&](const WorkflowEdge &e) {
        // Only an identical source, target and port pair counts as existing. The same target fed
        // from another source is handled below by replacement.
        return e.fromNodeId == sourceNodeId && e.fromPortId == kOut && e.toNodeId == targetNodeId && e.toPortId == kIn;
    });
    if (exists)
        return false;
    QList<WorkflowEdge> edges;
    // Drops every edge into the target's "in", so the target ends with this single incoming edge.
    // For example, with A→C present, connecting B→C removes A→C.
    for (const WorkflowEdge &edge : graph.edges) {
        if (!(edge.toNodeId == targetNodeId && edge.toPortId == kIn))
            edges.append(edge);
    }
    edges.append({nextEdgeId(graph), sourceNodeId, kOut, targetNodeId, kIn});
    install(graph.copyWith({.edges = std::move(edges)}));
    return true;
}

void WorkflowGraphController::disconnectEdge(const QString &edgeId)
{
    QList<WorkflowEdge> edges = current().edges;
    // Removes all edges with the id. An unknown id still installs a copy and restamps updatedAt.
    edges.removeIf([&](const WorkflowEdge &e) { return e.id == edgeId; });
    install(current().copyWith({.edges = std::move(edges)}));
}

void WorkflowGraphController::removeNodes(const QStringList &nodeIds)
{
    if (nodeIds.isEmpty())
        return;
    // A set keeps both removals linear in the number of nodes and edges.
    const QSet<QString> gone(nodeIds.cbegin(), nodeIds.cend());
    QList<WorkflowNode> nodes = current().nodes;
    nodes.removeIf([&](const WorkflowNode &n) { return gone.contains(n.id); });
    QList<WorkflowEdge> edges = current().edges;
    // No edge is left pointing at a removed id, whichever end it touched.
    edges.removeIf([&](const WorkflowEdge &e) { return gone.contains(e.fromNodeId) || gone.contains(e.toNodeId); });
    install(current().copyWith({.nodes = std::move(nodes), .edges = std::move(edges)}));
}

void WorkflowGraphController::removeNode(const QString &nodeId) { removeNodes({nodeId}); }

void WorkflowGraphController::moveNode(const QString &nodeId, QPointF position)
{
    install(current().copyWith(
        {.nodes = mapNodes(nodeId, [&](const WorkflowNode &n) { return n.copyWith({.position = position}); })}));
}

void WorkflowGraphController::moveNodeBy(const QString &nodeId, QPointF offset)
{
    // The offset is taken from the first node with the id, but moveNode moves every node with that
    // id to the same resulting point.
    const WorkflowNode *node = current().findNode(nodeId);
    if (!node)
        return;
    moveNode(nodeId, node->position + offset);
}

void WorkflowGraphController::updateNodeTitle(const QString &nodeId, const QString &title)
{
    // A title of only spaces, such as "  ", leaves the graph untouched and uninstalled.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    install(current().copyWith(
        {.nodes = mapNodes(nodeId, [&](const WorkflowNode &n) { return n.copyWith({.title = trimmed}); })}));
}

void WorkflowGraphController::updateNodeParam(const QString &nodeId, const QString &key, const QString &value)
{
    install(current().copyWith({.nodes = mapNodes(nodeId, [&](const WorkflowNode &n) {
                                    // Works on a copy of the node's params, so the old graph value
                                    // is never modified.
                                    Json params = n.params;
                                    params[json::toStd(key)] = json::toStd(value);
                                    return n.copyWith({.params = std::move(params)});
                                })}));
}

void WorkflowGraphController::setViewport(const WorkflowViewport &viewport)
{
    // Panning and zooming bypass install, so they never change updatedAt.
    workflowGraphProvider().set(current().copyWith({.viewport = viewport}));
}

// Goes through install, so the incoming graph's own updatedAt is replaced by the current time.
void WorkflowGraphController::replaceGraph(const WorkflowGraph &graph) { install(graph); }
