#include "features/workflow/ui/workflow_edge_layer.h"

#include <QPaintDevice>
#include <QPainter>

namespace {
// While a key holds a list, its data cannot be freed and reused: the same
// address means the same elements.
template <typename T>
bool sameList(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}
} // namespace

bool WorkflowEdgeLayer::Key::sameAs(const Key &other) const
{
    return sameList(edges, other.edges) && sameList(nodes, other.nodes) && viewport == other.viewport &&
           selectedEdgeId == other.selectedEdgeId && hoverEdgeId == other.hoverEdgeId && size == other.size &&
           devicePixelRatio == other.devicePixelRatio && statuses == other.statuses;
}

void WorkflowEdgeLayer::draw(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                             const workflow_paint::EdgeView &view, QSize size)
{
    const qreal dpr = painter.device()->devicePixelRatioF();
    Key key{graph.edges,         graph.nodes,      graph.viewport, view.statuses, view.selectedEdgeId,
            view.hoverEdgeId, size, dpr};
    if (m_pixmap.isNull() || !key.sameAs(m_key)) {
        QPixmap pixmap(size * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHints(painter.renderHints());
        p.translate(graph.viewport.offsetX, graph.viewport.offsetY);
        p.scale(graph.viewport.scale, graph.viewport.scale);
        workflow_paint::paintEdges(p, graph, nodes, view, graph.viewport.scale);
        p.end();
        m_pixmap = pixmap;
        m_key = std::move(key);
        ++m_redraws;
    }
    painter.drawPixmap(0, 0, m_pixmap);
}
