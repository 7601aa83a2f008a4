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
using T = GavrinWorkerMessageType;
using Script = std::function<QList<GavrinInboxMessage>(const GavrinWorkerRequest &request)>;

// Answers each request with the messages `script` returns (none: silence).
class ScriptedWorker : public QObject {
public:
    // When false, start() never posts this peer's inbox handle to the client, so the client has
    // nowhere to send requests and its initialise fails without the peer hearing anything.
    bool announce = true;
    // The default script answers nothing, so every request is recorded but left waiting until the
    // client's reply time-out.
    Script script = [](const GavrinWorkerRequest &) { return QList<GavrinInboxMessage>(); };
    // Every request received, in arrival order, the initialise and shutdown requests included;
    // tests index it directly, with index 0 always the initialise request.
    QList<GavrinWorkerRequest> requests;
    // Kept so a test can post messages of its own, such as events or stray replies, straight into
    // the client's inbox.
    GavrinInboxHandle clientInbox;
    GavrinInboxHandle inbox;

    // Called through the worker starter installed in initTestCase with the client's inbox. Posting
    // this peer's own inbox handle back is the announcement the client waits for before it sends
    // anything.
    void start(GavrinInboxHandle client)
    {
        clientInbox = std::move(client);
        // Messages that are not requests are ignored, so nothing the client posts other than a
        // request is recorded.
        inbox = GavrinInbox::open(this, [this](GavrinInboxMessage &&m) {
            const GavrinWorkerRequest *request = m.as<GavrinWorkerRequest>();
            if (!request)
                return;
            // Recorded before the script runs, so a request counts even when the script stays
            // silent.
            requests.append(*request);
            // Replies are posted in the order the script lists them, which lets a script put a
            // stray reply ahead of the real one.
            for (GavrinInboxMessage &reply : script(*request))
                clientInbox->post(std::move(reply));
        });
        if (announce)
            clientInbox->post(inbox);
    }
    // Closes only an inbox that start() opened; a peer whose start() never ran still holds a null
    // handle.
    ~ScriptedWorker() override
    {
        if (inbox)
            inbox->close();
    }
    // The request of the last message of that type.
    template <GavrinWorkerMessageType Type>
    GavrinRequest<Type> last() const
    {
        // Walks from the newest request back, so the latest request of that type wins; std::get_if
        // matches only the alternative for Type in the call variant.
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            if (auto *typed = std::get_if<GavrinTypedRequest<Type>>(&it->call))
                return typed->request;
        }
        // When no request of that type arrived, a value-initialised request comes back, so field
        // checks then compare against defaults.
        return {};
    }
};

// A success reply: the value for that request's id and a null error.
GavrinInboxMessage reply(const GavrinWorkerRequest &request, GavrinReplyValue value)
{
    return GavrinWorkerReply{request.requestId, std::move(value), nullptr};
}

// An error reply with no value; depending on the operation, the client either rethrows the error
// or hands back the operation's default, as errorReplies shows.
GavrinInboxMessage failed(const GavrinWorkerRequest &request, std::exception_ptr error)
{
    return GavrinWorkerReply{request.requestId, {}, std::move(error)};
}

// Wraps the text in a GavrinSdkException, whose error() and toString() the client's callers then
// see unchanged.
GavrinInboxMessage failed(const GavrinWorkerRequest &request, const QString &text)
{
    return failed(request, std::make_exception_ptr(GavrinSdkException(text)));
}

// Initialise answered, then whatever `rest` says.
Script afterInit(Script rest)
{
    // rest is captured by value, so the returned script stays valid after the argument is gone.
    return [rest](const GavrinWorkerRequest &request) {
        // Initialise gets a value-less success reply, which is all startClient needs to return
        // true; every other request goes to rest.
        if (request.type() == T::initialize)
            return QList<GavrinInboxMessage>{reply(request, std::monostate())};
        return rest(request);
    };
}

// No reply at all, so each call ends on the reply time-out of 300 ms set in initTestCase.
Script silence()
{
    return [](const GavrinWorkerRequest &) { return QList<GavrinInboxMessage>(); };
}
} // namespace

