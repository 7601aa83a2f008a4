#pragma once
// Where things are on the workflow canvas: node boxes and anchors in world
// units, the view transform between world units and canvas pixels, zooming,
// snapping and the hit tests. Pure functions; the drawing and the gestures
// both use them, so what is drawn is what is hit.
#include "features/workflow/models/workflow_graph.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <optional>

namespace workflow_geometry {

inline constexpr double kGridStep = 20.0;
inline constexpr double kMinScale = 0.25;
inline constexpr double kMaxScale = 2.5;
inline constexpr double kZoomInFactor = 1.08;
inline constexpr double kZoomOutFactor = 0.92;
// How far around its box a node still counts as under the pointer.
inline constexpr double kNodeHitMargin = 18.0;
// A connection released closer than this to an input anchor connects.
inline constexpr double kConnectDistance = 22.0;
// The square around an edge's midpoint that selects it.
inline constexpr double kEdgeHitSize = 28.0;

// By the lower-cased type: input/output 148x56, llm/code 264x100, else 184x88.
QSizeF nodeSize(const QString &type);
QRectF nodeBox(const WorkflowNode &node);
// Middle of the box's right side / left side.
QPointF outputAnchor(const WorkflowNode &node);
QPointF inputAnchor(const WorkflowNode &node);

// The two control points of the curve from a to b: h = max(|b.x - a.x| * 0.45, 40)
// beyond each end horizontally.
std::pair<QPointF, QPointF> linkControlPoints(QPointF a, QPointF b);
// The square that selects the edge between two anchors, around their midpoint.
QRectF edgeHitBox(QPointF from, QPointF to);

QPointF worldToScreen(const WorkflowViewport &viewport, QPointF world);
QPointF screenToWorld(const WorkflowViewport &viewport, QPointF screen);

// One scroll step at canvas point c: x1.08 for a negative vertical delta,
// else x0.92, clamped to 0.25..2.5, keeping the world point under c in place.
WorkflowViewport zoomAt(const WorkflowViewport &viewport, QPointF c, double verticalDelta);

// Each coordinate to the nearest multiple of 20 (halves away from zero).
QPointF snap(QPointF point);

// The last node (topmost) whose box grown by 18 contains p; left and top
// edges inclusive, right and bottom exclusive.
const WorkflowNode *findNodeAt(const WorkflowGraph &graph, QPointF world);

// Among nodes other than the source, the one whose input anchor is nearest
// to p and closer than 22; the earlier node wins a tie.
std::optional<QString> findInputTargetNodeId(const WorkflowGraph &graph, const QString &sourceNodeId, QPointF world);

// The nodes whose box overlaps the world rectangle with positive area, in
// node order.
QStringList nodesInRect(const WorkflowGraph &graph, const QRectF &world);

} // namespace workflow_geometry
