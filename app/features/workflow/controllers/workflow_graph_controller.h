#pragma once
// Every change to the edited graph: reads the current graph from
// workflowGraphProvider, builds its successor and installs it. Each change
// stamps updatedAt with the current time, except setViewport; operations that
// change nothing by definition (connecting a node to itself, removing an empty
// set, a blank title) install nothing.
#include "features/workflow/models/workflow_graph.h"

#include <QPointF>
#include <QStringList>

class WorkflowGraphController {
public:
    // Adds an edge from source's "out" to target's "in", replacing whatever
    // edge entered target's "in" before. False (and no change) for a node to
    // itself or for an edge that already exists. Cycles are accepted.
    bool connectPorts(const QString &sourceNodeId, const QString &targetNodeId);
    // Removes every edge with that id.
    void disconnectEdge(const QString &edgeId);
    // Removes the nodes and every edge that touches one of them.
    void removeNodes(const QStringList &nodeIds);
    void removeNode(const QString &nodeId);
    // Every node with that id gets the position.
    void moveNode(const QString &nodeId, QPointF position);
    // The first node with that id moves by the offset (world units).
    void moveNodeBy(const QString &nodeId, QPointF offset);
    // The title is trimmed; a blank title changes nothing.
    void updateNodeTitle(const QString &nodeId, const QString &title);
    // Sets one parameter of every node with that id; an existing key keeps its
    // place, a new one goes last.
    void updateNodeParam(const QString &nodeId, const QString &key, const QString &value);
    void setViewport(const WorkflowViewport &viewport);
    void replaceGraph(const WorkflowGraph &graph);

    // "edge_" and a microsecond time stamp, never one the graph already holds
    // nor one issued before in this process (two edges can be made in the
    // same microsecond).
    static QString nextEdgeId(const WorkflowGraph &graph);

private:
    static void install(WorkflowGraph graph);
};
