/*
 * Draws the workflow graph from the shared providers and turns mouse, wheel and key input into
 * calls on m_interaction. A left press records what lies under the pointer in m_press; moving past
 * the drag distance turns it into a drag of a port, a node or the background, and the release
 * either ends that drag or counts as a tap. Without a press, pointer moves set the hover, which
 * drives per-node hover values that a timer animates and that are repainted only where the cards
 * are. Painting goes into a kept buffer under a time budget, and later zero-delay repaints finish
 * what the budget leaves.
 */
#include "features/workflow/ui/workflow_canvas.h"

#include "core/state/watch.h"
#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/providers/workflow_providers.h"
#include "features/workflow/ui/workflow_canvas_painter.h"
#include "features/workflow/ui/workflow_empty_hint.h"
#include "features/workflow/ui/workflow_node_look.h"
#include "ui/look/motion.h"
#include "ui/look/theme.h"
#include "ui/widgets/card_frame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWheelEvent>
#include <algorithm>

namespace geo = workflow_geometry;
namespace tw = theme::workflow;

namespace {
// A port dot is hit within the radius of its hovered size.
constexpr double kPortHitRadius = 8.0;

// True when either Control or Shift is among the modifiers.
bool ctrlOrShift(Qt::KeyboardModifiers modifiers) { return modifiers & (Qt::ControlModifier | Qt::ShiftModifier); }

// Compares squared distances, so no root is taken: an offset of (6, 5) gives 61, which is within a
// radius of 8 (64).
bool near(QPointF a, QPointF b, double radius)
{
    const QPointF d = a - b;
    return QPointF::dotProduct(d, d) <= radius * radius;
}

// Moves `value` towards `target` by the share of an animation of `durationMs`
// that `elapsedMs` is; true while it has not arrived.
bool approach(double &value, double target, double elapsedMs, int durationMs)
{
    // The step is the elapsed share of the whole 0..1 range: 16 ms of a 160 ms animation moves
    // 0.1, and the value is clamped at the target so it never overshoots. With animations frozen
    // the value jumps to the target at once.
    const double step = ui::animationsFrozen() ? 1.0 : elapsedMs / durationMs;
    value = value < target ? std::min(target, value + step) : std::max(target, value - step);
    return value != target;
}
} // namespace

