// The tool server under local clients that misbehave: they hold connections
// open, withhold bodies, never read their answers, or use every descriptor.
// A keyed client must be served throughout, and nothing may grow without bound.
#include "core/util/async.h"
#include "services/mcp/local_http_server.h"
#include "services/mcp/mcp_service.h"
#include "services/mcp/mcp_test_client.h"
#include "services/mcp/tools/tool_support.h"
#include "support/async_wait.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <sys/resource.h>

namespace {

// Raises a child's descriptor limit back to the hard limit after fork.
void liftDescriptorLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// Lowers this process's descriptor limit for one test.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

int openDescriptors()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

QByteArray readUntilClosed(QTcpSocket &s, int timeoutMs = 5000)
{
    QByteArray data;
    QElapsedTimer t;
    t.start();
    while (s.state() != QAbstractSocket::UnconnectedState && t.elapsed() < timeoutMs) {
        QTest::qWait(5);
        data += s.readAll();
    }
    return data + s.readAll();
}

// A tool whose answer is large, to fill a client's receive path quickly.
class BigAnswerTool : public McpTool {
public:
    int calls = 0;
    QString name() const override { return QStringLiteral("big"); }
    Json definition() const override { return {{"name", "big"}}; }
    QCoro::Task<Json> execute(Json) override
    {
        ++calls;
        co_return mcptool::result(QString(256 * 1024, QLatin1Char('x')), false);
    }
};

} // namespace

class TestMcpHostileClients : public QObject {
    Q_OBJECT
private:
    quint16 m_port = 0;
    QByteArray m_key;
    LocalHttpServer::Limits m_defaults;

    QByteArray keyed(const QByteArray &path) const { return path + "?key=" + m_key; }
    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n"; }
    LocalHttpServer &server() const { return *McpService::instance().httpServerForTesting(); }

    // A keyed "ping" on a fresh connection; its HTTP status (0 when unanswered).
    int keyedPing(int timeoutMs = 3000)
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        s.write("POST " + keyed("/mcp") + " HTTP/1.1\r\n" + host() +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        const QByteArray answer = readUntilClosed(s, timeoutMs);
        return answer.split(' ').value(1).toInt();
    }

    QString node() const { return QStandardPaths::findExecutable(QStringLiteral("node")); }

    // Runs an outside client script, with this process's descriptors limited
    // to `extraDescriptors` more than are open once it started when given; its one JSON line.
    Json runClientScript(const QString &script, const QStringList &arguments, std::optional<int> extraDescriptors = {})
    {
        QProcess p;
        p.setChildProcessModifier(liftDescriptorLimit);
        p.start(node(), QStringList{testsupport::sourceDir() + QStringLiteral("/tests/services/mcp/client/") + script} +
                            arguments);
        if (!p.waitForStarted(10000))
            return Json();
        std::optional<DescriptorLimit> limit;
        if (extraDescriptors)
            limit.emplace(static_cast<rlim_t>(openDescriptors() + *extraDescriptors));
        QElapsedTimer t;
        t.start();
        // The server lives on this thread: wait by spinning the event loop.
        while (p.state() != QProcess::NotRunning && t.elapsed() < 90000)
            QTest::qWait(10);
        return json::parse(p.readAllStandardOutput()).value_or(Json::object());
    }

    Json runHostileClients(int idleConnections, int extraDescriptors)
    {
        return runClientScript(
            QStringLiteral("hostile_clients.mjs"),
            {QString::number(m_port), QString::number(idleConnections), QString::fromLatin1(keyed("/mcp"))},
            extraDescriptors);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString uri = testsupport::await(McpService::instance().start());
        m_port = static_cast<quint16>(QUrl(uri).port());
        m_key = QUrlQuery(QUrl(uri)).queryItemValue(QStringLiteral("key")).toLatin1();
        m_defaults = server().limits();
    }

    void init()
    {
        McpService::instance().setToolsForTesting({});
        server().setLimits(m_defaults);
    }

