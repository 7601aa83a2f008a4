#pragma once
// The edges drawn once into a transparent pixmap the canvas's size and then
// copied while nothing they show changes: a card's hover and its animation, a
// node selection, the lasso or a connection being dragged repaint the canvas
// but leave every edge as it was, and stroking a screen of edges costs far
// more than a copy. The pixmap is redrawn when the edges, the nodes, the
// view, the run statuses, the selected or hovered edge or the canvas's size
// change; the edges and nodes are held (shared, not copied), so the same
// data means the same graph.
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_node_index.h"
#include "features/workflow/ui/workflow_canvas_painter.h"

#include <QList>
#include <QPixmap>
#include <QSize>

class QPainter;

class WorkflowEdgeLayer {
public:
    // Draws the edges of `graph` as paintEdges would through the graph's
    // viewport, on `painter` untransformed at the canvas's origin.
    void draw(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
              const workflow_paint::EdgeView &view, QSize size);
    // How often the pixmap was drawn afresh.
    int redraws() const { return m_redraws; }

private:
    struct Key {
        QList<WorkflowEdge> edges;
        QList<WorkflowNode> nodes;
        WorkflowViewport viewport;
        WorkflowRunStatuses statuses;
        std::optional<QString> selectedEdgeId;
        std::optional<QString> hoverEdgeId;
        QSize size;
        qreal devicePixelRatio = 1.0;
        bool sameAs(const Key &other) const;
    };
    Key m_key;
    QPixmap m_pixmap;
    int m_redraws = 0;
};
