#pragma once
// The nodes of a graph by id, for drawing and hit tests: every edge looks up
// its two nodes, so a search through the list per edge made a frame cost
// nodes × edges. Built from one node list and kept with it (sharing, not
// copying, its data), so it can tell whether a list is the one it indexes.
#include "features/workflow/models/workflow_graph.h"

#include <QHash>
#include <QList>
#include <QString>

class WorkflowNodeIndex {
public:
    WorkflowNodeIndex() = default;
    explicit WorkflowNodeIndex(const QList<WorkflowNode> &nodes);

    // Whether this indexes exactly that list (the same shared data), so a
    // caller can rebuild only when the graph's nodes changed.
    bool indexes(const QList<WorkflowNode> &nodes) const;

    // The first node with that id, as WorkflowGraph::findNode, or null.
    const WorkflowNode *find(const QString &nodeId) const;

private:
    QList<WorkflowNode> m_nodes;
    QHash<QString, qsizetype> m_positions;
};