    // Host, Origin, key and route are judged on the head: a client that
    // announces a large body is answered without sending any of it.
    void refusedOnItsHead_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("extraHeader");
        QTest::addColumn<int>("status");
        QTest::newRow("no key") << QByteArray("/mcp") << QByteArray() << 403;
        QTest::newRow("wrong key") << QByteArray("/mcp?key=" + QByteArray(32, '0')) << QByteArray() << 403;
        QTest::newRow("foreign origin") << QByteArray("KEYED") << QByteArray("Origin: http://evil.example\r\n") << 403;
        QTest::newRow("unknown stream session")
            << QByteArray("/messages?sessionId=" + QByteArray(32, 'a')) << QByteArray() << 403;
        QTest::newRow("unknown route") << QByteArray("/upload") << QByteArray() << 404;
    }
    void refusedOnItsHead()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, extraHeader);
        QFETCH(int, status);
        if (target == "KEYED")
            target = keyed("/mcp");
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        s.write("POST " + target + " HTTP/1.1\r\n" + host() + extraHeader +
                "Content-Length: " + QByteArray::number(4 * 1024 * 1024 - 1) + "\r\n\r\n" + QByteArray(64 * 1024, '['));
        const QByteArray answer = readUntilClosed(s);
        QCOMPARE(answer.split(' ').value(1).toInt(), status);
        QVERIFY(answer.contains("Connection: close\r\n"));
        QCOMPARE(keyedPing(), 200);
    }

    void idleConnectionsDoNotStopAKeyedClient()
    {
        if (node().isEmpty())
            QSKIP("node is not installed");
        // More idle connections than descriptors at a limit of 256.
        const Json outcome = runHostileClients(300, 256 - openDescriptors());
        QCOMPARE(outcome.value("opened", 0), 300);
        QCOMPARE(outcome.value("status", 0), 200);
        QVERIFY2(outcome.value("ms", 99999) < 1000, json::dump(outcome).constData());
        QVERIFY(server().connectionCount() <= server().limits().maxConnections);
    }

    // A keyed client on a kept-alive connection, calling every 0.5 s, loses
    // no call while a keyless process opens hundreds of connections a second
    // (some send nothing, some keyless requests): its connection proved the
    // key and never gives way to theirs.
    void keyedKeepAliveClientLosesNothingUnderAFlood()
    {
        if (node().isEmpty())
            QSKIP("node is not installed");
        const Json outcome =
            runClientScript(QStringLiteral("flood_clients.mjs"),
                            {QStringLiteral("flood"), QString::number(m_port), QString::fromLatin1(keyed("/mcp")),
                             QStringLiteral("400"), QStringLiteral("20")});
        qInfo("flood: %s", json::dump(outcome).constData());
        QVERIFY2(outcome.value("floodOpened", 0) > 1000, json::dump(outcome).constData());
        QCOMPARE(outcome.value("calls", 0), 20);
        QCOMPARE(outcome.value("lost", -1), 0);
        // Kept alive throughout: the server never closed it.
        QCOMPARE(outcome.value("reconnects", -1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(server().unprovenConnectionCount() <= server().limits().maxConnections, 5000);
        QCOMPARE(keyedPing(), 200);
    }

    // Keyed requests beyond the connection cap wait for room instead of being reset.
    void concurrentKeyedRequestsAreAllAnswered()
    {
        if (node().isEmpty())
            QSKIP("node is not installed");
        const Json outcome = runClientScript(QStringLiteral("flood_clients.mjs"),
                                             {QStringLiteral("concurrent"), QString::number(m_port),
                                              QString::fromLatin1(keyed("/mcp")), QStringLiteral("200")});
        qInfo("concurrent: %s", json::dump(outcome).constData());
        QCOMPARE(outcome.value("clients", 0), 200);
        QCOMPARE(outcome.value("answered", 0), 200);
    }

    // A newcomer that finds no room is held, not reset, and only until its deadline.
    void queuedNewcomerHasADeadline()
    {
        LocalHttpServer::Limits limits = m_defaults;
        limits.maxConnections = 0; // no room at all
        limits.queueTimeout = std::chrono::milliseconds(400);
        server().setLimits(limits);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        QElapsedTimer held;
        held.start();
        QTRY_COMPARE(server().queuedCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY2(held.elapsed() >= 300, QByteArray::number(held.elapsed()).constData());
        QCOMPARE(server().queuedCount(), 0);
        server().setLimits(m_defaults);
        QCOMPARE(keyedPing(), 200);
    }

    void failedAcceptIsSurvivedWithoutSpinning()
    {
        if (node().isEmpty())
            QSKIP("node is not installed");
        const int before = server().acceptFailureCount();
        // Only a few descriptors left: accepting fails long before the connection cap.
        const Json outcome = runHostileClients(150, 12);
        QCOMPARE(outcome.value("status", 0), 200);
        const int failures = server().acceptFailureCount() - before;
        QVERIFY2(failures > 0, "the limit should have made accepting fail");
        // Each failure either closed idle connections or paused: a spin would fail thousands of times.
        QVERIFY2(failures < 200, QByteArray::number(failures).constData());
        QCOMPARE(keyedPing(), 200);
    }

    // Every wait for a client ends: nothing sent, half a head, a withheld body.
    void deadlines_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a head") << QByteArray("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("body withheld") << QByteArray("KEYED_BODY");
        QTest::newRow("chunked body withheld") << QByteArray("KEYED_CHUNKED");
    }
    void deadlines()
    {
        QFETCH(QByteArray, sent);
        LocalHttpServer::Limits limits = m_defaults;
        limits.headTimeout = limits.bodyTimeout = limits.idleTimeout = std::chrono::milliseconds(300);
        server().setLimits(limits);
        if (sent == "KEYED_BODY")
            sent = "POST " + keyed("/mcp") + " HTTP/1.1\r\n" + host() + "Content-Length: 1000\r\n\r\n{\"id\":";
        else if (sent == "KEYED_CHUNKED")
            sent =
                "POST " + keyed("/mcp") + " HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n10\r\n{\"id\":";
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        s.write(sent);
        QCOMPARE(keyedPing(), 200); // served while the other waits
        QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // A client that pipelines requests and never reads the answers stops
    // being read; once it reads, every answer arrives in order.
    void unreadAnswersPauseReading()
    {
        auto big = std::make_shared<BigAnswerTool>();
        McpService::instance().setToolsForTesting({big});
        QTcpSocket s;
        s.setReadBufferSize(1); // this client takes (almost) nothing
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        constexpr int kRequests = 200; // 50 MiB of answers
        QByteArray pipelined;
        for (int i = 0; i < kRequests; ++i) {
            const QByteArray body = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i) +
                                    R"(,"method":"tools/call","params":{"name":"big"}})";
            pipelined += "POST " + keyed("/mcp") + " HTTP/1.1\r\n" + host() +
                         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        s.write(pipelined);
        QTest::qWait(1000);
        QCOMPARE(keyedPing(), 200);
        // Only what fits in the socket buffers and one answer queue was answered.
        QVERIFY2(big->calls < 60, QByteArray::number(big->calls).constData());

        s.setReadBufferSize(0);
        QByteArray answers;
        QElapsedTimer t;
        t.start();
        while (answers.count("HTTP/1.1 200 OK") < kRequests && t.elapsed() < 30000) {
            QTest::qWait(5);
            answers += s.readAll();
        }
        QCOMPARE(answers.count("HTTP/1.1 200 OK"), kRequests);
        QCOMPARE(big->calls, kRequests);
        QVERIFY(answers.indexOf(R"("id":7,)") < answers.indexOf(R"("id":8,)"));
    }

    // A stream whose client does not read is dropped at its backlog cap.
    void unreadStreamIsDropped()
    {
        auto big = std::make_shared<BigAnswerTool>();
        McpService::instance().setToolsForTesting({big});
        LocalHttpServer::Limits limits = m_defaults;
        limits.maxStreamBacklog = 2 * 1024 * 1024;
        server().setLimits(limits);
        QTcpSocket stream;
        stream.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(stream.waitForConnected(5000));
        stream.write("GET " + keyed("/mcp") + " HTTP/1.1\r\n" + host() + "\r\n");
        QByteArray head;
        QTRY_VERIFY((head += stream.readAll()).contains("\n\n"));
        const QByteArray sessionId = head.mid(head.indexOf("sessionId=") + 10, 32);
        stream.setReadBufferSize(1);
        QCOMPARE(McpService::instance().openSessionCount(), 1);

        const QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"big"}})";
        int posts = 0;
        while (McpService::instance().openSessionCount() == 1 && posts < 200) {
            QTcpSocket post;
            post.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            post.write("POST /messages?sessionId=" + sessionId + " HTTP/1.1\r\n" + host() +
                       "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            readUntilClosed(post);
            ++posts;
        }
        QCOMPARE(McpService::instance().openSessionCount(), 0);
        // Dropped after roughly its cap plus what the kernel holds, not after every answer.
        QVERIFY2(posts < 100, QByteArray::number(posts).constData());
        QCOMPARE(keyedPing(), 200);
    }

    // Heads that RFC 9112 and RFC 9110 make invalid are refused, not read as
    // the nearest valid one.
    void malformedHeadsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray ping = R"({"jsonrpc":"2.0","id":9,"method":"ping"})";
        const QByteArray chunkedPing = QByteArray::number(ping.size(), 16) + "\r\n" + ping + "\r\n0\r\n\r\n";
        const QByteArray length = "Content-Length: " + QByteArray::number(ping.size()) + "\r\n";
        QTest::newRow("space before a colon")
            << QByteArray("POST {target} HTTP/1.1\r\n{host}Transfer-Encoding :chunked\r\n\r\n" + chunkedPing);
        QTest::newRow("tab before a colon")
            << QByteArray("POST {target} HTTP/1.1\r\n{host}Transfer-Encoding\t: chunked\r\n\r\n" + chunkedPing);
        QTest::newRow("HTTP/1.9") << QByteArray("POST {target} HTTP/1.9\r\n{host}" + length + "\r\n" + ping);
        QTest::newRow("HTTP/1.10") << QByteArray("POST {target} HTTP/1.10\r\n{host}" + length + "\r\n" + ping);
        QTest::newRow("two Origin headers") << QByteArray(
            "POST {target} HTTP/1.1\r\n{host}Origin: http://127.0.0.1:{port}\r\nOrigin: http://evil.example\r\n" +
            length + "\r\n" + ping);
        QTest::newRow("lines ended by a bare LF")
            << QByteArray("POST {target} HTTP/1.1\nHost: 127.0.0.1:{port}\n" + length.chopped(2) + "\n\n" + ping);
        QTest::newRow("head ended by a bare LF")
            << QByteArray("POST {target} HTTP/1.1\r\n{host}" + length + "\n" + ping);
        QTest::newRow("NUL in a header value") << QByteArray("POST {target} HTTP/1.1\r\n{host}X-Note: a" +
                                                             QByteArray(1, '\0') + "b\r\n" + length + "\r\n" + ping);
        QTest::newRow("CR inside a header value")
            << QByteArray("POST {target} HTTP/1.1\r\n{host}X-Note: a\rb\r\n" + length + "\r\n" + ping);
        QTest::newRow("two equal Origin headers") << QByteArray(
            "POST {target} HTTP/1.1\r\n{host}Origin: http://127.0.0.1:{port}\r\nOrigin: http://127.0.0.1:{port}\r\n" +
            length + "\r\n" + ping);
        // A line led by white space is part of the line before it to some
        // readers of the head and a header of its own to others: each of
        // these would frame its body by a length or coding it hides.
        QTest::newRow("length folded into another header")
            << QByteArray("POST {target} HTTP/1.1\r\n{host}X-Note: a\r\n " + length + "\r\n" + ping);
        QTest::newRow("chunked folded by a tab into another header") << QByteArray(
            "POST {target} HTTP/1.1\r\n{host}X-Note: a\r\n\tTransfer-Encoding: chunked\r\n\r\n" + chunkedPing);
        QTest::newRow("first header led by a space")
            << QByteArray("POST {target} HTTP/1.1\r\n {host}" + length + "\r\n" + ping);
        QTest::newRow("first header led by a tab")
            << QByteArray("POST {target} HTTP/1.1\r\n\t" + length + "{host}\r\n" + ping);
    }
    void malformedHeadsAreRefused()
    {
        QFETCH(QByteArray, request);
        request.replace("{target}", keyed("/mcp"))
            .replace("{host}", host())
            .replace("{port}", QByteArray::number(m_port));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        s.write(request);
        const QByteArray reply = readUntilClosed(s);
        QCOMPARE(reply.split(' ').value(1).toInt(), 400);
        QVERIFY(!reply.contains("\"result\""));
        // The same request well formed is answered.
        QCOMPARE(keyedPing(), 200);
    }

    // Chunked request bodies (RFC 9112 7.1) under the same limits as others.
    void chunkedBodies_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray ping = R"({"jsonrpc":"2.0","id":4,"method":"ping"})";
        const QByteArray pong = R"({"jsonrpc":"2.0","id":4,"result":{}})";
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
        QTest::newRow("two chunks") << chunked
                                    << QByteArray("a\r\n" + ping.left(10) + "\r\n" +
                                                  QByteArray::number(ping.size() - 10, 16) + "\r\n" + ping.mid(10) +
                                                  "\r\n0\r\n\r\n")
                                    << 200 << pong;
        QTest::newRow("extensions and trailers")
            << chunked
            << QByteArray(QByteArray::number(ping.size(), 16) + ";name=v\r\n" + ping + "\r\n0\r\nX-Trailer: 1\r\n\r\n")
            << 200 << pong;
        QTest::newRow("upper-case size, coding name in any case")
            << QByteArray("Transfer-Encoding: Chunked\r\n")
            << QByteArray("2A\r\n" + ping + QByteArray(42 - ping.size(), ' ') + "\r\n0\r\n\r\n") << 200 << pong;
        QTest::newRow("empty body")
            << chunked << QByteArray("0\r\n\r\n") << 200
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})");
        QTest::newRow("over the body limit")
            << chunked << QByteArray("400001\r\n") << 413 << QByteArray("Request body too large");
        QTest::newRow("size not hexadecimal") << chunked << QByteArray("zz\r\n") << 400 << QByteArray("Bad chunk");
        QTest::newRow("data longer than its size")
            << chunked << QByteArray("2\r\nabc\r\n") << 400 << QByteArray("Bad chunk");
        QTest::newRow("other coding") << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << QByteArray("0\r\n\r\n")
                                      << 501 << QByteArray("Transfer-Encoding is not supported");
        QTest::newRow("coding and length") << QByteArray(chunked + "Content-Length: 5\r\n") << QByteArray("0\r\n\r\n")
                                           << 400 << QByteArray("Bad request");
    }
    void chunkedBodies()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        s.write("POST " + keyed("/mcp") + " HTTP/1.1\r\n" + host() + headers + "Connection: close\r\n\r\n" + body);
        const QByteArray reply = readUntilClosed(s);
        QCOMPARE(reply.split(' ').value(1).toInt(), status);
        QCOMPARE(reply.mid(reply.indexOf("\r\n\r\n") + 4), answer);
    }

    // A body that arrives a byte at a time is read as it comes.
    void bodyInSmallPieces()
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        QVERIFY(s.waitForConnected(5000));
        const QByteArray body = R"({"jsonrpc":"2.0","id":"slow","method":"ping"})";
        const QByteArray request =
            "POST " + keyed("/mcp") + " HTTP/1.1\r\n" + host() + "X-Padding: " + QByteArray(15000, 'p') +
            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (qsizetype i = 0; i < request.size(); i += 997) {
            s.write(request.mid(i, 997));
            s.flush();
            QTest::qWait(1);
        }
        const QByteArray reply = readUntilClosed(s);
        QVERIFY(reply.endsWith(R"({"jsonrpc":"2.0","id":"slow","result":{}})"));
    }
};

ORVANTA_TEST_MAIN(TestMcpHostileClients)
#include "test_mcp_hostile_clients.moc"
