/*
 * Checks WorkflowRunnerService: the order it runs nodes in, what each node type outputs, the
 * message an llm node sends to the engine, how a failure ends a run, and how durations are
 * written. run() wraps WorkflowRunnerService::run, records each start and finish callback into
 * m_events in call order, and waits for the result. sentMessages() grows across tests, so each
 * test reads its size first and looks only at what came after. The engine is started once for the
 * class and shut down at the end.
 */
#include "features/workflow/models/workflow_errors.h"
#include "features/workflow/services/workflow_runner_service.h"
#include "support/test_main.h"
#include "workflow_test_support.h"

using namespace workflowtest;

// The runner against the stand-in engine: order, what each node type
// produces, the messages llm nodes send, failures and duration texts.
class TestWorkflowRunner : public QObject {
    Q_OBJECT

    QStringList m_events;

    // Clears the event log first so each run's callbacks are compared on their own; every sent
    // message must name the model id passed here.
    WorkflowRunnerResult run(const WorkflowGraph &g)
    {
        m_events.clear();
        return testsupport::await(WorkflowRunnerService::run(
            g, [this](const QString &id) { m_events << QStringLiteral("start ") + id; },
            [this](const QString &id, bool success) {
                m_events << (success ? QStringLiteral("ok ") : QStringLiteral("fail ")) + id;
            },
            QStringLiteral("openai-compatible/m1"), GavrinClient::instance()));
    }