// Each test gets a fresh ScriptedWorker from init(); cleanup shuts the client down before the peer
// is destroyed, so the next test starts from an uninitialised client.
class TestGavrinClientReplies : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedWorker> m_peer;

    // True only when the peer announced itself and answered initialise; the paths given here are
    // the ones checked on the recorded request.
    bool startClient()
    {
        return await(GavrinClient::initialize(QStringLiteral("/tmp/base"), QStringLiteral("/tmp/base/orvanta.db")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        GavrinTimeouts timeouts;
        // A short reply time-out keeps the tests with a silent peer fast; it is set once for the
        // whole test case.
        timeouts.reply = milliseconds(300);
        GavrinClient::setTimeoutsForTesting(timeouts);
        // The lambda reads m_peer when the client starts its worker, so each initialise reaches
        // the peer made by init() for that test.
        GavrinClient::setWorkerStarterForTesting(
            [this](GavrinInboxHandle client) { m_peer->start(std::move(client)); });
    }

    // A fresh peer per test, so the script and recorded requests of one test never leak into the
    // next.
    void init() { m_peer = std::make_unique<ScriptedWorker>(); }

    void cleanup()
    {
        // The client is shut down while the peer still exists, so whatever the client sends at
        // shutdown is posted to a live peer.
        await(GavrinClient::shutdown());
        m_peer.reset();
    }

    void workerThatNeverAnnouncesItself()
    {
        m_peer->announce = false;
        // With no announcement, initialise gives false rather than throwing.
        QCOMPARE(startClient(), false);
        QVERIFY(!GavrinClient::isInitialized());
    }

    void workerThatNeverAnswersInitialise()
    {
        // The default silent script lets initialise time out, which also gives false.
        QCOMPARE(startClient(), false);
        QVERIFY(!GavrinClient::isInitialized());
        const GavrinWorkerRequest &first = m_peer->requests.constFirst();
        QCOMPARE(first.type(), T::initialize);
        // Initialise carries id -1, set apart from the ids counted up from 1 for later calls.
        QCOMPARE(first.requestId, qint64(-1));
        const auto start = m_peer->last<T::initialize>();
        QCOMPARE(start.baseDir, QStringLiteral("/tmp/base"));
        // No workspace directory is passed to initialize, so the field is null, not just empty.
        QVERIFY(start.workspaceDir.isNull());
        QCOMPARE(start.dbFile, QStringLiteral("/tmp/base/orvanta.db"));
        // The abandoned worker is told to shut down.
        QTRY_COMPARE(m_peer->requests.constLast().type(), T::shutdown);
    }

    void initialiseRefused()
    {
        // A refusal arrives as an error reply, and initialise turns it into false rather than an
        // exception.
        m_peer->script = [](const GavrinWorkerRequest &r) { return QList<GavrinInboxMessage>{failed(r, "no engine")}; };
        QCOMPARE(startClient(), false);
    }

    void silentWorkerGivesTimeoutValues()
    {
        // Only initialise is answered, so every call below shows the value its operation gives on
        // a time-out.
        m_peer->script = afterInit(silence());
        QVERIFY(startClient());
        QVERIFY(GavrinClient::isInitialized());
        GavrinClient &client = GavrinClient::instance();
        // The setters give false and sessionCreate an empty text when no reply comes.
        QCOMPARE(await(client.setModelConfig(Json{{"id", "p"}})), false);
        QCOMPARE(await(client.registerMcpService(Json{{"name", "s"}})), false);
        QCOMPARE(await(client.setPythonBinary(0, QStringLiteral("3.12"), QStringLiteral("/py"))), false);
        QCOMPARE(await(client.setNodeBinary(1, QStringLiteral("20"), QStringLiteral("/n"), QStringLiteral("/nd"))),
                 false);
        QCOMPARE(await(client.sessionCreate(QStringLiteral("n"), QString())), QString());
        // The two stop operations are the ones that give true on a time-out.
        QCOMPARE(await(client.sessionStop(QStringLiteral("s"))), true);
        QCOMPARE(await(client.sessionStopAll()), true);
        QCOMPARE(await(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 2)), false);
        QCOMPARE(
            await(client.sessionSetToolUserResponse(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("r"))),
            false);

        // The requests as sent: the values as given, ids counted up from 1.
        QCOMPARE(m_peer->requests[1].type(), T::setModelConfig);
        // Ids follow the order of the calls: with initialise at index 0 and nine calls from 1 to
        // 9, each request's index equals its id.
        QCOMPARE(m_peer->requests[1].requestId, qint64(1));
        QCOMPARE(m_peer->last<T::setModelConfig>().modelProvider, (Json{{"id", "p"}}));
        QCOMPARE(m_peer->last<T::registerMcpService>().serviceConfig, (Json{{"name", "s"}}));
        const GavrinBinaryRequest python = m_peer->last<T::setPythonBinary>();
        QCOMPARE(python.type, 0);
        QCOMPARE(python.version, QStringLiteral("3.12"));
        QCOMPARE(python.path, QStringLiteral("/py"));
        // The folder is not passed for the Python binary, so it stays null.
        QVERIFY(python.folder.isNull());
        QCOMPARE(m_peer->last<T::setNodeBinary>().folder, QStringLiteral("/nd"));
        QVERIFY(m_peer->last<T::sessionCreate>().workspaceDir.isNull());
        QCOMPARE(m_peer->last<T::sessionCreate>().displayName, QStringLiteral("n"));
        const auto approval = m_peer->last<T::sessionSetApproval>();
        QCOMPARE(approval.sessionId, QStringLiteral("s"));
        QCOMPARE(approval.toolCallId, QStringLiteral("t"));
        QCOMPARE(approval.decision, 2);
        // Index 7 is the seventh call made, sessionStopAll, after the six calls before it.
        QCOMPARE(m_peer->requests[7].type(), T::sessionStopAll);
        QCOMPARE(m_peer->requests.constLast().requestId, qint64(9));
    }

    void errorReplies()
    {
        // Every request after initialise gets the same error reply.
        m_peer->script = afterInit([](const GavrinWorkerRequest &r) {
            return QList<GavrinInboxMessage>{failed(r, "Agent stop failed: boom")};
        });
        QVERIFY(startClient());
        GavrinClient &client = GavrinClient::instance();
        // These operations turn the error into their default: false for the setters and both
        // stops, an empty text for sessionCreate, so sessionStop gives false here but true on a
        // time-out.
        QCOMPARE(await(client.setModelConfig(Json::object())), false);
        QCOMPARE(await(client.registerMcpService(Json::object())), false);
        QCOMPARE(await(client.sessionCreate(QStringLiteral("n"), QStringLiteral("/w"))), QString());
        QCOMPARE(await(client.sessionStop(QStringLiteral("s"))), false);
        QCOMPARE(await(client.sessionStopAll()), false);
        // sessionSetApproval, sessionSetToolUserResponse and sessionList rethrow the
        // GavrinSdkException instead; toString() and error() both give the worker's text.
        try {
            await(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 0));
            QFAIL("an error reply was not reported");
        } catch (const GavrinSdkException &e) {
            QCOMPARE(e.toString(), QStringLiteral("Agent stop failed: boom"));
        }
        QVERIFY_THROWS_EXCEPTION(GavrinSdkException, await(client.sessionSetToolUserResponse(
                                                         QStringLiteral("s"), QStringLiteral("t"), QString())));
        try {
            await(client.sessionList());
            QFAIL("an error reply was not reported");
        } catch (const GavrinSdkException &e) {
            QCOMPARE(e.error(), QStringLiteral("Agent stop failed: boom"));
        }
    }

    void engineAnswersOfTheWrongKind()
    {
        // The worker read an engine answer with a value of the wrong kind: the
        // caller gets std::invalid_argument, unless the operation has a default.
        m_peer->script = afterInit([](const GavrinWorkerRequest &r) {
            QList<GavrinInboxMessage> out;
            // A stray reply for an id nobody waits for is dropped.
            out.append(GavrinWorkerReply{9999, QList<GavrinSessionInfo>(), nullptr});
            // The error is std::invalid_argument rather than GavrinSdkException, the way the
            // worker reports an engine answer it could not read.
            out.append(failed(
                r, std::make_exception_ptr(std::invalid_argument("GavrinSessionInfo: \"status\" must be text"))));
            return out;
        });
        QVERIFY(startClient());
        GavrinClient &client = GavrinClient::instance();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(client.sessionProcessMessage(
                                                            QStringLiteral("m"), QStringLiteral("x"), QString())));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(client.sessionList()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(client.automationList()));
        // setModelConfig and sessionCreate map this error to their defaults, as they do for a
        // GavrinSdkException.
        QCOMPARE(await(client.setModelConfig(Json::object())), false);          // the default
        QCOMPARE(await(client.sessionCreate(QString(), QString())), QString()); // the default
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,                         // not caught here
                                 await(client.sessionSetApproval(QStringLiteral("s"), QStringLiteral("t"), 0)));
    }

    // Every request is answered with a QString value, whatever its operation expects.
    void repliesOfAnotherOperation()
    {
        // A value of another operation's kind (only a broken peer sends one) is refused the same way.
        m_peer->script = afterInit(
            [](const GavrinWorkerRequest &r) { return QList<GavrinInboxMessage>{reply(r, QStringLiteral("text"))}; });
        QVERIFY(startClient());
        GavrinClient &client = GavrinClient::instance();
        // automationRemove expects another kind of value, so it throws; setModelConfig falls back
        // to false, and automationAdd, whose value is a QString, gets the text as is.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(client.automationRemove(QStringLiteral("j"))));
        QCOMPARE(await(client.setModelConfig(Json::object())), false);
        QCOMPARE(await(client.automationAdd(QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("m"), QString(),
                                            QStringLiteral("/w"))),
                 QStringLiteral("text"));
        // sessionRename reads no value, so a value of any kind is ignored rather than refused.
        await(client.sessionRename(QStringLiteral("s"), QStringLiteral("n"))); // no value expected: none read
    }

    // The text form always appends "..." after the content, even when it is empty, and empty
    // fields stay empty.
    void turnReplyValues_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<qint64>("tokenUsage");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected"); // the reply's text form
        QTest::newRow("full reply")
            << "答复"
            << "s1" << qint64(12) << "completed"
            << "GavrinAgentResponse(content: 答复..., sessionId: s1, tokenUsage: 12, status: completed)";
        QTest::newRow("empty reply") << ""
                                     << "" << qint64(0) << ""
                                     << "GavrinAgentResponse(content: ..., sessionId: , tokenUsage: 0, status: )";
    }
    // Each row's response goes through an error-free worker reply to the client's turn and comes
    // back equal, checked through its text form.
    void turnReplyValues()
    {
        QFETCH(QString, content);
        QFETCH(QString, sessionId);
        QFETCH(qint64, tokenUsage);
        QFETCH(QString, status);
        QFETCH(QString, expected);
        const GavrinAgentResponse response{content, sessionId, tokenUsage, status};
        // The response is captured by value, so the script sends this row's response for every
        // request after initialise.
        m_peer->script = afterInit(
            [response](const GavrinWorkerRequest &r) { return QList<GavrinInboxMessage>{reply(r, response)}; });
        QVERIFY(startClient());
        auto turn =
            GavrinClient::instance().sessionProcessMessage(QStringLiteral("你好"), QStringLiteral("m"), QString());
        QCOMPARE(await(std::move(turn)).toString(), expected);
        // Optional arguments not given are sent as null.
        const auto sent = m_peer->last<T::sessionProcessMessage>();
        QCOMPARE(sent.message, QStringLiteral("你好"));
        QCOMPARE(sent.model, QStringLiteral("m"));
        QVERIFY(sent.sessionId.isNull());
        QVERIFY(sent.expertId.isNull());
        QVERIFY(sent.roleOverride.isNull());
    }

    // Events posted to the client's inbox reach listeners unchanged and in order, whatever their
    // type or requestId.
    void eventMessages()
    {
        m_peer->script = afterInit(silence());
        QVERIFY(startClient());
        QList<GavrinAgentEvent> seen;
        // The listener is tied to this test object; the returned connection is what cancels it
        // below.
        const auto connection =
            GavrinClient::addEventListener(this, [&](const GavrinAgentEvent &e) { seen.append(e); });
        const QList<GavrinAgentEvent> events{
            GavrinAgentEvent{QStringLiteral("agent.message_delta"), Json{{"sessionId", "s"}, {"requestId", 0}}},
            GavrinAgentEvent{QStringLiteral("agent.tool_call"), Json{{"requestId", 0}}},
            GavrinAgentEvent{QStringLiteral("y"), Json{{"requestId", 7}}},
        };
        for (const GavrinAgentEvent &e : events)
            m_peer->clientInbox->post(e);
        // Other messages from the worker's side are not events.
        m_peer->clientInbox->post(GavrinTurnReply{std::nullopt, QStringLiteral("stray")});
        // Delivery goes through the event loop, hence the wait; exactly three shows the stray turn
        // reply was not turned into an event.
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen, events);
        // A cancelled subscription hears nothing more.
        QObject::disconnect(connection);
        m_peer->clientInbox->post(events[0]);
        // A fixed wait, since when nothing should arrive there is no condition to poll for.
        QTest::qWait(50);
        QCOMPARE(seen.size(), 3);
    }

    // A pending call is answered with an error once the client shuts down, not left to time out.
    void shutdownAnswersWaitingCallers()
    {
        m_peer->script = afterInit(silence());
        QVERIFY(startClient());
        bool failed = false;
        QString error;
        // failed is set whether the call threw or returned, so the check below waits for the
        // coroutine to finish either way.
        auto waiting = [&]() -> QCoro::Task<> {
            try {
                co_await GavrinClient::instance().sessionList();
            } catch (const GavrinSdkException &e) {
                error = e.error();
            }
            failed = true;
        };
        auto task = waiting();
        // Two requests, initialise and sessionList, mean the call is pending at the peer before
        // shutdown starts.
        QTRY_COMPARE(m_peer->requests.size(), 2);
        await(GavrinClient::shutdown());
        QTRY_VERIFY(failed);
        QCOMPARE(error, QStringLiteral("Gavrin was shut down before the request was answered"));
        // The worker got the shutdown request and nothing is awaited from it.
        QCOMPARE(m_peer->requests.constLast().type(), T::shutdown);
        // Shutdown goes out with id 0 and no reply is waited for.
        QCOMPARE(m_peer->requests.constLast().requestId, qint64(0));
        QVERIFY(!GavrinClient::isInitialized());
        // After shutdown, calls throw std::logic_error at once instead of sending anything.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, await(GavrinClient::instance().sessionCreate(QString(), QString())));
    }
};

ORVANTA_TEST_MAIN(TestGavrinClientReplies)
#include "test_gavrin_client_replies.moc"
