/*
 * Drives the workflow canvas's gesture handling without a window and checks the node geometry
 * behind it. Each test installs a graph and viewport through the graph provider, calls gesture
 * methods on one WorkflowCanvasInteraction, and then reads the shared providers: graph, selection,
 * lasso, draft connection and hover. Gesture coordinates are screen pixels, while node positions,
 * anchors and hit tests are world units, and the viewport's scale and offsets convert between
 * them. init resets every provider and replaces the interaction object, so no drag state or
 * selection carries from one test into the next.
 */
#include "features/workflow/controllers/workflow_canvas_interaction.h"
#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/providers/workflow_providers.h"
#include "support/test_main.h"
#include "workflow_test_support.h"

using namespace workflowtest;
namespace geo = workflow_geometry;

// The canvas's geometry and what its gestures do to the editor state, driven
// without a window (the widget only maps mouse input onto these).
class TestWorkflowCanvasInteraction : public QObject {
    Q_OBJECT

    WorkflowCanvasInteraction m_canvas;

    // Returns a reference into the provider's current value, so a call made after a gesture sees
    // the graph that gesture wrote.
    static const WorkflowGraph &current() { return workflowGraphProvider().value(); }

    // Builds a node with the shared helper, then moves it to a world position, which the geometry
    // helpers read.
    static WorkflowNode placed(const QString &id, const QString &type, QPointF position)
    {
        WorkflowNode n = node(id, type);
        n.position = position;
        return n;
    }

    // Swaps in a whole new graph with the given viewport; the empty defaults give a graph with no
    // edges and a value-initialised viewport.
    static void install(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {}, WorkflowViewport viewport = {})
    {
        WorkflowGraph g = graph(std::move(nodes), std::move(edges));
        g.viewport = viewport;
        workflowGraphProvider().set(g);
    }

    // Flattens edges into "from>to" strings in their stored order, so one comparison checks which
    // connections exist and how many.
    static QStringList edgeTexts()
    {
        QStringList out;
        for (const WorkflowEdge &e : current().edges)
            out << e.fromNodeId + QLatin1Char('>') + e.toNodeId;
        return out;
    }

    // Converts a world point to screen pixels through the current viewport, for gestures aimed at
    // world positions.
    static QPointF screen(QPointF world) { return geo::worldToScreen(current().viewport, world); }

    // Drags a connection from a's output port so that it ends at `end` (world).
    void dragConnection(const QString &from, QPointF end)
    {
        // Starting the drag puts the draft's end on the output anchor, and that end is read before
        // any update.
        m_canvas.outputPortStart(from);
        const QPointF start = workflowDraftConnectionProvider().value()->end;
        // Updates take a pixel delta, so the world distance is multiplied by the scale: a 10-unit
        // world move at scale 2 is sent as 20 pixels.
        m_canvas.outputPortDragUpdate((end - start) * current().viewport.scale);
        m_canvas.outputPortDragEnd();
    }

private Q_SLOTS:
    // Provider state persists between tests, so it is reset and a fresh interaction object drops
    // any half-finished drag.
    void init()
    {
        ProviderScope::current().reset();
        m_canvas = WorkflowCanvasInteraction();
    }

