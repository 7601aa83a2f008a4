/*
 * Works out, for each edge whose two nodes the index finds, its nodes and anchors plus a
 * single-precision box around all it draws. The two vectors are rebuilt only when follow() gets
 * lists other than those it last kept.
 */
#include "features/workflow/ui/workflow_edge_placement.h"

#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/ui/workflow_canvas_painter.h"

#include <cmath>

void WorkflowEdgePlacement::follow(const QList<WorkflowEdge> &edges, const QList<WorkflowNode> &nodeList,
                                   const WorkflowNodeIndex &nodes)
{
    // While this holds the lists, their data cannot be freed and reused: the
    // same address means the same elements.
    if (m_built && edges.size() == m_edges.size() && edges.constData() == m_edges.constData() &&
        nodeList.size() == m_nodes.size() && nodeList.constData() == m_nodes.constData())
        return;
    m_edges = edges;
    m_nodes = nodeList;
    m_built = true;
    // Both vectors are emptied and filled together in one loop, so boxes()[k] always belongs to
    // placed()[k].
    m_placed.clear();
    m_boxes.clear();
    m_placed.reserve(size_t(edges.size()));
    m_boxes.reserve(size_t(edges.size()));
    for (qsizetype i = 0; i < edges.size(); ++i) {
        const WorkflowNode *source = nodes.find(edges[i].fromNodeId);
        const WorkflowNode *target = nodes.find(edges[i].toNodeId);
        // An edge with a missing node gets no entry, but later ones keep their graph index: with
        // edges 0, 1 and 2 and edge 1's target gone, placed() holds edges 0 and 2.
        if (!source || !target)
            continue;
        const QPointF from = workflow_geometry::outputAnchor(*source), to = workflow_geometry::inputAnchor(*target);
        const QRectF bounds = workflow_paint::linkPaintBounds(from, to);
        m_placed.push_back({i, source, target, from, to});
        // Rounded outwards, so a box never misses what its edge draws.
        m_boxes.push_back(
            {std::nextafter(float(bounds.left()), -INFINITY), std::nextafter(float(bounds.top()), -INFINITY),
             std::nextafter(float(bounds.right()), INFINITY), std::nextafter(float(bounds.bottom()), INFINITY)});
    }
}