WorkflowCanvas::WorkflowCanvas(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowCanvas"));
    // Focus comes only from a click, so Delete and Escape reach the canvas once it has been
    // clicked or has taken focus itself.
    setFocusPolicy(Qt::ClickFocus);
    // Tracking delivers moves without a pressed button, which the hover relies on.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    auto repaint = [this] { update(); };
    watch(workflowGraphProvider, this, repaint);
    // The empty canvas says how nodes come onto it.
    m_emptyHint = new WorkflowEmptyHint(this);
    m_emptyHint->adjustSize();
    watch(workflowGraphProvider, this,
          [this](const WorkflowGraph &graph) { m_emptyHint->setVisible(graph.nodes.isEmpty()); });
    watch(workflowSelectedNodeIdsProvider, this, repaint);
    watch(workflowSelectedEdgeIdProvider, this, repaint);
    // Repaints only the area of the edge that lost the hover and of the one that gained it; the
    // new id is read after the old edge's area has been queued.
    watch(workflowHoverEdgeIdProvider, this, [this] {
        updateEdge(m_hoverEdge);
        m_hoverEdge = workflowHoverEdgeIdProvider().value();
        updateEdge(m_hoverEdge);
    });
    watch(workflowHoverNodeIdProvider, this, repaint);
    watch(workflowLassoProvider, this, repaint);
    watch(workflowDraftConnectionProvider, this, repaint);
    watch(workflowNodeRunStatusProvider, this, repaint);

    // A single-shot, zero-delay update runs once control returns to the event loop, finishing what
    // the last paint left undone.
    m_finish.setSingleShot(true);
    m_finish.setInterval(0);
    connect(&m_finish, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // About sixty hover-animation steps a second.
    m_animation.setInterval(16);
    connect(&m_animation, &QTimer::timeout, this, &WorkflowCanvas::stepAnimations);
}

// The index is a cache, rebuilt only when the graph's node list no longer shares its data, so
// frames between graph changes reuse it.
const WorkflowNodeIndex &WorkflowCanvas::nodeIndex() const
{
    const QList<WorkflowNode> &nodes = workflowGraphProvider().value().nodes;
    if (!m_nodeIndex.indexes(nodes))
        m_nodeIndex = WorkflowNodeIndex(nodes);
    return m_nodeIndex;
}

// Brought up to date with the current edges, nodes and node index on every call before it is
// handed out.
const WorkflowEdgePlacement &WorkflowCanvas::edgePlacement() const
{
    const WorkflowGraph &graph = workflowGraphProvider().value();
    m_edgePlacement.follow(graph.edges, graph.nodes, nodeIndex());
    return m_edgePlacement;
}

std::vector<qsizetype> WorkflowCanvas::shownCards(const QRectF &visible) const
{
    // From the topmost card down, while the screen they cover stays within
    // the budget's share: a deeper pile lies under the cards shown.
    const QList<WorkflowNode> &nodes = workflowGraphProvider().value().nodes;
    const double scale = workflowGraphProvider().value().viewport.scale;
    // The limit is in canvas pixels: the budget's share of the widget's area.
    const double limit = WorkflowPaintBudget::kCardCover * width() * height();
    std::vector<qsizetype> shown;
    double covered = 0;
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        const QRectF bounds = workflow_paint::cardPaintBounds(nodes[i]).intersected(visible);
        if (bounds.isEmpty())
            continue;
        // World area times scale squared gives screen pixels: a 184 by 88 card at scale 0.5 covers
        // 4048 pixels.
        covered += bounds.width() * bounds.height() * scale * scale;
        // The topmost visible card is kept even when it alone exceeds the limit; the cap on the
        // card count applies as well.
        if ((covered > limit && !shown.empty()) || shown.size() >= size_t(WorkflowPaintBudget::kCardsShown))
            break;
        shown.push_back(i);
    }
    // Put back into node order so cards are painted bottom first and the topmost ends up on top.
    std::reverse(shown.begin(), shown.end());
    return shown;
}

// Nodes are tried from last to first, matching the drawing order in which the last lies on top;
// edges are tried only when no node is hit.
WorkflowCanvas::Hit WorkflowCanvas::hitAt(QPointF canvasPoint) const
{
    const WorkflowGraph &graph = workflowGraphProvider().value();
    const QPointF p = geo::screenToWorld(graph.viewport, canvasPoint);
    for (qsizetype i = graph.nodes.size() - 1; i >= 0; --i) {
        const WorkflowNode &node = graph.nodes[i];
        const QRectF box = geo::nodeBox(node);
        // The port dots sit on the box's sides: nothing of the node is hit
        // outside the box grown by their radius.
        if (!box.adjusted(-kPortHitRadius, -kPortHitRadius, kPortHitRadius, kPortHitRadius).contains(p))
            continue;
        const QString kind = node.kind();
        // Ports win over the card and count even in the part of their dot that lies outside the
        // box; an output node offers no output port and an input node no input port.
        if (kind != QLatin1String("output") && near(p, geo::outputAnchor(node), kPortHitRadius))
            return {Hit::OutputPort, node.id};
        if (kind != QLatin1String("input") && near(p, geo::inputAnchor(node), kPortHitRadius))
            return {Hit::InputPort, node.id};
        if (box.contains(p))
            return {Hit::Card, node.id};
    }
    const std::vector<WorkflowEdgePlacement::Placed> &edges = edgePlacement().placed();
    // Edges are tried from the last placed one back, each by the square around its midpoint.
    for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
        if (geo::edgeHitBox(it->from, it->to).contains(p))
            return {Hit::Edge, graph.edges[it->edge].id};
    }
    // Nothing lies under the point, so the default Hit is returned.
    return {};
}

