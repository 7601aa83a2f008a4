// How the engine client reads its worker's messages, including time-outs and
// malformed messages the real worker never sends: a scripted peer stands in
// for the worker thread here.
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_inbox.h"
#include "gavrin_sdk/gavrin_test_await.h"
#include "support/test_main.h"

using gavrintest::await;
using std::chrono::milliseconds;

namespace {
// Answers each request with the messages `script` returns (none: silence).
class ScriptedWorker : public QObject {
public:
    bool announce = true;
    std::function<QList<Json>(const Json &request)> script = [](const Json &) { return QList<Json>(); };
    QList<Json> requests;
    GavrinInboxHandle clientInbox;
    GavrinInboxHandle inbox;

    void start(GavrinInboxHandle client)
    {
        clientInbox = std::move(client);
        inbox = GavrinInbox::open(this, [this](GavrinInboxMessage &&m) {
            requests.append(m.data);
            for (Json &reply : script(m.data))
                clientInbox->post(std::move(reply));
        });
        if (announce)
            clientInbox->post(GavrinInboxMessage{Json(), inbox, nullptr});
    }
    ~ScriptedWorker() override
    {
        if (inbox)
            inbox->close();
    }
    // The last request of that type.
    Json last(GavrinWorkerMessageType type) const
    {
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            if (it->value("type", -1) == static_cast<int>(type))
                return *it;
        }
        return Json();
    }
};

Json response(const Json &request, bool success, Json resultOrError)
{
    Json r{{"type", "response"}, {"success", success}};
    r[success ? "result" : "error"] = std::move(resultOrError);
    r["requestId"] = request.value("requestId", Json(0));
    return r;
}

bool isInit(const Json &request) { return request.value("type", -1) == 0; }

// Initialise answered, then whatever `rest` says.
std::function<QList<Json>(const Json &)> afterInit(std::function<QList<Json>(const Json &)> rest)
{
    return [rest](const Json &request) {
        if (isInit(request))
            return QList<Json>{response(request, true, Json::object())};
        return rest(request);
    };
}
} // namespace

