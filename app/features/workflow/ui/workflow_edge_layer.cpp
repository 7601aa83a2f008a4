#include "features/workflow/ui/workflow_edge_layer.h"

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

bool WorkflowEdgeLayer::Key::sameButTheOffset(const Key &other) const
{
    const bool sameNodes = movingNodeId ? sameRestingNodes(nodes, other.nodes, *movingNodeId)
                                        : sameList(nodes, other.nodes);
    return sameList(edges, other.edges) && sameNodes && movingNodeId == other.movingNodeId &&
           viewport.scale == other.viewport.scale && selectedEdgeId == other.selectedEdgeId &&
           hoverEdgeId == other.hoverEdgeId && size == other.size && devicePixelRatio == other.devicePixelRatio &&
           statuses == other.statuses;
}

void WorkflowEdgeLayer::paint(const QRect &area, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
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
    workflow_paint::paintEdges(p, graph, nodes, within, v.scale);
}

void WorkflowEdgeLayer::draw(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                             const workflow_paint::EdgeView &view, QSize size)
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    Key key{graph.edges,      graph.nodes,       graph.viewport, view.statuses, view.selectedEdgeId,
            view.hoverEdgeId, view.movingNodeId, size,           dpr};
    const bool kept = !m_pixmap.isNull() && key.sameButTheOffset(m_key);
    if (kept && key.viewport == m_key.viewport) {
        // The nodes it was stroked with stay in the key: a card dragged on
        // is compared with where the resting ones were then.
        painter.drawPixmap(0, 0, m_pixmap);
        return;
    }
    // A pan by whole device pixels moves the edges' pixels as they are: they
    // are shifted, and only the uncovered strips are stroked.
    const QPointF shift = QPointF(key.viewport.offsetX - m_key.viewport.offsetX,
                                  key.viewport.offsetY - m_key.viewport.offsetY) * dpr;
    const QPoint whole = shift.toPoint();
    if (kept && QPointF(whole) == shift && std::abs(whole.x()) < m_pixmap.width() &&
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
    } else {
        m_pixmap = QPixmap(size * dpr);
        m_pixmap.setDevicePixelRatio(dpr);
        // Filling with a transparent colour is what gives a pixmap its alpha.
        m_pixmap.fill(Qt::transparent);
        m_key = std::move(key);
        paint(QRect(QPoint(0, 0), size), graph, nodes, view, painter.renderHints());
        ++m_redraws;
    }
    painter.drawPixmap(0, 0, m_pixmap);
}