    // Type matching ignores case ("Output", "LLM"), and any unknown type falls back to 184 x 88.
    void nodeSizesAndAnchors_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("input") << "input" << QSizeF(148, 56);
        QTest::newRow("output") << "Output" << QSizeF(148, 56);
        QTest::newRow("llm in capitals") << "LLM" << QSizeF(264, 100);
        QTest::newRow("code") << "code" << QSizeF(264, 100);
        QTest::newRow("other") << "Script" << QSizeF(184, 88);
    }
    void nodeSizesAndAnchors()
    {
        QFETCH(QString, type);
        QFETCH(QSizeF, size);
        QCOMPARE(geo::nodeSize(type), size);
        const WorkflowNode n = placed("n", type, {10, 20});
        // The output anchor sits at the middle of the right edge and the input anchor at the
        // middle of the left: an "llm" node at (10, 20) gives (274, 70) and (10, 70).
        QCOMPARE(geo::outputAnchor(n), QPointF(10 + size.width(), 20 + size.height() / 2));
        QCOMPARE(geo::inputAnchor(n), QPointF(10, 20 + size.height() / 2));
    }

    void curveControlPoints()
    {
        // The first control point is pushed right of the start and the second left of the end by
        // the same amount: 40 for a 10-unit span and 180 for a 400-unit span in either direction.
        QCOMPARE(geo::linkControlPoints({0, 0}, {10, 5}), std::make_pair(QPointF(40, 0), QPointF(-30, 5)));
        QCOMPARE(geo::linkControlPoints({0, 0}, {400, 0}), std::make_pair(QPointF(180, 0), QPointF(220, 0)));
        QCOMPARE(geo::linkControlPoints({400, 0}, {0, 0}), std::make_pair(QPointF(580, 0), QPointF(-180, 0)));
    }

    // The rows fit a 20-unit grid: 47 becomes 40, 131 becomes 140, and the halves 50 and -10
    // become 60 and -20, away from zero.
    void snapping_data()
    {
        QTest::addColumn<QPointF>("dropped");
        QTest::addColumn<QPointF>("rest");
        QTest::newRow("down and up") << QPointF(47, 131) << QPointF(40, 140);
        QTest::newRow("halves away from zero") << QPointF(50, -10) << QPointF(60, -20);
        QTest::newRow("on the grid") << QPointF(-40, 200) << QPointF(-40, 200);
    }
    void snapping()
    {
        QFETCH(QPointF, dropped);
        QFETCH(QPointF, rest);
        install({placed("a", "llm", {0, 0})});
        m_canvas.nodeDragUpdate("a", dropped);
        // While the drag is under way the node follows the pointer unsnapped; snapping happens
        // only when the drag ends.
        QCOMPARE(current().nodes[0].position, dropped);
        const LocalDateTime before = current().updatedAt;
        m_canvas.nodeDragEnd("a");
        QCOMPARE(current().nodes[0].position, rest);
        // A node already on the grid gets no further move.
        if (dropped == rest)
            QCOMPARE(current().updatedAt, before);
    }

    // Viewport fields are scale, offsetX and offsetY; the drag vector (10, -4) at scale 2 moves
    // the node by (5, -2), and the offsets play no part.
    void draggingDividesByTheScale()
    {
        install({placed("a", "llm", {0, 0})}, {}, {2.0, 30, 40});
        m_canvas.nodeDragUpdate("a", {10, -4});
        QCOMPARE(current().nodes[0].position, QPointF(5, -2));
    }

    // Each scroll call is one step whatever the delta's size: a negative delta multiplies the
    // scale by 1.08, and zero or a positive delta multiplies it by 0.92.
    void zoomKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<double>>("deltas");
        QTest::addColumn<double>("expected");
        QTest::newRow("up") << 1.0 << QList<double>{-120} << 1.08;
        QTest::newRow("down") << 1.0 << QList<double>{120} << 0.92;
        QTest::newRow("horizontal only") << 1.0 << QList<double>{0} << 0.92;
        QTest::newRow("three up") << 1.0 << QList<double>{-1, -1, -1} << 1.08 * 1.08 * 1.08;
        // 2.4 × 1.08 = 2.592 is clamped to 2.5, and 0.26 × 0.92 = 0.2392 is clamped to 0.25, where
        // the second step changes nothing.
        QTest::newRow("up to the limit") << 2.4 << QList<double>{-1} << 2.5;
        QTest::newRow("down to the limit") << 0.26 << QList<double>{1, 1} << 0.25;
    }
    void zoomKeepsThePointUnderThePointer()
    {
        QFETCH(double, scale);
        QFETCH(QList<double>, deltas);
        QFETCH(double, expected);
        install({}, {}, {scale, 37, -12});
        const QPointF pointer(310, 205);
        const QPointF world = geo::screenToWorld(current().viewport, pointer);
        for (double delta : deltas)
            m_canvas.scroll(pointer, delta);
        QCOMPARE(current().viewport.scale, expected);
        // The offsets are recomputed so that the world point under the pointer is the same before
        // and after the zoom.
        QCOMPARE(geo::screenToWorld(current().viewport, pointer), world);
    }

    // When the scale cannot move, scroll writes nothing: the offsets stay and updatedAt is not
    // touched.
    void zoomStopsAtTheLimit()
    {
        install({}, {}, {2.5, 37, -12});
        const LocalDateTime before = current().updatedAt;
        m_canvas.scroll({100, 100}, -1);
        QCOMPARE(current().viewport.scale, 2.5);
        QCOMPARE(current().viewport.offsetX, 37.0);
        QCOMPARE(current().viewport.offsetY, -12.0);
        QCOMPARE(current().updatedAt, before);
    }

    // The pointer travels (30, -30) pixels in total, and the offsets move by exactly that, without
    // dividing by the scale of 2.
    void panningMovesTheOffsetsInPixels()
    {
        install({placed("a", "llm", {0, 0})}, {}, {2.0, 0, 0});
        m_canvas.backgroundDragStart({500, 500}, false);
        m_canvas.backgroundDragUpdate({510, 490});
        m_canvas.backgroundDragUpdate({530, 470});
        m_canvas.backgroundDragEnd();
        QCOMPARE(current().viewport, (WorkflowViewport{2.0, 30, -30}));
        QVERIFY(!m_canvas.isPanning());
    }

    // The llm box at (100, 100) grown by the 18-unit margin begins at x 82, so (90, 150) counts as
    // on the node; neither panning nor the lasso starts, and the selection is kept.
    void dragStartingNearANodeDoesNothing()
    {
        install({placed("a", "llm", {100, 100})});
        workflowSelectedNodeIdsProvider().set({"a"});
        for (bool lasso : {false, true}) {
            m_canvas.backgroundDragStart({90, 150}, lasso);
            m_canvas.backgroundDragUpdate({40, 150});
            m_canvas.backgroundDragEnd();
            QCOMPARE(current().viewport, WorkflowViewport::identity());
            QCOMPARE(workflowLassoProvider().value(), std::nullopt);
        }
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), WorkflowNodeSelection{"a"});
    }

    void nodeHitTestMargins_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("hit");
        // Box of a code node at (100, 100): 264 x 100, grown by 18.
        QTest::newRow("left edge inclusive") << QPointF(82, 150) << true;
        QTest::newRow("left of it") << QPointF(81.9, 150) << false;
        QTest::newRow("top edge inclusive") << QPointF(150, 82) << true;
        QTest::newRow("right edge exclusive") << QPointF(382, 150) << false;
        QTest::newRow("bottom edge exclusive") << QPointF(150, 218) << false;
        QTest::newRow("inside the margin") << QPointF(381.9, 217.9) << true;
    }
    // The viewport is the default one, so the test points are both screen and world coordinates
    // for findNodeAt.
    void nodeHitTestMargins()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, hit);
        install({placed("a", "code", {100, 100})});
        QCOMPARE(geo::findNodeAt(current(), point) != nullptr, hit);
    }

    // Scale 2 with offsets 10 means every gesture point goes through screen() so that it lands on
    // the intended world position.
    void lassoSelection()
    {
        install({placed("a", "input", {0, 0}), placed("b", "output", {300, 0}), placed("c", "llm", {0, 300})},
                {edge("a", "b"), edge("b", "c"), edge("c", "a")}, {2.0, 10, 10});
        workflowSelectedNodeIdsProvider().set({"c"});

        // Shift over empty space: nothing hit, the selection stays.
        m_canvas.backgroundDragStart(screen({700, 700}), true);
        // The lasso exists as soon as the drag starts, before any movement.
        QVERIFY(workflowLassoProvider().value().has_value());
        m_canvas.backgroundDragUpdate(screen({800, 800}));
        m_canvas.backgroundDragEnd();
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), WorkflowNodeSelection{"c"});
        QCOMPARE(workflowLassoProvider().value(), std::nullopt);

        // Ctrl across a and b (a's box ends at y 56; c starts at y 300).
        m_canvas.backgroundDragStart(screen({-30, -30}), true);
        m_canvas.backgroundDragUpdate(screen({460, 200}));
        // The lasso rectangle is kept in screen pixels, between the start point and the latest
        // pointer position.
        QCOMPARE(workflowLassoProvider().value()->rect(), QRectF(screen({-30, -30}), screen({460, 200})));
        m_canvas.backgroundDragEnd();
        // A lasso replaces the previous selection instead of adding to it, so c, which was
        // selected before, drops out.
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), (WorkflowNodeSelection{"a", "b"}));

        // Delete removes both with their edges.
        m_canvas.deleteSelected();
        // Every edge touches a or b, so all three go with them.
        QCOMPARE(current().nodes.size(), 1);
        QCOMPARE(current().nodes[0].id, QStringLiteral("c"));
        QVERIFY(current().edges.isEmpty());
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
    }

    // The start (148, -50) lies outside the margin box, so a lasso starts; the rectangle from x
    // 148 shares only a's right edge, and a mere touch does not select.
    void lassoTouchingOnlyAnEdgeOfABoxMisses()
    {
        install({placed("a", "input", {0, 0})});
        m_canvas.backgroundDragStart({148, -50}, true); // right edge of a's box
        m_canvas.backgroundDragUpdate({200, 50});
        m_canvas.backgroundDragEnd();
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
    }

    // The diagonal (15, 15) is about 21.2 units away, so the snap radius lies between 21.2 and 22
    // world units; the same results at scales 1 and 2 show that it does not scale with zoom.
    void releasingAConnection_data()
    {
        QTest::addColumn<QPointF>("offset"); // from b's input anchor
        QTest::addColumn<bool>("connects");
        QTest::newRow("21 units") << QPointF(-21, 0) << true;
        QTest::newRow("22 units") << QPointF(0, 22) << false;
        QTest::newRow("diagonal inside") << QPointF(15, 15) << true;
    }
    void releasingAConnection()
    {
        QFETCH(QPointF, offset);
        QFETCH(bool, connects);
        for (double scale : {1.0, 2.0}) {
            install({placed("a", "input", {0, 0}), placed("b", "output", {400, 0})}, {}, {scale, 5, 5});
            dragConnection("a", geo::inputAnchor(current().nodes[1]) + offset);
            QCOMPARE(edgeTexts(), connects ? QStringList{"a>b"} : QStringList{});
            QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
            QCOMPARE(workflowHoverNodeIdProvider().value(), std::nullopt);
        }
    }

    // Updates add to the draft's end: (264, 50) plus (-264, 0) gives (0, 50), a's own input
    // anchor; adding (400, -22) gives (400, 28), the input anchor shared by b and c.
    void connectionTargetFollowsTheDrag()
    {
        install({placed("a", "code", {0, 0}), placed("b", "output", {400, 0}), placed("c", "output", {400, 0})});
        m_canvas.outputPortStart("a");
        QCOMPARE(workflowDraftConnectionProvider().value()->end, QPointF(264, 50));
        // Own input is never a target; of two equally near, the earlier wins.
        m_canvas.outputPortDragUpdate(QPointF(-264, 0));
        QCOMPARE(workflowHoverNodeIdProvider().value(), std::nullopt);
        m_canvas.outputPortDragUpdate(QPointF(400, -22));
        QCOMPARE(workflowHoverNodeIdProvider().value(), std::optional<QString>("b"));
        m_canvas.outputPortDragEnd();
        QCOMPARE(edgeTexts(), QStringList{"a>b"});
    }

    void releasingNearTheOwnInputConnectsNothing()
    {
        // The drag ends exactly on a's own input, and b is far off, so the release finds no
        // target.
        install({placed("a", "code", {0, 0}), placed("b", "output", {400, 0})});
        dragConnection("a", geo::inputAnchor(current().nodes[0]));
        QVERIFY(current().edges.isEmpty());
    }

    // c already has an input from a; the new connection from b takes its place, so an input holds
    // one edge.
    void droppingOnATakenInputReplacesItsEdge()
    {
        install({placed("a", "input", {0, 0}), placed("b", "input", {0, 200}), placed("c", "output", {400, 0})},
                {edge("a", "c")});
        dragConnection("b", geo::inputAnchor(current().nodes[2]));
        QCOMPARE(edgeTexts(), QStringList{"b>c"});
    }

    void tapOutputThenTapInput()
    {
        install({placed("a", "code", {0, 0}), placed("b", "code", {400, 0})});
        m_canvas.outputPortStart("a");
        // Its own input refuses the connection, which stays.
        m_canvas.inputPortTap("a");
        QVERIFY(workflowDraftConnectionProvider().value().has_value());
        m_canvas.inputPortTap("b");
        QCOMPARE(edgeTexts(), QStringList{"a>b"});
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
        // Without a connection being dragged a tap on an input does nothing.
        m_canvas.inputPortTap("a");
        QCOMPARE(edgeTexts(), QStringList{"a>b"});
    }

    // With a modifier, taps toggle nodes in and out of the selection; a plain tap replaces the
    // selection with that node alone.
    void tapsSelect()
    {
        install({placed("a", "code", {0, 0}), placed("b", "code", {400, 0})}, {edge("a", "b")});
        m_canvas.tapEdge("e_a_b");
        QCOMPARE(workflowSelectedEdgeIdProvider().value(), std::optional<QString>("e_a_b"));
        m_canvas.tapNode("a", true);
        m_canvas.tapNode("b", true);
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), (WorkflowNodeSelection{"a", "b"}));
        // A modifier tap keeps the selected edge; a plain tap clears it.
        QVERIFY(workflowSelectedEdgeIdProvider().value().has_value());
        m_canvas.tapNode("a", true);
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), WorkflowNodeSelection{"b"});
        m_canvas.tapNode("a", false);
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), WorkflowNodeSelection{"a"});
        QCOMPARE(workflowSelectedEdgeIdProvider().value(), std::nullopt);
        // A background tap both clears the selection and drops the pending connection.
        m_canvas.outputPortStart("a");
        m_canvas.tapBackground();
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
    }

    // Both a selected edge and selected nodes go in one delete; b→c would also go because it
    // touches b, and both selections end up empty.
    void deleteTakesTheEdgeAndTheNodes()
    {
        install({placed("a", "code", {0, 0}), placed("b", "code", {400, 0}), placed("c", "code", {800, 0})},
                {edge("a", "b"), edge("b", "c")});
        workflowSelectedEdgeIdProvider().set(QStringLiteral("e_b_c"));
        workflowSelectedNodeIdsProvider().set({"a", "b"});
        m_canvas.deleteSelected();
        QCOMPARE(current().nodes.size(), 1);
        QVERIFY(current().edges.isEmpty());
        QCOMPARE(workflowSelectedEdgeIdProvider().value(), std::nullopt);
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
    }

    // Cancel clears all four pieces of gesture state at once, whatever was active.
    void escapeClearsTheConnectionAndTheSelection()
    {
        install({placed("a", "code", {0, 0}), placed("b", "code", {400, 0})});
        workflowSelectedNodeIdsProvider().set({"b"});
        m_canvas.outputPortStart("a");
        m_canvas.outputPortDragUpdate({30, 30});
        m_canvas.cancel();
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
        QCOMPARE(workflowSelectedEdgeIdProvider().value(), std::nullopt);
        QCOMPARE(workflowLassoProvider().value(), std::nullopt);
    }

    // No graph is installed: hover ids are stored as given, and leaving clears the hover only when
    // the id matches, so a late leave from e0 does not wipe e1.
    void edgeHover()
    {
        m_canvas.hoverEdge("e1");
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::optional<QString>("e1"));
        m_canvas.leaveEdge("e0");
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::optional<QString>("e1"));
        m_canvas.leaveEdge("e1");
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::nullopt);
    }
};

ORVANTA_TEST_MAIN(TestWorkflowCanvasInteraction)
#include "test_workflow_canvas_interaction.moc"
