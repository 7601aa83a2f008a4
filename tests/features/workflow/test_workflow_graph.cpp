/*
 * Checks how a workflow graph is read from JSON and written back. Reading goes through
 * workflow_json::decode, which turns text into a Json value and throws WorkflowFormatError on
 * malformed or too deeply nested input. WorkflowGraph::fromJson then builds the graph: it fills
 * defaults for absent or unusable scalars, turns non-string ids and titles into text, and drops
 * list entries that are not objects, but it throws WorkflowTypeError when a structural member has
 * the wrong kind. workflow_json::encode's compact output is compared byte for byte. The time zone
 * is fixed in initTestCase because updatedAt is written and read as local time.
 */
#include "core/util/json.h"
#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/models/workflow_graph.h"
#include "features/workflow/models/workflow_json.h"
#include "support/test_main.h"

#include <ctime>

// The workflow graph file: lenient reading with defaults, strict kinds, and
// the exact compact form written.
class TestWorkflowGraph : public QObject {
    Q_OBJECT

    static WorkflowGraph read(const char *text) { return WorkflowGraph::fromJson(workflow_json::decode(text)); }

    // Builds one graph that uses every member: two nodes with ports, one edge, a viewport that is
    // not the identity, and a time with microseconds. The params object lists zeta before alpha,
    // so the written form shows that keys keep their inserted order rather than being sorted.
    static WorkflowGraph sample()
    {
        WorkflowGraph graph;
        graph.id = QStringLiteral("g1");
        graph.name = QStringLiteral("流程");
        WorkflowNode input;
        input.id = QStringLiteral("a");
        input.type = QStringLiteral("input");
        input.title = QStringLiteral("输入");
        input.position = QPointF(60, 180);
        input.params = Json::parse(R"({"value":"X","zeta":1,"alpha":[true,null,2.5]})");
        input.outputs = {{QStringLiteral("out"), QStringLiteral("输出"), QStringLiteral("dynamic"), false}};
        WorkflowNode llm;
        llm.id = QStringLiteral("b");
        llm.type = QStringLiteral("LLM");
        llm.title = QStringLiteral("模型");
        llm.position = QPointF(340.25, -0.1);
        llm.inputs = {{QStringLiteral("in"), QStringLiteral("输入"), QStringLiteral("text"), true}};
        graph.nodes = {input, llm};
        graph.edges = {{QStringLiteral("e1"), QStringLiteral("a"), QStringLiteral("out"), QStringLiteral("b"),
                        QStringLiteral("in")}};
        graph.viewport = {2.0, 100.0, -50.5};
        // 1741050902123456 µs is 2025-03-04T01:15:02.123456 UTC, which the fixed UTC+8 zone writes
        // as 09:15:02.123456.
        graph.updatedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1741050902123456);
        return graph;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed zone (UTC+8, no daylight saving) so local-time texts are known.
        qputenv("TZ", "CST-8");
        // tzset makes the C library reread TZ now; without it, local-time conversions could keep
        // using the zone the process started with.
        tzset();
    }

    void emptyDocumentTakesTheDefaults()
    {
        // Taken before the read so the default time, which is the current time when updatedAt is
        // absent, can be bracketed between two clock readings.
        const LocalDateTime before = LocalDateTime::now();
        const WorkflowGraph graph = read(R"({"nodes": []})");
        QCOMPARE(graph.schemaVersion, 1);
        QCOMPARE(graph.id, QStringLiteral("default-workflow"));
        QCOMPARE(graph.name, QStringLiteral("未命名工作流"));
        QVERIFY(graph.nodes.isEmpty());
        QVERIFY(graph.edges.isEmpty());
        QCOMPARE(graph.viewport, WorkflowViewport::identity());
        QVERIFY(graph.updatedAt >= before && graph.updatedAt <= LocalDateTime::now());
    }

    void lenientMembers()
    {
        const WorkflowGraph graph = read(R"({
            "schemaVersion": 2.7, "id": 42, "name": null,
            "nodes": [7, "x", [1], {"id": "n", "inputs": [{"id": "p"}, 3]}, {"id": "n", "type": "Script", "title": true}],
            "edges": [{"id": 1, "fromNodeId": "n"}, null],
            "viewport": {"scale": 2},
            "updatedAt": "not a date"})");
        // 2.7 becomes 2, so a fractional version is truncated, not rejected; the number id becomes
        // its text and the null name falls back to the default.
        QCOMPARE(graph.schemaVersion, 2);
        QCOMPARE(graph.id, QStringLiteral("42"));
        QCOMPARE(graph.name, QStringLiteral("未命名工作流"));
        // Entries that are not objects are dropped; repeated ids are both kept.
        QCOMPARE(graph.nodes.size(), 2);
        // The first kept node is the object with id n. Its absent position and params become (0,0)
        // and an empty object, and its port gets dynamic and false for the missing dataType and
        // multiple, while the number 3 in its inputs is dropped.
        const WorkflowNode &first = graph.nodes[0];
        QCOMPARE(first.position, QPointF(0, 0));
        QVERIFY(first.params.is_object() && first.params.empty());
        QCOMPARE(first.inputs.size(), 1);
        QCOMPARE(first.inputs[0].dataType, QStringLiteral("dynamic"));
        QCOMPARE(first.inputs[0].multiple, false);
        QCOMPARE(graph.nodes[1].type, QStringLiteral("Script"));
        QCOMPARE(graph.nodes[1].title, QStringLiteral("true"));
        // The edge with a numeric id is kept as "1", with absent ports as empty strings, and the
        // null entry is dropped; a viewport with only scale gets zero offsets.
        QCOMPARE(graph.edges.size(), 1);
        QCOMPARE(graph.edges[0].id, QStringLiteral("1"));
        QCOMPARE(graph.edges[0].toPortId, QString());
        QCOMPARE(graph.viewport, (WorkflowViewport{2.0, 0.0, 0.0}));
    }

    // Each row puts one value of the wrong JSON kind where an array, object, number or boolean is
    // required. Unlike the lenient scalars above, any of these throws for the whole document, even
    // when nested inside a node or port.
    void wrongKindFailsTheWholeRead_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("nodes not an array") << R"({"nodes": {}})";
        QTest::newRow("edges not an array") << R"({"nodes": [], "edges": "x"})";
        QTest::newRow("inputs not an array") << R"({"nodes": [{"inputs": {}}]})";
        QTest::newRow("outputs not an array") << R"({"nodes": [{"outputs": 1}]})";
        QTest::newRow("position not an object") << R"({"nodes": [{"position": [1, 2]}]})";
        QTest::newRow("params not an object") << R"({"nodes": [{"params": "a"}]})";
        QTest::newRow("viewport not an object") << R"({"nodes": [], "viewport": 1})";
        QTest::newRow("schemaVersion not a number") << R"({"nodes": [], "schemaVersion": "1"})";
        QTest::newRow("x not a number") << R"({"nodes": [{"position": {"x": "1"}}]})";
        QTest::newRow("y not a number") << R"({"nodes": [{"position": {"y": true}}]})";
        QTest::newRow("scale not a number") << R"({"nodes": [], "viewport": {"scale": "2"}})";
        QTest::newRow("offsetX not a number") << R"({"nodes": [], "viewport": {"offsetX": []}})";
        QTest::newRow("offsetY not a number") << R"({"nodes": [], "viewport": {"offsetY": {}}})";
        QTest::newRow("multiple not a boolean") << R"({"nodes": [{"outputs": [{"multiple": 1}]}]})";
    }
    void wrongKindFailsTheWholeRead()
    {
        QFETCH(QString, document);
        QVERIFY_THROWS_EXCEPTION(WorkflowTypeError, read(document.toUtf8().constData()));
    }

    void extremeSchemaVersionsSaturate()
    {
        // 1e300 is above the int range and is clamped to INT_MAX; -2.7 truncates toward zero to
        // -2, not to -3.
        QCOMPARE(read(R"({"schemaVersion": 1e300})").schemaVersion, std::numeric_limits<int>::max());
        QCOMPARE(read(R"({"schemaVersion": -2.7})").schemaVersion, -2);
    }

    void writesTheExactFileForm()
    {
        // Doubles are always written with a fractional part (60 becomes 60.0), and empty port
        // lists are written as [] rather than left out. The time carries six fraction digits
        // because its sub-millisecond digits are nonzero.
        const QByteArray expected =
            R"({"schemaVersion":1,"id":"g1","name":"流程","nodes":[)"
            R"({"id":"a","type":"input","title":"输入","position":{"x":60.0,"y":180.0},)"
            R"("params":{"value":"X","zeta":1,"alpha":[true,null,2.5]},"inputs":[],)"
            R"("outputs":[{"id":"out","label":"输出","dataType":"dynamic","multiple":false}]},)"
            R"({"id":"b","type":"LLM","title":"模型","position":{"x":340.25,"y":-0.1},"params":{},)"
            R"("inputs":[{"id":"in","label":"输入","dataType":"text","multiple":true}],"outputs":[]}],)"
            R"("edges":[{"id":"e1","fromNodeId":"a","fromPortId":"out","toNodeId":"b","toPortId":"in"}],)"
            R"("viewport":{"scale":2.0,"offsetX":100.0,"offsetY":-50.5},"updatedAt":"2025-03-04T09:15:02.123456"})";
        QCOMPARE(workflow_json::encode(sample()), expected);
    }

    void millisecondTimesHaveThreeDigits()
    {
        WorkflowGraph graph = sample();
        // 120000 µs past the second has zero sub-millisecond digits, so the fraction is written as
        // .120 instead of .120000.
        graph.updatedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1741050902120000);
        QVERIFY(workflow_json::encode(graph).endsWith(R"("updatedAt":"2025-03-04T09:15:02.120"})"));
    }

    void writingAndReadingBackGivesTheSameGraph()
    {
        const WorkflowGraph original = sample();
        // Reading back depends on the fixed zone: the local time text that is written must map
        // back to the same microsecond count.
        const WorkflowGraph again = read(workflow_json::encode(original).constData());
        QCOMPARE(again, original);
    }

    void updatedAtAcceptsZonesAndShortForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("micros");
        // Text without a zone is local time: 09:15:02 at UTC+8 is 01:15:02 UTC, the same instant
        // as the Z and +02:00 rows.
        QTest::newRow("local, microseconds") << "2025-03-04T09:15:02.123456" << qint64(1741050902123456);
        QTest::newRow("utc") << "2025-03-04T01:15:02Z" << qint64(1741050902000000);
        QTest::newRow("offset") << "2025-03-04T03:15:02+02:00" << qint64(1741050902000000);
        QTest::newRow("blank separator") << "2025-03-04 09:15" << qint64(1741050900000000);
        // A bare date means local midnight, which is 2025-03-03T16:00Z or 1741017600 seconds; the
        // row with only minutes gives 09:15:00, two seconds before the full-time rows.
        QTest::newRow("date only") << "2025-03-04" << qint64(1741017600000000);
        // A seventh fraction digit is cut off, not rounded: .1234569 keeps .123456.
        QTest::newRow("long fraction truncated") << "2025-03-04T09:15:02.1234569" << qint64(1741050902123456);
    }
    void updatedAtAcceptsZonesAndShortForms()
    {
        QFETCH(QString, text);
        QFETCH(qint64, micros);
        Json document = Json::parse(R"({"nodes": []})");
        document["updatedAt"] = json::toStd(text);
        QCOMPARE(WorkflowGraph::fromJson(document).updatedAt.microsecondsSinceEpoch(), micros);
    }

    void copyWithKeepsIdentityFields()
    {
        const WorkflowGraph graph = sample();
        // Only the members named in the designated initialiser change; every other member is
        // copied from the source.
        const WorkflowGraph moved = graph.copyWith({.nodes = QList<WorkflowNode>{}});
        QCOMPARE(moved.id, graph.id);
        QCOMPARE(moved.name, graph.name);
        QCOMPARE(moved.edges, graph.edges);
        QVERIFY(moved.nodes.isEmpty());
        const WorkflowNode node = graph.nodes[0].copyWith({.title = QStringLiteral("新")});
        QCOMPARE(node.title, QStringLiteral("新"));
        QCOMPARE(node.position, graph.nodes[0].position);
        QCOMPARE(node.params, graph.nodes[0].params);
    }

    void decodingReportsTheDecodersMessage()
    {
        try {
            workflow_json::decode("{oops");
            QFAIL("no error");
        } catch (const WorkflowFormatError &e) {
            // The thrown message carries the JSON decoder's own text, checked here through the
            // phrase parse error.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("parse error")), e.what());
        }
        // A number too large to hold is a decoding failure too.
        QVERIFY_THROWS_EXCEPTION(WorkflowFormatError,
                                 workflow_json::decode("{\"nodes\": [], \"schemaVersion\": 1e400}"));
        // Deep nesting is refused before it can exhaust the stack.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        QVERIFY_THROWS_EXCEPTION(WorkflowFormatError, workflow_json::decode(deep));
        // Exactly kMaxNesting levels is still accepted, so the limit is inclusive, while the
        // 100000 levels above are refused.
        const QByteArray allowed =
            QByteArray(workflow_json::kMaxNesting, '[') + QByteArray(workflow_json::kMaxNesting, ']');
        QVERIFY(workflow_json::decode(allowed).is_array());
        // Brackets inside strings do not count.
        QVERIFY(workflow_json::decode("\"" + QByteArray(1000, '[') + "\"").is_string());
    }
};

ORVANTA_TEST_MAIN(TestWorkflowGraph)
#include "test_workflow_graph.moc"
