#pragma once
// What each gesture on the workflow canvas does to the editor state. Points
// are canvas pixels; movements are canvas pixels too and are divided by the
// view's scale here. The canvas widget finds what is under the pointer and
// calls one of these; tests call them directly.
#include <QPointF>
#include <QString>

class WorkflowCanvasInteraction {
public:
    // The empty background.
    void tapBackground();
    void backgroundDragStart(QPointF point, bool ctrlOrShift);
    void backgroundDragUpdate(QPointF point);
    void backgroundDragEnd();

    // A node card.
    void tapNode(const QString &nodeId, bool ctrlOrShift);
    void nodeDragUpdate(const QString &nodeId, QPointF movement);
    // Snaps the node to the grid where it was dropped.
    void nodeDragEnd(const QString &nodeId);

    // A node's output port: a tap or a drag start begins a connection at its
    // anchor; a drag moves its end; the drag's end connects to the nearest
    // input anchor in reach.
    void outputPortStart(const QString &nodeId);
    void outputPortDragUpdate(QPointF movement);
    void outputPortDragEnd();
    // A node's input port: completes a connection begun by a tap.
    void inputPortTap(const QString &nodeId);

    // The hit box in the middle of an edge.
    void tapEdge(const QString &edgeId);
    void hoverEdge(const QString &edgeId);
    void leaveEdge(const QString &edgeId);

    // One mouse-wheel step at the point.
    void scroll(QPointF point, double verticalDelta);

    // Delete or Backspace.
    void deleteSelected();
    // Escape: the connection, the selection, the selected edge and the lasso go.
    void cancel();

    bool isPanning() const { return m_panning; }
    bool isLassoing() const { return m_lassoing; }

private:
    void finishLasso();

    bool m_panning = false;
    QPointF m_lastPanPoint;
    bool m_lassoing = false;
    QPointF m_lassoStart;
};
