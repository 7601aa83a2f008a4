#pragma once
// What the workflow canvas draws, layer by layer: the dot grid (canvas
// pixels), the edges with their arrow heads and the connection being dragged
// (world units), the node cards with their port dots and run badges (world
// units) and the lasso (canvas pixels). The widget sets up the painter's
// transform; these only draw.
#include "features/workflow/models/workflow_editor_types.h"
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_node_index.h"
#include "features/workflow/providers/workflow_providers.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

class QPainter;

namespace workflow_paint {

struct GridDot {
    QPointF at;
    bool major = false;
};
// A dot every 20 pixels from (0, 0) up to the size inclusive; every fifth
// column and row is major.
QList<GridDot> gridDots(const QSizeF &size);
void paintGrid(QPainter &painter, const QSizeF &size);
// The canvas fill with the grid on it, as one pixmap of `size` logical pixels.
QPixmap canvasBackground(const QSize &size, qreal devicePixelRatio);

// The curve from an output anchor to an input anchor.
QPainterPath linkPath(QPointF from, QPointF to);

// The parts of that curve that can show inside the world rectangle
// `visible`: the whole curve when all of it may, else the pieces near the
// rectangle, so that stroking an edge far longer than the screen costs what
// is seen of it. Inside `visible`, stroked with any edge pen, it is the
// same curve.
QPainterPath visibleLinkPath(QPointF from, QPointF to, const QRectF &visible);

// Which edges a paint draws: while a card is dragged its edges change every
// frame and the others rest, so the two are drawn apart.
enum class EdgePart {
    All,
    Resting,
    Moving
};

struct EdgeView {
    WorkflowRunStatuses statuses;
    std::optional<QString> selectedEdgeId;
    std::optional<QString> hoverEdgeId;
    // The world rectangle on screen: edges wholly outside it are not drawn.
    std::optional<QRectF> visible;
    // The node being dragged: Resting draws the edges not ending on it,
    // Moving those that do.
    std::optional<QString> movingNodeId;
    EdgePart part = EdgePart::All;
};
// One edge as it is drawn: where it runs, its colour and width, and whether
// it has the selected edge's stronger glow.
struct EdgeStroke {
    QPointF from;
    QPointF to;
    QColor color;
    double width = 0;
    bool selected = false;
    // Exact, not fuzzy: two strokes are the same when they draw the same pixels.
    bool operator==(const EdgeStroke &o) const
    {
        return from.x() == o.from.x() && from.y() == o.from.y() && to.x() == o.to.x() && to.y() == o.to.y() &&
               color == o.color && width == o.width && selected == o.selected;
    }
};
size_t qHash(const EdgeStroke &stroke, size_t seed = 0);
// How `edge`, running from `from` to `to`, is drawn under `view`.
EdgeStroke edgeStroke(const WorkflowEdge &edge, QPointF from, QPointF to, const EdgeView &view);

// Strokes the edges in order as paintEdges does (glows under lines under
// arrow heads), only what can show inside `visible` when given.
void strokeEdges(QPainter &painter, const std::vector<EdgeStroke> &strokes, const std::optional<QRectF> &visible,
                 double scale);

// Every edge whose two nodes exist (found through `nodes`, the index of the
// graph's nodes), in order; how many were drawn. An edge drawn exactly as
// one before it (the same ends, colour and width) is drawn once: drawn again
// it would only darken the glow, and a file may hold any number of them.
// Below kDetailScale (`scale`) each edge is one thin line without glow or arrow.
int paintEdges(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes, const EdgeView &view,
               double scale = 1.0);
// The connection being dragged, from its source's output anchor to its end.
void paintDraftConnection(QPainter &painter, const WorkflowNodeIndex &nodes, const WorkflowDraftConnection &draft);

// All that an edge between two anchors draws (its curve, glow and arrow head)
// lies inside this rectangle.
QRectF linkPaintBounds(QPointF from, QPointF to);
// All that a node's card draws (shadow, badge, port dots) lies inside this.
QRectF cardPaintBounds(const WorkflowNode &node);

struct NodeCardView {
    std::optional<QString> status;
    bool selected = false;
    // A connection is being dragged and would end on this node's input.
    bool connectionTarget = false;
    // 0..1: how far the hover look has come in (animated).
    double hover = 0.0;
    double inputPortHover = 0.0;
    double outputPortHover = 0.0;
    bool operator==(const NodeCardView &) const = default;
};
// The card at the node's position with its badge and port dots.
void paintNodeCard(QPainter &painter, const WorkflowNode &node, const NodeCardView &view);

// Below this scale a card's text would be too small to read: cards are drawn
// as plain boxes in their status and type colours, edges as thin lines.
inline constexpr double kDetailScale = 0.6;
// The reduced card: its box, fill and border, no text, shadow or ports.
void paintNodeCardOutline(QPainter &painter, const WorkflowNode &node, const NodeCardView &view);

// Diameter of a port dot at a hover progress (12 idle, 16 hovered).
double portDiameter(double hover);

void paintLasso(QPainter &painter, const WorkflowLasso &lasso);

} // namespace workflow_paint
