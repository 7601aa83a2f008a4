#include "features/workflow/ui/workflow_edge_layer.h"

#include "features/workflow/models/workflow_node_geometry.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <cmath>

namespace {
// While a key holds a list, its data cannot be freed and reused: the same
// address means the same elements.
template <typename T>
bool sameList(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}
// The same nodes where an edge can end, other than `moving`: what decides
// where the resting edges run.
bool sameRestingNodes(const QList<WorkflowNode> &a, const QList<WorkflowNode> &b, const QString &moving)
{
    if (sameList(a, b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const WorkflowNode &x = a[i], &y = b[i];
        if (x.id != y.id || (x.id != moving && (x.position != y.position || x.type != y.type)))
            return false;
    }
    return true;
}
} // namespace

bool WorkflowEdgeLayer::Key::sameButTheView(const Key &other) const
{
    const bool sameNodes = movingNodeId ? sameRestingNodes(nodes, other.nodes, *movingNodeId)
                                        : sameList(nodes, other.nodes);
    return sameList(edges, other.edges) && sameNodes && movingNodeId == other.movingNodeId &&
           selectedEdgeId == other.selectedEdgeId && hoverEdgeId == other.hoverEdgeId && size == other.size &&
           devicePixelRatio == other.devicePixelRatio && statuses == other.statuses;
}

bool WorkflowEdgeLayer::Key::sameButTheEdgeLooks(const Key &other) const
{
    Key looks = other;
    looks.selectedEdgeId = selectedEdgeId;
    looks.hoverEdgeId = hoverEdgeId;
    return sameButTheView(looks);
}

int WorkflowEdgeLayer::paint(const QRect &area, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                             const workflow_paint::EdgeView &view, QPainter::RenderHints hints)
{
    QPainter p(&m_pixmap);
    p.setRenderHints(hints);
    p.setClipRect(area);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const WorkflowViewport &v = graph.viewport;
    workflow_paint::EdgeView within = view;
    if (view.movingNodeId)
        within.part = workflow_paint::EdgePart::Resting;
    const QRectF world(QPointF((area.left() - v.offsetX) / v.scale, (area.top() - v.offsetY) / v.scale),
                       QSizeF(area.width() / v.scale, area.height() / v.scale));
    within.visible = view.visible ? view.visible->intersected(world) : world;
    p.translate(v.offsetX, v.offsetY);
    p.scale(v.scale, v.scale);
    return workflow_paint::paintEdges(p, graph, nodes, within, v.scale);
}

void WorkflowEdgeLayer::strokePending(const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                                      const workflow_paint::EdgeView &view, QPainter::RenderHints hints,
                                      WorkflowPaintBudget &budget)
{
    // Bands across the whole width: an edge is stroked once per band it
    // crosses, so the band height bounds the work of one band.
    constexpr int kBand = 48;
    while (!m_pending.isEmpty() && budget.bandAllowed()) {
        const QRect first = *m_pending.begin();
        const QRect band = QRect(0, first.top(), m_key.size.width(), kBand).intersected(m_pending.boundingRect());
        const int cost = graph.viewport.scale >= workflow_paint::kDetailScale ? WorkflowPaintBudget::kEdgeCost : 1;
        budget.bandStroked(std::max(1, cost * paint(band, graph, nodes, view, hints)));
        m_pending -= band;
    }
    if (!m_pending.isEmpty())
        budget.leftOver = true;
}

void WorkflowEdgeLayer::draw(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                             const workflow_paint::EdgeView &view, QSize size, WorkflowPaintBudget &budget)
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    Key key{graph.edges,      graph.nodes,       graph.viewport, view.statuses, view.selectedEdgeId,
            view.hoverEdgeId, view.movingNodeId, size,           dpr};
    const bool sameEdges = !m_pixmap.isNull() && key.sameButTheView(m_key);
    // A pan by whole device pixels moves the edges' pixels as they are: they
    // are shifted, and only the uncovered strips are stroked.
    const QPointF shift = QPointF(key.viewport.offsetX - m_key.viewport.offsetX,
                                  key.viewport.offsetY - m_key.viewport.offsetY) * dpr;
    const QPoint whole = shift.toPoint();
    if (sameEdges && key.viewport == m_key.viewport) {
        // The nodes it was stroked with stay in the key: a card dragged on
        // is compared with where the resting ones were then.
    } else if (sameEdges && m_pending.isEmpty() && key.viewport.scale == m_key.viewport.scale &&
               QPointF(whole) == shift && std::abs(whole.x()) < m_pixmap.width() &&
               std::abs(whole.y()) < m_pixmap.height()) {
        QRegion uncovered;
        m_pixmap.scroll(whole.x(), whole.y(), m_pixmap.rect(), &uncovered);
        m_key = std::move(key);
        for (const QRect &strip : uncovered) {
            // The region is in the pixmap's pixels; drawing is in logical ones.
            const QRect logical = QRectF(QPointF(strip.topLeft()) / dpr, QSizeF(strip.size()) / dpr).toAlignedRect();
            paint(logical, graph, nodes, view, painter.renderHints());
        }
        ++m_shifts;
    } else if (m_pending.isEmpty() && key.viewport == m_key.viewport && key.sameButTheEdgeLooks(m_key)) {
        // Only the hovered or the selected edge changed: the pixmap keeps
        // the rest, and where those edges run is stroked again.
        QRegion changed;
        auto add = [&](const std::optional<QString> &was, const std::optional<QString> &now) {
            if (was == now)
                return;
            for (const WorkflowEdge &edge : graph.edges) {
                if (edge.id != was && edge.id != now)
                    continue;
                const WorkflowNode *source = nodes.find(edge.fromNodeId);
                const WorkflowNode *target = nodes.find(edge.toNodeId);
                if (!source || !target)
                    continue;
                const QRectF world = workflow_paint::linkPaintBounds(workflow_geometry::outputAnchor(*source),
                                                                     workflow_geometry::inputAnchor(*target));
                const WorkflowViewport &v = key.viewport;
                changed += QRectF(QPointF(v.offsetX + world.left() * v.scale, v.offsetY + world.top() * v.scale),
                                  world.size() * v.scale)
                               .toAlignedRect()
                               .adjusted(-1, -1, 1, 1);
            }
        };
        add(m_key.hoverEdgeId, key.hoverEdgeId);
        add(m_key.selectedEdgeId, key.selectedEdgeId);
        m_key = std::move(key);
        m_pending = changed & QRect(QPoint(0, 0), size);
        m_previousShown = false;
        ++m_patches;
    } else {
        // Stroked afresh band by band within the budget. Until a band is
        // stroked it shows the last whole picture, moved to the new view,
        // where that showed the same graph (an edit keeps its edges or its
        // nodes), else nothing.
        const bool sameGraph = !m_pixmap.isNull() && key.size == m_key.size &&
                               key.devicePixelRatio == m_key.devicePixelRatio &&
                               (sameList(key.edges, m_key.edges) || sameList(key.nodes, m_key.nodes));
        if (!sameGraph) {
            m_previousShown = false;
        } else if (m_pending.isEmpty()) {
            // The old stand-in's memory is reused: a fresh canvas-sized
            // buffer costs its page faults in every frame it is taken.
            std::swap(m_previous, m_pixmap);
            m_previousViewport = m_key.viewport;
            m_previousShown = true;
        }
        if (m_pixmap.size() != size * dpr) {
            m_pixmap = QPixmap(size * dpr);
            // The stand-in's memory is taken with the pixmap's, in the
            // paint that takes a canvas-sized buffer anyway (the canvas's
            // first, or one at a new size): a fresh buffer costs its page
            // faults (on some machines near a frame) in the paint that first
            // fills it, and neither a zoom step nor the paint that finishes
            // opening a graph should pay that.
            m_previous = QPixmap(size * dpr);
            m_previous.fill(Qt::transparent);
            m_previousShown = false;
        }
        m_pixmap.setDevicePixelRatio(dpr);
        // Filling with a transparent colour is what gives a pixmap its alpha.
        m_pixmap.fill(Qt::transparent);
        m_key = std::move(key);
        m_pending = QRegion(QRect(QPoint(0, 0), size));
        ++m_redraws;
    }
    if (!m_pending.isEmpty())
        strokePending(graph, nodes, view, painter.renderHints(), budget);
    if (!m_pending.isEmpty() && m_previousShown) {
        const WorkflowViewport &was = m_previousViewport, &now = m_key.viewport;
        painter.save();
        painter.setClipRegion(m_pending, Qt::IntersectClip);
        painter.translate(now.offsetX, now.offsetY);
        painter.scale(now.scale / was.scale, now.scale / was.scale);
        painter.translate(-was.offsetX, -was.offsetY);
        painter.drawPixmap(0, 0, m_previous);
        painter.restore();
    }
    painter.drawPixmap(0, 0, m_pixmap);
}
