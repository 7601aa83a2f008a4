#pragma once
// Where each drawable edge of a graph runs: its two nodes, its anchors and
// the rectangle all it draws lies in, worked out once for a graph's edges and
// nodes and kept while those lists are the same (held, not copied, so the
// same data means the same graph). A paint looks at every edge once per band
// of the canvas and a hit test at every edge: finding its two nodes by id
// each time made either cost more than a frame for a large file.
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_node_index.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <vector>

class WorkflowEdgePlacement {
public:
    struct Placed {
        // The edge's position in the graph's list.
        qsizetype edge = 0;
        const WorkflowNode *source = nullptr;
        const WorkflowNode *target = nullptr;
        QPointF from;
        QPointF to;
    };
    // The paint bounds, kept apart in single precision: looking for the
    // edges of a band reads only these.
    struct Box {
        float left, top, right, bottom;
        bool meets(const QRectF &r) const
        {
            return right >= r.left() && left <= r.right() && bottom >= r.top() && top <= r.bottom();
        }
    };

    // Works the placement out again unless it was for these very lists.
    // `nodes` is the index of `nodeList`.
    void follow(const QList<WorkflowEdge> &edges, const QList<WorkflowNode> &nodeList, const WorkflowNodeIndex &nodes);

    // The edges whose two nodes exist, in the graph's order.
    const std::vector<Placed> &placed() const { return m_placed; }
    const std::vector<Box> &boxes() const { return m_boxes; }

private:
    QList<WorkflowEdge> m_edges;
    QList<WorkflowNode> m_nodes;
    bool m_built = false;
    std::vector<Placed> m_placed;
    std::vector<Box> m_boxes;
};
