#pragma once
// The workflow editing surface: one custom-painted widget. It draws the graph
// of workflowGraphProvider through its viewport and maps mouse, wheel and key
// input onto WorkflowCanvasInteraction, which changes the editor state.
//
// Pointer handling follows one rule: a press becomes a tap when it is released
// before moving the drag distance, a drag otherwise; the drag's first update
// carries the movement made before it was recognised.
#include "features/workflow/controllers/workflow_canvas_interaction.h"
#include "features/workflow/models/workflow_node_index.h"
#include "features/workflow/ui/workflow_card_cache.h"
#include "features/workflow/ui/workflow_edge_layer.h"
#include "features/workflow/ui/workflow_edge_placement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

class WorkflowEmptyHint;

class WorkflowCanvas : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowCanvas(QWidget *parent = nullptr);

    // What lies under a canvas point, topmost first: a node's output or input
    // port dot, its card, an edge's hit box, else the background.
    struct Hit {
        enum Kind {
            Background,
            Card,
            InputPort,
            OutputPort,
            Edge
        };
        Kind kind = Background;
        QString id;
        bool operator==(const Hit &) const = default;
    };
    Hit hitAt(QPointF canvasPoint) const;

    // How often the edges were stroked afresh, how often shifted by a pan,
    // and how often stroked again only where a hovered or selected edge
    // runs, rather than copied.
    int edgeRedrawsForTesting() const { return m_edges.redraws(); }
    int edgeShiftsForTesting() const { return m_edges.shifts(); }
    int edgePatchesForTesting() const { return m_edges.patches(); }
    // Whether the last paint left drawing for the paints that follow (cards
    // or edges shown stale, scaled or as plain boxes).
    bool leftOverForTesting() const { return m_leftOver; }
    // How many card pictures the last paint drew afresh, how many cards it
    // showed in any way, and how many edge strokes it made (once for each
    // band of the edge layer an edge was stroked in, and the dragged card's).
    int cardsDrawnForTesting() const { return m_cards.drawnInFrame(); }
    int cardsShownForTesting() const { return m_cards.shownInFrame(); }
    int edgesStrokedForTesting() const { return m_edgesStroked; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Press {
        Hit hit;
        QPointF start;
        QPointF last;
        bool dragging = false;
        bool ctrlOrShift = false;
    };

    // The index of the current graph's nodes, rebuilt when they changed, and
    // where its edges run, likewise.
    const WorkflowNodeIndex &nodeIndex() const;
    const WorkflowEdgePlacement &edgePlacement() const;
    // The nodes whose cards a paint shows, bottom to top (see WorkflowPaintBudget).
    std::vector<qsizetype> shownCards(const QRectF &visible) const;
    void beginDrag(QPointF point, bool ctrlOrShift);
    void dragTo(QPointF point);
    void endDrag();
    void tap();
    void setHover(const Hit &hit);
    // Moves the hover progress values towards their targets.
    void stepAnimations();
    // Repaints only where a hover look changed: the cards of these nodes, or
    // an edge's curve.
    void updateCards(const QSet<QString> &nodeIds);
    void updateEdge(const std::optional<QString> &edgeId);
    QRect onScreen(const QRectF &world) const;

    WorkflowCanvasInteraction m_interaction;
    WorkflowEmptyHint *m_emptyHint = nullptr;
    mutable WorkflowNodeIndex m_nodeIndex;
    mutable WorkflowEdgePlacement m_edgePlacement;
    WorkflowCardCache m_cards;
    WorkflowEdgeLayer m_edges;
    // The fill and dot grid at the widget's size, drawn once per size.
    QPixmap m_background;
    // What a paint draws, before it is copied within the rounded outline.
    QPixmap m_frame;
    std::optional<Press> m_press;
    std::optional<Hit> m_hover;
    // The edge last drawn with the hover look.
    std::optional<QString> m_hoverEdge;
    bool m_focusedOnce = false;

    // Hover progress (0..1) by node id: cards, input dots, output dots.
    QHash<QString, double> m_cardHover;
    QHash<QString, double> m_inputHover;
    QHash<QString, double> m_outputHover;
    QTimer m_animation;
    // Asks for the paint that goes on with what the last one left.
    QTimer m_finish;
    bool m_leftOver = false;
    int m_edgesStroked = 0;
    QElapsedTimer m_animationClock;
};