void WorkflowCanvas::paintEvent(QPaintEvent *event)
{
    // The canvas is drawn into a buffer without a clip, then copied within
    // its rounded outline: under a shaped clip every copy of a cached
    // picture takes the raster engine's slow path, so only the strips that
    // hold the corners are copied through it.
    const qreal dpr = devicePixelRatioF();
    // The buffer is kept between paints and replaced only when the widget's size or device pixel
    // ratio changes.
    if (m_frame.size() != size() * dpr || m_frame.devicePixelRatio() != dpr) {
        m_frame = QPixmap(size() * dpr);
        m_frame.setDevicePixelRatio(dpr);
    }
    // The paint's own clock: the budget's time counts from here.
    WorkflowPaintBudget budget;
    budget.start(workflowGraphProvider().value().nodes.size(), workflowGraphProvider().value().edges.size());
    QPainter p(&m_frame);
    // Only the damaged region is repainted into the buffer; the rest keeps the previous frame,
    // which is why the buffer is a member.
    p.setClipRegion(event->region());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The background picture is rebuilt only on a change of size or pixel ratio.
    if (m_background.deviceIndependentSize().toSize() != size() || m_background.devicePixelRatio() != dpr)
        m_background = workflow_paint::canvasBackground(size(), dpr);
    p.drawPixmap(0, 0, m_background);

    const WorkflowGraph &graph = workflowGraphProvider().value();
    const WorkflowNodeIndex &nodes = nodeIndex();
    const WorkflowRunStatuses &statuses = workflowNodeRunStatusProvider().value();
    // Only what reaches the screen is drawn.
    const QRectF visible = QRectF(geo::screenToWorld(graph.viewport, QPointF(0, 0)),
                                  geo::screenToWorld(graph.viewport, QPointF(width(), height())))
                               .normalized();
    workflow_paint::EdgeView edges;
    edges.statuses = statuses;
    edges.selectedEdgeId = workflowSelectedEdgeIdProvider().value();
    edges.hoverEdgeId = workflowHoverEdgeIdProvider().value();
    edges.visible = visible;
    // A dragged card's edges are stroked every frame over the others, which
    // rest in the layer; at the drop the layer takes them all again.
    if (m_press && m_press->dragging && (m_press->hit.kind == Hit::Card || m_press->hit.kind == Hit::InputPort))
        edges.movingNodeId = m_press->hit.id;
    // The edge layer is drawn in canvas pixels; its stroke count starts m_edgesStroked, and the
    // moving edges below are added to it.
    m_edges.draw(p, graph, nodes, m_edgePlacement, edges, size(), budget);
    m_edgesStroked = m_edges.strokedInFrame();
    p.save();
    // From here on, coordinates are in world units: a world point p lands at offset + p × scale.
    p.translate(graph.viewport.offsetX, graph.viewport.offsetY);
    p.scale(graph.viewport.scale, graph.viewport.scale);
    const double scale = graph.viewport.scale;
    if (edges.movingNodeId) {
        edges.part = workflow_paint::EdgePart::Moving;
        // The dragged node's edges are stroked again on top, in world coordinates.
        m_edgesStroked += workflow_paint::paintEdges(p, graph, nodes, edges, scale);
    }
    const std::optional<WorkflowDraftConnection> &draft = workflowDraftConnectionProvider().value();
    // The draft connection lies over the edges but under the cards.
    if (draft)
        workflow_paint::paintDraftConnection(p, nodes, *draft);
    const WorkflowNodeSelection &selection = workflowSelectedNodeIdsProvider().value();
    const std::optional<QString> &target = workflowHoverNodeIdProvider().value();
    // Starts a frame for the card drawer before the shown cards are drawn in node order.
    m_cards.beginFrame();
    for (const qsizetype shown : shownCards(visible)) {
        const WorkflowNode &node = graph.nodes[shown];
        workflow_paint::NodeCardView view;
        view.status = workflow_look::statusOf(statuses, node.id);
        view.selected = selection.contains(node.id);
        // A card is marked as the connection target only while a connection is being dragged.
        view.connectionTarget = draft.has_value() && target == node.id;
        // Hover values run from 0 to 1, and are 0 for a node with none.
        view.hover = m_cardHover.value(node.id);
        view.inputPortHover = m_inputHover.value(node.id);
        view.outputPortHover = m_outputHover.value(node.id);
        m_cards.draw(p, node, view, scale, budget);
    }
    p.restore();

    // Drawn after the transform is restored, so the lasso is painted without the view's offset and
    // scale.
    if (const std::optional<WorkflowLasso> &lasso = workflowLassoProvider().value())
        workflow_paint::paintLasso(p, *lasso);
    p.end();

    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const int corner = tw::kCanvasRadius;
    // The middle band, without the rounded corners, is copied under a plain rectangle clip.
    out.setClipRect(rect().adjusted(0, corner, 0, -corner));
    out.drawPixmap(0, 0, m_frame);
    for (const QRect &strip : {QRect(0, 0, width(), corner), QRect(0, height() - corner, width(), corner)}) {
        // Within a strip the canvas's outline runs as that of a rectangle
        // twice the strip's height at the same side: only that is rasterised.
        QPainterPath outline;
        // With a corner of 12 and a height of 400, the bottom strip spans y 388 to 400 and the
        // rounded rectangle y 376 to 400, so its lower rounding falls inside the strip.
        const QRectF twice = strip.top() == 0 ? QRectF(0, 0, width(), 2 * corner)
                                              : QRectF(0, height() - 2 * corner, width(), 2 * corner);
        outline.addRoundedRect(twice, tw::kCanvasRadius, tw::kCanvasRadius);
        out.setClipRect(strip);
        out.setClipPath(outline, Qt::IntersectClip);
        // The source rectangle is in buffer pixels: at a ratio of 2, the strip (0, 0, w, 12) reads
        // (0, 0, 2w, 24).
        out.drawPixmap(strip, m_frame, QRectF(QPointF(strip.topLeft()) * dpr, QSizeF(strip.size()) * dpr));
    }

    // The canvas shares the page's colour; its outline shows where it ends.
    out.setClipping(false);
    ui::paintCardFrame(out, rect(), tw::kCanvasRadius, tw::canvasBorder, Qt::NoBrush);
    // What the budget left is finished by the paints that follow, one per
    // turn of the event loop.
    m_leftOver = budget.leftOver;
    // With nothing left over, no extra paint is scheduled.
    if (m_leftOver)
        m_finish.start();
}

