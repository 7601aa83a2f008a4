/*
 * Drives the in-process MCP server over raw HTTP/1.1 on loopback, with the tool list emptied so
 * that only dispatch, routing, caller checks and event-stream sessions are under test. Each helper
 * opens its own QTcpSocket and polls it through QTest::qWait, which spins this thread's event loop
 * so the server can answer at all. initTestCase starts the service and keeps its port and
 * 32-character key, and keyed() and post() attach that key so requests pass the check. Slots run
 * in declaration order, and twoStreamsThenStop stops and restarts the service last, reading the
 * port and key again from the new URI.
 */
#include "core/util/async.h"
#include "mcp_test_client.h"
#include "services/mcp/mcp_service.h"
#include "services/mcp/tools/tool_support.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A parsed reply. status is the second space-separated word of the status line, or 0 when nothing
// arrived. head stops before the blank line, and body is everything after it.
struct RawReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A plain HTTP/1.1 exchange on its own connection, so every header is ours.
// The server runs on this thread, so waiting spins the event loop.
RawReply exchange(quint16 port, const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                  QList<QPair<QByteArray, QByteArray>> headers = {}, bool defaultHost = true)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QElapsedTimer t;
    t.start();
    // Waits up to 5 s for the connection. If it never comes up, the write fails, nothing is read,
    // and the reply ends with status 0.
    while (socket.state() != QAbstractSocket::ConnectedState && t.elapsed() < 5000)
        QTest::qWait(2);
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\n";
    // Passing defaultHost false lets a test send its own Host header as the only one, which
    // callersAreChecked uses to present a foreign or localhost host.
    if (defaultHost)
        request += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto &h : headers)
        request += h.first + ": " + h.second + "\r\n";
    // Connection: close makes the server end the connection once it has answered, and that ends
    // the read loop below even when no Content-Length came back.
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket.write(request);
    QByteArray data;
    t.restart();
    // Reads for up to 10 s, stopping once the body announced by Content-Length has fully arrived
    // or the peer has closed. Example: a head ending at offset 100 with a length of 20 needs 124
    // bytes, counting the 4-byte separator.
    while (t.elapsed() < 10000) {
        QTest::qWait(2);
        data += socket.readAll();
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            // Header names are matched in lower case so the server's spelling does not matter.
            // Adding 16 skips past "content-length: " to the number.
            const QByteArray head = data.left(headEnd).toLower();
            const qsizetype lenAt = head.indexOf("content-length: ");
            if (lenAt >= 0) {
                const qsizetype eol = head.indexOf("\r\n", lenAt);
                const qsizetype len =
                    head.mid(lenAt + 16, (eol < 0 ? head.size() : eol) - lenAt - 16).trimmed().toLongLong();
                if (data.size() >= headEnd + 4 + len)
                    break;
            }
        }
        if (socket.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    // Collects whatever arrived between the last poll and the break.
    data += socket.readAll();
    RawReply r;
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    r.head = data.left(headEnd);
    // Without a blank line the body stays empty; the status is then parsed from whatever head
    // holds.
    r.body = headEnd < 0 ? QByteArray() : data.mid(headEnd + 4);
    r.status = r.head.split(' ').value(1).toInt();
    return r;
}

// Unparsable text gives a default Json instead of an empty optional, so later comparisons mismatch
// rather than dereference nothing.
Json parse(const QByteArray &body)
{
    auto v = json::parse(body);
    return v ? *v : Json();
}

// An event stream on its own connection; `events` gathers what arrived so far.
struct Stream {
    QTcpSocket socket;
    QByteArray events;
    QByteArray sessionId;

    // Sends an SSE GET and waits for the first event, the endpoint. It takes the 32 characters
    // after "sessionId=" as the id, then clears the buffer so later waitFor calls see only new
    // events. It returns false if the connect, the event or a full-length id is missing.
    bool open(quint16 port, const QByteArray &target)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
        if (!waitFor("\n\n"))
            return false;
        const qsizetype at = events.indexOf("sessionId=");
        sessionId = at < 0 ? QByteArray() : events.mid(at + 10, 32);
        events.clear();
        return sessionId.size() == 32;
    }
    // True once `needle` has arrived after the response head.
    bool waitFor(const QByteArray &needle)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            events += socket.readAll();
            const qsizetype body = events.indexOf("\r\n\r\n");
            // The search starts after the response head, so nothing in the headers counts as an
            // event. Once open has cleared the buffer no head is left, indexOf returns -1, and the
            // search starts at 0.
            if (events.indexOf(needle, body < 0 ? 0 : body + 4) >= 0)
                return true;
            QTest::qWait(2);
        }
        return false;
    }
};

