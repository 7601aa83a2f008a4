/*
 * Maps canvas gestures onto the editor's shared providers: node selection, selected edge, hover,
 * lasso and draft connection, and through the graph controller the graph and its viewport. The
 * only state the object itself keeps is whether a background drag pans or lassoes, with its start
 * or last point, so a drag's start, updates and end must reach the same instance in that order.
 * Points go to world space through the viewport, and movements are divided by its scale.
 */
#include "features/workflow/controllers/workflow_canvas_interaction.h"

#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/providers/workflow_providers.h"

namespace geo = workflow_geometry;

namespace {
// Read afresh on each call, so every step sees the graph as the controller last left it.
const WorkflowGraph &graph() { return workflowGraphProvider().value(); }
double scale() { return graph().viewport.scale; }

// The hover node marks a draft's target, so it goes together with the draft.
void clearDraftConnection()
{
    workflowDraftConnectionProvider().set(std::nullopt);
    workflowHoverNodeIdProvider().set(std::nullopt);
}
} // namespace

void WorkflowCanvasInteraction::tapBackground()
{
    workflowSelectedNodeIdsProvider().set({});
    workflowSelectedEdgeIdProvider().set(std::nullopt);
    clearDraftConnection();
}

void WorkflowCanvasInteraction::backgroundDragStart(QPointF point, bool ctrlOrShift)
{
    // A drag that starts on a node sets neither flag, so the updates and end that follow do
    // nothing here.
    if (geo::findNodeAt(graph(), geo::screenToWorld(graph().viewport, point)))
        return;
    if (ctrlOrShift) {
        m_lassoing = true;
        m_lassoStart = point;
        // The lasso starts as a zero-size rectangle at the pressed point.
        workflowLassoProvider().set(WorkflowLasso{point, point});
    } else {
        m_panning = true;
        m_lastPanPoint = point;
    }
}

void WorkflowCanvasInteraction::backgroundDragUpdate(QPointF point)
{
    if (m_lassoing) {
        workflowLassoProvider().set(WorkflowLasso{m_lassoStart, point});
    } else if (m_panning) {
        // Each update moves the offset by the step since the last one: going from (100, 100) to
        // (110, 95) adds (10, −5), unscaled.
        const QPointF movement = point - m_lastPanPoint;
        m_lastPanPoint = point;
        const WorkflowViewport &v = graph().viewport;
        workflowGraphController().setViewport(
            v.copyWith({.offsetX = v.offsetX + movement.x(), .offsetY = v.offsetY + movement.y()}));
    }
}

void WorkflowCanvasInteraction::backgroundDragEnd()
{
    if (m_lassoing)
        finishLasso();
    // Both flags are cleared on every end, whichever drag it was.
    m_lassoing = false;
    m_panning = false;
}

void WorkflowCanvasInteraction::finishLasso()
{
    const std::optional<WorkflowLasso> lasso = workflowLassoProvider().value();
    // Cleared before anything else, so the rectangle goes even when it selects nothing.
    workflowLassoProvider().set(std::nullopt);
    if (!lasso)
        return;
    const WorkflowViewport &v = graph().viewport;
    // Normalised so any drag direction works: dragging from (200, 50) to (100, 150) gives a
    // rectangle from (100, 50) to (200, 150).
    const QRectF world =
        QRectF(geo::screenToWorld(v, lasso->start), geo::screenToWorld(v, lasso->current)).normalized();
    WorkflowNodeSelection hits;
    // Keeps each id once, in the order the geometry returns them.
    for (const QString &id : geo::nodesInRect(graph(), world)) {
        if (!hits.contains(id))
            hits.append(id);
    }
    // A lasso that hits no node leaves the previous selection as it was.
    if (!hits.isEmpty())
        workflowSelectedNodeIdsProvider().set(hits);
}

void WorkflowCanvasInteraction::tapNode(const QString &nodeId, bool ctrlOrShift)
{
    if (!ctrlOrShift) {
        workflowSelectedNodeIdsProvider().set({nodeId});
        workflowSelectedEdgeIdProvider().set(std::nullopt);
        return;
    }
    WorkflowNodeSelection selection = workflowSelectedNodeIdsProvider().value();
    // With a modifier the tap toggles the node in or out of the selection and leaves the selected
    // edge alone.
    if (selection.contains(nodeId))
        selection.removeAll(nodeId);
    else
        selection.append(nodeId);
    workflowSelectedNodeIdsProvider().set(selection);
}