class TestGavrinClientReplies : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedWorker> m_peer;

    bool startClient()
    {
        return await(GavrinClient::initialize(QStringLiteral("/tmp/base"), QStringLiteral("/tmp/base/orvanta.db")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        GavrinTimeouts timeouts;
        timeouts.reply = milliseconds(300);
        GavrinClient::setTimeoutsForTesting(timeouts);
        GavrinClient::setWorkerStarterForTesting([this](GavrinInboxHandle client) { m_peer->start(std::move(client)); });
    }

    void init() { m_peer = std::make_unique<ScriptedWorker>(); }

    void cleanup()
    {
        await(GavrinClient::shutdown());
        m_peer.reset();
    }

    void workerThatNeverAnnouncesItself()
    {
        m_peer->announce = false;
        QCOMPARE(startClient(), false);
        QVERIFY(!GavrinClient::isInitialized());
    }

    void workerThatNeverAnswersInitialise()
    {
        QCOMPARE(startClient(), false);
        QVERIFY(!GavrinClient::isInitialized());
        QCOMPARE(m_peer->requests.constFirst(),
                 (Json{{"type", 0},
                       {"data", {{"baseDir", "/tmp/base"}, {"workspaceDir", nullptr}, {"dbFile", "/tmp/base/orvanta.db"}}},
                       {"requestId", -1}}));
        // The abandoned worker is told to shut down.
        QTRY_COMPARE(m_peer->requests.constLast().value("type", -1), 2);
    }

    void initialiseRefused()
    {
        m_peer->script = [](const Json &r) { return QList<Json>{response(r, false, "no engine")}; };
        QCOMPARE(startClient(), false);
    }

    void silentWorkerGivesTimeoutValues()
    {
        m_peer->script = afterInit([](const Json &) { return QList<Json>(); });
        QVERIFY(startClient());
        QVERIFY(GavrinClient::isInitialized());
        GavrinClient &client = GavrinClient::instance();
        QCOMPARE(await(client.setModelConfig(Json{{"id", "p"}})), false);
        QCOMPARE(await(client.registerMcpService(Json{{"name", "s"}})), false);
        QCOMPARE(await(client.setPythonBinary(0, QStringLiteral("3.12"), QStringLiteral("/py"))), false);
        QCOMPARE(await(client.setNodeBinary(1, QStringLiteral("20"), QStringLiteral("/n"), QStringLiteral("/nd"))), false);
        QCOMPARE(await(client.sessionCreate(QStringLiteral("n"), QString())), QString());
        QCOMPARE(await(client.sessionStop(QStringLiteral("s"))), true);
        QCOMPARE(await(client.sessionStopAll()), true);
        QCOMPARE(await(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 2)), false);
        QCOMPARE(await(client.sessionSetToolUserResponse(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("r"))), false);

        // The requests as sent: keys in order, ids counted up from 1.
        using T = GavrinWorkerMessageType;
        QCOMPARE(m_peer->last(T::setModelConfig),
                 (Json{{"type", 3}, {"data", {{"modelProvider", {{"id", "p"}}}, {"modelProviderJson", R"({"id":"p"})"}}}, {"requestId", 1}}));
        QCOMPARE(m_peer->last(T::setPythonBinary)["data"],
                 (Json{{"type", 0}, {"version", "3.12"}, {"path", "/py"}, {"venvDir", nullptr}}));
        QCOMPARE(m_peer->last(T::sessionCreate)["data"], (Json{{"workspaceDir", nullptr}, {"displayName", "n"}}));
        QCOMPARE(m_peer->last(T::sessionSetApproval)["data"], (Json{{"sessionId", "s"}, {"toolCallId", "t"}, {"decision", 2}}));
        QCOMPARE(m_peer->last(T::sessionStopAll)["data"], Json::object());
        QCOMPARE(m_peer->requests.constLast()["requestId"], Json(9));
    }

    void errorReplies()
    {
        m_peer->script = afterInit([](const Json &r) {
            if (r.value("type", -1) == static_cast<int>(GavrinWorkerMessageType::sessionList))
                return QList<Json>{Json{{"type", "response"}, {"success", false}, {"requestId", r["requestId"]}}};
            return QList<Json>{response(r, false, "Agent stop failed: boom")};
        });
        QVERIFY(startClient());
        GavrinClient &client = GavrinClient::instance();
        QCOMPARE(await(client.setModelConfig(Json::object())), false);
        QCOMPARE(await(client.registerMcpService(Json::object())), false);
        QCOMPARE(await(client.sessionCreate(QStringLiteral("n"), QStringLiteral("/w"))), QString());
        QCOMPARE(await(client.sessionStop(QStringLiteral("s"))), false);
        QCOMPARE(await(client.sessionStopAll()), false);
        try {
            await(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 0));
            QFAIL("an error reply was not reported");
        } catch (const GavrinSdkException &e) {
            QCOMPARE(e.toString(), QStringLiteral("Agent stop failed: boom"));
        }
        QVERIFY_THROWS_EXCEPTION(GavrinSdkException,
                                 await(client.sessionSetToolUserResponse(QStringLiteral("s"), QStringLiteral("t"), QString())));
        try {
            await(client.sessionList());
            QFAIL("an error reply was not reported");
        } catch (const GavrinSdkException &e) {
            QCOMPARE(e.error(), QStringLiteral("Unknown error"));
        }
    }

    void resultShapes()
    {
        using T = GavrinWorkerMessageType;
        m_peer->script = afterInit([](const Json &r) {
            const int type = r.value("type", -1);
            QList<Json> out;
            // A stray reply for an id nobody waits for is dropped.
            out.append(response(Json{{"requestId", 9999}}, true, Json{{"sessionInfo", Json::object()}}));
            if (type == static_cast<int>(T::sessionProcessMessage))
                out.append(response(r, true, Json{{"content", "c"}, {"tokenUsage", "many"}}));
            else if (type == static_cast<int>(T::sessionList))
                out.append(response(r, true, Json{{"sessionInfo", {{"sessions", Json::array({1})}}}}));
            else if (type == static_cast<int>(T::automationSessionList))
                out.append(response(r, true, Json{{"sessions", Json::array({1, Json{{"sessionId", "s1"}}})}}));
            else if (type == static_cast<int>(T::sessionGetHistory))
                out.append(response(r, true, Json{{"history", Json::array({Json{{"id", 1}}, "x", Json::array()})}}));
            else if (type == static_cast<int>(T::automationList))
                out.append(response(r, true, Json{{"jobs", Json::array({Json{{"id", "j"}, {"workspace_dir", "/w"}}, 3})}}));
            else if (type == static_cast<int>(T::setModelConfig))
                out.append(response(r, true, Json{{"configured", "yes"}}));
            else if (type == static_cast<int>(T::sessionSetApproval))
                out.append(response(r, true, Json{{"success", 1}}));
            else
                out.append(response(r, true, Json::array({1}))); // result that is not a map
            return out;
        });
        QVERIFY(startClient());
        GavrinClient &client = GavrinClient::instance();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 await(client.sessionProcessMessage(QStringLiteral("m"), QStringLiteral("x"), QString())));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(client.sessionList()));
        const QList<GavrinSessionInfo> runs = await(client.automationSessionList());
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].sessionId, QStringLiteral("s1"));
        QCOMPARE(runs[0].status, QStringLiteral("pending"));
        const QList<Json> history = await(client.sessionGetHistory(QStringLiteral("s"), -1));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0], (Json{{"id", 1}}));
        const QList<GavrinAutomationJob> jobs = await(client.automationList());
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].workspaceDir, QStringLiteral("/w"));
        QCOMPARE(await(client.setModelConfig(Json::object())), false);          // wrong kind: the default
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,                           // wrong kind: not caught here
                                 await(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 0)));
        // Results that are not maps read as empty maps.
        QVERIFY(await(client.automationSessionList()).size() == 1);
        QCOMPARE(await(client.automationRemove(QStringLiteral("j"))), false);
        QCOMPARE(await(client.automationAdd(QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("m"), QString(),
                                            QStringLiteral("/w"))),
                 QString());
        QCOMPARE(await(client.sessionCreate(QString(), QString())), QString());
    }

    void turnReplyValues_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected"); // the reply's text form; empty when the turn must fail
        QTest::newRow("full reply") << R"({"content":"答复","sessionId":"s1","tokenUsage":12,"status":"completed"})"
                                    << "GavrinAgentResponse(content: 答复..., sessionId: s1, tokenUsage: 12, status: completed)";
        QTest::newRow("absent members") << "{}" << "GavrinAgentResponse(content: ..., sessionId: , tokenUsage: 0, status: )";
        QTest::newRow("null members") << R"({"content":null,"tokenUsage":null})"
                                      << "GavrinAgentResponse(content: ..., sessionId: , tokenUsage: 0, status: )";
        QTest::newRow("real tokenUsage") << R"({"content":"c","tokenUsage":12.5})" << "";
        QTest::newRow("whole real tokenUsage") << R"({"content":"c","tokenUsage":3.0})" << "";
        QTest::newRow("text tokenUsage") << R"({"tokenUsage":"7"})" << "";
        QTest::newRow("number content") << R"({"content":5})" << "";
        QTest::newRow("number status") << R"({"status":false})" << "";
    }
    void turnReplyValues()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        const Json reply = *json::parse(result);
        m_peer->script = afterInit([reply](const Json &r) { return QList<Json>{response(r, true, reply)}; });
        QVERIFY(startClient());
        auto turn = GavrinClient::instance().sessionProcessMessage(QStringLiteral("你好"), QStringLiteral("m"), QString());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(std::move(turn)));
        } else {
            QCOMPARE(await(std::move(turn)).toString(), expected);
        }
        // Optional arguments not given are sent as null.
        QCOMPARE(m_peer->last(GavrinWorkerMessageType::sessionProcessMessage)["data"],
                 (Json{{"message", "你好"}, {"model", "m"}, {"sessionId", nullptr}, {"expertId", nullptr}, {"roleOverride", nullptr}}));
    }

    void eventMessages()
    {
        m_peer->script = afterInit([](const Json &) { return QList<Json>(); });
        QVERIFY(startClient());
        QList<GavrinAgentEvent> seen;
        const auto connection = GavrinClient::addEventListener(this, [&](const GavrinAgentEvent &e) { seen.append(e); });
        const QList<Json> messages{
            Json{{"type", "stream_event"}, {"eventType", "agent.message_delta"}, {"payload", {{"sessionId", "s"}, {"requestId", 99}}}},
            Json{{"type", "stream_event"}, {"payload", {{"sessionId", "s"}}}},
            Json{{"type", "stream_event"}, {"eventType", "agent.tool_call"}, {"payload", "not a map"}},
            Json{{"type", "stream_event"}, {"eventType", "x"}},
            Json{{"type", "stream_event"}, {"eventType", "y"}, {"payload", Json::object()}, {"requestId", 7}},
            Json{{"type", "something_else"}},
            Json::array({1}),
        };
        for (const Json &m : messages)
            m_peer->clientInbox->post(m);
        QTRY_COMPARE(seen.size(), 5);
        QCOMPARE(seen[0], (GavrinAgentEvent{QStringLiteral("agent.message_delta"), Json{{"sessionId", "s"}, {"requestId", 0}}}));
        QCOMPARE(seen[1], (GavrinAgentEvent{QStringLiteral("unknown"), Json{{"sessionId", "s"}, {"requestId", 0}}}));
        QCOMPARE(seen[2], (GavrinAgentEvent{QStringLiteral("agent.tool_call"), Json{{"requestId", 0}}}));
        QCOMPARE(seen[3], (GavrinAgentEvent{QStringLiteral("x"), Json{{"requestId", 0}}}));
        QCOMPARE(seen[4], (GavrinAgentEvent{QStringLiteral("y"), Json{{"requestId", 7}}}));
        // A cancelled subscription hears nothing more.
        QObject::disconnect(connection);
        m_peer->clientInbox->post(messages[0]);
        QTest::qWait(50);
        QCOMPARE(seen.size(), 5);
    }

    void shutdownAnswersWaitingCallers()
    {
        m_peer->script = afterInit([](const Json &) { return QList<Json>(); });
        QVERIFY(startClient());
        bool failed = false;
        QString error;
        auto waiting = [&]() -> QCoro::Task<> {
            try {
                co_await GavrinClient::instance().sessionList();
            } catch (const GavrinSdkException &e) {
                error = e.error();
            }
            failed = true;
        };
        auto task = waiting();
        QTRY_COMPARE(m_peer->requests.size(), 2);
        await(GavrinClient::shutdown());
        QTRY_VERIFY(failed);
        QCOMPARE(error, QStringLiteral("Gavrin was shut down before the request was answered"));
        // The worker got the shutdown request and nothing is awaited from it.
        QCOMPARE(m_peer->requests.constLast(), (Json{{"type", 2}, {"data", Json::object()}, {"requestId", 0}}));
        QVERIFY(!GavrinClient::isInitialized());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, await(GavrinClient::instance().sessionCreate(QString(), QString())));
    }
};

ORVANTA_TEST_MAIN(TestGavrinClientReplies)
#include "test_gavrin_client_replies.moc"