// A tool that runs until the test lets it finish.
class GatedTool : public McpTool {
public:
    // Set as soon as execute begins; the test polls it to know the call is in flight.
    bool started = false;
    bool released = false;
    QString name() const override { return QStringLiteral("gated"); }
    Json definition() const override { return {{"name", "gated"}}; }
    QCoro::Task<Json> execute(Json) override
    {
        started = true;
        // Polls every 5 ms and only finishes after the test sets released, so the test decides
        // when the answer is produced.
        while (!released)
            co_await async::delay(std::chrono::milliseconds(5));
        co_return mcptool::result(QStringLiteral("done"), false);
    }
};

} // namespace

class TestMcpServer : public QObject {
    Q_OBJECT
private:
    quint16 m_port = 0;
    // The key from the start URI's key query item. Requests without it, or with any other
    // 32-character value, are answered 403.
    QByteArray m_key;

    QByteArray keyed(const QByteArray &path) const { return path + "?key=" + m_key; }
    RawReply post(const QByteArray &body, const QByteArray &path = "/mcp")
    {
        return exchange(m_port, "POST", keyed(path), body, {{"Content-Type", "application/json"}});
    }

private Q_SLOTS:
    // The tool list is emptied before starting, so tools/list answers [] and every tools/call
    // names an unknown tool.
    void initTestCase()
    {
        // The dispatch is checked without tools; the tools have a test of their own.
        McpService::instance().setToolsForTesting({});
        const QString uri = testsupport::await(McpService::instance().start());
        const QUrl url(uri);
        m_port = static_cast<quint16>(url.port());
        m_key = QUrlQuery(url).queryItemValue(QStringLiteral("key")).toLatin1();
        QCOMPARE(m_key.size(), 32);
        // sseUri is the bare /mcp address, without the key that the URI from start carries.
        QCOMPARE(*McpService::instance().sseUri(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port));
        // A second start binds nothing new.
        QCOMPARE(testsupport::await(McpService::instance().start()), uri);
        // The address is logged without the access key.
        const QByteArray log = mcptest::logText();
        QVERIFY(log.contains("[MCP] orvanta listening at http://127.0.0.1:" + QByteArray::number(m_port) + "/mcp"));
        QVERIFY(!log.contains(m_key));
    }

