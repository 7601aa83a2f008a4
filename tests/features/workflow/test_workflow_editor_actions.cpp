/*
 * Runs the workflow editor's load, save and run actions against real files in a temporary
 * directory and against the test engine started once for the class. Each test goes through the
 * same shared providers the editor uses: the graph, selection, draft connection, hover, run
 * statuses and running flag. The asynchronous actions are awaited to completion, and each
 * user-facing message is compared exactly. Before every test the providers are reset, so graphs,
 * statuses and selections start fresh each time.
 */
#include "core/util/async.h"
#include "features/workflow/controllers/workflow_editor_actions.h"
#include "features/workflow/controllers/workflow_graph_controller.h"
#include "features/workflow/models/workflow_json.h"
#include "features/workflow/providers/workflow_providers.h"
#include "support/console_log.h"
#include "support/test_main.h"
#include "workflow_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace workflowtest;
namespace actions = workflow_actions;

// Loading, saving and running through the editor state, with real files and
// the stand-in engine.
class TestWorkflowEditorActions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the bytes into the class's temporary directory and returns the path that the load
    // calls take.
    QString write(const QString &name, const QByteArray &text) { return writeInto(m_dir, name, text); }

    // An unopenable file reads as an empty array, so a file that is missing and one that is empty
    // compare the same.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static const WorkflowGraph &current() { return workflowGraphProvider().value(); }

    // Blocks until the asynchronous load finishes; nullopt means the graph loaded, otherwise the
    // value is the message shown to the user.
    static std::optional<QString> load(const QString &path) { return testsupport::await(actions::loadFile(path)); }

    // Formats the current node and edge counts so one comparison checks both.
    static QString countsText()
    {
        return QStringLiteral("节点 %1  连线 %2").arg(current().nodes.size()).arg(current().edges.size());
    }

