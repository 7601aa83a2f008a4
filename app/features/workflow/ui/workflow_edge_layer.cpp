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

bool WorkflowEdgeLayer::Key::sameButTheView(const Key &other) const
{
    const bool sameNodes =
        movingNodeId ? sameRestingNodes(nodes, other.nodes, *movingNodeId) : sameList(nodes, other.nodes);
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

bool WorkflowEdgeLayer::stroke(Band &band, const WorkflowGraph &graph, const WorkflowEdgePlacement &placement,
                               const workflow_paint::EdgeView &view, QPainter::RenderHints hints,
                               WorkflowPaintBudget &budget)
{
    const WorkflowViewport &v = graph.viewport;
    const QRect &area = band.area;
    QRectF world(QPointF((area.left() - v.offsetX) / v.scale, (area.top() - v.offsetY) / v.scale),
                 QSizeF(area.width() / v.scale, area.height() / v.scale));
    if (view.visible)
        world = view.visible->intersected(world);
    const int cost = v.scale >= workflow_paint::kDetailScale ? WorkflowPaintBudget::kEdgeCost : 1;
    const std::vector<WorkflowEdgePlacement::Placed> &placed = placement.placed();
    const std::vector<WorkflowEdgePlacement::Box> &boxes = placement.boxes();
    std::vector<workflow_paint::EdgeStroke> strokes;
    // An edge between the same two nodes as the edge looked at just before
    // it, neither of them selected or hovered, is drawn as that one was:
    // passed over without working out its look (a file may hold any number
    // of such edges in a row).
    const WorkflowEdgePlacement::Placed *last = nullptr;
    bool lastPlain = false;
    int looks = 0;
    size_t i = band.next;
    for (; i < placed.size(); ++i) {
        if (looks >= 1024) {
            budget.edgesLooked(looks);
            looks = 0;
            if (!budget.edgesAllowed())
                break;
        }
        ++looks;
        if (!boxes[i].meets(world))
            continue;
        const WorkflowEdgePlacement::Placed &edgeAt = placed[i];
        const WorkflowEdge &edge = graph.edges[edgeAt.edge];
        if (view.movingNodeId && (edge.fromNodeId == *view.movingNodeId || edge.toNodeId == *view.movingNodeId))
            continue;
        const bool plain = view.selectedEdgeId != edge.id && view.hoverEdgeId != edge.id;
        if (plain && lastPlain && last->source == edgeAt.source && last->target == edgeAt.target)
            continue;
        looks += WorkflowPaintBudget::kEdgeLookCost;
        workflow_paint::EdgeStroke look = workflow_paint::edgeStroke(edge, edgeAt.from, edgeAt.to, view);
        if (band.stroked.contains(look)) {
            last = &edgeAt;
            lastPlain = plain;
            continue;
        }
        budget.edgesLooked(looks);
        looks = 0;
        if (!budget.strokeAllowed())
            break; // looked at again by the next paint
        last = &edgeAt;
        lastPlain = plain;
        budget.edgeStroked(cost);
        band.stroked.insert(look);
        strokes.push_back(std::move(look));
    }
    budget.edgesLooked(looks);
    band.next = i;
    if (!strokes.empty()) {
        QPainter p(&m_pixmap);
        p.setRenderHints(hints);
        p.setClipRect(area);
        p.translate(v.offsetX, v.offsetY);
        p.scale(v.scale, v.scale);
        workflow_paint::strokeEdges(p, strokes, world, v.scale);
        m_strokedInFrame += int(strokes.size());
    }
    return i == placed.size();
}

void WorkflowEdgeLayer::strokePending(const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                                      WorkflowEdgePlacement &placement, const workflow_paint::EdgeView &view,
                                      QPainter::RenderHints hints, WorkflowPaintBudget &budget)
{
    // An edge is stroked once per band it crosses, so a band's breadth
    // bounds the pixels of one stroke.
    constexpr int kBand = 48;
    placement.follow(graph.edges, graph.nodes, nodes);
    while (!m_pending.isEmpty() && budget.edgesAllowed()) {
        if (!m_band) {
            // Across the longer side of what is pending: rows of the whole
            // canvas, or one strip uncovered by a sideways pan whole.
            const QRect first = *m_pending.begin(), pending = m_pending.boundingRect();
            const QRect band = pending.height() > pending.width() ? QRect(first.left(), 0, kBand, m_key.size.height())
                                                                  : QRect(0, first.top(), m_key.size.width(), kBand);
            m_band = Band{band.intersected(pending), 0, {}};
            QPainter p(&m_pixmap);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(m_band->area, Qt::transparent);
        }
        if (!stroke(*m_band, graph, placement, view, hints, budget))
            break;
        m_pending -= m_band->area;
        m_band.reset();
    }
    if (!m_pending.isEmpty())
        budget.leftOver = true;
}

void WorkflowEdgeLayer::draw(QPainter &painter, const WorkflowGraph &graph, const WorkflowNodeIndex &nodes,
                             WorkflowEdgePlacement &placement, const workflow_paint::EdgeView &view, QSize size,
                             WorkflowPaintBudget &budget)
{
    m_strokedInFrame = 0;
    const qreal dpr = painter.device()->devicePixelRatioF();
    Key key{graph.edges,
            graph.nodes,
            graph.viewport,
            view.statuses,
            view.selectedEdgeId,
            view.hoverEdgeId,
            view.movingNodeId,
            size,
            dpr};
    const bool sameEdges = !m_pixmap.isNull() && key.sameButTheView(m_key);
    // A pan by whole device pixels moves the edges' pixels as they are: they
    // are shifted, and only the uncovered strips are stroked (within the
    // budget, as bands of the pending area). What was still pending moves
    // with them when the shift is a whole number of logical pixels too.
    const QPointF shift =
        QPointF(key.viewport.offsetX - m_key.viewport.offsetX, key.viewport.offsetY - m_key.viewport.offsetY) * dpr;
    const QPoint whole = shift.toPoint();
    const QPointF logical = QPointF(whole) / dpr;
    const bool pendingMoves = m_pending.isEmpty() || logical == QPointF(logical.toPoint());
    if (sameEdges && key.viewport == m_key.viewport) {
        // The nodes it was stroked with stay in the key: a card dragged on
        // is compared with where the resting ones were then.
    } else if (sameEdges && pendingMoves && key.viewport.scale == m_key.viewport.scale && QPointF(whole) == shift &&
               std::abs(whole.x()) < m_pixmap.width() && std::abs(whole.y()) < m_pixmap.height()) {
        if (m_pending.isEmpty())
            m_previousShown = false;
        QRegion uncovered;
        m_pixmap.scroll(whole.x(), whole.y(), m_pixmap.rect(), &uncovered);
        m_key = std::move(key);
        const QRect canvas(QPoint(0, 0), size);
        m_pending.translate(logical.toPoint());
        m_pending &= canvas;
        if (m_band) {
            m_band->area = m_band->area.translated(logical.toPoint()) & canvas;
            if (m_band->area.isEmpty())
                m_band.reset();
        }
        for (const QRect &strip : uncovered) {
            // The region is in the pixmap's pixels; drawing is in logical ones.
            m_pending += QRectF(QPointF(strip.topLeft()) / dpr, QSizeF(strip.size()) / dpr).toAlignedRect() & canvas;
        }
        ++m_shifts;
    } else if (m_pending.isEmpty() && key.viewport == m_key.viewport && key.sameButTheEdgeLooks(m_key)) {
        // Only the hovered or the selected edge changed: the pixmap keeps
        // the rest, and where those edges run is stroked again.
        QRegion changed;
        placement.follow(graph.edges, graph.nodes, nodes);
        auto add = [&](const std::optional<QString> &was, const std::optional<QString> &now) {
            if (was == now)
                return;
            for (const WorkflowEdgePlacement::Placed &edge : placement.placed()) {
                const QString &id = graph.edges[edge.edge].id;
                if (id != was && id != now)
                    continue;
                const QRectF world = workflow_paint::linkPaintBounds(edge.from, edge.to);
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
        m_band.reset();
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
        m_band.reset();
        ++m_redraws;
    }
    if (!m_pending.isEmpty())
        strokePending(graph, nodes, placement, view, painter.renderHints(), budget);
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
