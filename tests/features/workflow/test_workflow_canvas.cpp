#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/models/workflow_json.h"
#include "features/workflow/models/workflow_node_geometry.h"
#include "features/workflow/providers/workflow_providers.h"
#include "features/workflow/ui/workflow_canvas.h"
#include "features/workflow/ui/workflow_canvas_painter.h"
#include "features/workflow/ui/workflow_node_look.h"
#include "features/workflow/ui/workflow_paint_budget.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/look/theme.h"
#include "workflow_test_support.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QWheelEvent>
#include <functional>

using namespace workflowtest;

namespace {
// Collects the regions of the paint events a widget gets.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QRegion &painted) : m_painted(painted) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    QRegion &m_painted;
};
} // namespace
namespace geo = workflow_geometry;
namespace tw = theme::workflow;

// The canvas widget with real mouse, wheel and key input: what it hits, what
// its gestures do to the graph, and how it draws.
class TestWorkflowCanvas : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkflowCanvas> m_canvas;

    static const WorkflowGraph &current() { return workflowGraphProvider().value(); }

    static WorkflowNode placed(const QString &id, const QString &type, QPointF position,
                               const Json &params = Json::object())
    {
        WorkflowNode n = node(id, type, params);
        n.position = position;
        return n;
    }

    static QPoint screen(QPointF world) { return geo::worldToScreen(current().viewport, world).toPoint(); }

    // A press at `from`, moves in steps and a release at `to`, with modifiers.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(m_canvas.get(), Qt::LeftButton, modifiers, from);
        const QPoint step = (to - from) / 4;
        for (int i = 1; i < 4; ++i)
            QTest::mouseMove(m_canvas.get(), from + step * i);
        QTest::mouseMove(m_canvas.get(), to);
        QTest::mouseRelease(m_canvas.get(), Qt::LeftButton, modifiers, to);
    }

    void wheel(QPointF at, int angle)
    {
        QWheelEvent event(at, m_canvas->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_canvas.get(), &event);
    }

    // A grid of 20 x 12 cards of the four kinds with run badges, each linked
    // to the next and to the one below, and long links across the grid:
    // more than one paint's share of cards and edges on a 900 x 500 canvas.
    static WorkflowGraph largeGrid()
    {
        static const char *const kinds[] = {"input", "llm", "code", "output"};
        QList<WorkflowNode> nodes;
        QList<WorkflowEdge> edges;
        constexpr int kColumns = 20, kCount = 240;
        auto id = [](int i) { return QStringLiteral("n%1").arg(i); };
        for (int i = 0; i < kCount; ++i) {
            WorkflowNode n = placed(id(i), kinds[i % 4], {(i % kColumns) * 320.0, (i / kColumns) * 180.0},
                                    i % 3 == 0 ? Json{{"subtitle", "提取关键条款"}} : Json::object());
            nodes.append(n);
            if (i % kColumns + 1 < kColumns)
                edges.append(edge(id(i), id(i + 1)));
            if (i + kColumns < kCount)
                edges.append(edge(id(i), id(i + kColumns)));
            edges.append(edge(id(i * 7 % kCount), id((i * 13 + 50) % kCount)));
        }
        return graph(nodes, edges);
    }

    // Paints until the canvas has finished what its paints leave for later;
    // the last picture, and how many paints it took.
    static QImage settled(WorkflowCanvas &canvas, int *paints = nullptr)
    {
        QImage image = canvas.grab().toImage();
        int count = 1;
        while (canvas.leftOverForTesting() && count < 500) {
            image = canvas.grab().toImage();
            ++count;
        }
        if (paints)
            *paints = count;
        return image;
    }

    // The share of pixels where a channel differs by more than a shade.
    static double differingShare(const QImage &a, const QImage &b)
    {
        const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
        qint64 differing = 0;
        for (int row = 0; row < x.height(); ++row) {
            for (int column = 0; column < x.width(); ++column) {
                const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
                differing += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                             std::abs(qBlue(p) - qBlue(q)) > 24;
            }
        }
        return double(differing) / (double(x.width()) * x.height());
    }

    // What differs between the canvas and a fresh one drawing the same
    // state, beyond a shade along a curve (curves are flattened in device
    // pixels, so one stroked in pieces may differ so from one stroked whole).
    QString differsFromAFreshCanvas()
    {
        WorkflowCanvas fresh;
        testsupport::ScreenshotOptions shade;
        shade.maxDifferingFraction = 0;
        return testsupport::compareImages(testsupport::renderWidget(*m_canvas, m_canvas->size()),
                                          testsupport::renderWidget(fresh, m_canvas->size()), shade);
    }

    // input a at (40, 40), llm b at (300, 200), output c at (660, 40); a->b.
    static void installThree(WorkflowViewport viewport = {})
    {
        WorkflowGraph g =
            graph({placed("a", "input", {40, 40}), placed("b", "llm", {300, 200}), placed("c", "output", {660, 40})},
                  {edge("a", "b")});
        g.viewport = viewport;
        workflowGraphProvider().set(g);
    }