void WorkflowCanvasInteraction::nodeDragUpdate(const QString &nodeId, QPointF movement)
{
    // At scale 2 a 10-pixel drag moves the node 5 world units, so it stays under the pointer.
    workflowGraphController().moveNodeBy(nodeId, movement / scale());
}

void WorkflowCanvasInteraction::nodeDragEnd(const QString &nodeId)
{
    const WorkflowNode *node = graph().findNode(nodeId);
    if (!node)
        return;
    // Snapping happens only on release, and the graph changes only when the snapped spot differs.
    const QPointF snapped = geo::snap(node->position);
    if (snapped != node->position)
        workflowGraphController().moveNode(nodeId, snapped);
}

void WorkflowCanvasInteraction::outputPortStart(const QString &nodeId)
{
    const WorkflowNode *node = graph().findNode(nodeId);
    if (!node)
        return;
    // A draft begins at the node's output anchor, in world coordinates.
    workflowDraftConnectionProvider().set(
        WorkflowDraftConnection{nodeId, WorkflowDraftConnection::kSourcePort, geo::outputAnchor(*node)});
}

void WorkflowCanvasInteraction::outputPortDragUpdate(QPointF movement)
{
    const std::optional<WorkflowDraftConnection> draft = workflowDraftConnectionProvider().value();
    if (!draft)
        return;
    // The end moves by the scaled movement, and the hovered target is found again at every step.
    const WorkflowDraftConnection moved = draft->copyWith(draft->end + movement / scale());
    workflowDraftConnectionProvider().set(moved);
    workflowHoverNodeIdProvider().set(geo::findInputTargetNodeId(graph(), moved.fromNodeId, moved.end));
}

void WorkflowCanvasInteraction::outputPortDragEnd()
{
    // The draft is cleared whether or not an input in reach took it.
    if (const std::optional<WorkflowDraftConnection> draft = workflowDraftConnectionProvider().value()) {
        if (const auto target = geo::findInputTargetNodeId(graph(), draft->fromNodeId, draft->end))
            workflowGraphController().connectPorts(draft->fromNodeId, *target);
    }
    clearDraftConnection();
}

void WorkflowCanvasInteraction::inputPortTap(const QString &nodeId)
{
    const std::optional<WorkflowDraftConnection> draft = workflowDraftConnectionProvider().value();
    // When connectPorts refuses, the draft stays, so another input can still be tapped.
    if (draft && workflowGraphController().connectPorts(draft->fromNodeId, nodeId))
        clearDraftConnection();
}

void WorkflowCanvasInteraction::tapEdge(const QString &edgeId)
{
    workflowSelectedEdgeIdProvider().set(edgeId);
    workflowSelectedNodeIdsProvider().set({});
}

void WorkflowCanvasInteraction::hoverEdge(const QString &edgeId) { workflowHoverEdgeIdProvider().set(edgeId); }

void WorkflowCanvasInteraction::leaveEdge(const QString &edgeId)
{
    // Clears only when the leave is for the edge still hovered, so a late leave from one edge does
    // not undo the hover of another.
    if (workflowHoverEdgeIdProvider().value() == edgeId)
        workflowHoverEdgeIdProvider().set(std::nullopt);
}

void WorkflowCanvasInteraction::scroll(QPointF point, double verticalDelta)
{
    workflowGraphController().setViewport(geo::zoomAt(graph().viewport, point, verticalDelta));
}

// With both an edge and nodes selected, both are deleted.
void WorkflowCanvasInteraction::deleteSelected()
{
    if (const std::optional<QString> edge = workflowSelectedEdgeIdProvider().value()) {
        workflowGraphController().disconnectEdge(*edge);
        workflowSelectedEdgeIdProvider().set(std::nullopt);
    }
    const WorkflowNodeSelection selection = workflowSelectedNodeIdsProvider().value();
    if (!selection.isEmpty()) {
        workflowGraphController().removeNodes(selection);
        workflowSelectedNodeIdsProvider().set({});
    }
}

void WorkflowCanvasInteraction::cancel()
{
    workflowDraftConnectionProvider().set(std::nullopt);
    workflowSelectedNodeIdsProvider().set({});
    workflowSelectedEdgeIdProvider().set(std::nullopt);
    // The lassoing flag is left as it is; at backgroundDragEnd finishLasso finds no lasso and
    // returns.
    workflowLassoProvider().set(std::nullopt);
}
