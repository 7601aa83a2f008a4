/*
 * Checks the edits WorkflowGraphController makes to the graph held in workflowGraphProvider, and
 * which of those edits change updatedAt. Each test installs a graph directly in the provider with
 * a time one second after the epoch, calls the controller, then reads the provider back. A later
 * time shows that a new graph was stamped; an unchanged time shows that the edit was refused or
 * left the time alone. init resets the provider scope, so every test starts from the default empty
 * graph.
 */
#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/providers/workflow_providers.h"
#include "support/test_main.h"

// Every change to the edited graph goes through the controller; these check
// what each operation installs and when it stamps the time of change.
class TestWorkflowGraphController : public QObject {
    Q_OBJECT

    static WorkflowNode node(const QString &id, QPointF position = {})
    {
        WorkflowNode n;
        n.id = id;
        n.type = QStringLiteral("code");
        n.title = id;
        n.position = position;
        n.params = Json::parse(R"({"code": "x", "value": "v"})");
        return n;
    }

    static WorkflowEdge edge(const QString &id, const QString &from, const QString &to)
    {
        return {id, from, QStringLiteral("out"), to, QStringLiteral("in")};
    }

    // Installs a graph with an old time stamp so a new stamp is visible.
    static void install(QList<WorkflowNode> nodes, QList<WorkflowEdge> edges = {})
    {
        // Starts from the empty graph so id, name and viewport take their defaults; only nodes,
        // edges and the time are set.
        WorkflowGraph graph = WorkflowGraph::empty();
        graph.nodes = std::move(nodes);
        graph.edges = std::move(edges);
        graph.updatedAt = kOld;
        workflowGraphProvider().set(graph);
    }

    static const WorkflowGraph &graph() { return workflowGraphProvider().value(); }
    static WorkflowGraphController &controller() { return workflowGraphController(); }

    static QStringList edgeTexts()
    {
        QStringList out;
        for (const WorkflowEdge &e : graph().edges)
            out << e.fromNodeId + QLatin1Char('>') + e.toNodeId;
        return out;
    }

    // One second after the epoch, which is earlier than any clock reading during the run, so any
    // stamp the controller makes compares greater.
    static inline const LocalDateTime kOld = LocalDateTime::fromMicrosecondsSinceEpoch(1'000'000);

private Q_SLOTS:
    void init() { ProviderScope::current().reset(); }

    void startsEmpty()
    {
        QCOMPARE(graph().id, QStringLiteral("default-workflow"));
        QVERIFY(graph().nodes.isEmpty());
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
        QCOMPARE(workflowIsRunningProvider().value(), false);
    }

    void connectRules()
    {
        install({node("a"), node("b"), node("c")}, {edge("e1", "a", "c"), edge("e2", "c", "b")});
        // Connecting a node to itself and repeating the existing a-to-c pair are both refused, and
        // neither changes the time.
        QVERIFY(!controller().connectPorts("a", "a"));
        QCOMPARE(graph().updatedAt, kOld);
        QVERIFY(!controller().connectPorts("a", "c"));
        QCOMPARE(graph().updatedAt, kOld);

        // A new edge into c replaces the earlier one; edges leaving c stay.
        QVERIFY(controller().connectPorts("b", "c"));
        // e1 (a to c) is gone because the new b-to-c edge also targets c; e2 (c to b) stays, and
        // the new edge is appended at the end.
        QCOMPARE(edgeTexts(), (QStringList{"c>b", "b>c"}));
        QVERIFY(graph().updatedAt > kOld);
        const WorkflowEdge &added = graph().edges.last();
        QVERIFY(added.id.startsWith(QStringLiteral("edge_")));
        QCOMPARE(added.fromPortId, QStringLiteral("out"));
        QCOMPARE(added.toPortId, QStringLiteral("in"));

        // A cycle and nodes that do not exist are accepted.
        QVERIFY(controller().connectPorts("ghost", "a"));
        QCOMPARE(edgeTexts(), (QStringList{"c>b", "b>c", "ghost>a"}));
    }

