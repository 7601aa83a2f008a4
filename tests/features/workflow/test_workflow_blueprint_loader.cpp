/*
 * Tests that WorkflowBlueprintLoader::fromDescriptionJson turns a step-list description into a
 * WorkflowGraph. Malformed descriptions raise WorkflowFormatError with the first problem the
 * loader meets, walking steps in order. JSON of the wrong kind raises WorkflowTypeError instead.
 * Valid steps become nodes laid out in one row, with non-string values given as text. Edges come
 * from the links array, or from chaining consecutive steps when links is absent or empty;
 * edgeTexts flattens edges so a whole list compares in one QCOMPARE.
 */
#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/services/workflow_blueprint_loader.h"
#include "support/test_main.h"

// Blueprint descriptions: the checks in their order and texts, the row layout,
// and links versus chaining.
class TestWorkflowBlueprintLoader : public QObject {
    Q_OBJECT

    static WorkflowGraph load(const QString &text)
    {
        // The loader takes raw JSON bytes, so the test text is passed as UTF-8.
        return WorkflowBlueprintLoader::fromDescriptionJson(text.toUtf8());
    }

    static QStringList edgeTexts(const WorkflowGraph &graph)
    {
        QStringList out;
        for (const WorkflowEdge &e : graph.edges)
            out << e.id + QLatin1Char(':') + e.fromNodeId + QLatin1Char('>') + e.toNodeId;
        return out;
    }

private Q_SLOTS:
    void formatErrorsInOrder_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        // Each unsupported-type message ends with this fixed list of the supported types.
        const QString typeTail = QStringLiteral("，仅支持 input/code/llm/output");
        QTest::newRow("empty steps") << R"({"steps": []})"
                                     << "steps 不能为空";
        QTest::newRow("null steps") << R"({"steps": null})"
                                    << "steps 不能为空";
        QTest::newRow("absent steps") << R"({"name": "x"})"
                                      << "steps 不能为空";
        // Entries that are not objects are dropped, so a list holding only them counts as empty.
        QTest::newRow("only non-objects") << R"({"steps": [1, "a", [], null]})"
                                          << "steps 不能为空";
        QTest::newRow("unsupported type")
            << R"({"steps": [{"type": "Script"}]})" << QStringLiteral("不支持的节点类型: script") + typeTail;
        QTest::newRow("missing type") << R"({"steps": [{"id": "a"}]})"
                                      << QStringLiteral("不支持的节点类型: ") + typeTail;
        // A step without an id gets step_<index>, so the second step becomes step_1 and collides
        // with the first step's given id.
        QTest::newRow("generated id repeats a given one")
            << R"({"steps": [{"id": "step_1", "type": "input"}, {"type": "output"}]})"
            << "存在重复步骤 id: step_1";
        // Steps are checked one at a time in order, so whichever error comes at the earlier step
        // is the one thrown.
        QTest::newRow("repeat reported before a bad type")
            << R"({"steps": [{"id": "a", "type": "input"}, {"id": "a", "type": "bad"}]})"
            << "存在重复步骤 id: a";
        QTest::newRow("bad type reported before a later repeat")
            << R"({"steps": [{"id": "a", "type": "bad"}, {"id": "a", "type": "input"}]})"
            << QStringLiteral("不支持的节点类型: bad") + typeTail;
        // Two inputs still fail, because at least one input and one output are both required.
        QTest::newRow("two inputs, no output") << R"({"steps": [{"type": "input"}, {"type": "input"}]})"
                                               << "流程必须至少包含一个 input 节点和一个 output 节点";
        QTest::newRow("no input") << R"({"steps": [{"type": "llm"}, {"type": "output"}]})"
                                  << "流程必须至少包含一个 input 节点和一个 output 节点";
    }
    void formatErrorsInOrder()
    {
        QFETCH(QString, description);
        QFETCH(QString, message);
        try {
            load(description);
            // Reached only if load returned without throwing.
            QFAIL("no error");
        } catch (const WorkflowFormatError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void wrongKindsAreTypeErrors_data()
    {
        QTest::addColumn<QString>("description");
        QTest::newRow("array") << "[]";
        QTest::newRow("string") << "\"steps\"";
        QTest::newRow("steps an object") << R"({"steps": {}})";
        // links is present but is an object rather than an array.
        QTest::newRow("links an object") << R"({"steps": [{"type": "input"}, {"type": "output"}], "links": {}})";
    }
    void wrongKindsAreTypeErrors()
    {
        QFETCH(QString, description);
        QVERIFY_THROWS_EXCEPTION(WorkflowTypeError, load(description));
    }

    void stepsInOneRowChained()
    {
        const WorkflowGraph graph =
            load(R"({"steps": [{"type": "input"}, {"type": " LLM ", "prompt": "Y"}, {"type": "output"}]})");
        // With no id or name given, the graph takes these defaults, schema version 1 and the
        // identity viewport.
        QCOMPARE(graph.id, QStringLiteral("imported-workflow"));
        QCOMPARE(graph.name, QStringLiteral("导入流程"));
        QCOMPARE(graph.schemaVersion, 1);
        QCOMPARE(graph.viewport, WorkflowViewport::identity());
        QStringList ids, titles, types;
        QList<QPointF> positions;
        for (const WorkflowNode &n : graph.nodes) {
            ids << n.id;
            titles << n.title;
            types << n.type;
            positions << n.position;
        }
        QCOMPARE(ids, (QStringList{"step_0", "step_1", "step_2"}));
        QCOMPARE(titles, (QStringList{"步骤1", "步骤2", "步骤3"}));
        QCOMPARE(types, (QStringList{"input", "llm", "output"}));
        // x is 60 + 280 × index on a single row at y 180: 60, 340, 620.
        QCOMPARE(positions, (QList<QPointF>{{60, 180}, {340, 180}, {620, 180}}));
        // Without links, each step is chained to the next, and edge ids count from edge_0.
        QCOMPARE(edgeTexts(graph), (QStringList{"edge_0:step_0>step_1", "edge_1:step_1>step_2"}));
        for (const WorkflowEdge &e : graph.edges)
            QVERIFY(e.fromPortId == QStringLiteral("out") && e.toPortId == QStringLiteral("in"));

        const WorkflowNode &llm = graph.nodes[1];
        // Missing parameter keys are filled in as empty strings, the given prompt is kept, and
        // readonlyGenerated is set to true.
        QCOMPARE(
            QString::fromStdString(llm.params.dump()),
            QStringLiteral(
                R"({"subtitle":"","duration":"","status":"","code":"","prompt":"Y","model":"","readonlyGenerated":true})"));
        QCOMPARE(llm.inputs, (QList<WorkflowPort>{{"in", "输入", "dynamic", false}}));
        QCOMPARE(llm.outputs, (QList<WorkflowPort>{{"out", "输出", "dynamic", false}}));
    }

    void textFormsOfGivenValues()
    {
        const WorkflowGraph graph = load(R"({"id": 7, "name": "合同", "steps": [
            {"id": 1, "title": 2.5, "type": "input", "subtitle": 3, "duration": null},
            {"id": "2", "type": "output", "code": true}]})");
        // Numbers and booleans become their text forms (7, 2.5, true); null becomes an empty
        // string.
        QCOMPARE(graph.id, QStringLiteral("7"));
        QCOMPARE(graph.name, QStringLiteral("合同"));
        QCOMPARE(graph.nodes[0].id, QStringLiteral("1"));
        QCOMPARE(graph.nodes[0].title, QStringLiteral("2.5"));
        QCOMPARE(graph.nodes[0].paramText("subtitle"), QStringLiteral("3"));
        QCOMPARE(graph.nodes[0].paramText("duration"), QString());
        QCOMPARE(graph.nodes[1].paramText("code"), QStringLiteral("true"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("links");
        QTest::addColumn<QStringList>("edges");
        // Each entry here is skipped: too short, not an array, or naming an unknown node ("zzz").
        // Because links is not empty, no chaining replaces them.
        QTest::newRow("skipped entries give no chaining") << R"([["a"], "x", ["a", "zzz"]])" << QStringList{};
        QTest::newRow("numbers as ids") << R"([[1, 2]])" << QStringList{"edge_0:1>2"};
        QTest::newRow("index counts skipped entries")
            << R"([null, ["a"], 5, ["1", "a", "ignored"]])" << QStringList{"edge_3:1>a"};
        QTest::newRow("self and repeated links kept")
            << R"([["a", "a"], ["1", "2"], ["1", "2"]])" << QStringList{"edge_0:a>a", "edge_1:1>2", "edge_2:1>2"};
        // An empty links array falls back to chaining, just as when links is absent.
        QTest::newRow("empty links chain") << "[]" << QStringList{"edge_0:1>2", "edge_1:2>a"};
    }
    void links()
    {
        QFETCH(QString, links);
        QFETCH(QStringList, edges);
        const QString description = QStringLiteral(R"({"steps": [{"id": 1, "type": "input"}, {"id": 2, "type": "code"},
            {"id": "a", "type": "output"}], "links": %1})")
                                        .arg(links);
        QCOMPARE(edgeTexts(load(description)), edges);
    }
};

ORVANTA_TEST_MAIN(TestWorkflowBlueprintLoader)
#include "test_workflow_blueprint_loader.moc"