    // Each row is a POST body, the HTTP status and the exact body expected. A message is treated
    // as a notification by its notifications/ method even when it has an id ("notification alone"
    // gets 204), while a ping without an id is still answered, with id null.
    void jsonRpcTable_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        // Batch answers keep request order and leave out the notification in the middle.
        QTest::newRow("batch answers in order")
            << QByteArray(
                   R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":"b","method":"tools/list"}])")
            << 200
            << QByteArray(R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":"b","result":{"tools":[]}}])");
        QTest::newRow("notification alone")
            << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized","id":3})") << 204 << QByteArray();
        QTest::newRow("notifications only batch")
            << QByteArray(R"([{"method":"notifications/x"}])") << 200 << QByteArray("[]");
        // Empty, blank and non-object bodies each get Invalid Request (-32600) with id null, and
        // still HTTP 200.
        QTest::newRow("empty body")
            << QByteArray("") << 200
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
        QTest::newRow("blank body")
            << QByteArray(" \n\t ") << 200
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
        QTest::newRow("not an object")
            << QByteArray("42") << 200
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
        QTest::newRow("unknown method")
            << QByteArray(R"({"id":7,"method":"resources/list"})") << 200
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found: resources/list"}})");
        QTest::newRow("missing method")
            << QByteArray(R"({"id":8})") << 200
            << QByteArray(R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: "}})");
        QTest::newRow("unknown tool")
            << QByteArray(R"({"id":9,"method":"tools/call","params":{"name":"WebSearch"}})") << 200
            << QByteArray(R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"Unknown tool: WebSearch"}})");
        QTest::newRow("ping without id") << QByteArray(R"({"method":"ping"})") << 200
                                         << QByteArray(R"({"jsonrpc":"2.0","id":null,"result":{}})");
        QTest::newRow("id kept as it came") << QByteArray(R"({"id":{"a":[1,2.5]},"method":"ping"})") << 200
                                            << QByteArray(R"({"jsonrpc":"2.0","id":{"a":[1,2.5]},"result":{}})");
        QTest::newRow("initialize")
            << QByteArray(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})") << 200
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"orvanta","version":"0.1.0"}}})");
        // Invalid JSON, malformed UTF-8 and a method that is not a string fail the whole request.
        // Each gets HTTP 500 with a fixed body and logs one failure line.
        QTest::newRow("invalid JSON") << QByteArray("{nope") << 500
                                      << QByteArray(R"({"error":"Internal MCP service error"})");
        QTest::newRow("malformed UTF-8") << QByteArray("{\"method\":\"\xff\"}") << 500
                                         << QByteArray(R"({"error":"Internal MCP service error"})");
        QTest::newRow("method not a text")
            << QByteArray(R"({"id":1,"method":5})") << 500 << QByteArray(R"({"error":"Internal MCP service error"})");
    }
    void jsonRpcTable()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        // Failure lines are counted before the loop so that only this row's three posts are
        // measured against 3 or 0.
        const qsizetype failuresBefore = mcptest::logText().count("[MCP] request failed: ");
        // /mcp, /messages and / must answer a keyed POST identically.
        for (const QByteArray &path : {QByteArray("/mcp"), QByteArray("/messages"), QByteArray("/")}) {
            const RawReply r = post(body, path);
            QCOMPARE(r.status, status);
            QCOMPARE(r.body, expected);
        }
        // Each 500 answer has its error line.
        QCOMPARE(mcptest::logText().count("[MCP] request failed: ") - failuresBefore, status == 500 ? 3 : 0);
    }

    // Routes are matched by method and by exact, case-sensitive path. Even with a valid key, GET
    // /messages, DELETE /mcp, GET /MCP and PUT / each get a plain-text 404.
    void unknownRoutes()
    {
        for (const auto &[method, path] : {std::pair<QByteArray, QByteArray>{"GET", "/messages"},
                                           {"DELETE", "/mcp"},
                                           {"GET", "/MCP"},
                                           {"PUT", "/"}}) {
            const RawReply r = exchange(m_port, method, keyed(path));
            QCOMPARE(r.status, 404);
            QCOMPARE(r.body, QByteArray("Not found"));
            QVERIFY(r.head.contains("Content-Type: text/plain; charset=utf-8"));
        }
    }

    void callersAreChecked()
    {
        const QByteArray ping = R"({"id":1,"method":"ping"})";
        const QByteArray port = QByteArray::number(m_port);
        QCOMPARE(exchange(m_port, "POST", "/mcp", ping).status, 403);                            // no key
        QCOMPARE(exchange(m_port, "POST", "/mcp?key=" + QByteArray(32, '0'), ping).status, 403); // wrong key
        // A GET without a key is refused the same way as a POST.
        QCOMPARE(exchange(m_port, "GET", "/mcp").status, 403);
        // With a valid key, a foreign Origin is still refused.
        QCOMPARE(exchange(m_port, "POST", keyed("/mcp"), ping, {{"Origin", "http://evil.example"}}).status, 403);
        // A Host header naming anything other than the loopback address or localhost is refused
        // too.
        QCOMPARE(exchange(m_port, "POST", keyed("/mcp"), ping, {{"Host", "evil.example:" + port}}, false).status, 403);
        QCOMPARE(exchange(m_port, "POST", keyed("/mcp"), ping,
                          {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, false)
                     .status,
                 200);
        // A session id that names no open stream is no key.
        QCOMPARE(exchange(m_port, "POST", "/messages?sessionId=" + QByteArray(32, 'a'), ping).status, 403);
    }

    // Announces 5242880 bytes (5 × 1024 × 1024), which is over the server's body limit, and sends
    // no body. A 413 can therefore only come from the header.
    void oversizedBodyIsRefused()
    {
        // Refused on the announced length, before any of the body is read.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
        socket.write("POST " + keyed("/mcp") + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                     "\r\nContent-Length: 5242880\r\n\r\n");
        QByteArray reply;
        QTRY_VERIFY((reply += socket.readAll()).startsWith("HTTP/1.1 413 "));
        // After refusing, the server also closes the connection.
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // Runs a whole SSE session through curl. -N turns off curl's buffering, so the endpoint event
    // can be read while the stream stays open. The session id must be 32 lowercase hex characters,
    // and it counts as one open session.
    void sessionByCurl()
    {
        const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (curl.isEmpty())
            QSKIP("curl is not installed");
        QProcess stream;
        stream.start(curl,
                     {QStringLiteral("-sN"),
                      QStringLiteral("http://127.0.0.1:%1/mcp?key=%2").arg(m_port).arg(QString::fromLatin1(m_key))});
        QByteArray events;
        QTRY_VERIFY_WITH_TIMEOUT((events += stream.readAllStandardOutput()).contains("\n\n"), 10000);
        QVERIFY2(events.startsWith("event: endpoint\ndata: /messages?sessionId="), events.constData());
        const QByteArray sessionId = events.mid(events.indexOf("sessionId=") + 10, 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(sessionId)).hasMatch());
        QCOMPARE(McpService::instance().openSessionCount(), 1);

        QProcess post;
        // -w appends a space and the HTTP code after the body, so a session POST reads "Accepted
        // 202". The JSON-RPC answer comes only on the stream.
        post.start(curl, {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral(" %{http_code}"),
                          QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                          QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"),
                          QStringLiteral("http://127.0.0.1:%1/messages?sessionId=%2")
                              .arg(m_port)
                              .arg(QString::fromLatin1(sessionId))});
        QTRY_VERIFY_WITH_TIMEOUT(post.state() == QProcess::NotRunning, 10000);
        QCOMPARE(post.readAllStandardOutput(), QByteArray("Accepted 202"));
        QTRY_VERIFY_WITH_TIMEOUT((events += stream.readAllStandardOutput()).contains("event: message\n"), 10000);
        // The offset of 21 skips "event: message\ndata: " to reach the JSON payload.
        const QByteArray data = events.mid(events.indexOf("event: message\ndata: ") + 21).trimmed();
        const Json answer = parse(data);
        QCOMPARE(answer["result"]["protocolVersion"].get<std::string>(), std::string("2024-11-05"));
        QCOMPARE(answer["result"]["serverInfo"]["name"].get<std::string>(), std::string("orvanta"));
        QCOMPARE(answer["result"]["serverInfo"]["version"].get<std::string>(), std::string("0.1.0"));

        // A notification to the stream: 202 and no event.
        const RawReply note =
            exchange(m_port, "POST", "/messages?sessionId=" + sessionId, R"({"method":"notifications/initialized"})");
        QCOMPARE(note.status, 202);
        QCOMPARE(note.body, QByteArray("Accepted"));

        // The client goes: its session ends.
        stream.kill();
        stream.waitForFinished();
        // Killing curl closes its connection. The count drops once the server notices, and after
        // that the old session id is refused like a wrong key.
        QTRY_COMPARE(McpService::instance().openSessionCount(), 0);
        QCOMPARE(exchange(m_port, "POST", "/messages?sessionId=" + sessionId, R"({"id":1,"method":"ping"})").status,
                 403);
    }

    // Within a session even error answers and an empty batch result go onto the stream as message
    // events, while each POST itself only gets 202 "Accepted".
    void answersOnAStream()
    {
        Stream stream;
        QVERIFY(stream.open(m_port, keyed("/mcp")));
        const QByteArray target = "/messages?sessionId=" + stream.sessionId;
        // A blank body: the error answer arrives as an event, the POST gets 202.
        RawReply r = exchange(m_port, "POST", target, " \n ");
        QCOMPARE(r.status, 202);
        QCOMPARE(r.body, QByteArray("Accepted"));
        QVERIFY(stream.waitFor("\n\n"));
        QCOMPARE(
            stream.events,
            QByteArray(
                "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"}}\n\n"));
        stream.events.clear();
        // A batch of notifications only: an empty list as the event.
        r = exchange(m_port, "POST", target,
                     R"([{"method":"notifications/initialized"},{"method":"notifications/cancelled","id":2}])");
        QCOMPARE(r.status, 202);
        QVERIFY(stream.waitFor("\n\n"));
        QCOMPARE(stream.events, QByteArray("event: message\ndata: []\n\n"));
    }

    // Posts a tools/call for the gated tool without Connection: close, then aborts that socket
    // while the tool runs. The answer must still arrive on the session's stream, so delivery
    // follows the session and not the POST connection.
    void streamGetsTheAnswerWhenThePostClientLeft()
    {
        auto gated = std::make_shared<GatedTool>();
        McpService::instance().setToolsForTesting({gated});
        Stream stream;
        QVERIFY(stream.open(m_port, keyed("/mcp")));
        QTcpSocket post;
        post.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(post.waitForConnected(5000));
        const QByteArray body = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"gated"}})";
        post.write("POST /messages?sessionId=" + stream.sessionId +
                   " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Waits until the tool is running, so the abort below happens mid-call.
        QTRY_VERIFY(gated->started);
        // The POST's client goes while the tool still works; give the server
        // a moment to notice before the tool finishes.
        post.abort();
        QTest::qWait(200);
        gated->released = true;
        QVERIFY(stream.waitFor("\n\n"));
        QCOMPARE(stream.events, QByteArray(R"(event: message
data: {"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"done"}],"isError":false}})"
                                           "\n\n"));
        // Restores the empty tool list that the other slots rely on.
        McpService::instance().setToolsForTesting({});
    }

    // Opens two raw SSE connections. Each must get its own session id and the streaming headers.
    // Aborting one leaves a count of 1, and stop() closes the other and clears sseUri.
    void twoStreamsThenStop()
    {
        QTcpSocket a, b;
        for (QTcpSocket *s : {&a, &b}) {
            s->connectToHost(QStringLiteral("127.0.0.1"), m_port);
            QTRY_COMPARE(s->state(), QAbstractSocket::ConnectedState);
            s->write("GET " + keyed("/mcp") + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                     "\r\n\r\n");
        }
        QTRY_COMPARE(McpService::instance().openSessionCount(), 2);
        QTRY_VERIFY(a.bytesAvailable() > 0 && b.bytesAvailable() > 0);
        const QByteArray headA = a.readAll();
        QVERIFY(headA.contains("Content-Type: text/event-stream\r\n"));
        // These header checks are case-sensitive, so they pin the exact spelling the server sends,
        // including the lower-case cache-control.
        QVERIFY(headA.contains("cache-control: no-cache\r\n"));
        QVERIFY(headA.contains("X-Accel-Buffering: no\r\n"));
        const QByteArray headB = b.readAll();
        const QByteArray idA = headA.mid(headA.indexOf("sessionId=") + 10, 32);
        const QByteArray idB = headB.mid(headB.indexOf("sessionId=") + 10, 32);
        QCOMPARE(idA.size(), 32);
        QVERIFY(idA != idB);
        a.abort();
        QTRY_COMPARE(McpService::instance().openSessionCount(), 1);

        testsupport::await(McpService::instance().stop());
        QVERIFY(!McpService::instance().sseUri());
        QTRY_COMPARE(b.state(), QAbstractSocket::UnconnectedState);
        const QString again = testsupport::await(McpService::instance().start());
        QVERIFY(McpService::instance().sseUri().has_value());
        // The port and key are read from the new URI, so post() below and any later use of keyed()
        // address the restarted server.
        m_port = static_cast<quint16>(QUrl(again).port());
        m_key = QUrlQuery(QUrl(again)).queryItemValue(QStringLiteral("key")).toLatin1();
        QCOMPARE(post(R"({"id":1,"method":"ping"})").status, 200);
    }
};

ORVANTA_TEST_MAIN(TestMcpServer)
#include "test_mcp_server.moc"