    void edgeIdsStayUniqueWhenMadeTogether()
    {
        install({node("a"), node("b"), node("c"), node("d")});
        QSet<QString> ids;
        const QList<std::pair<QString, QString>> pairs{{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}};
        for (const auto &[from, to] : pairs)
            QVERIFY(controller().connectPorts(from, to));
        for (const WorkflowEdge &e : graph().edges)
            ids.insert(e.id);
        QCOMPARE(ids.size(), 4);

        // An id a loaded file already uses is not issued again.
        const qint64 now = LocalDateTime::now().microsecondsSinceEpoch();
        QList<WorkflowEdge> taken;
        for (qint64 i = 0; i < 2000; ++i)
            taken << edge(QStringLiteral("edge_%1").arg(now + i), "x", "y");
        install({node("a"), node("b")}, taken);
        QVERIFY(controller().connectPorts("a", "b"));
        const QString fresh = graph().edges.last().id;
        for (const WorkflowEdge &e : taken)
            QVERIFY(e.id != fresh);
    }

    void removingNodesTakesTheirEdges()
    {
        install({node("a"), node("b"), node("c")}, {edge("e1", "a", "b"), edge("e2", "b", "c"), edge("e3", "a", "c")});
        // An empty list removes nothing and does not stamp the time.
        controller().removeNodes({});
        QCOMPARE(graph().updatedAt, kOld);
        controller().removeNode("b");
        QCOMPARE(graph().nodes.size(), 2);
        // Removing b takes e1 and e2, which touch it, and leaves only a to c.
        QCOMPARE(edgeTexts(), (QStringList{"a>c"}));
        QVERIFY(graph().updatedAt > kOld);
    }

    void disconnectRemovesEveryEdgeWithTheId()
    {
        install({node("a"), node("b")}, {edge("e", "a", "b"), edge("e", "b", "a"), edge("f", "a", "b")});
        controller().disconnectEdge("e");
        // Both edges with id e go, whichever way they point; f is untouched.
        QCOMPARE(edgeTexts(), (QStringList{"a>b"}));
        // No match still installs a copy with a new time.
        install({node("a")});
        controller().disconnectEdge("none");
        QVERIFY(graph().updatedAt > kOld);
    }

    void movingNodes()
    {
        install({node("a", {10, 10}), node("b"), node("a", {0, 0})});
        controller().moveNodeBy("a", {5, -3});
        // Every node with the id takes the first one's new position.
        QCOMPARE(graph().nodes[0].position, QPointF(15, 7));
        QCOMPARE(graph().nodes[2].position, QPointF(15, 7));
        QCOMPARE(graph().nodes[1].position, QPointF(0, 0));
        install({node("a")});
        // moveNodeBy on an unknown id leaves the time alone, while moveNode on an unknown id still
        // installs a stamped copy.
        controller().moveNodeBy("missing", {1, 1});
        QCOMPARE(graph().updatedAt, kOld);
        controller().moveNode("missing", {1, 1});
        QVERIFY(graph().updatedAt > kOld);
    }

    void titlesAndParams()
    {
        install({node("a")});
        // A title that trims to nothing is ignored and does not stamp the time.
        controller().updateNodeTitle("a", "   ");
        QCOMPARE(graph().nodes[0].title, QStringLiteral("a"));
        QCOMPARE(graph().updatedAt, kOld);
        controller().updateNodeTitle("a", "  摘要  ");
        QCOMPARE(graph().nodes[0].title, QStringLiteral("摘要"));

        // An empty value is stored as is rather than ignored, and a new key is added after the
        // existing ones.
        controller().updateNodeParam("a", "code", "");
        controller().updateNodeParam("a", "output", "结果");
        QCOMPARE(QString::fromStdString(graph().nodes[0].params.dump()),
                 QStringLiteral(R"({"code":"","value":"v","output":"结果"})"));
    }

    void viewportKeepsTheTimeReplaceStampsIt()
    {
        install({node("a")});
        // setViewport installs the new viewport without touching updatedAt, while replaceGraph
        // stamps the graph it installs.
        controller().setViewport({2.0, 10.0, 20.0});
        QCOMPARE(graph().viewport, (WorkflowViewport{2.0, 10.0, 20.0}));
        QCOMPARE(graph().updatedAt, kOld);
        WorkflowGraph other = graph();
        other.id = QStringLiteral("other");
        controller().replaceGraph(other);
        QCOMPARE(graph().id, QStringLiteral("other"));
        QVERIFY(graph().updatedAt > kOld);
    }
};

ORVANTA_TEST_MAIN(TestWorkflowGraphController)
#include "test_workflow_graph_controller.moc"
