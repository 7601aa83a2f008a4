/*
 * Provides pure geometry in world units for the canvas: node boxes and port anchors, edge curve
 * handles and hit boxes, conversion between world and screen through a viewport, zooming about a
 * point, grid snapping, and hit tests.
 */
#include "features/workflow/models/workflow_node_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace workflow_geometry {

QSizeF nodeSize(const QString &type)
{
    // Asked for every node in every paint: compared in place, not lowered
    // into a new string.
    auto is = [&type](QLatin1StringView kind) { return type.compare(kind, Qt::CaseInsensitive) == 0; };
    // Any type other than these four, such as "note", gets 184 × 88.
    if (is(QLatin1StringView("input")) || is(QLatin1StringView("output")))
        return {148, 56};
    if (is(QLatin1StringView("llm")) || is(QLatin1StringView("code")))
        return {264, 100};
    return {184, 88};
}

QRectF nodeBox(const WorkflowNode &node) { return {node.position, nodeSize(node.type)}; }

QPointF outputAnchor(const WorkflowNode &node)
{
    const QSizeF size = nodeSize(node.type);
    // This is the middle of the right edge. For example, an llm node at (0, 0) anchors at (264,
    // 50).
    return {node.position.x() + size.width(), node.position.y() + size.height() / 2};
}

QPointF inputAnchor(const WorkflowNode &node)
{
    return {node.position.x(), node.position.y() + nodeSize(node.type).height() / 2};
}

std::pair<QPointF, QPointF> linkControlPoints(QPointF a, QPointF b)
{
    // The handle length is 45% of the horizontal gap, but at least 40. A gap of 100 gives 45; a
    // gap of 50 gives 40. The handles make a curve leave its source and enter its target
    // horizontally.
    const double h = std::max(std::abs(b.x() - a.x()) * 0.45, 40.0);
    return {{a.x() + h, a.y()}, {b.x() - h, b.y()}};
}

QRectF edgeHitBox(QPointF from, QPointF to)
{
    // The midpoint of the endpoints lies on the curve built with linkControlPoints, because the
    // two equal handles cancel at its halfway point.
    const QPointF middle = (from + to) / 2;
    return {middle.x() - kEdgeHitSize / 2, middle.y() - kEdgeHitSize / 2, kEdgeHitSize, kEdgeHitSize};
}

QPointF worldToScreen(const WorkflowViewport &v, QPointF world)
{
    return {v.offsetX + world.x() * v.scale, v.offsetY + world.y() * v.scale};
}

QPointF screenToWorld(const WorkflowViewport &v, QPointF screen)
{
    // This inverts worldToScreen, so screenToWorld(v, worldToScreen(v, p)) returns p for any
    // nonzero scale.
    return {(screen.x() - v.offsetX) / v.scale, (screen.y() - v.offsetY) / v.scale};
}

WorkflowViewport zoomAt(const WorkflowViewport &v, QPointF c, double verticalDelta)
{
    // A negative wheel delta zooms in.
    const double factor = verticalDelta < 0 ? kZoomInFactor : kZoomOutFactor;
    const double scale = std::clamp(v.scale * factor, kMinScale, kMaxScale);
    // Keeps the world point under c fixed. For example, at scale 1 and offset 0 with c.x = 100, a
    // new scale of 2 gives offsetX = -100, and world x 100 still maps to screen x 100.
    return {scale, c.x() - (c.x() - v.offsetX) / v.scale * scale, c.y() - (c.y() - v.offsetY) / v.scale * scale};
}

QPointF snap(QPointF point)
{
    // std::round sends halfway values away from zero.
    return {std::round(point.x() / kGridStep) * kGridStep, std::round(point.y() / kGridStep) * kGridStep};
}

const WorkflowNode *findNodeAt(const WorkflowGraph &graph, QPointF p)
{
    // Searching from the last node finds the topmost box first, matching drawing order.
    for (auto it = graph.nodes.crbegin(); it != graph.nodes.crend(); ++it) {
        // The box grows by the margin on every side; its right and bottom bounds are exclusive.
        const QRectF box = nodeBox(*it).adjusted(-kNodeHitMargin, -kNodeHitMargin, kNodeHitMargin, kNodeHitMargin);
        if (p.x() >= box.left() && p.x() < box.right() && p.y() >= box.top() && p.y() < box.bottom())
            return &*it;
    }
    return nullptr;
}

std::optional<QString> findInputTargetNodeId(const WorkflowGraph &graph, const QString &sourceNodeId, QPointF p)
{
    std::optional<QString> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const WorkflowNode &node : graph.nodes) {
        if (node.id == sourceNodeId)
            continue;
        const QPointF d = inputAnchor(node) - p;
        const double distance = std::hypot(d.x(), d.y());
        // The strict comparison keeps the earlier node when two anchors are equally near.
        if (distance < kConnectDistance && distance < bestDistance) {
            best = node.id;
            bestDistance = distance;
        }
    }
    return best;
}

QStringList nodesInRect(const WorkflowGraph &graph, const QRectF &r)
{
    QStringList hits;
    for (const WorkflowNode &node : graph.nodes) {
        const QRectF box = nodeBox(node);
        // Boxes that only touch the rectangle do not count. The rectangle is compared with
        // world-unit boxes, so a lasso rectangle, which is in canvas pixels, must be converted
        // first.
        if (r.right() > box.left() && r.left() < box.right() && r.bottom() > box.top() && r.top() < box.bottom())
            hits.append(node.id);
    }
    return hits;
}

} // namespace workflow_geometry