void WorkflowCanvas::mousePressEvent(QMouseEvent *event)
{
    // Only a left press starts a gesture, and not while another is in progress; other presses are
    // ignored so the parent may take them.
    if (event->button() != Qt::LeftButton || m_press) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    // The hit is taken at the press and held for the whole gesture; both start and last begin at
    // the press point, and dragging starts false.
    m_press = Press{hitAt(point), point, point, false, ctrlOrShift(event->modifiers())};
    event->accept();
}

void WorkflowCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (!m_press) {
        // With no gesture in progress, moves only update the hover.
        setHover(hitAt(point));
        return;
    }
    if (!m_press->dragging) {
        // Below the platform's drag distance, counted as |dx| + |dy|, the press can still become a
        // tap.
        if ((point - m_press->start).manhattanLength() < QApplication::startDragDistance())
            return;
        m_press->dragging = true;
        // Ctrl or Shift held at the press or when the drag is recognised.
        beginDrag(point, m_press->ctrlOrShift || ctrlOrShift(event->modifiers()));
    } else {
        dragTo(point);
    }
}

void WorkflowCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // A release of another button, or one without a press of ours, is ignored.
    if (event->button() != Qt::LeftButton || !m_press)
        return;
    if (m_press->dragging)
        endDrag();
    else
        tap();
    m_press.reset();
    // The hover was frozen during the press, so it is taken afresh at the release point.
    setHover(hitAt(event->position()));
}

void WorkflowCanvas::beginDrag(QPointF point, bool withModifier)
{
    const Hit &hit = m_press->hit;
    // The first movement is measured from the press point, so the distance covered before the drag
    // was recognised is not lost; later steps measure from last.
    const QPointF movement = point - m_press->start;
    m_press->last = point;
    switch (hit.kind) {
    // Dragging from an output port starts a connection and moves its loose end.
    case Hit::OutputPort:
        m_interaction.outputPortStart(hit.id);
        m_interaction.outputPortDragUpdate(movement);
        break;
    case Hit::Card:
    // Dragging by the input port moves the node as dragging its card does.
    case Hit::InputPort:
        m_interaction.nodeDragUpdate(hit.id, movement);
        break;
    case Hit::Background:
    case Hit::Edge:
        // A background or edge drag takes focus and begins at the press point, with the modifier
        // flag handed on.
        setFocus(Qt::MouseFocusReason);
        m_interaction.backgroundDragStart(m_press->start, withModifier);
        m_interaction.backgroundDragUpdate(point);
        break;
    }
}