private Q_SLOTS:
    void init()
    {
        ProviderScope::current().reset();
        WorkflowPaintBudget::untimedForTesting = true;
        m_canvas = std::make_unique<WorkflowCanvas>();
        m_canvas->resize(900, 500);
        m_canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
    }
    void cleanup() { m_canvas.reset(); }

    void hitTest_data()
    {
        QTest::addColumn<QPointF>("world");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        // b's box is 300..564 x 200..300; its anchors (300, 250) and (564, 250).
        QTest::newRow("card body") << QPointF(400, 240) << int(WorkflowCanvas::Hit::Card) << "b";
        QTest::newRow("input dot, half outside the card")
            << QPointF(295, 250) << int(WorkflowCanvas::Hit::InputPort) << "b";
        QTest::newRow("output dot") << QPointF(570, 252) << int(WorkflowCanvas::Hit::OutputPort) << "b";
        QTest::newRow("input node has no input dot") << QPointF(37, 68) << int(WorkflowCanvas::Hit::Background) << "";
        QTest::newRow("output node has no output dot")
            << QPointF(811, 68) << int(WorkflowCanvas::Hit::Background) << "";
        // a's output (188, 68) to b's input (300, 250): midpoint (244, 159).
        QTest::newRow("edge middle") << QPointF(250, 150) << int(WorkflowCanvas::Hit::Edge) << "e_a_b";
        QTest::newRow("edge, outside its box") << QPointF(260, 159) << int(WorkflowCanvas::Hit::Background) << "";
    }
    void hitTest()
    {
        QFETCH(QPointF, world);
        QFETCH(int, kind);
        QFETCH(QString, id);
        installThree({1.5, 30, -20});
        const WorkflowCanvas::Hit hit = m_canvas->hitAt(geo::worldToScreen(current().viewport, world));
        QCOMPARE(int(hit.kind), kind);
        QCOMPARE(hit.id, id);
    }

    void droppedNodeSnapsToTheGrid()
    {
        installThree();
        drag(screen({100, 60}), screen({100 + 27, 60 + 11}));
        QCOMPARE(current().findNode("a")->position, QPointF(60, 60));
        const Json saved = Json::parse(workflow_json::encode(current()).toStdString());
        QCOMPARE(saved["nodes"][0]["position"].dump(), std::string(R"({"x":60.0,"y":60.0})"));
    }

    void releasingAConnection_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("connects");
        QTest::newRow("21 units away connects") << 21.0 << true;
        QTest::newRow("22 units away does not") << 22.0 << false;
    }
    void releasingAConnection()
    {
        QFETCH(double, distance);
        QFETCH(bool, connects);
        installThree();
        // From b's output dot to a point `distance` below c's input anchor.
        const QPointF from = geo::outputAnchor(*current().findNode("b"));
        const QPointF to = geo::inputAnchor(*current().findNode("c")) + QPointF(0, distance);
        drag(screen(from), screen(to));
        QCOMPARE(current().edges.size(), connects ? 2 : 1);
        if (connects)
            QCOMPARE(current().edges.last().toNodeId, QStringLiteral("c"));
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
        QCOMPARE(workflowHoverNodeIdProvider().value(), std::nullopt);
    }

    void tapOutputThenInputConnects()
    {
        installThree();
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, {}, screen(geo::outputAnchor(*current().findNode("b"))));
        QVERIFY(workflowDraftConnectionProvider().value().has_value());
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, {}, screen(geo::inputAnchor(*current().findNode("c"))));
        QCOMPARE(current().edges.size(), 2);
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
    }

    void ctrlLassoAndDeleteRemoveNodesWithTheirEdges()
    {
        installThree();
        // Around a and b, from empty space above a's left.
        drag(QPoint(10, 10), QPoint(420, 260), Qt::ControlModifier);
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), (QStringList{"a", "b"}));
        QCOMPARE(workflowLassoProvider().value(), std::nullopt);
        QTest::keyClick(m_canvas.get(), Qt::Key_Delete);
        QCOMPARE(current().nodes.size(), 1);
        QCOMPARE(current().nodes.first().id, QStringLiteral("c"));
        QVERIFY(current().edges.isEmpty());
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
    }

    void backgroundDragPansAndTapsClear()
    {
        installThree();
        workflowSelectedNodeIdsProvider().set({"a"});
        drag(QPoint(850, 450), QPoint(800, 430));
        QCOMPARE(current().viewport, (WorkflowViewport{1, -50, -20}));
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), QStringList{"a"});
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, {}, QPoint(850, 450));
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
    }

    void clicksSelectNodesAndEdges()
    {
        installThree();
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, {}, screen({100, 60}));
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, Qt::ShiftModifier, screen({400, 240}));
        QCOMPARE(workflowSelectedNodeIdsProvider().value(), (QStringList{"a", "b"}));
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, {}, screen({244, 159}));
        QCOMPARE(workflowSelectedEdgeIdProvider().value(), std::optional<QString>("e_a_b"));
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
        QTest::keyClick(m_canvas.get(), Qt::Key_Backspace);
        QVERIFY(current().edges.isEmpty());
        QCOMPARE(current().nodes.size(), 3);
    }

    void hoveringAnEdgeMarksIt()
    {
        installThree();
        QTest::mouseMove(m_canvas.get(), screen({244, 159}));
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::optional<QString>("e_a_b"));
        QCOMPARE(m_canvas->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(m_canvas.get(), QPoint(850, 450));
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::nullopt);
    }

    void threeScrollUpsZoomAroundThePointer()
    {
        installThree({1, 10, 20});
        const QPointF pointer(333, 222);
        const QPointF world = geo::screenToWorld(current().viewport, pointer);
        for (int i = 0; i < 3; ++i)
            wheel(pointer, 120);
        QCOMPARE(current().viewport.scale, 1.08 * 1.08 * 1.08);
        const QPointF after = geo::worldToScreen(current().viewport, world);
        QVERIFY(qAbs(after.x() - pointer.x()) < 1e-9 && qAbs(after.y() - pointer.y()) < 1e-9);
        wheel(pointer, -120);
        QCOMPARE(current().viewport.scale, 1.08 * 1.08 * 1.08 * 0.92);
    }

    void escapeClearsAConnectionBeingMade()
    {
        installThree();
        workflowSelectedNodeIdsProvider().set({"a"});
        QTest::mouseClick(m_canvas.get(), Qt::LeftButton, {}, screen(geo::outputAnchor(*current().findNode("b"))));
        QVERIFY(workflowDraftConnectionProvider().value().has_value());
        QTest::keyClick(m_canvas.get(), Qt::Key_Escape);
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("input") << "input"
                               << "输入" << QColor(tw::inputAccent) << true;
        QTest::newRow("output") << "OUTPUT"
                                << "输出" << QColor(tw::outputAccent) << true;
        QTest::newRow("llm in capitals") << "LLM"
                                         << "大模型" << QColor(tw::llmAccent) << false;
        QTest::newRow("code") << "code"
                              << "代码节点" << QColor(tw::codeAccent) << false;
        QTest::newRow("unknown type labelled by itself") << "Script"
                                                         << "Script" << QColor(0xFF667085) << false;
    }
    void looks()
    {
        QFETCH(QString, type);
        QFETCH(QString, label);
        QFETCH(QColor, accent);
        QFETCH(bool, terminal);
        const WorkflowNodeTypeLook look = workflow_look::typeLook(type);
        QCOMPARE(look.label, label);
        QCOMPARE(look.accent, accent);
        QCOMPARE(look.terminal, terminal);
    }

    void edgeColoursAndWidths()
    {
        const WorkflowEdge e = edge("a", "b");
        const WorkflowRunStatuses statuses{{"b", "success"}};
        QCOMPARE(workflow_look::edgeColor(e, {}, std::nullopt), QColor(0xFF6177FF));
        QCOMPARE(workflow_look::edgeColor(e, statuses, std::nullopt), QColor(0xFF12B76A));
        QCOMPARE(workflow_look::edgeColor(e, statuses, e.id), QColor(0xFFD92D20));
        QCOMPARE(workflow_look::edgeColor(e, {{"b", "idle"}}, QString("other")), QColor(0xFF6177FF));
        QCOMPARE(workflow_look::edgeWidth(e, e.id, std::nullopt), 3.0);
        QCOMPARE(workflow_look::edgeWidth(e, std::nullopt, e.id), 3.0);
        QCOMPARE(workflow_look::edgeWidth(e, std::nullopt, std::nullopt), 2.2);
        QVERIFY(!workflow_look::statusLook(QString("idle")));
        QVERIFY(!workflow_look::statusLook(QString("paused")));
        QCOMPARE(workflow_look::statusLook(QString("failed"))->badgeText, QStringLiteral("失败"));
    }

    void gridOfASmallCanvas()
    {
        const QList<workflow_paint::GridDot> dots = workflow_paint::gridDots(QSizeF(100, 40));
        QCOMPARE(dots.size(), 6 * 3);
        QStringList majors;
        for (const auto &d : dots) {
            if (d.major)
                majors << QStringLiteral("%1,%2").arg(d.at.x()).arg(d.at.y());
        }
        QCOMPARE(majors, (QStringList{"0,0", "100,0"}));
    }

    // A chain of 20,000 nodes: one paint and a series of pointer moves take a
    // fraction of a second, where a search through the node list for each
    // edge made every frame and every hit test take seconds. Frame times are
    // bench_workflow_canvas's; this only catches a freeze.
    void largeGraphsDoNotFreezeTheCanvas()
    {
        QList<WorkflowNode> nodes;
        QList<WorkflowEdge> edges;
        for (int i = 0; i < 20000; ++i) {
            nodes.append(placed(QStringLiteral("n%1").arg(i), "llm", {(i % 100) * 320.0, (i / 100) * 160.0}));
            if (i > 0)
                edges.append(edge(QStringLiteral("n%1").arg(i - 1), QStringLiteral("n%1").arg(i)));
        }
        workflowGraphProvider().set(graph(nodes, edges));
        QElapsedTimer timer;
        timer.start();
        m_canvas->repaint();
        for (int i = 0; i < 20; ++i)
            QTest::mouseMove(m_canvas.get(), QPoint(20 + i * 40, 140));
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        // Edges are still found by their nodes: n0 -> n1 has its middle at (292, 50).
        const WorkflowCanvas::Hit hit = m_canvas->hitAt(QPointF(292, 50));
        QCOMPARE(int(hit.kind), int(WorkflowCanvas::Hit::Edge));
        QCOMPARE(hit.id, QStringLiteral("e_n0_n1"));
    }

    // Hovering a card or an edge repaints that card or edge, not the canvas:
    // with a large graph a whole repaint per pointer move cannot keep up.
    void hoverRepaintsOnlyWhatChanges()
    {
        installThree();
        QCoreApplication::processEvents();
        QRegion painted;
        PaintRecorder recorder(painted);
        m_canvas->installEventFilter(&recorder);
        auto paintedAfterMove = [&](QPointF world) {
            painted = QRegion();
            QTest::mouseMove(m_canvas.get(), screen(world));
            QTest::qWait(400); // the paints of the whole hover animation
            return painted;
        };
        auto onScreen = [](const QRectF &world) {
            return QRectF(screen(world.topLeft()), screen(world.bottomRight())).toAlignedRect();
        };
        const QRect cardA = onScreen(workflow_paint::cardPaintBounds(current().nodes[0]));
        const QRect cardC = onScreen(workflow_paint::cardPaintBounds(current().nodes[2]));

        const QRegion overC = paintedAfterMove({700, 60});
        QVERIFY(!overC.isEmpty());
        QVERIFY(overC.intersects(cardC));
        QVERIFY(!overC.intersects(cardA));
        QVERIFY(overC.boundingRect().width() < m_canvas->width() / 2);

        // To the edge: card c's hover goes, the edge's comes; card a stays.
        const QRegion overEdge = paintedAfterMove({244, 159});
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::optional<QString>("e_a_b"));
        const QRect edgeBox = onScreen(workflow_paint::linkPaintBounds(geo::outputAnchor(current().nodes[0]),
                                                                       geo::inputAnchor(current().nodes[1])));
        QVERIFY(overEdge.intersects(edgeBox));
        QVERIFY(overEdge.intersects(cardC));
        QVERIFY((overEdge - QRegion(edgeBox.adjusted(-2, -2, 2, 2)) - QRegion(cardC.adjusted(-2, -2, 2, 2))).isEmpty());
    }

    // The edges are stroked once and copied while nothing they show
    // changes: hovering cards and selecting nodes leave them be, and every
    // change an edge can see strokes them again (a pan only the strips it
    // uncovers).
    void edgesAreStrokedAgainOnlyWhenTheyChange()
    {
        installThree();
        m_canvas->repaint();
        auto count = [&] {
            return m_canvas->edgeRedrawsForTesting() + m_canvas->edgeShiftsForTesting() +
                   m_canvas->edgePatchesForTesting();
        };
        int strokes = count();
        auto strokedAgain = [&] {
            m_canvas->repaint();
            const int now = count();
            const bool again = now != strokes;
            strokes = now;
            return again;
        };
        QTest::mouseMove(m_canvas.get(), screen({700, 60}));
        QTest::qWait(300);
        QVERIFY(!strokedAgain());
        workflowSelectedNodeIdsProvider().set({"a", "c"});
        QVERIFY(!strokedAgain());
        workflowLassoProvider().set(WorkflowLasso{{10, 10}, {50, 50}});
        QVERIFY(!strokedAgain());

        const QList<std::pair<const char *, std::function<void()>>> changes{
            {"a node moves",
             [] {
                 workflowGraphController().moveNode("b", {320, 220});
             }},
            {"the view pans",
             [] {
                 workflowGraphController().setViewport({1.0, 12, 0});
             }},
            {"a run status",
             [] {
                 workflowNodeRunStatusProvider().set({{"b", "running"}});
             }},
            {"an edge is selected", [] { workflowSelectedEdgeIdProvider().set(QStringLiteral("e_a_b")); }},
            {"an edge is hovered", [] { workflowHoverEdgeIdProvider().set(QStringLiteral("e_a_b")); }},
            {"an edge is added", [] { workflowGraphController().connectPorts("b", "c"); }},
        };
        for (const auto &[what, change] : changes) {
            change();
            QVERIFY2(strokedAgain(), what);
            QVERIFY2(!strokedAgain(), what);
        }
        // A hovered or selected edge is stroked again only where it runs,
        // and shows what stroking all afresh shows.
        const int wholeStrokes = m_canvas->edgeRedrawsForTesting();
        workflowSelectedEdgeIdProvider().set(QStringLiteral("e_b_c"));
        QVERIFY(strokedAgain());
        workflowHoverEdgeIdProvider().set(std::nullopt);
        QVERIFY(strokedAgain());
        QCOMPARE(m_canvas->edgeRedrawsForTesting(), wholeStrokes);
        {
            const QString differs = differsFromAFreshCanvas();
            QVERIFY2(differs.isEmpty(), qPrintable(differs));
        }
        m_canvas->resize(m_canvas->size() + QSize(10, 0));
        QVERIFY(strokedAgain());
        // What the copy shows is what a canvas stroking them afresh shows.
        WorkflowCanvas fresh;
        fresh.resize(m_canvas->size());
        QCOMPARE(fresh.grab().toImage(), m_canvas->grab().toImage());

        // Panned by whole device pixels (at one and at two per logical
        // pixel), the edges shift and the uncovered strips (two for a
        // diagonal pan) are stroked as they would be afresh.
        const QSize size = m_canvas->size();
        for (qreal dpr : {1.0, 2.0}) {
            workflowGraphController().setViewport({1.0, 12.5, 0.5});
            testsupport::renderWidget(*m_canvas, size, dpr);
            const int redraws = m_canvas->edgeRedrawsForTesting();
            // The edges come in from the left and top, then go out there.
            for (QPointF offset : {QPointF(-500.5, -200.5), QPointF(-300.5, -100.5), QPointF(0.5, 0.5),
                                   QPointF(-150.5, -89.5), QPointF(-149.5, 0.5)}) {
                workflowGraphController().setViewport({1.0, offset.x(), offset.y()});
                const QImage shifted = testsupport::renderWidget(*m_canvas, size, dpr);
                WorkflowCanvas panned;
                // Curves are flattened in device pixels, so a shifted curve
                // may differ from one stroked there by a shade along its edge.
                testsupport::ScreenshotOptions shade;
                shade.maxDifferingFraction = 0;
                const QString differs =
                    testsupport::compareImages(shifted, testsupport::renderWidget(panned, size, dpr), shade);
                QVERIFY2(differs.isEmpty(), qPrintable(differs));
            }
            QCOMPARE(m_canvas->edgeRedrawsForTesting(), redraws);
        }
        // Panned by a fraction of a pixel, they are all stroked again.
        m_canvas->repaint();
        const int redraws = m_canvas->edgeRedrawsForTesting();
        workflowGraphController().setViewport({1.0, 40.25, 20});
        m_canvas->repaint();
        QCOMPARE(m_canvas->edgeRedrawsForTesting(), redraws + 1);
    }

    // Dragging a card strokes its own edges each move over the others,
    // which stay in the cached layer; at the drop the canvas shows what a
    // fresh one shows.
    void draggingACardRestrokesOnlyItsEdges()
    {
        installThree();
        workflowGraphController().connectPorts("a", "c");
        m_canvas->repaint();
        const int redraws = m_canvas->edgeRedrawsForTesting();
        QPoint at = screen({400, 240});
        QTest::mousePress(m_canvas.get(), Qt::LeftButton, {}, at);
        for (int i = 0; i < 6; ++i) {
            at += QPoint(9, 5);
            QTest::mouseMove(m_canvas.get(), at);
            m_canvas->repaint();
            // While dragged, b's edge is drawn where b now is.
            const QString differs = differsFromAFreshCanvas();
            QVERIFY2(differs.isEmpty(), qPrintable(differs));
        }
        QVERIFY(current().findNode("b")->position.x() > 340);
        // The layer is stroked once without b's edge, then kept.
        QCOMPARE(m_canvas->edgeRedrawsForTesting(), redraws + 1);
        QTest::mouseRelease(m_canvas.get(), Qt::LeftButton, {}, at);
        QTest::mouseMove(m_canvas.get(), screen({40, 400})); // off the card: no hover look
        m_canvas->repaint();
        WorkflowCanvas fresh;
        fresh.resize(m_canvas->size());
        QCOMPARE(fresh.grab().toImage(), m_canvas->grab().toImage());
    }

    // An edge far longer than the screen is stroked only near it, and shows
    // there what the whole curve shows.
    void longEdgesAreStrokedWhereTheyShow()
    {
        const QPointF from(-6000, -3000), to(6000, 3400);
        const QRectF visible(0, 0, 400, 300);
        const QPainterPath whole = workflow_paint::linkPath(from, to);
        const QPainterPath seen = workflow_paint::visibleLinkPath(from, to, visible);
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.boundingRect().width() < 1000);
        auto render = [&](const QPainterPath &path) {
            QImage image(visible.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(-visible.topLeft());
            p.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(path);
            return image;
        };
        const QImage expected = render(whole), actual = render(seen);
        int worst = 0, inked = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                inked += qGray(expected.pixel(x, y)) < 128;
                worst = std::max(worst, std::abs(qGray(expected.pixel(x, y)) - qGray(actual.pixel(x, y))));
            }
        }
        QVERIFY(inked > 300);
        QVERIFY2(worst <= 8, qPrintable(QString::number(worst)));

        // Out of sight: nothing to stroke. Wholly in sight: the curve itself.
        QVERIFY(workflow_paint::visibleLinkPath({0, 5000}, {900, 5200}, visible).isEmpty());
        QCOMPARE(workflow_paint::visibleLinkPath({50, 50}, {300, 200}, visible),
                 workflow_paint::linkPath({50, 50}, {300, 200}));

        // Ends level with each other: the curve is a straight line, seen
        // whole or in part like any other.
        QCOMPARE(workflow_paint::visibleLinkPath({50, 120}, {300, 120}, visible),
                 workflow_paint::linkPath({50, 120}, {300, 120}));
        const QPainterPath level = workflow_paint::visibleLinkPath({-6000, 120}, {6000, 120}, visible);
        QVERIFY(!level.isEmpty());
        QVERIFY(level.boundingRect().left() < visible.left() && level.boundingRect().right() > visible.right());
        QVERIFY(level.boundingRect().width() < 1000);
    }

    // Cards are drawn from cached pictures: after every kind of change a card
    // can see (title, parameters, run status, selection, position, zoom) the
    // canvas shows what a canvas drawing the graph afresh shows.
    void cachedCardsFollowTheGraph()
    {
        installThree();
        const QImage before = m_canvas->grab().toImage();
        workflowGraphController().updateNodeTitle("b", QStringLiteral("新的标题"));
        workflowGraphController().updateNodeParam("b", "subtitle", QStringLiteral("新的说明"));
        workflowGraphController().updateNodeParam("b", "duration", QStringLiteral("3s"));
        workflowNodeRunStatusProvider().set({{"a", "success"}, {"b", "failed"}});
        workflowSelectedNodeIdsProvider().set({"c"});
        workflowGraphController().moveNode("c", {640, 300});
        const QImage changed = m_canvas->grab().toImage();
        QVERIFY(changed != before);
        WorkflowCanvas fresh;
        fresh.resize(m_canvas->size());
        QCOMPARE(fresh.grab().toImage(), changed);

        workflowGraphController().setViewport({0.8, 30.5, 10.25});
        const QImage zoomed = m_canvas->grab().toImage();
        WorkflowCanvas freshZoomed;
        freshZoomed.resize(m_canvas->size());
        QCOMPARE(freshZoomed.grab().toImage(), zoomed);

        // A file's viewport may zoom far beyond the wheel's limit: the card
        // under the view is still drawn (directly, not through a pixmap).
        workflowGraphController().setViewport({1000.0, -554550.0, -284750.0});
        const QImage huge = m_canvas->grab().toImage();
        QCOMPARE(huge.pixelColor(450, 250), QColor(tw::failedFill));
    }

    // A graph of a few cards is drawn whole in each paint. A larger one, at
    // a zoom step, draws only a share of its cards and edges afresh and shows
    // the rest as their last pictures scaled to the new view; the paints
    // that follow, asked for by the canvas itself, finish it, and the
    // finished canvas shows what a fresh one shows there.
    void zoomStepsAreFinishedOverTheFollowingPaints()
    {
        installThree();
        settled(*m_canvas);
        wheel(QPointF(450, 250), -120);
        m_canvas->grab();
        QVERIFY(!m_canvas->leftOverForTesting());

        workflowGraphProvider().set(largeGrid());
        workflowNodeRunStatusProvider().set({{"n1", "success"}, {"n2", "running"}, {"n21", "failed"}});
        const QImage before = settled(*m_canvas);
        for (int step = 0; step < 3; ++step) {
            wheel(QPointF(450, 250), -120);
            const QImage first = m_canvas->grab().toImage();
            QVERIFY(m_canvas->leftOverForTesting());
            // Finished through the event loop, without anyone asking.
            QTRY_VERIFY(!m_canvas->leftOverForTesting());
            const QImage finished = m_canvas->grab().toImage();
            QVERIFY(finished != before);
            // The stand-ins come close to the finished look (about 1.5 % of
            // the pixels differ; leaving the edges out until stroked makes
            // it 5 %).
            const double share = differingShare(first, finished);
            QVERIFY2(share < 0.03, qPrintable(QString::number(share)));
            WorkflowCanvas fresh;
            fresh.resize(m_canvas->size());
            QCOMPARE(settled(fresh), finished);
        }
        // The wheel's way down to the plain look of a small zoom and back up.
        for (int step = 0; step < 6; ++step)
            wheel(QPointF(450, 250), -120);
        QVERIFY(current().viewport.scale < workflow_paint::kDetailScale);
        for (int step = 0; step < 9; ++step) {
            wheel(QPointF(450, 250), 120);
            m_canvas->grab();
        }
        QVERIFY(current().viewport.scale > workflow_paint::kDetailScale);
        WorkflowCanvas fresh;
        fresh.resize(m_canvas->size());
        QCOMPARE(settled(*m_canvas), settled(fresh));
    }

    // A wheel step across the plain look's threshold, either way, changes
    // every card on screen: the first paint draws only a share of them
    // afresh and shows the others in their other look scaled, and the
    // finished canvas is the one a fresh canvas shows.
    void zoomAcrossThePlainLookDrawsItOverSomePaints()
    {
        workflowGraphProvider().set(largeGrid());
        settled(*m_canvas);
        const WorkflowPaintBudget budget;
        for (const int angle : {-120, 120}) {
            const bool detailedBefore = current().viewport.scale >= workflow_paint::kDetailScale;
            int steps = 0;
            while ((current().viewport.scale >= workflow_paint::kDetailScale) == detailedBefore && steps < 20) {
                settled(*m_canvas);
                wheel(QPointF(450, 250), angle);
                ++steps;
            }
            QVERIFY(steps < 20);
            m_canvas->grab();
            QVERIFY(m_canvas->leftOverForTesting());
            // Towards the plain look up to the plain cards' share, towards
            // the whole look up to the whole cards'.
            const int share = detailedBefore ? budget.plainCards : budget.cards;
            QVERIFY2(m_canvas->cardsDrawnForTesting() <= share,
                     qPrintable(QString::number(m_canvas->cardsDrawnForTesting())));
            const QImage finished = settled(*m_canvas);
            WorkflowCanvas fresh;
            fresh.resize(m_canvas->size());
            QCOMPARE(settled(fresh), finished);
        }
    }

    // A large graph just opened: the first paint draws a share of the cards
    // and shows the others as plain boxes, never a blank place, and the
    // paints that follow draw them all.
    void openingALargeGraphDrawsItOverSomePaints()
    {
        m_canvas->resize(1280, 800);
        workflowGraphProvider().set(largeGrid());
        const QImage first = m_canvas->grab().toImage();
        QVERIFY(m_canvas->leftOverForTesting());
        for (const WorkflowNode &node : current().nodes) {
            const QRectF box = geo::nodeBox(node);
            const QPoint inside = screen(QPointF(box.left() + 30, box.center().y()));
            if (m_canvas->rect().adjusted(8, 8, -8, -8).contains(inside))
                QVERIFY(first.pixelColor(inside) != QColor(tw::canvas));
        }
        int paints = 0;
        const QImage finished = settled(*m_canvas, &paints);
        QVERIFY2(paints > 2 && paints < 40, qPrintable(QString::number(paints)));
        QVERIFY(differingShare(first, finished) > 0.01);
    }

    // Files whose cards or edges pile up on one place of the screen: however
    // many lie there, each paint shows no more cards than cover the canvas
    // a few times over (the top of a pile; the cards under it are hidden)
    // and strokes no more edges than the budget (edges drawn exactly alike
    // are stroked once), also while the pointer hovers the pile, and the
    // paints that follow finish the picture a fresh canvas shows.
    void pilesAreDrawnWithinTheBudget_data()
    {
        QTest::addColumn<WorkflowGraph>("pile");
        QTest::addColumn<QPointF>("hover");
        static const char *const kinds[] = {"input", "llm", "code", "output"};
        QList<WorkflowNode> stacked;
        for (int i = 0; i < 3000; ++i)
            stacked.append(
                placed(QStringLiteral("n%1").arg(i), kinds[i % 4], {300, 150}, {{"subtitle", "提取关键条款"}}));
        QTest::newRow("3,000 cards at one place") << graph(stacked) << QPointF(340, 180);
        // Small enough for the plain look: (300, 150) shows at (190, 95).
        WorkflowGraph small = graph(stacked);
        small.viewport = {0.3, 100, 50};
        QTest::newRow("3,000 plain cards at one place") << small << QPointF(200, 100);

        // Input a's output at (188, 128), llm b's input at (560, 310); c and
        // d a little below them.
        const QList<WorkflowNode> ends{placed("a", "input", {40, 100}), placed("b", "llm", {560, 260}),
                                       placed("c", "input", {40, 160}), placed("d", "llm", {560, 320})};
        auto link = [](int i, const QString &from, const QString &to) {
            return WorkflowEdge{QStringLiteral("e%1").arg(i), from, "out", to, "in"};
        };
        QList<WorkflowEdge> parallel, interleaved;
        for (int i = 0; i < 3000; ++i) {
            parallel.append(link(i, "a", "b"));
            interleaved.append(i % 2 ? link(i, "a", "b") : link(i, "c", "d"));
        }
        QTest::newRow("3,000 edges between two cards") << graph(ends, parallel) << QPointF(374, 219);
        QTest::newRow("two bundles of edges taking turns") << graph(ends, interleaved) << QPointF(374, 219);
    }
    void pilesAreDrawnWithinTheBudget()
    {
        QFETCH(WorkflowGraph, pile);
        QFETCH(QPointF, hover);
        const WorkflowPaintBudget budget;
        const QRectF smallest = workflow_paint::cardPaintBounds(node("x", "input"));
        const double scale = pile.viewport.scale;
        const int cards = int(WorkflowPaintBudget::kCardCover * m_canvas->width() * m_canvas->height() /
                              (smallest.width() * smallest.height() * scale * scale)) +
                          1;
        // Paints until finished, each within the budget; how many it took.
        auto paintsWithinTheBudget = [&] {
            int paints = 0;
            do {
                m_canvas->grab();
                ++paints;
                if (m_canvas->cardsShownForTesting() > cards || m_canvas->edgesStrokedForTesting() > budget.edges)
                    return QStringLiteral("paint %1 showed %2 cards and stroked %3 edges")
                        .arg(paints)
                        .arg(m_canvas->cardsShownForTesting())
                        .arg(m_canvas->edgesStrokedForTesting());
            } while (m_canvas->leftOverForTesting() && paints < 300);
            return m_canvas->leftOverForTesting() ? QStringLiteral("not finished in %1 paints").arg(paints) : QString();
        };
        workflowGraphProvider().set(pile);
        QString failure = paintsWithinTheBudget();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        WorkflowCanvas fresh;
        fresh.resize(m_canvas->size());
        QCOMPARE(settled(fresh), m_canvas->grab().toImage());

        // The pointer over the pile: the top card, or the edges' middle (from
        // elsewhere: a move to where the pointer already is is no move).
        QTest::mouseMove(m_canvas.get(), QPoint(5, 5));
        QTest::mouseMove(m_canvas.get(), hover.toPoint());
        const WorkflowCanvas::Hit hit = m_canvas->hitAt(hover);
        QVERIFY(hit.kind != WorkflowCanvas::Hit::Background);
        if (hit.kind == WorkflowCanvas::Hit::Card)
            QCOMPARE(hit.id, pile.nodes.last().id);
        else
            QCOMPARE(workflowHoverEdgeIdProvider().value(), std::optional<QString>(pile.edges.last().id));
        QTest::qWait(300); // the hover animation's paints
        failure = paintsWithinTheBudget();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The empty canvas says how nodes come onto it (from a file: the editor
    // adds none itself) and lets the pointer through; it says nothing once
    // there are nodes.
    void emptyCanvasSaysHowToAddNodes()
    {
        auto *hint = m_canvas->findChild<QWidget *>(QStringLiteral("workflowEmptyHint"));
        QVERIFY(hint && hint->isVisible());
        QCOMPARE(m_canvas->findChild<QLabel *>(QStringLiteral("workflowEmptyHintText"))->text(),
                 QStringLiteral("点击右上角「加载」，打开工作流文件或流程描述即可添加节点"));
        ORVANTA_VERIFY_SCREENSHOT(*m_canvas, QSize(860, 480), "workflow_canvas", "empty");
        drag(hint->geometry().center(), hint->geometry().center() + QPoint(50, 30));
        QCOMPARE(current().viewport, (WorkflowViewport{1, 50, 30}));

        installThree();
        QVERIFY(!hint->isVisible());
        workflowGraphController().removeNodes({"a", "b", "c"});
        QVERIFY(hint->isVisible());
    }

    // A graph during a run: a finished input, a running model node that is
    // selected, a failed code node with a duration and subtitle, an idle
    // output, an unknown type, and a connection being dragged.
    void screenshotOfARunningGraph()
    {
        WorkflowGraph g =
            graph({placed("in", "input", {40, 180}, {{"value", "合同文本"}}),
                   placed("llm", "llm", {260, 60}, {{"prompt", "审查"}, {"subtitle", "提取关键条款"}}),
                   placed("code", "code", {260, 260}, {{"duration", "12ms"}, {"subtitle", "格式化输出结果"}}),
                   placed("out", "output", {620, 180}), placed("notify", "邮件通知", {620, 340})},
                  {edge("in", "llm"), edge("in", "code"), edge("llm", "out"), edge("code", "notify")});
        g.nodes[1].title = QStringLiteral("条款审查");
        g.nodes[2].title = QStringLiteral("整理格式");
        g.nodes[0].title = QStringLiteral("输入");
        g.nodes[3].title = QStringLiteral("输出");
        g.nodes[4].title = QStringLiteral("通知承办律师");
        workflowGraphProvider().set(g);
        workflowNodeRunStatusProvider().set(
            {{"in", "success"}, {"llm", "running"}, {"code", "failed"}, {"out", "idle"}});
        workflowSelectedNodeIdsProvider().set({"llm"});
        workflowSelectedEdgeIdProvider().set(QStringLiteral("e_code_notify"));
        ORVANTA_VERIFY_SCREENSHOT(*m_canvas, QSize(860, 480), "workflow_canvas", "running");

        // Zoomed out, with a connection being dragged towards the output.
        workflowGraphController().setViewport({0.8, 60, 40});
        workflowDraftConnectionProvider().set(WorkflowDraftConnection{"code", "out", QPointF(600, 230)});
        workflowHoverNodeIdProvider().set(QStringLiteral("out"));
        ORVANTA_VERIFY_SCREENSHOT(*m_canvas, QSize(860, 480), "workflow_canvas", "connecting");

        // Too small to read: plain boxes in their status colours, thin edges.
        workflowDraftConnectionProvider().set(std::nullopt);
        workflowGraphController().setViewport({0.4, 100, 80});
        ORVANTA_VERIFY_SCREENSHOT(*m_canvas, QSize(860, 480), "workflow_canvas", "zoomed_out");
    }
};

ORVANTA_TEST_MAIN(TestWorkflowCanvas)
#include "test_workflow_canvas.moc"