private Q_SLOTS:
    // The temporary directory and the engine are set up once for the whole class, and the engine
    // is shut down after the last test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startEngine());
    }
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }
    void init()
    {
        // Provider state outlives a single test, so it is reset before each one.
        ProviderScope::current().reset();
        storeModel();
    }

    void blueprintLoadRunSaveAndReload()
    {
        const QString blueprint = write("blueprint.json", kThreeStepBlueprint);
        QCOMPARE(load(blueprint), std::nullopt);
        QCOMPARE(countsText(), QStringLiteral("节点 3  连线 2"));

        workflowGraphController().updateNodeParam("step_0", "value", "X");
        const qsizetype before = sentMessages().size();
        // One run of the three-step blueprint sends exactly one message to the engine; counting
        // from `before` leaves out messages sent by earlier tests.
        QCOMPARE(testsupport::await(actions::runCurrentGraph()), actions::RunOutcome::Succeeded);
        const QList<SentMessage> sent = sentMessages().mid(before);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message, QStringLiteral("Y\n\n输入:\nX"));
        QCOMPARE(sent[0].sessionId, QStringLiteral("agent:main:main"));
        const WorkflowRunStatuses statuses = workflowNodeRunStatusProvider().value();
        QCOMPARE(statuses.size(), 3);
        for (const QString &status : statuses)
            QCOMPARE(status, QStringLiteral("success"));
        QCOMPARE(workflowIsRunningProvider().value(), false);
        // Durations and outputs land in the nodes, after the loader's parameters.
        const WorkflowNode &output = current().nodes[2];
        QCOMPARE(output.paramText("output"), QStringLiteral("收到：Y"));
        QVERIFY(output.paramText("duration").endsWith(QLatin1Char('s')));
        QCOMPARE(current().nodes[0].paramText("output"), QStringLiteral("X"));

        // savePath appends ".json" to the chosen name, which is why the file is read back as
        // flow.json.
        const QString saved = actions::savePath(m_dir.filePath("flow"));
        QCOMPARE(actions::saveGraph(saved, current()), std::nullopt);
        const QByteArray text = read(m_dir.filePath("flow.json"));
        // The prefix fixes the key order, from schemaVersion through the first node's params, and
        // shows that coordinates are written with a decimal point, as 60.0.
        QVERIFY(text.startsWith(
            "{\"schemaVersion\":1,\"id\":\"imported-workflow\",\"name\":\"导入流程\",\"nodes\":[{\"id\":\"step_0\",\"type\":\"input\",\"title\":\"步骤1\",\"position\":{\"x\":60.0,\"y\":180.0},\"params\":{\"subtitle\":\"\",\"duration\":\""));
        QVERIFY(text.contains(R"("position":{"x":340.0,"y":180.0})"));
        QVERIFY(text.contains(R"("position":{"x":620.0,"y":180.0})"));
        QVERIFY(text.contains(
            R"("edges":[{"id":"edge_0","fromNodeId":"step_0","fromPortId":"out","toNodeId":"step_1","toPortId":"in"},)"));
        QVERIFY(text.contains("\"viewport\":{\"scale\":1.0,\"offsetX\":0.0,\"offsetY\":0.0},\"updatedAt\":\""));
        QVERIFY(text.endsWith("\"}"));

        // After a reset and a reload, the graph must equal the saved one, with updatedAt copied
        // over first so that it is the only field allowed to differ.
        const WorkflowGraph before_reload = current();
        ProviderScope::current().reset();
        QCOMPARE(load(m_dir.filePath("flow.json")), std::nullopt);
        WorkflowGraph reloaded = current();
        reloaded.updatedAt = before_reload.updatedAt;
        QCOMPARE(reloaded, before_reload);
    }

    // Each kind of bad input maps to its own message: a non-object, an object with neither nodes
    // nor steps, no renderable nodes, steps without both an input and an output, and a field of
    // the wrong JSON kind.
    void loadFailuresLeaveTheGraph_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("array") << QByteArray("[]") << "加载失败，请稍后重试";
        QTest::newRow("neither nodes nor steps") << QByteArray(R"({"a":1})") << "不支持的工作流文件格式";
        QTest::newRow("no nodes") << QByteArray(R"({"nodes": []})") << "工作流文件中没有可渲染节点";
        QTest::newRow("null nodes") << QByteArray(R"({"nodes": null, "steps": []})") << "工作流文件中没有可渲染节点";
        QTest::newRow("two input steps") << QByteArray(R"({"steps":[{"type":"input"},{"type":"input"}]})")
                                         << "流程必须至少包含一个 input 节点和一个 output 节点";
        QTest::newRow("wrong kind in a graph")
            << QByteArray(R"({"nodes": [{"position": 1}]})") << "加载失败，请稍后重试";
        QTest::newRow("wrong kind in a blueprint") << QByteArray(R"({"steps": {}})") << "加载失败，请稍后重试";
    }
    void loadFailuresLeaveTheGraph()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // A known graph is installed first so that the failure can be seen to leave it untouched.
        workflowGraphController().replaceGraph(graph({node("keep", "input")}));
        const WorkflowGraph before = current();
        QCOMPARE(load(write("bad.json", content)), std::optional<QString>(message));
        QCOMPARE(current(), before);
    }

    void unreadableAndUndecodableFiles()
    {
        // A missing path and a directory give the same read-failure message.
        const std::optional<QString> missing = load(m_dir.filePath("missing.json"));
        QCOMPARE(missing, std::optional<QString>(QStringLiteral("读取文件失败，请检查文件权限或路径")));
        QCOMPARE(load(m_dir.path()), missing);
        // The decoder's own words go to the log; the user reads what to do.
        const qsizetype logBefore = testsupport::consoleLog().size();
        const std::optional<QString> garbled = load(write("garbled.json", "{nodes"));
        QCOMPARE(garbled, std::optional<QString>(QStringLiteral("文件内容不是有效的 JSON，请检查文件内容")));
        QVERIFY(testsupport::consoleLog().mid(logBefore).contains("parse error"));
    }

    // A file past the cap is refused before it is read, with the reason; the
    // graph stays. Just under the cap it loads.
    void filesPastTheCapAreRefused()
    {
        workflowGraphController().replaceGraph(graph({node("keep", "input")}));
        const WorkflowGraph before = current();
        const QByteArray graphText =
            workflow_json::encode(graph({node("a", "input"), node("b", "output")}, {edge("a", "b")}));
        QByteArray padded = graphText;
        // The padding is trailing spaces, so the JSON stays valid and only the size, kMaxFileBytes
        // + 1, causes the refusal.
        padded.append(QByteArray(actions::kMaxFileBytes + 1 - padded.size(), ' '));
        QCOMPARE(load(write("big.json", padded)),
                 std::optional<QString>(QStringLiteral("工作流文件过大，最大支持 16 MB")));
        QCOMPARE(current(), before);

        // Dropping one byte leaves exactly kMaxFileBytes, which loads, so the cap includes its own
        // value.
        padded.chop(1);
        QCOMPARE(load(write("just.json", padded)), std::nullopt);
        QCOMPARE(current().nodes.size(), 2);
    }

    // A file under the size cap may hold far more nodes or edges than the
    // canvas can work through: past the counts it is refused with the
    // reason and the graph stays; at the counts it loads.
    void graphsPastTheCountsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("refused");
        // Builds a JSON array of `count` copies of `entry`, separated by commas.
        auto many = [](qsizetype count, const QByteArray &entry) {
            QByteArray list = "[";
            for (qsizetype i = 0; i < count; ++i)
                list += (i ? "," : "") + entry;
            return list + "]";
        };
        const QByteArray oneNode = R"([{"id":"a","type":"input"}])";
        // Empty objects are accepted as nodes, so these rows vary the count alone.
        QTest::newRow("nodes at the count") << "{\"nodes\":" + many(actions::kMaxNodes, "{}") + "}" << false;
        QTest::newRow("nodes past it") << "{\"nodes\":" + many(actions::kMaxNodes + 1, "{}") + "}" << true;
        QTest::newRow("edges at the count")
            << "{\"nodes\":" + oneNode + ",\"edges\":" + many(actions::kMaxEdges, "{}") + "}" << false;
        QTest::newRow("edges past it") << "{\"nodes\":" + oneNode + ",\"edges\":" + many(actions::kMaxEdges + 1, "{}") +
                                              "}"
                                       << true;
        // kMaxNodes + 1 input steps would also fail the input-and-output rule, but the count
        // message is expected, so the count check comes first.
        QTest::newRow("steps past it") << "{\"steps\":" + many(actions::kMaxNodes + 1, R"({"type":"input"})") + "}"
                                       << true;
        QTest::newRow("links past it") << R"({"steps":[{"type":"input"},{"type":"output"}],"links":)" +
                                              many(actions::kMaxEdges + 1, "[]") + "}"
                                       << true;
    }
    void graphsPastTheCountsAreRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, refused);
        // Every row must stay under the byte cap, so that the count limits, and not the size,
        // decide the outcome.
        QVERIFY(text.size() < actions::kMaxFileBytes);
        workflowGraphController().replaceGraph(graph({node("keep", "input")}));
        const WorkflowGraph before = current();
        const std::optional<QString> failure = load(write("many.json", text));
        if (refused) {
            QCOMPARE(failure, std::optional<QString>(
                                  QStringLiteral("工作流文件中的节点或连线过多，最多支持 10 万个节点和 20 万条连线")));
            QCOMPARE(current(), before);
        } else {
            QCOMPARE(failure, std::nullopt);
            // Only one list is at its limit, so the sum must reach at least kMaxNodes.
            QVERIFY(current().nodes.size() + current().edges.size() >= actions::kMaxNodes);
        }
    }

    // Reading and decoding run on a worker thread: the main thread keeps
    // turning while a large description loads, and the graph arrives whole.
    void loadingKeepsTheMainThreadTurning()
    {
        // One input, kMaxNodes - 2 code steps and one output make exactly kMaxNodes steps.
        QByteArray steps = "{\"steps\":[{\"type\":\"input\"}";
        // As many steps as a description may hold.
        for (qsizetype i = 0; i < actions::kMaxNodes - 2; ++i)
            steps += ",{\"type\":\"code\"}";
        steps += ",{\"type\":\"output\"}]}";
        const QString path = write("steps.json", steps);
        int turns = 0;
        QTimer ticker;
        // A zero-interval timer counts event-loop turns during the await; a positive count shows
        // that the main thread was not blocked.
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start(0);
        QCOMPARE(load(path), std::nullopt);
        ticker.stop();
        QVERIFY(turns > 0);
        QCOMPARE(current().nodes.size(), actions::kMaxNodes);
        // Steps with no links come out chained, one edge between each pair of neighbours, which
        // gives kMaxNodes - 1 edges.
        QCOMPARE(current().edges.size(), actions::kMaxNodes - 1);
    }

    void loadResetsViewAndSelectionKeepsStatuses()
    {
        WorkflowGraph saved = graph({node("a", "input"), node("b", "output")}, {edge("a", "b")});
        // The file carries scale 2 and offsets 100 and 50, but the load still shows the identity
        // viewport.
        saved.viewport = {2.0, 100.0, 50.0};
        const QString path = write("view.json", workflow_json::encode(saved));
        workflowSelectedNodeIdsProvider().set({"a"});
        workflowSelectedEdgeIdProvider().set(QStringLiteral("e"));
        workflowDraftConnectionProvider().set(WorkflowDraftConnection{"a", "out", {1, 2}});
        workflowHoverEdgeIdProvider().set(QStringLiteral("h"));
        workflowNodeRunStatusProvider().set({{"a", "success"}});

        QCOMPARE(load(path), std::nullopt);
        QCOMPARE(current().viewport, WorkflowViewport::identity());
        QVERIFY(workflowSelectedNodeIdsProvider().value().isEmpty());
        QCOMPARE(workflowSelectedEdgeIdProvider().value(), std::nullopt);
        QCOMPARE(workflowDraftConnectionProvider().value(), std::nullopt);
        // Hover and run statuses survive the load, while selection, edge selection and the draft
        // connection are cleared.
        QCOMPARE(workflowHoverEdgeIdProvider().value(), std::optional<QString>(QStringLiteral("h")));
        QCOMPARE(workflowNodeRunStatusProvider().value().value("a"), QStringLiteral("success"));
    }

    void savePaths_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        // The ".json" suffix check ignores case; any other suffix gets ".json" appended; a
        // whitespace-only choice gives an empty path.
        QTest::newRow("suffix added") << "/tmp/flow"
                                      << "/tmp/flow.json";
        QTest::newRow("upper-case suffix kept") << "/tmp/flow.JSON"
                                                << "/tmp/flow.JSON";
        QTest::newRow("other suffix") << "/tmp/flow.txt"
                                      << "/tmp/flow.txt.json";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void savePaths()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        QCOMPARE(actions::savePath(chosen), path);
    }

    void proposedNames()
    {
        // A cleared name falls back to "workflow.json", while a single space is kept as it is and
        // not trimmed.
        QCOMPARE(actions::proposedFileName(WorkflowGraph::empty()), QStringLiteral("未命名工作流.json"));
        WorkflowGraph unnamed = WorkflowGraph::empty();
        unnamed.name.clear();
        QCOMPARE(actions::proposedFileName(unnamed), QStringLiteral("workflow.json"));
        unnamed.name = QStringLiteral(" ");
        QCOMPARE(actions::proposedFileName(unnamed), QStringLiteral(" .json"));
    }

    void failedSaveIsReportedAndKeepsTheOldFile()
    {
        QCOMPARE(actions::saveGraph(m_dir.filePath("no/such/dir/flow.json"), current()),
                 std::optional<QString>(QStringLiteral("保存文件失败，请检查文件权限或路径")));
        // A read-only folder: the earlier file stays whole.
        const QString folder = m_dir.filePath("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/flow.json");
        QCOMPARE(actions::saveGraph(path, graph({node("a", "input")})), std::nullopt);
        const QByteArray earlier = read(path);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // A probe write shows whether permissions are enforced; only then must the second save
        // fail and the earlier file stay whole.
        const bool writable = QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
        if (!writable) // root ignores permissions
            QVERIFY(actions::saveGraph(path, graph({node("b", "output")})).has_value());
        // Write permission is restored before the final read so the folder can be removed with the
        // temporary directory.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!writable)
            QCOMPARE(read(path), earlier);
    }

    void runsThatDoNotStart()
    {
        const qsizetype before = sentMessages().size();
        // An empty graph does not start, and neither does an llm graph once the model list
        // preference is removed; no statuses are set and nothing is sent.
        QCOMPARE(testsupport::await(actions::runCurrentGraph()), actions::RunOutcome::NotStarted); // empty graph
        workflowGraphController().replaceGraph(graph({node("a", "llm", {{"prompt", "hi"}})}));
        Preferences::remove(prefs::vantryModelList);
        QCOMPARE(testsupport::await(actions::runCurrentGraph()), actions::RunOutcome::NotStarted);
        QVERIFY(workflowNodeRunStatusProvider().value().isEmpty());
        QCOMPARE(sentMessages().size(), before);
    }

    void cycleFailsWithNothingSent()
    {
        const qsizetype before = sentMessages().size();
        // b and c feed each other, so the run fails before any message is sent, every status stays
        // "idle" and no duration is written.
        workflowGraphController().replaceGraph(graph({node("a", "input"), node("b", "llm"), node("c", "output")},
                                                     {edge("a", "b"), edge("b", "c"), edge("c", "b")}));
        QCOMPARE(testsupport::await(actions::runCurrentGraph()), actions::RunOutcome::Failed);
        QCOMPARE(sentMessages().size(), before);
        for (const QString &status : workflowNodeRunStatusProvider().value())
            QCOMPARE(status, QStringLiteral("idle"));
        QCOMPARE(workflowIsRunningProvider().value(), false);
        QVERIFY(current().nodes[0].paramText("duration").isEmpty());
    }

    void failedNodeStatuses()
    {
        workflowGraphController().replaceGraph(graph(
            {node("a", "input", {{"value", "x"}}), node("b", "llm", {{"prompt", "[error]"}}), node("c", "output")},
            {edge("a", "b"), edge("b", "c")}));
        // The "[error]" prompt is expected to make b fail: a ends "success", b "failed", and c
        // stays "idle" because it never ran.
        QCOMPARE(testsupport::await(actions::runCurrentGraph()), actions::RunOutcome::Failed);
        const WorkflowRunStatuses statuses = workflowNodeRunStatusProvider().value();
        QCOMPARE(statuses.value("a"), QStringLiteral("success"));
        QCOMPARE(statuses.value("b"), QStringLiteral("failed"));
        QCOMPARE(statuses.value("c"), QStringLiteral("idle"));
        // Although a succeeded, its output is not written into the node when the run as a whole
        // fails.
        QVERIFY(current().nodes[0].paramText("output").isEmpty());
    }

    void loadingDuringARunReceivesItsResults()
    {
        // The engine's slow reply (4 s) keeps the run going until the other file is loaded.
        workflowGraphController().replaceGraph(graph(
            {node("a", "input", {{"value", "X"}}), node("b", "llm", {{"prompt", "P [slow]"}})}, {edge("a", "b")}));
        // The run's future is held without being awaited, so the run is still going during the
        // checks that follow.
        auto running = actions::runCurrentGraph();
        QCOMPARE(workflowIsRunningProvider().value(), true);
        // A second press while running does nothing.
        QCOMPARE(testsupport::await(actions::runCurrentGraph()), actions::RunOutcome::NotStarted);

        WorkflowGraph other = graph({node("b", "output", {}, "新的 b"), node("z", "code")});
        QCOMPARE(load(write("other.json", workflow_json::encode(other))), std::nullopt);
        // Results are applied by node id to the graph loaded mid-run: the new b receives the
        // reply, z has no output param, and the old a is gone.
        QCOMPARE(testsupport::await(std::move(running)), actions::RunOutcome::Succeeded);
        QCOMPARE(current().nodes[0].title, QStringLiteral("新的 b"));
        QCOMPARE(current().nodes[0].paramText("output"), QStringLiteral("收到：P [slow]") + QString(160, u'.'));
        QVERIFY(!current().nodes[1].params.contains("output"));
        QCOMPARE(workflowIsRunningProvider().value(), false);
    }
};

ORVANTA_TEST_MAIN(TestWorkflowEditorActions)
#include "test_workflow_editor_actions.moc"