    // Reads node ids from the result outputs in their stored order, which is checked against the
    // order the nodes ran.
    static QStringList order(const WorkflowRunnerResult &result)
    {
        QStringList ids;
        for (const auto &entry : result.outputs)
            ids << entry.first;
        return ids;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(startEngine()); }
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    // Below 1000 ms the text is whole milliseconds, from 1000 to 9999 it is seconds with two
    // decimals, and from 10000 on it is seconds with one decimal. 9999 ms rounds to 10.00s, which
    // stays in the two-decimal band because the band is chosen from the milliseconds before
    // rounding.
    void durationTexts_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0ms";
        QTest::newRow("999") << qint64(999) << "999ms";
        QTest::newRow("1000") << qint64(1000) << "1.00s";
        QTest::newRow("1234") << qint64(1234) << "1.23s";
        QTest::newRow("9999") << qint64(9999) << "10.00s";
        QTest::newRow("10000") << qint64(10000) << "10.0s";
        QTest::newRow("12345") << qint64(12345) << "12.3s";
    }
    void durationTexts()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(WorkflowRunnerService::formatDuration(ms), text);
    }

    void kahnOrder_data()
    {
        QTest::addColumn<QStringList>("nodeIds");
        QTest::addColumn<QStringList>("edges"); // "a>b"
        QTest::addColumn<QStringList>("order"); // empty: cycle
        QTest::newRow("no edges: node order")
            << QStringList{"b", "a", "c"} << QStringList{} << QStringList{"b", "a", "c"};
        // Trace: the in-degrees are a 0, b 0, c 2 and d 1, so the queue starts as [a, b]. Taking a
        // frees d and lowers c to 1; taking b frees c. The queue is then [d, c], which gives a, b,
        // d, c.
        QTest::newRow("first in, first out")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a>d", "b>c", "a>c"} << QStringList{"a", "b", "d", "c"};
        // Edges that name an id not in the graph count toward no in-degree, so b to a alone
        // decides the order.
        QTest::newRow("edge to a missing node ignored")
            << QStringList{"a", "b"} << QStringList{"ghost>a", "b>ghost", "b>a"} << QStringList{"b", "a"};
        QTest::newRow("self loop") << QStringList{"a", "b"} << QStringList{"a>a"} << QStringList{};
        QTest::newRow("cycle") << QStringList{"a", "b", "c"} << QStringList{"a>b", "b>c", "c>b"} << QStringList{};
        // Two nodes sharing an id raise the same cycle error as a real loop.
        QTest::newRow("repeated ids") << QStringList{"a", "a"} << QStringList{} << QStringList{};
    }
    void kahnOrder()
    {
        QFETCH(QStringList, nodeIds);
        QFETCH(QStringList, edges);
        QFETCH(QStringList, order);
        QList<WorkflowNode> nodes;
        for (const QString &id : nodeIds)
            nodes << node(id, QStringLiteral("code"));
        QList<WorkflowEdge> links;
        for (const QString &e : edges)
            links << edge(e.section('>', 0, 0), e.section('>', 1, 1));
        const WorkflowGraph g = graph(nodes, links);
        // An empty expected order means executionOrder must throw WorkflowFormatError with the
        // cycle message.
        if (order.isEmpty()) {
            try {
                WorkflowRunnerService::executionOrder(g);
                QFAIL("no cycle error");
            } catch (const WorkflowFormatError &e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("流程图存在环路，无法执行"));
            }
        } else {
            QCOMPARE(WorkflowRunnerService::executionOrder(g), order);
        }
    }

    void llmChainSendsPromptAndInput()
    {
        const qsizetype before = sentMessages().size();
        const WorkflowGraph g = graph({node("in", "input", {{"value", " X "}}), node("llm", "LLM", {{"prompt", "Y"}}),
                                       node("out", "output", {{"value", "ignored"}})},
                                      {edge("in", "llm"), edge("llm", "out")});
        const WorkflowRunnerResult result = run(g);
        const QList<SentMessage> sent = sentMessages().mid(before);
        QCOMPARE(sent.size(), 1);
        // Parameters are trimmed when read.
        QCOMPARE(sent[0].message, QStringLiteral("Y\n\n输入:\nX"));
        QCOMPARE(sent[0].sessionId, QStringLiteral("agent:main:main"));
        QCOMPARE(sent[0].model, QStringLiteral("openai-compatible/m1"));
        QCOMPARE(result.outputOf("llm"), std::optional<QString>(QStringLiteral("收到：Y")));
        // The output node ignores its own value param and passes on the llm reply it receives.
        QCOMPARE(result.outputOf("out"), result.outputOf("llm"));
        // Each node's start and finish come before the next node starts, so nodes run one at a
        // time in execution order.
        QCOMPARE(m_events, (QStringList{"start in", "ok in", "start llm", "ok llm", "start out", "ok out"}));
        QCOMPARE(order(result), (QStringList{"in", "llm", "out"}));
        for (const auto &entry : result.durations)
            QVERIFY2(entry.second.endsWith(QStringLiteral("ms")) || entry.second.endsWith(QLatin1Char('s')),
                     qPrintable(entry.second));
    }

    void llmWithoutPromptOrInputSendsItsTitle()
    {
        const qsizetype before = sentMessages().size();
        // The type is lower case here, and llm and LLM are both run as llm nodes. With a blank
        // prompt, a blank subtitle and no upstream input, the title alone is sent.
        run(graph({node("t", "llm", {{"prompt", "  "}, {"subtitle", ""}}, QStringLiteral("总结合同"))}));
        QCOMPARE(sentMessages().mid(before).size(), 1);
        QCOMPARE(sentMessages().last().message, QStringLiteral("总结合同"));

        // The subtitle stands in for a blank prompt; the title for a blank
        // prompt and subtitle when there is input.
        run(graph({node("i", "input", {{"value", "A"}}), node("s", "llm", {{"subtitle", "副标题"}})},
                  {edge("i", "s")}));
        QCOMPARE(sentMessages().last().message, QStringLiteral("副标题\n\n输入:\nA"));
        run(graph({node("i", "input", {{"value", "A"}}), node("s", "llm", {}, QStringLiteral("标题"))},
                  {edge("i", "s")}));
        QCOMPARE(sentMessages().last().message, QStringLiteral("标题\n\n输入:\nA"));
    }

    void localNodeOutputs_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QStringList>("upstream"); // values of upstream input nodes, in edge order
        QTest::addColumn<QString>("output");
        QTest::newRow("input value") << "input"
                                     << R"({"value":"V","subtitle":"S"})" << QStringList{} << "V";
        QTest::newRow("input subtitle") << "input"
                                        << R"({"value":"  ","subtitle":" S "})" << QStringList{} << "S";
        // A number value is output as its text, 5.
        QTest::newRow("input number value") << "input"
                                            << R"({"value":5})" << QStringList{} << "5";
        // Code and input are joined with a newline. Blank code passes the input through, and blank
        // upstream values are dropped before joining.
        QTest::newRow("code and input") << "code"
                                        << R"({"code":"x = 1"})" << QStringList{"A"} << "x = 1\nA";
        QTest::newRow("code only") << "code"
                                   << R"({"code":"x = 1"})" << QStringList{} << "x = 1";
        QTest::newRow("empty code passes input") << "code"
                                                 << R"({"code":" "})" << QStringList{"A"} << "A";
        QTest::newRow("blank upstream dropped") << "code"
                                                << "{}" << QStringList{"A", "   "} << "A";
        QTest::newRow("two upstreams joined") << "code"
                                              << "{}" << QStringList{"A", "B"} << "A\nB";
        QTest::newRow("output keeps input") << "output"
                                            << R"({"value":"V"})" << QStringList{"A"} << "A";
        QTest::newRow("output without input") << "output"
                                              << R"({"value":"V"})" << QStringList{} << "V";
        QTest::newRow("other type passes input") << "Script"
                                                 << R"({"value":"V"})" << QStringList{"A", "B"} << "A\nB";
        // OUTPUT acts as output: with no upstream input it falls back to its own value.
        QTest::newRow("type compared in lower case") << "OUTPUT"
                                                     << R"({"value":"V"})" << QStringList{} << "V";
    }
    void localNodeOutputs()
    {
        QFETCH(QString, type);
        QFETCH(QString, params);
        QFETCH(QStringList, upstream);
        QFETCH(QString, output);
        QList<WorkflowNode> nodes;
        QList<WorkflowEdge> edges;
        // Each upstream value gets its own input node (u0, u1, and so on) and an edge into n,
        // added in list order so the joined text follows that order.
        for (qsizetype i = 0; i < upstream.size(); ++i) {
            nodes << node(QStringLiteral("u%1").arg(i), "input", {{"value", json::toStd(upstream[i])}});
            edges << edge(nodes.last().id, "n");
        }
        nodes << node("n", type, Json::parse(params.toStdString()));
        QCOMPARE(run(graph(nodes, edges)).outputOf("n"), std::optional<QString>(output));
    }

    void failingLlmNodeEndsTheRun()
    {
        const WorkflowGraph g = graph(
            {node("in", "input", {{"value", "X"}}), node("llm", "llm", {{"prompt", "[error]"}}), node("out", "output")},
            {edge("in", "llm"), edge("llm", "out")});
        // The prompt [error] makes the engine call fail; the exception reaches the caller, and out
        // is never started.
        QVERIFY_THROWS_EXCEPTION(GavrinSdkException, run(g));
        QCOMPARE(m_events, (QStringList{"start in", "ok in", "start llm", "fail llm"}));
    }

    void cycleRunsNothing()
    {
        const qsizetype before = sentMessages().size();
        m_events.clear();
        // The cycle is found before any node runs, so no callback fires and no message is sent.
        QVERIFY_THROWS_EXCEPTION(WorkflowFormatError,
                                 run(graph({node("a", "llm"), node("b", "llm")}, {edge("a", "b"), edge("b", "a")})));
        QVERIFY(m_events.isEmpty());
        QCOMPARE(sentMessages().size(), before);
    }
};

ORVANTA_TEST_MAIN(TestWorkflowRunner)
#include "test_workflow_runner.moc"