void WorkflowCanvas::dragTo(QPointF point)
{
    // Node and port drags take the step since the last move; the background drag takes the
    // absolute point.
    const QPointF movement = point - m_press->last;
    m_press->last = point;
    switch (m_press->hit.kind) {
    case Hit::OutputPort:
        m_interaction.outputPortDragUpdate(movement);
        break;
    case Hit::Card:
    case Hit::InputPort:
        m_interaction.nodeDragUpdate(m_press->hit.id, movement);
        break;
    case Hit::Background:
    case Hit::Edge:
        m_interaction.backgroundDragUpdate(point);
        break;
    }
}

void WorkflowCanvas::endDrag()
{
    // Each drag kind ends with the end call matching the calls that began and updated it.
    switch (m_press->hit.kind) {
    case Hit::OutputPort:
        m_interaction.outputPortDragEnd();
        break;
    case Hit::Card:
    case Hit::InputPort:
        m_interaction.nodeDragEnd(m_press->hit.id);
        break;
    case Hit::Background:
    case Hit::Edge:
        m_interaction.backgroundDragEnd();
        break;
    }
}

void WorkflowCanvas::tap()
{
    const Hit &hit = m_press->hit;
    switch (hit.kind) {
    // Taking focus on a background or card tap lets the keyboard shortcuts reach the canvas.
    case Hit::Background:
        setFocus(Qt::MouseFocusReason);
        m_interaction.tapBackground();
        break;
    case Hit::Card:
        setFocus(Qt::MouseFocusReason);
        m_interaction.tapNode(hit.id, m_press->ctrlOrShift);
        break;
    case Hit::OutputPort:
        // A tap on an output port starts a connection as a drag would, without moving its end.
        m_interaction.outputPortStart(hit.id);
        break;
    case Hit::InputPort:
        m_interaction.inputPortTap(hit.id);
        break;
    case Hit::Edge:
        m_interaction.tapEdge(hit.id);
        break;
    }
}

void WorkflowCanvas::wheelEvent(QWheelEvent *event)
{
    // A positive angle is a roll away from the user: scrolling up, zooming in.
    m_interaction.scroll(event->position(), -event->angleDelta().y());
    event->accept();
}

void WorkflowCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // Auto-repeats are accepted but ignored, so holding the key deletes once; these keys are
        // never passed on.
        if (!event->isAutoRepeat())
            m_interaction.deleteSelected();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (!event->isAutoRepeat())
            m_interaction.cancel();
        event->accept();
        return;
    default:
        // Other keys go to QWidget's handler.
        QWidget::keyPressEvent(event);
    }
}

void WorkflowCanvas::leaveEvent(QEvent *event)
{
    // During a press the hover is kept; otherwise leaving clears it, tells the interaction that
    // the edge was left and restores the cursor.
    if (!m_press && m_hover) {
        if (m_hover->kind == Hit::Edge)
            m_interaction.leaveEdge(m_hover->id);
        m_hover.reset();
        unsetCursor();
        // One step is taken at once, so the hover values start towards their resting state.
        stepAnimations();
    }
    QWidget::leaveEvent(event);
}

void WorkflowCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The hint in the middle (placed by hand: a layout would hand its size
    // hints up to whatever holds the canvas).
    m_emptyHint->move((width() - m_emptyHint->width()) / 2, (height() - m_emptyHint->height()) / 2);
}

void WorkflowCanvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on the first show only, so shortcuts work before any click; later shows leave
    // focus where it is.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void WorkflowCanvas::setHover(const Hit &hit)
{
    // The background counts as no hover; an unchanged hover returns before touching the cursor or
    // the animation.
    const std::optional<Hit> next = hit.kind == Hit::Background ? std::nullopt : std::optional<Hit>(hit);
    if (next == m_hover)
        return;
    // The interaction hears leaveEdge before hoverEdge, so it is told of at most one hovered edge
    // at a time.
    if (m_hover && m_hover->kind == Hit::Edge)
        m_interaction.leaveEdge(m_hover->id);
    m_hover = next;
    if (m_hover && m_hover->kind == Hit::Edge)
        m_interaction.hoverEdge(m_hover->id);
    // Ports and edges show the pointing hand; cards keep the default cursor.
    const bool pointing = m_hover && m_hover->kind != Hit::Card;
    if (pointing)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // The clock restarts so the first step sees almost no elapsed time; the timer carries the
    // animation on only when animations are not frozen, because then one step already reaches the
    // targets.
    m_animationClock.start();
    stepAnimations();
    if (!ui::animationsFrozen())
        m_animation.start();
}

void WorkflowCanvas::stepAnimations()
{
    // 16 ms is assumed when the clock has never been started.
    const double elapsed = m_animationClock.isValid() ? double(m_animationClock.restart()) : 16.0;
    // The card is raised for a hover on the card or on either of its ports, but not for an edge.
    const QString hoveredNode = m_hover && m_hover->kind != Hit::Edge ? m_hover->id : QString();
    bool moving = false;
    // The active id starts at 0, and each value moves towards 1 if it is the active one and
    // towards 0 otherwise; a value that reaches 0 is dropped, so the hashes hold only nodes that
    // show some hover.
    auto step = [&](QHash<QString, double> &values, const QString &active, int durationMs) {
        if (!active.isEmpty() && !values.contains(active))
            values.insert(active, 0.0);
        for (auto it = values.begin(); it != values.end();) {
            moving |= approach(it.value(), it.key() == active ? 1.0 : 0.0, elapsed, durationMs);
            it = it.value() == 0.0 && it.key() != active ? values.erase(it) : std::next(it);
        }
    };
    // Every node with a hover value before or after the step changes its look.
    QSet<QString> changed;
    // Ids are gathered before and after the step, so a node whose value dropped out in this step
    // is still repainted at 0.
    for (const QHash<QString, double> *values : {&m_cardHover, &m_inputHover, &m_outputHover})
        changed.unite(QSet<QString>(values->keyBegin(), values->keyEnd()));
    step(m_cardHover, hoveredNode, tw::kCardAnimationMs);
    step(m_inputHover, m_hover && m_hover->kind == Hit::InputPort ? m_hover->id : QString(), tw::kPortAnimationMs);
    step(m_outputHover, m_hover && m_hover->kind == Hit::OutputPort ? m_hover->id : QString(), tw::kPortAnimationMs);
    for (const QHash<QString, double> *values : {&m_cardHover, &m_inputHover, &m_outputHover})
        changed.unite(QSet<QString>(values->keyBegin(), values->keyEnd()));
    // The timer stops once every value has reached its target.
    if (!moving)
        m_animation.stop();
    updateCards(changed);
}

QRect WorkflowCanvas::onScreen(const QRectF &world) const
{
    const WorkflowViewport &v = workflowGraphProvider().value().viewport;
    // Rounded out to whole pixels and grown by one on each side, so antialiased edges are
    // repainted too.
    return QRectF(geo::worldToScreen(v, world.topLeft()), geo::worldToScreen(v, world.bottomRight()))
        .normalized()
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

void WorkflowCanvas::updateCards(const QSet<QString> &nodeIds)
{
    const QList<WorkflowNode> &nodes = workflowGraphProvider().value().nodes;
    QRegion region;
    for (const WorkflowNode &node : nodes) {
        // Ids may repeat: every card with the id shows the hover.
        if (nodeIds.contains(node.id))
            region += onScreen(workflow_paint::cardPaintBounds(node));
    }
    if (!region.isEmpty())
        update(region);
}

void WorkflowCanvas::updateEdge(const std::optional<QString> &edgeId)
{
    if (!edgeId)
        return;
    const QList<WorkflowEdge> &edges = workflowGraphProvider().value().edges;
    // Every placed edge carrying that id gets its area repainted.
    for (const WorkflowEdgePlacement::Placed &edge : edgePlacement().placed()) {
        if (edges[edge.edge].id == *edgeId)
            update(onScreen(workflow_paint::linkPaintBounds(edge.from, edge.to)));
    }
}
