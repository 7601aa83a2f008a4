#pragma once
// The edges drawn once into a transparent pixmap the canvas's size and then
// copied while nothing they show changes: a card's hover and its animation, a
// node selection, the lasso or a connection being dragged repaint the canvas
// but leave every edge as it was, and stroking a screen of edges costs far
// more than a copy. The pixmap is redrawn when the edges, the nodes, the
// view, the run statuses, the selected or hovered edge or the canvas's size
// change; the edges and nodes are held (shared, not copied), so the same
// data means the same graph. A pan by whole device pixels shifts the pixmap
// and strokes only the strips it uncovers; a change of the hovered or the
// selected edge strokes again only where those edges run. While a card is dragged the
// pixmap holds the edges not ending on it (the canvas strokes those on top),
// and moving that card alone leaves the pixmap as it is.
//
// Where only the view changed (a zoom step, a pan by a fraction of a pixel)
// or nothing was drawn yet (a graph just opened), the pixmap is stroked band
// by band within the paint's budget; bands not yet stroked show the last
// whole picture moved and scaled to the new view, or nothing at the first
// paint, until the paints that follow finish them. A band holding more
// edges than one paint may stroke is itself finished over several paints,
// each going on from the edge where the last one stopped.
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_node_index.h"
#include "features/workflow/ui/workflow_canvas_painter.h"
#include "features/workflow/ui/workflow_edge_placement.h"
#include "features/workflow/ui/workflow_paint_budget.h"

#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QSet>
#include <QSize>
#include <optional>

class WorkflowEdgeLayer {
public:
    // Draws the edges of `graph` as paintEdges would through the graph's
    // viewport, on `painter` untransformed at the canvas's origin; with a
    // moving node in `view`, only the resting edges. `placement` is brought
    // up to the graph (`nodes` indexing its nodes) when edges are stroked.
    void draw(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
              WorkflowEdgePlacement &placement, const workflow_paint::EdgeView &view, QSize size,
              WorkflowPaintBudget &budget);
    // How often the pixmap was drawn afresh, how often shifted, and how
    // often stroked again only where a hovered or selected edge changed.
    int redraws() const { return m_redraws; }
    int shifts() const { return m_shifts; }
    int patches() const { return m_patches; }
    // Edges stroked in the last draw(), once for each band they were stroked in.
    int strokedInFrame() const { return m_strokedInFrame; }

private:
    struct Key {
        QList<WorkflowEdge> edges;
        QList<WorkflowNode> nodes;
        WorkflowViewport viewport;
        WorkflowRunStatuses statuses;
        std::optional<QString> selectedEdgeId;
        std::optional<QString> hoverEdgeId;
        std::optional<QString> movingNodeId;
        QSize size;
        qreal devicePixelRatio = 1.0;
        bool sameButTheView(const Key &other) const;
        // All the same but the hovered and the selected edge.
        bool sameButTheEdgeLooks(const Key &other) const;
    };
    // A band of the pending area being stroked: where, the next placed edge
    // to look at, and the strokes already made in it (an edge drawn exactly
    // as one of them is not drawn again).
    struct Band {
        QRect area;
        size_t next = 0;
        QSet<workflow_paint::EdgeStroke> stroked;
    };
    // Goes on stroking `band` within the budget; true when it is finished.
    bool stroke(Band &band, const WorkflowGraph &graph, const WorkflowEdgePlacement &placement,
                const workflow_paint::EdgeView &view, QPainter::RenderHints hints, WorkflowPaintBudget &budget);
    // Strokes bands of the pending area while the budget lasts.
    void strokePending(const WorkflowGraph &graph, const WorkflowNodeIndex &nodes, WorkflowEdgePlacement &placement,
                       const workflow_paint::EdgeView &view, QPainter::RenderHints hints, WorkflowPaintBudget &budget);

    Key m_key;
    QPixmap m_pixmap;
    // What of the pixmap is still to be stroked (logical pixels), and the
    // band of it begun.
    QRegion m_pending;
    std::optional<Band> m_band;
    // The last whole picture and the view it was stroked for, shown where
    // the pixmap is still pending (when m_previousShown).
    QPixmap m_previous;
    WorkflowViewport m_previousViewport;
    bool m_previousShown = false;
    int m_redraws = 0;
    int m_shifts = 0;
    int m_patches = 0;
    int m_strokedInFrame = 0;
};
