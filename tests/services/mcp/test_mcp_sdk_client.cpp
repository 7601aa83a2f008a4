// A real MCP client (the SDK's SSE and streamable-HTTP transports, run by
// Node) against the local tool server, served by this process's event loop.
#include "mcp_test_client.h"
#include "services/mcp/mcp_service.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QStandardPaths>

namespace {
// The Node client's folder, built from the test data folder. The client process runs with it as
// its working directory, so check.mjs resolves the SDK from the node_modules installed there.
const QString kClientDir = testsupport::testDataDir() + QStringLiteral("/../services/mcp/client");
}

class TestMcpSdkClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs check.mjs once against the server URI. The client must print one JSON object keyed by
    // transport ("sse", "streamableHttp"), each holding serverVersion, the tool list and one tool
    // call. A missing node skips the test, but a missing SDK fails it.
    void bothTransportsListAndCall()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            QSKIP("node is not installed");
        QVERIFY2(QFileInfo::exists(kClientDir + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")),
                 "the MCP client is not installed: ./dev build installs it with npm ci");

        testsupport::StandinServiceProcess service;
        QVERIFY(service.isRunning());
        // The base URL is set before logging in and starting the server, so the tool calls reach
        // this service process and its request log can be read at the end.
        qputenv("ORVANTA_API_BASE", service.baseUrl(QStringLiteral("localhost")).toUtf8());
        mcptest::logIn();
        const QString uri = testsupport::await(McpService::instance().start());

        QProcess client;
        client.setWorkingDirectory(kClientDir);
        client.start(node, {QStringLiteral("check.mjs"), uri});
        // The server answers on this thread, so the wait spins the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
        // Standard error is read before the exit check so that a failed run reports what Node
        // printed.
        const QByteArray errors = client.readAllStandardError();
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, errors.constData());
        const std::optional<Json> seen = json::parse(client.readAllStandardOutput().trimmed());
        QVERIFY(seen && seen->is_object());

        const Json expectedTools = mcptest::expectedToolList();
        QVERIFY(expectedTools.is_array());
        for (const char *transport : {"sse", "streamableHttp"}) {
            const Json &run = (*seen)[transport];
            // The dumps are compared as text, so member order counts as well as values.
            QCOMPARE(json::dump(run["serverVersion"]), QByteArray(R"({"name":"orvanta","version":"0.1.0"})"));
            QCOMPARE(json::dump(run["tools"]), json::dump(expectedTools));
            const Json &call = run["call"];
            QCOMPARE(call["isError"], Json(false));
            QCOMPARE(call["structuredContent"]["data"]["pageItems"].size(), size_t(10));
            // The text content must be the structured content dumped with an indent of 2, so the
            // two forms of one answer carry the same data.
            QCOMPARE(call["content"][0]["text"], Json(json::toStd(json::dumpString(call["structuredContent"], 2))));
        }

        // numResults 25 reached the service as 10, with the default engine.
        const std::vector<Json> searches = service.requestsTo(QStringLiteral("/orvanta/v1/search/unified"));
        // One search per transport, in the order the client ran them; each query names its
        // transport.
        QCOMPARE(searches.size(), size_t(2));
        QCOMPARE(searches[0]["json"]["query"], Json("check sse"));
        QCOMPARE(searches[1]["json"]["query"], Json("check streamableHttp"));
        for (const Json &search : searches) {
            QCOMPARE(search["json"]["numResults"], Json(10));
            QCOMPARE(search["json"]["engineType"], Json("LiteAdvanced"));
        }
        // Stopped here so a later test in the same process starts from a stopped service.
        testsupport::await(McpService::instance().stop());
    }
};

ORVANTA_TEST_MAIN(TestMcpSdkClient)
#include "test_mcp_sdk_client.moc"
