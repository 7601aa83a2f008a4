// The agent engine reaches the application's own tools during a turn: the
// stand-in engine, as a real MCP client, calls the registered local server.
#include "gavrin_sdk/gavrin_client.h"
#include "services/lumeo_workspace/lumeo_workspace_manager.h"
#include "services/mcp/mcp_service.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>

using testsupport::await;

class TestMcpEngineTurn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workspaceSearchDuringATurn()
    {
        // The engine keeps its files and database under a .orvanta directory in the test process's
        // home. The local tool server is started and registered with the engine before the session
        // is created, because the turn reaches the tool through that registration.
        const QString base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(base);
        QVERIFY(await(GavrinClient::initialize(base, base + QStringLiteral("/orvanta.db"))));
        QVERIFY(await(McpService::instance().startAndRegister(GavrinClient::instance())));

        // A temporary workspace holds one Markdown document whose text contains the query word,
        // and the directory is removed when the test returns.
        QTemporaryDir workspace;
        QFile file(workspace.filePath(QStringLiteral("判决书.md")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# 民事判决书\n\n本院认为 quillmarble 合同解除有效。\n");
        file.close();
        // The workspace runtime is initialized before switching to the workspace, and the switch
        // is awaited without checking its result.
        QVERIFY(await(initializeLumeoRuntime(QStringLiteral("engine-turn-model-token"))));
        await(LumeoWorkspaceManager::instance().switchTo(workspace.path()));

        QList<GavrinAgentEvent> events;
        // Events are collected by reference into a local list, for the tool-call check after the
        // loop.
        GavrinClient::addEventListener(this, [&events](const GavrinAgentEvent &e) { events << e; });
        const QString session = await(GavrinClient::instance().sessionCreate(QStringLiteral("检索"), workspace.path()));
        QVERIFY(!session.isEmpty());

        // Indexing runs in the background: ask until the document is found.
        QString toolResult;
        // At most 40 turns are run, each followed by a 100 ms wait while the document is not yet
        // in the tool result.
        for (int attempt = 0; attempt < 40 && !toolResult.contains(QStringLiteral("判决书")); ++attempt) {
            const QString turn = QStringLiteral(R"(查找 [mcp:orvanta/searchWorkspace {"query":"quillmarble"}])");
            await(GavrinClient::instance().sessionProcessMessage(turn, QStringLiteral("openai-compatible/m"), session));
            const QList<Json> history = await(GavrinClient::instance().sessionGetHistory(session, -1));
            for (const Json &item : history) {
                const Json *message = json::find(item, "message");
                // Each matching message overwrites toolResult, so the last tool result in the
                // history is the one checked.
                if (message && json::textAt(*message, "role") == QLatin1String("tool_result"))
                    toolResult = json::textAt(*message, "content");
            }
            if (!toolResult.contains(QStringLiteral("判决书")))
                QTest::qWait(100);
        }
        QVERIFY2(toolResult.startsWith(QStringLiteral("Query: quillmarble")), qPrintable(toolResult));
        QVERIFY2(toolResult.contains(QStringLiteral("判决书")), qPrintable(toolResult));
        bool sawCall = false;
        for (const GavrinAgentEvent &e : events)
            sawCall |= e.eventType == QLatin1String("agent.tool_call") &&
                       json::textAt(e.payload, "toolName") == QLatin1String("mcp__orvanta__searchworkspace");
        QVERIFY(sawCall);

        await(LumeoWorkspaceManager::instance().stopAll());
        await(McpService::instance().stop());
        await(GavrinClient::shutdown());
    }
};

ORVANTA_TEST_MAIN(TestMcpEngineTurn)
#include "test_mcp_engine_turn.moc"
