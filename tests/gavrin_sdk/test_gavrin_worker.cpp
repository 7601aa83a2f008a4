// The engine worker's protocol, spoken directly to a real worker thread with
// the stand-in engine loaded by file name.
#include "gavrin_sdk/gavrin_event_payload.h"
#include "gavrin_sdk/gavrin_session_subworker.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "gavrin_sdk/gavrin_worker.h"
#include "gavrin_sdk/gavrin_worker_thread.h"
#include "support/heap_peak.h"
#include "support/test_main.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

// Lets QTest data columns hold a GavrinCallRequest.
Q_DECLARE_METATYPE(GavrinCallRequest)

namespace {
using T = GavrinWorkerMessageType;

// Equal as values and as kinds all the way down: an unsigned 5 and a signed 5
// compare equal, but listeners that ask for the kind see the difference.
bool sameJson(const Json &a, const Json &b)
{
    // The size check comes first, so the walks below, which step through both values together,
    // never run past the end of b.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        // Both objects are walked in their own iteration order, so the same members in a different
        // order do not compare equal.
        for (auto x = a.items().begin(), y = b.items().begin(); x != a.items().end(); ++x, ++y)
            if (x.key() != y.key() || !sameJson(x.value(), y.value()))
                return false;
        return true;
    }
    if (a.is_array())
        return std::equal(a.begin(), a.end(), b.begin(), sameJson);
    // Leaves of the same type compare by value.
    return a == b;
}

// Wraps a typed request as the call variant; the default argument gives a value-initialised
// request for calls that take no arguments.
template <GavrinWorkerMessageType Type>
GavrinCallRequest req(GavrinRequest<Type> request = {})
{
    return GavrinTypedRequest<Type>{std::move(request)};
}

// The client side of one worker: collects every reply and event it sends back.
class WorkerProbe : public QObject {
public:
    // Opens the inbox that sorts what the worker sends, starts a worker thread posting into it,
    // and waits up to 5 s for the worker's inbox handle. If none comes, workerInbox stays null,
    // which tests check before using it.
    explicit WorkerProbe(GavrinTimeouts timeouts = {})
    {
        inbox = GavrinInbox::open(this, [this](GavrinInboxMessage &&m) {
            // The worker's first message is its own inbox handle; after that, replies, events and
            // anything else are kept apart.
            if (GavrinInboxHandle *announced = m.as<GavrinInboxHandle>())
                workerInbox = *announced;
            else if (GavrinWorkerReply *reply = m.as<GavrinWorkerReply>())
                replies.append(std::move(*reply));
            else if (std::optional<GavrinAgentEvent> event = m.takeEvent())
                events.append(std::move(*event));
            else
                ++others;
        });
        // Started only once the inbox and its handler exist, so the worker's announcement has
        // somewhere to go.
        thread = GavrinWorkerThread::start(inbox, timeouts);
        (void)QTest::qWaitFor([this] { return workerInbox != nullptr; }, 5000);
    }
    // Tells the worker to shut down with id 0, if it ever announced itself, and then closes this
    // probe's inbox.
    ~WorkerProbe() override
    {
        if (workerInbox)
            workerInbox->post(GavrinWorkerRequest{0, req<T::shutdown>()});
        inbox->close();
    }

    // Posts without waiting, for tests that queue several requests before reading any reply.
    void send(GavrinCallRequest call, qint64 id) { workerInbox->post(GavrinWorkerRequest{id, std::move(call)}); }

    // The reply with that id, waiting for it (none when none came).
    std::optional<GavrinWorkerReply> response(qint64 id, int waitMs = 10000)
    {
        // Polls the collected replies through the event loop until one with that id shows up or
        // waitMs runs out; the first match is returned and stays in the list.
        std::optional<GavrinWorkerReply> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const GavrinWorkerReply &r : std::as_const(replies)) {
                    if (r.requestId == id) {
                        found = r;
                        return true;
                    }
                }
                return false;
            },
            waitMs);
        return found;
    }

    std::optional<GavrinWorkerReply> request(GavrinCallRequest call, qint64 id)
    {
        // Ids are reused across calls (every initialise uses -1, and several tests count from 1),
        // so older replies with this id are dropped first and cannot be taken for this call's
        // reply.
        replies.removeIf([id](const GavrinWorkerReply &r) { return r.requestId == id; });
        send(std::move(call), id);
        return response(id);
    }

    GavrinInboxHandle inbox;
    GavrinInboxHandle workerInbox;
    // Becomes null once the worker thread object has been deleted, which shutdownSendsNothingBack
    // waits for.
    QPointer<GavrinWorkerThread> thread;
    QList<GavrinWorkerReply> replies;
    QList<GavrinAgentEvent> events;
    // Counts messages that are none of a handle, a reply or an event.
    int others = 0;
};

// "ok", "error: <the worker's text>", "invalid: <what>" or "no reply".
QString outcome(const std::optional<GavrinWorkerReply> &reply)
{
    if (!reply)
        return QStringLiteral("no reply");
    // A reply without an error counts as ok, whatever value it holds.
    if (!reply->error)
        return QStringLiteral("ok");
    try {
        // A GavrinSdkException is caught first and reported by its error() text; any other
        // std::exception, such as the std::invalid_argument for an answer that could not be read,
        // is reported as invalid.
        std::rethrow_exception(reply->error);
    } catch (const GavrinSdkException &e) {
        return QStringLiteral("error: ") + e.error();
    } catch (const std::exception &e) {
        return QStringLiteral("invalid: ") + QString::fromUtf8(e.what());
    }
}

QString failure(const QString &text) { return QStringLiteral("error: ") + text; }

// The reply's value of that type (a default one when it holds another).
template <typename V>
V valueOf(const std::optional<GavrinWorkerReply> &reply)
{
    // No reply, or a value of another alternative, gives a default V, so a check on the value
    // fails instead of crashing.
    const V *value = reply ? std::get_if<V>(&reply->value) : nullptr;
    return value ? *value : V();
}
} // namespace

class TestGavrinWorker : public QObject {
    Q_OBJECT
    std::unique_ptr<WorkerProbe> m_worker; // initialised once for the data-driven cases
    // Starts above every id the tests use directly (1 to 50), so the data-driven rows, which take
    // 101 onwards, never reuse one.
    qint64 m_nextId = 100;
    QString m_base;

    GavrinCallRequest initRequest() const
    {
        // Initialise with the base directory, an empty workspace directory and the database file
        // under the base.
        return req<T::initialize>({m_base, QString(), m_base + QStringLiteral("/orvanta.db")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Turns on the trace that records each engine call with its arguments and thread, which
        // the later tests read.
        gavrintest::enableTrace();
        m_base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(m_base);
        // One worker for the whole test case: initialised once here, then shared by the
        // data-driven rows and the later tests, which all see the same engine state.
        m_worker = std::make_unique<WorkerProbe>();
        QVERIFY(m_worker->workerInbox);
        QCOMPARE(outcome(m_worker->request(initRequest(), -1)), QStringLiteral("ok"));
    }

    void requestsBeforeInitialise()
    {
        // A separate worker that is never initialised, so the shared one is not touched.
        WorkerProbe fresh;
        QVERIFY(fresh.workerInbox);
        QCOMPARE(outcome(fresh.request(req<T::sessionList>(), 5)), failure("Bad state: Worker not initialized"));
        // Messages that are not requests are dropped without a response.
        fresh.workerInbox->post(GavrinTurnReply{std::nullopt, QStringLiteral("stray")});
        fresh.workerInbox->post(GavrinAgentEvent{QStringLiteral("x"), Json::object()});
        QCOMPARE(outcome(fresh.request(req<T::sessionStopAll>(), 8)), failure("Bad state: Worker not initialized"));
        // Only the two requests were answered: the stray turn reply and the event were dropped,
        // and nothing else came back.
        QCOMPARE(fresh.replies.size(), 2);
        QCOMPARE(fresh.others, 0);
    }

    void initialiseIsIdempotent()
    {
        // A second initialise on the shared worker answers ok without calling the engine again;
        // the trace counts are still the one each from initTestCase.
        QCOMPARE(outcome(m_worker->request(initRequest(), -1)), QStringLiteral("ok"));
        QCOMPARE(gavrintest::tracedCalls("gavrin_init").size(), 1);
        QCOMPARE(gavrintest::tracedCalls("gavrin_set_event_handler").size(), 1);
    }

    void failedInitialiseLeavesNoContext()
    {
        // Set before the probe so its worker loads the missing file; the name is restored right
        // after the request and before any check, since a failing check returns early and would
        // leave it set for later workers.
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libgavrin_c_missing.so"));
        WorkerProbe broken;
        const QString reply = outcome(broken.request(initRequest(), -1));
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
        QVERIFY2(reply.startsWith(failure(
                     "Gavrin initialization failed: Exception: Failed to load Gavrin library: libgavrin_c_missing.so")),
                 qPrintable(reply));
        // After a failed initialise the worker refuses engine calls with "Gavrin is not
        // initialized", unlike the "Worker not initialized" of a worker never initialised.
        QCOMPARE(outcome(broken.request(req<T::sessionList>(), 1)), failure("Bad state: Gavrin is not initialized"));
        QCOMPARE(outcome(broken.request(req<T::sessionProcessMessage>({"hi", "m", {}, {}, {}}), 2)),
                 failure("Bad state: Gavrin is not initialized"));
        // The worker exists, so a second initialise answers at once.
        QCOMPARE(outcome(broken.request(initRequest(), -1)), QStringLiteral("ok"));
    }

    void libraryWithoutEngineSymbols()
    {
        // A library that opens but lacks the engine's functions: initialise fails, nothing crashes.
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libc.so.6"));
        WorkerProbe wrong;
        const QString reply = outcome(wrong.request(initRequest(), -1));
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
        // Only the start of the text is checked, since what follows the symbol name comes from the
        // platform's loader.
        QVERIFY2(reply.startsWith(failure("Gavrin initialization failed: Failed to look up symbol 'gavrin_init': ")),
                 qPrintable(reply));
        QCOMPARE(outcome(wrong.request(req<T::sessionStop>({"x"}), 1)),
                 failure("Bad state: Gavrin is not initialized"));
    }

    // Each row gives a request, the value put in GAVRIN_STANDIN_FAIL, and the error text the reply
    // must carry. A value of the form name=code makes that engine call return the code, and the
    // rows with a bare name expect code -1.
    void engineStatusErrors_data()
    {
        QTest::addColumn<GavrinCallRequest>("request");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QString>("error");
        QTest::newRow("setModelConfig")
            << req<T::setModelConfig>({Json::object()}) << "gavrin_set_model_config=-6"
            << "Model config update failed: Exception: Failed to set model config: configuration error (code: -6)";
        QTest::newRow("sessionCreate")
            << req<T::sessionCreate>() << "gavrin_session_create=-2"
            << "New session failed: Exception: Failed to create new session: invalid parameter (code: -2)";
        QTest::newRow("sessionGetHistory")
            << req<T::sessionGetHistory>({"x", std::nullopt}) << "gavrin_session_get_history"
            << "Get history failed: Exception: Failed to get history: generic error (code: -1)";
        QTest::newRow("sessionDestroy")
            << req<T::sessionDestroy>({"x"}) << "gavrin_session_destroy=-3"
            << "Delete session failed: Exception: Failed to delete session: not initialized (code: -3)";
        QTest::newRow("sessionRename")
            << req<T::sessionRename>({"x", "n"}) << "gavrin_session_rename=-2"
            << "Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)";
        // Codes with no name of their own, 7 here and -9 below, are reported as unknown errors.
        QTest::newRow("sessionList")
            << req<T::sessionList>() << "gavrin_session_list=7"
            << "List sessions failed: Exception: Failed to list sessions: unknown error (code: 7)";
        QTest::newRow("automationStart")
            << req<T::automationStart>() << "gavrin_automation_start=-9"
            << "Start automation scheduler failed: Exception: Failed to start automation scheduler: unknown error (code: -9)";
        QTest::newRow("automationStop")
            << req<T::automationStop>() << "gavrin_automation_stop=-4"
            << "Stop automation scheduler failed: Exception: Failed to stop automation scheduler: agent error (code: -4)";
        QTest::newRow("automationAdd")
            << req<T::automationAdd>({{}, "* * * * *", "m", {}, "/w"}) << "gavrin_automation_add=-5"
            << "Add automation job failed: Exception: Failed to add automation job: timeout (code: -5)";
        QTest::newRow("automationRemove")
            << req<T::automationRemove>({"j"}) << "gavrin_automation_remove=-2"
            << "Remove automation job failed: Exception: Failed to remove automation job: invalid parameter (code: -2)";
        QTest::newRow("automationList")
            << req<T::automationList>() << "gavrin_automation_list"
            << "List automation jobs failed: Exception: Failed to list automation jobs: generic error (code: -1)";
        QTest::newRow("automationSessionList")
            << req<T::automationSessionList>() << "gavrin_automation_list_sessions"
            << "List automation sessions failed: Exception: Failed to list automation sessions: generic error (code: -1)";
        QTest::newRow("automationUpdate")
            << req<T::automationUpdate>({"j", {}, {}, {}, {}, {}, std::nullopt}) << "gavrin_automation_update=-2"
            << "Update automation job failed: Exception: Failed to update automation job: invalid parameter (code: -2)";
        QTest::newRow("registerMcpService")
            << req<T::registerMcpService>({Json::object()}) << "gavrin_mcp_register_service=-6"
            << "MCP service registration failed: Exception: Failed to register MCP service: configuration error (code: -6)";
        QTest::newRow("sessionStop") << req<T::sessionStop>({"x"}) << "gavrin_session_stop"
                                     << "Agent stop failed: Exception: Failed to stop agent: generic error (code: -1)";
        QTest::newRow("sessionStopAll")
            << req<T::sessionStopAll>() << "gavrin_session_stop_all"
            << "Agent stop all failed: Exception: Failed to stop all sessions: generic error (code: -1)";
        QTest::newRow("sessionSetApproval")
            << req<T::sessionSetApproval>({"x", "t", 0}) << "gavrin_session_set_approval=-2"
            << "Set approval response failed: Exception: Failed to set approval response: invalid parameter (code: -2)";
        QTest::newRow("sessionSetToolUserResponse")
            << req<T::sessionSetToolUserResponse>({"x", "t", "r"}) << "gavrin_session_set_tool_user_response=-2"
            << "Set tool response failed: Exception: Failed to set tool response: invalid parameter (code: -2)";
        // The binary setters and the turn expect the engine's message alone or under one prefix,
        // with no "Exception:" part.
        QTest::newRow("setPythonBinary") << req<T::setPythonBinary>({0, {}, {}, {}}) << "gavrin_set_python_binary"
                                         << "Failed to set Python binary: generic error (code: -1)";
        QTest::newRow("setNodeBinary") << req<T::setNodeBinary>({1, {}, "/n", {}}) << "gavrin_set_node_binary=-6"
                                       << "Failed to set Node binary: configuration error (code: -6)";
        QTest::newRow("turn") << req<T::sessionProcessMessage>({"hello", "m", {}, {}, {}})
                              << "gavrin_session_process_message=-4"
                              << "Agent processing failed: agent error (code: -4)";
    }
    void engineStatusErrors()
    {
        QFETCH(GavrinCallRequest, request);
        QFETCH(QString, fail);
        QFETCH(QString, error);
        // Set just for this request and unset once its reply is in, before the check, so a failing
        // row cannot leave it set for the next one.
        qputenv("GAVRIN_STANDIN_FAIL", fail.toUtf8());
        // A new id per row, so a reply to an earlier row is never taken for this one.
        const qint64 id = ++m_nextId;
        const auto reply = m_worker->request(request, id);
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(outcome(reply), failure(error));
    }

    void textArgumentsAtTheEngine_data()
    {
        QTest::addColumn<GavrinCallRequest>("request");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("args"); // the traced arguments: null for NULL, "" for an empty text
        // Optional texts that are empty reach the engine as NULL.
        QTest::newRow("create with empty texts") << req<T::sessionCreate>({"", ""}) << "gavrin_session_create"
                                                 << R"({"displayName":null,"workspaceDir":null})";
        QTest::newRow("add with empty name and model")
            << req<T::automationAdd>({"", "0 9 * * *", "m", "", "/w"}) << "gavrin_automation_add"
            << R"({"name":null,"schedule":"0 9 * * *","message":"m","model":null,"workspaceDir":"/w"})";
        QTest::newRow("history with empty session")
            << req<T::sessionGetHistory>({"", 20}) << "gavrin_session_get_history"
            << R"({"sessionId":null,"maxMessages":20})";
        QTest::newRow("stop with empty session") << req<T::sessionStop>({""}) << "gavrin_session_stop"
                                                 << R"({"sessionId":null})";
        // A sessionId that is not given is traced as null, the same as an empty one.
        QTest::newRow("stop without session") << req<T::sessionStop>() << "gavrin_session_stop"
                                              << R"({"sessionId":null})";
        QTest::newRow("turn with empty optional texts")
            << req<T::sessionProcessMessage>({"m", "x", "", "", ""}) << "gavrin_session_process_message"
            << R"({"sessionId":null,"message":"m","model":"x","expertId":null,"roleOverride":null})";
        QTest::newRow("turn with expert and role")
            << req<T::sessionProcessMessage>({"m", "x", {}, "e", "r"}) << "gavrin_session_process_message"
            << R"({"sessionId":null,"message":"m","model":"x","expertId":"e","roleOverride":"r"})";
        // These always get a text, possibly an empty one.
        QTest::newRow("destroy with empty id") << req<T::sessionDestroy>({""}) << "gavrin_session_destroy"
                                               << R"({"sessionId":""})";
        // Here an id that is not given is still sent as an empty text.
        QTest::newRow("destroy with null id") << req<T::sessionDestroy>() << "gavrin_session_destroy"
                                              << R"({"sessionId":""})";
        QTest::newRow("rename with empty texts") << req<T::sessionRename>({"", ""}) << "gavrin_session_rename"
                                                 << R"({"sessionId":"","displayName":""})";
        QTest::newRow("remove with empty id") << req<T::automationRemove>({""}) << "gavrin_automation_remove"
                                              << R"({"jobId":""})";
        // A configuration map is written as JSON text only here, for the engine.
        QTest::newRow("model config map")
            << req<T::setModelConfig>({Json{{"id", "p"}, {"models", Json::array()}}}) << "gavrin_set_model_config"
            << R"({"modelProvider":{"id":"p","models":[]}})";
        QTest::newRow("service map") << req<T::registerMcpService>({Json{{"name", "svc"}}})
                                     << "gavrin_mcp_register_service"
                                     << R"({"serviceConfig":{"name":"svc"}})";
    }
    void textArgumentsAtTheEngine()
    {
        QFETCH(GavrinCallRequest, request);
        QFETCH(QString, call);
        QFETCH(QString, args);
        // Refused by the engine, so the engine's state stays as it was.
        qputenv("GAVRIN_STANDIN_FAIL", call.toUtf8());
        const qint64 id = ++m_nextId;
        const auto reply = m_worker->request(request, id);
        qunsetenv("GAVRIN_STANDIN_FAIL");
        // Any error will do; this case checks only the arguments that reached the engine.
        QVERIFY(outcome(reply).startsWith(QStringLiteral("error: ")));
        const QList<Json> calls = gavrintest::tracedCalls(call);
        QVERIFY(!calls.isEmpty());
        // The newest traced call of that name is this request's, since it was made last.
        QCOMPARE(json::dumpString(calls.constLast()["args"]), args);
    }

    // A full run of successful calls on the shared engine, in an order where later calls use what
    // earlier ones made: the new session's id and the new job's id.
    void successResults()
    {
        WorkerProbe &w = *m_worker;
        QCOMPARE(valueOf<bool>(w.request(req<T::setModelConfig>({Json{{"id", "p"}, {"models", Json::array()}}}), 1)),
                 true);
        QCOMPARE(valueOf<bool>(w.request(
                     req<T::registerMcpService>({Json{{"name", "svc"}, {"url", "http://127.0.0.1:9/mcp"}}}), 2)),
                 true);
        QCOMPARE(valueOf<bool>(w.request(req<T::setPythonBinary>({0, "3.12", "/py", {}}), 3)), true);
        QCOMPARE(valueOf<bool>(w.request(req<T::setNodeBinary>({1, "20", "/node", "/n"}), 4)), true);
        // A new session's id comes back as the reply's QString value.
        const QString sessionId = valueOf<QString>(w.request(req<T::sessionCreate>({{}, "合同审查"}), 5));
        QVERIFY(!sessionId.isEmpty());
        // The rename is checked through the list that follows, not through the reply.
        QCOMPARE(outcome(w.request(req<T::sessionRename>({sessionId, "改名"}), 6)), QStringLiteral("ok"));
        const QList<GavrinSessionInfo> listed = valueOf<QList<GavrinSessionInfo>>(w.request(req<T::sessionList>(), 7));
        QVERIFY(std::any_of(listed.cbegin(), listed.cend(), [&](const GavrinSessionInfo &info) {
            return info.sessionId == sessionId && info.displayName == QStringLiteral("改名");
        }));
        QCOMPARE(outcome(w.request(req<T::automationStart>(), 8)), QStringLiteral("ok"));
        QCOMPARE(outcome(w.request(req<T::automationStop>(), 9)), QStringLiteral("ok"));
        const QString jobId =
            valueOf<QString>(w.request(req<T::automationAdd>({"日报", "0 9 * * *", "总结", {}, "/w"}), 10));
        QVERIFY(!jobId.isEmpty());
        // Only enabled is given; the trace check below shows every other field reaching the engine
        // as null.
        QCOMPARE(valueOf<bool>(w.request(req<T::automationUpdate>({jobId, {}, {}, {}, {}, {}, false}), 11)), true);
        const QList<GavrinAutomationJob> jobs =
            valueOf<QList<GavrinAutomationJob>>(w.request(req<T::automationList>(), 12));
        // Exactly one job, since the automationAdd rows earlier were all refused by the engine and
        // added none.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].enabled, false);
        QCOMPARE(outcome(w.request(req<T::automationSessionList>(), 13)), QStringLiteral("ok"));
        QCOMPARE(valueOf<bool>(w.request(req<T::automationRemove>({jobId}), 14)), true);
        QCOMPARE(valueOf<bool>(w.request(req<T::sessionStop>({sessionId}), 15)), true);
        QCOMPARE(valueOf<bool>(w.request(req<T::sessionStopAll>(), 16)), true);
        QCOMPARE(outcome(w.request(req<T::sessionGetHistory>({sessionId, std::nullopt}), 17)), QStringLiteral("ok"));
        QCOMPARE(outcome(w.request(req<T::sessionDestroy>({sessionId}), 18)), QStringLiteral("ok"));

        // Empty optional texts reach the engine as NULL; absent maxMessages as -1.
        const Json update = gavrintest::tracedCalls("gavrin_automation_update").constLast()["args"];
        QCOMPARE(update, (Json{{"jobId", json::toStd(jobId)},
                               {"name", nullptr},
                               {"schedule", nullptr},
                               {"prompt", nullptr},
                               {"model", nullptr},
                               {"workspaceDir", nullptr},
                               {"enabled", false}}));
        // maxMessages was not given for this history call, so the engine gets -1.
        QCOMPARE(gavrintest::tracedCalls("gavrin_session_get_history").constLast()["args"]["maxMessages"], Json(-1));
        QCOMPARE(gavrintest::tracedCalls("gavrin_session_create").constLast()["args"]["workspaceDir"], Json());
        // No folder was given for the Python binary, so venvDir reaches the engine as null.
        QCOMPARE(gavrintest::tracedCalls("gavrin_set_python_binary").constLast()["args"]["venvDir"], Json());
    }

    void eventsFromTheEngine_data()
    {
        // Each row gives the type and payload bytes, whether to pass a null pointer instead of
        // each, and the event type and payload listeners must get.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("nullType");
        QTest::addColumn<bool>("nullPayload");
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QString>("expected"); // the payload listeners get
        // An object payload keeps its members, and requestId 0 is appended.
        QTest::newRow("object payload") << QByteArray("agent.message_delta")
                                        << QByteArray(R"({"sessionId":"s","delta":"hi"})") << false << false
                                        << "agent.message_delta"
                                        << R"({"sessionId":"s","delta":"hi","requestId":0})";
        // An engine's own requestId is replaced with 0 and keeps its place.
        QTest::newRow("engine's own requestId replaced")
            << QByteArray("x") << QByteArray(R"({"requestId":99,"a":1})") << false << false << "x"
            << R"({"requestId":0,"a":1})";
        // A payload that is not an object is kept as its text under "data".
        QTest::newRow("array payload") << QByteArray("x") << QByteArray("[1,2]") << false << false << "x"
                                       << R"({"data":"[1,2]","requestId":0})";
        QTest::newRow("plain text payload") << QByteArray("x") << QByteArray("not json") << false << false << "x"
                                            << R"({"data":"not json","requestId":0})";
        QTest::newRow("number payload") << QByteArray("x") << QByteArray("42") << false << false << "x"
                                        << R"({"data":"42","requestId":0})";
        // A null payload gives an empty text under "data".
        QTest::newRow("null payload") << QByteArray("x") << QByteArray() << false << true << "x"
                                      << R"({"data":"","requestId":0})";
        // A null type gives an empty event type.
        QTest::newRow("null type") << QByteArray() << QByteArray("{}") << true << false << ""
                                   << R"({"requestId":0})";
        QTest::newRow("nested values keep their order")
            << QByteArray("x") << QByteArray(R"({"b":{"y":1,"x":[1,{"k":null}],"z":true},"a":[],"c":{}})") << false
            << false << "x"
            << R"({"b":{"y":1,"x":[1,{"k":null}],"z":true},"a":[],"c":{},"requestId":0})";
        // A repeated key keeps its first place but takes its last value.
        QTest::newRow("repeated key: first place, last value")
            << QByteArray("x") << QByteArray(R"({"a":1,"b":{"c":2},"a":{"d":3}})") << false << false << "x"
            << R"({"a":{"d":3},"b":{"c":2},"requestId":0})";
        QTest::newRow("numbers and escapes")
            << QByteArray("x")
            << QByteArray("{\"i\":-5,\"u\":18446744073709551615,\"f\":1.5e3,\"s\":\"\\u4e2d\\n\\\"q\\\"\"}") << false
            << false << "x"
            << QString::fromUtf8(
                   "{\"i\":-5,\"u\":18446744073709551615,\"f\":1500.0,\"s\":\"中\\n\\\"q\\\"\",\"requestId\":0}");
        QTest::newRow("invalid UTF-8 read as Qt reads it")
            << QByteArray("x") << QByteArray("{\"a\":\"\xff\"}") << false << false << "x"
            << QString::fromUtf8("{\"a\":\"\xEF\xBF\xBD\",\"requestId\":0}");
        // Text after the object makes the whole payload unreadable as an object, so it is kept
        // under "data".
        QTest::newRow("text after the object") << QByteArray("x") << QByteArray(R"({"a":1} x)") << false << false << "x"
                                               << "{\"data\":\"{\\\"a\\\":1} x\",\"requestId\":0}";
        // 600 nested lists are not read as values, so the payload is kept whole as text under
        // "data".
        const QByteArray deep = "{\"a\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}";
        QTest::newRow("nested too deeply") << QByteArray("x") << deep << false << false << "x"
                                           << json::dumpString(Json{{"data", deep.toStdString()}, {"requestId", 0}});
    }
    void eventsFromTheEngine()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, payload);
        QFETCH(bool, nullType);
        QFETCH(bool, nullPayload);
        QFETCH(QString, eventType);
        QFETCH(QString, expected);
        // Reads the texts directly, null pointers included.
        const GavrinAgentEvent event =
            GavrinWorker::event(nullType ? nullptr : type.constData(), nullPayload ? nullptr : payload.constData());
        QCOMPARE(event.eventType, eventType);
        QCOMPARE(json::dumpString(event.payload), expected);
        // The same texts copied by the callback read the same where they are handled.
        if (!nullType && !nullPayload) {
            // GavrinRawEvent::of copies the texts, and takeEvent decodes them where the message is
            // handled; the result must match the direct read. Only rows with both texts run this
            // check.
            GavrinInboxMessage copied(GavrinRawEvent::of(type.constData(), payload.constData()));
            QCOMPARE(copied.takeEvent(), event);
        }
    }

    // Every payload reads exactly as the full parser reads it: the common flat
    // objects through the quick reader, the rest (nesting, reals, \u escapes,
    // big integers, malformed text) left to the parser. What JSON allows and
    // the parser alone refuses is read too.
    void payloadsReadAsTheFullParserReadsThem_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");           // read by the full parser, "requestId" included
        const auto replaced = [](const QByteArray &bytes) { // a string with invalid UTF-8, as Qt reads it
            return json::dump(Json{{"a", json::toStd(QString::fromUtf8(bytes))}, {"requestId", 0}});
        };
        // What a malformed payload must give: its raw text under "data", with requestId 0.
        const auto asData = [](const QByteArray &text) {
            return json::dump(Json{{"data", text.toStdString()}, {"requestId", 0}});
        };
        QTest::newRow("every flat kind")
            << QByteArray(R"({"s":"bench","u":12345,"n":-7,"z":0,"m":-0,"t":true,"f":false,"x":null,"e":""})")
            << QByteArray(
                   R"({"s":"bench","u":12345,"n":-7,"z":0,"m":-0,"t":true,"f":false,"x":null,"e":"","requestId":0})");
        QTest::newRow("empty object") << QByteArray("{}") << QByteArray(R"({"requestId":0})");
        // Whitespace around the object and between tokens, a leading tab and CR LF included, does
        // not stop it being read.
        QTest::newRow("whitespace everywhere") << QByteArray(" \t\r\n{ \"a\" :\t1 ,\n\"b\" : \"x\" }\r\n")
                                               << QByteArray(R"({"a":1,"b":"x","requestId":0})");
        QTest::newRow("short escapes") << QByteArray("{\"k\\\"ey\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t end\"}")
                                       << QByteArray("{\"k\\\"ey\":\"\\\"\\\\/\\b\\f\\n\\r\\t end\",\"requestId\":0}");
        QTest::newRow("\\u escapes and surrogate pairs") << QByteArray("{\"a\":\"\\u4e2d\\ud83d\\ude00\\u0041\"}")
                                                         << QByteArray("{\"a\":\"\xe4\xb8\xad\xf0\x9f\x98\x80"
                                                                       "A\",\"requestId\":0}");
        QTest::newRow("UTF-8 at each length's edges")
            << QByteArray(
                   "{\"a\":\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\x7f\"}")
            << QByteArray(
                   "{\"a\":\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\x7f\",\"requestId\":0}");
        QTest::newRow("Chinese text with commas and braces")
            << QByteArray(
                   R"({"delta":"根据《民法典》，第一条：{甲, 乙}","seq":1,"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7"})")
            << QByteArray(
                   R"({"delta":"根据《民法典》，第一条：{甲, 乙}","seq":1,"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7","requestId":0})");
        // A repeated key keeps its first place and takes its last value, the same as in the full
        // parser.
        QTest::newRow("repeated key") << QByteArray(R"({"a":1,"b":2,"a":"x"})")
                                      << QByteArray(R"({"a":"x","b":2,"requestId":0})");
        // Integers of 18 digits of either sign must read with the same kinds as the full parser
        // gives them.
        QTest::newRow("largest quick integers")
            << QByteArray(R"({"u":999999999999999999,"n":-999999999999999999})")
            << QByteArray(R"({"u":999999999999999999,"n":-999999999999999999,"requestId":0})");
        // 2 to the 64th is one past the largest unsigned integer, so it reads as a double while
        // both limits stay integers.
        QTest::newRow("integers at the 64-bit limits")
            << QByteArray(R"({"u":18446744073709551615,"n":-9223372036854775808,"o":18446744073709551616})")
            << QByteArray(
                   R"({"u":18446744073709551615,"n":-9223372036854775808,"o":1.8446744073709552e19,"requestId":0})");
        QTest::newRow("reals") << QByteArray(R"({"a":1.5,"b":-0.0,"c":1e2,"d":2E-1})")
                               << QByteArray(R"({"a":1.5,"b":-0.0,"c":100.0,"d":0.2,"requestId":0})");
        QTest::newRow("nested values") << QByteArray(R"({"a":1,"b":[1,"x"],"c":{"d":null}})")
                                       << QByteArray(R"({"a":1,"b":[1,"x"],"c":{"d":null},"requestId":0})");
        // A leading UTF-8 byte order mark is skipped.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}")
                                         << QByteArray(R"({"a":1,"requestId":0})");
        // What JSON allows and the parser alone refuses: read, not turned into {"data": ...}.
        QTest::newRow("number beyond a double kept as its text")
            << QByteArray(R"({"delta":"x","a":1e400,"b":-2.5E+999,"c":[1e309]})")
            << QByteArray(R"({"delta":"x","a":"1e400","b":"-2.5E+999","c":["1e309"],"requestId":0})");
        // A 400-digit integer does not fit a double either, so it is kept as its text, whereas the
        // 30-digit one below reads as a double.
        QTest::newRow("400-digit integer kept as its text")
            << "{\"a\":" + QByteArray(400, '9') + "}"
            << "{\"a\":\"" + QByteArray(400, '9') + "\",\"requestId\":0}";
        QTest::newRow("big integer and tiny real as doubles")
            << QByteArray(R"({"a":123456789012345678901234567890,"b":1e-400})")
            << QByteArray(R"({"a":1.2345678901234568e29,"b":0.0,"requestId":0})");
        // Raw control characters in strings and keys are read, and come out escaped.
        QTest::newRow("unescaped control characters in strings")
            << QByteArray("{\"delta\":\"a\tb\nc\x01\r\",\"k\x1f\":1}")
            << QByteArray(R"({"delta":"a\tb\nc\u0001\r","k\u001f":1,"requestId":0})");
        QTest::newRow("control character and invalid UTF-8 together")
            << QByteArray("{\"a\":\"\xff\t\",\"n\":1e999}")
            << QByteArray("{\"a\":\"\xef\xbf\xbd\\t\",\"n\":\"1e999\",\"requestId\":0}");
        QTest::newRow("escaped quote before a control character")
            << QByteArray("{\"a\":\"\\\"\n\"}") << QByteArray(R"({"a":"\"\n","requestId":0})");
        // Each invalid sequence inside a string must read as QString::fromUtf8 reads it, which
        // replaced() writes as JSON.
        for (const char *bad : {"\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf0\x80\x80\x80",
                                "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\x80", "\xe4\xb8", "\xff"})
            QTest::addRow("invalid UTF-8 %s", QByteArray(bad).toHex().constData())
                << "{\"a\":\"" + QByteArray(bad) + "\"}" << replaced(bad);
        // Each malformed payload is kept whole as text under "data"; the last three are ones whose
        // reading cannot be saved either.
        for (const char *malformed :
             {R"({"a":01})", R"({"a":-})", R"({"a":1.})", R"({"a":+1})", R"({"a":1,})", R"({"a" 1})",
              R"({"a":1 "b":2})", R"({"a":tru})", R"({"a":truex})", "{\"a\":\"x", "{\"a\":\"x\\q\"}", "{\"a\":\"x\\",
              R"({a:1})", R"({"a":1}})", R"({"a":1} {})", R"({"a":1)", "{", "", " ",
              // what a repair cannot save
              "{\"a\":1e400", "{\"a\":\"\t\"} x", "{\"a\":\"x\t"})
            QTest::addRow("malformed %s", malformed) << QByteArray(malformed) << asData(malformed);
    }
    void payloadsReadAsTheFullParserReadsThem()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        std::optional<Json> want = json::parse(expected);
        QVERIFY(want);
        (*want)["requestId"] = 0; // set by the relay as a signed integer, not read
        // The event type is fixed; only the payload varies.
        const GavrinAgentEvent event = GavrinWorker::event("agent.message_delta", payload.constData());
        // sameJson rather than ==, so a signed integer read where the parser gives an unsigned
        // one, or the reverse, fails the row.
        QVERIFY2(sameJson(event.payload, *want),
                 qPrintable(json::dumpString(event.payload) + QStringLiteral(" != ") + json::dumpString(*want)));
    }

    // A member past its share of values is read in part, and the event keeps
    // the text the whole payload reads from; a payload within it keeps none.
    void hugePayloadsKeepTheirTextForAWholeReading_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // kValuesPerMember items plus the last element give input one value more than its share.
        const QByteArray items = QByteArray(R"({"k":1},)").repeated(int(gavrin::kValuesPerMember));
        QTest::newRow("many items") << "{\"id\":\"c\",\"input\":[" + items + "{}],\"toolName\":\"w\"}";
        // The text kept is the one that was read: here the repaired one.
        QTest::newRow("many items and a raw tab")
            << "{\"id\":\"c\",\"input\":[" + items + "\"\t\"],\"toolName\":\"w\"}";
    }
    void hugePayloadsKeepTheirTextForAWholeReading()
    {
        QFETCH(QByteArray, payload);
        const GavrinAgentEvent event = GavrinWorker::event("agent.tool_call", payload.constData());
        // Read in part, the payload keeps its text, so the whole of it can still be read later.
        QVERIFY(!event.payloadText.isEmpty());
        const Json &input = event.payload["input"];
        // The part read holds half the share of values plus one more, the "…" marker at the end.
        QCOMPARE(input.size(), gavrin::kValuesPerMember / 2 + 1);
        QCOMPARE(input.back(), Json("…"));
        // Members after the large one are still read in full.
        QCOMPARE(json::textAt(event.payload, "toolName"), QStringLiteral("w"));
        // The whole reading has every value, including the last element and the requestId 0 the
        // relay sets.
        const Json whole = event.wholePayload();
        QCOMPARE(whole["input"].size(), gavrin::kValuesPerMember + 1);
        // The last element shows which text was kept: with a raw tab it is the repaired text,
        // where the tab reads as an escaped one.
        QCOMPARE(json::dump(whole["input"].back()), QByteArray(payload.contains('\t') ? R"("\t")" : "{}"));
        QCOMPARE(json::dump(whole["requestId"]), QByteArray("0"));
        GavrinInboxMessage copied(GavrinRawEvent::of("agent.tool_call", payload.constData()));
        QCOMPARE(copied.takeEvent(), event);

        // A payload within its share keeps no text, and its whole reading is just the payload.
        const GavrinAgentEvent small = GavrinWorker::event("agent.tool_call", R"({"input":[{"k":1}]})");
        QVERIFY(small.payloadText.isEmpty());
        QCOMPARE(json::dump(small.wholePayload()), json::dump(small.payload));
    }

    // Reading a payload of 30 MB holds at most ten times its size, whatever
    // its shape: as values, 30 MB of small items would take some 900 MB.
    void payloadReadHoldsAtMostTenTimesItsSize_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // 30 << 20 is 31457280 bytes.
        constexpr qsizetype kSize = 30 << 20;
        // Repeats the unit as many whole times as fit in kSize; the wrapping text adds a few bytes
        // more.
        const auto filled = [](const QByteArray &unit) { return unit.repeated(kSize / unit.size()); };
        // (Plain literals: moc misreads raw ones whose brackets do not pair.)
        QTest::newRow("many small items in a member")
            << "{\"sessionId\":\"s\",\"input\":[" + filled(R"({"k":1},)") + "{}]}";
        QTest::newRow("small lists deeper down")
            << "{\"toolName\":\"write\",\"input\":{\"rows\":[" + filled("[1,2.5,null],") + "[]],\"n\":1}}";
        QTest::newRow("one long text") << "{\"sessionId\":\"s\",\"delta\":\"" + filled("text ") + "\"}";
    }
    void payloadReadHoldsAtMostTenTimesItsSize()
    {
        QFETCH(QByteArray, payload);
        // The peak heap use while one event is read; the event itself is discarded.
        const std::optional<std::size_t> peak =
            testsupport::heapPeakOf([&] { (void)GavrinWorker::event("agent.tool_call", payload.constData()); });
        QVERIFY(peak);
        // A peak of 300 MB over a 30 MB payload gives 10.0, the most that passes.
        const double times = double(*peak) / double(payload.size());
        QVERIFY2(times <= 10, qPrintable(QStringLiteral("%1 times the payload's size").arg(times, 0, 'f', 1)));
    }

    void turnEventsComeBeforeTheReply()
    {
        // Each event reaches the client's inbox, decoded once, before the
        // turn's reply.
        WorkerProbe &w = *m_worker;
        // Events from earlier tests are cleared, so only this turn's are looked at.
        w.events.clear();
        const auto reply = w.request(req<T::sessionProcessMessage>({"你好", "m", {}, {}, {}}), 20);
        QCOMPARE(outcome(reply), QStringLiteral("ok"));
        const QString sessionId = valueOf<GavrinAgentResponse>(reply).sessionId;
        QVERIFY(!sessionId.isEmpty());
        QList<QString> types;
        for (const GavrinAgentEvent &e : std::as_const(w.events)) {
            // Only events of this turn's session are listed by type, but every event must carry
            // requestId 0.
            if (json::textAt(e.payload, "sessionId") == sessionId)
                types.append(e.eventType);
            QCOMPARE(e.payload.value("requestId", Json()), Json(0));
        }
        QVERIFY2(types.contains(QStringLiteral("agent.message_delta")), qPrintable(types.join(',')));
        // message_end is the last event of the session, so all of them arrived before the turn's
        // reply.
        QCOMPARE(types.constLast(), QStringLiteral("agent.message_end"));
    }

    // The engine may hold a lock of its own while it calls back, so nothing on
    // its callback thread calls into it: the stand-in's trace names the thread
    // of every call, the event records given back included. A payload too
    // large to read on the callback thread goes through the worker, and the
    // events after it keep their place.
    void noEngineCallOnTheCallbackThread()
    {
        WorkerProbe &w = *m_worker;
        // Records of earlier turns are given back first (they go in batches).
        QTest::qWait(5 * GavrinWorker::kGiveBackDelayMs);
        // Only traced calls after this point are counted below.
        const qsizetype before = gavrintest::tracedCalls().size();
        w.events.clear();
        const auto reply =
            w.request(req<T::sessionProcessMessage>({"线程 [tool:bash ls] [long-tool:100000]", "m", {}, {}, {}}), 50);
        QCOMPARE(outcome(reply), QStringLiteral("ok"));
        const QString sessionId = valueOf<GavrinAgentResponse>(reply).sessionId;
        // The calls by their command's length, then the text after the large one.
        QStringList seen;
        QString textAfter;
        for (const GavrinAgentEvent &e : std::as_const(w.events)) {
            if (json::textAt(e.payload, "sessionId") != sessionId)
                continue;
            // Tool calls are listed by event type and command length; once the large call has been
            // seen, later deltas are joined in order and other event types are added as "|type".
            if (const Json *input = json::find(e.payload, "input"))
                seen << e.eventType + QLatin1Char(' ') + QString::number(json::textAt(*input, "command").size());
            else if (seen.contains(QStringLiteral("agent.tool_call 100000")))
                textAfter += e.eventType == QLatin1String("agent.message_delta") ? json::textAt(e.payload, "delta")
                                                                                 : QLatin1Char('|') + e.eventType;
        }
        QCOMPARE(seen, (QStringList{"agent.tool_call 2", "agent.tool_call 100000"}));
        // The text and end marker after the large call come in their order, so the detour through
        // the worker did not move the events after it.
        QCOMPARE(textAfter, QStringLiteral("工具 bash 已完成。|agent.message_end"));
        // Every record comes back (after the reply, from the worker's inbox).
        const auto traced = [&] { return gavrintest::tracedCalls().mid(before); };
        // Counts the traced calls that gave back an event record since the starting point.
        const auto givenBack = [&] {
            const QList<Json> calls = traced();
            return qsizetype(std::count_if(calls.cbegin(), calls.cend(), [](const Json &c) {
                return json::textAt(c, "call") == "gavrin_free_event";
            }));
        };
        const qsizetype events = std::count_if(w.events.cbegin(), w.events.cend(), [&](const GavrinAgentEvent &e) {
            return json::textAt(e.payload, "sessionId") == sessionId;
        });
        // One record given back per event of this session; they come in batches after the reply,
        // hence the wait of up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(givenBack(), events, 10000);
        QSet<QString> threads;
        for (const Json &call : traced()) {
            const QString name = json::textAt(call, "call");
            // No traced call, the giving back of records included, may run on the thread named
            // engine-events.
            QVERIFY2(json::textAt(call, "thread") != QLatin1String("engine-events"),
                     qPrintable(name + QStringLiteral(" on the callback thread")));
            // The turn is left out, as it runs on a session's sub-worker (see
            // turnsUseOneSubworkerPerSession); every other call must share one thread.
            if (name != QLatin1String("gavrin_session_process_message"))
                threads << json::textAt(call, "thread");
        }
        // All but the turn itself from one thread: the worker's.
        QCOMPARE(threads.size(), 1);
    }

    void turnsUseOneSubworkerPerSession()
    {
        WorkerProbe &w = *m_worker;
        // Earlier tests already started sub-workers, so only the increase from here is checked.
        const int startedBefore = GavrinSessionSubworker::startedCountForTesting();
        // A turn without a session: the engine picks one and its sub-worker is filed under it.
        const auto first = w.request(req<T::sessionProcessMessage>({"你好", "m", {}, {}, {}}), 30);
        QCOMPARE(outcome(first), QStringLiteral("ok"));
        const QString sessionId = valueOf<GavrinAgentResponse>(first).sessionId;
        QVERIFY(!sessionId.isEmpty());
        // The turn without a session started exactly one sub-worker, filed under the session the
        // engine chose.
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 1);
        // Two turns for that session sent together reuse it, one after the other.
        w.send(req<T::sessionProcessMessage>({"一", "m", sessionId, {}, {}}), 31);
        w.send(req<T::sessionProcessMessage>({"二", "m", sessionId, {}, {}}), 32);
        QCOMPARE(outcome(w.response(31)), QStringLiteral("ok"));
        QCOMPARE(outcome(w.response(32)), QStringLiteral("ok"));
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 1);
        // Two turns for a new session sent together start one sub-worker.
        const QString other = valueOf<QString>(w.request(req<T::sessionCreate>(), 33));
        QVERIFY(!other.isEmpty());
        w.send(req<T::sessionProcessMessage>({"三", "m", other, {}, {}}), 34);
        w.send(req<T::sessionProcessMessage>({"四", "m", other, {}, {}}), 35);
        QCOMPARE(outcome(w.response(34)), QStringLiteral("ok"));
        QCOMPARE(outcome(w.response(35)), QStringLiteral("ok"));
        // The two queued turns of the new session added only one sub-worker, two in all since the
        // start.
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 2);
        // Deleting the session ends its sub-worker; its next turn starts a new one.
        QCOMPARE(outcome(w.request(req<T::sessionDestroy>({other}), 36)), QStringLiteral("ok"));
        // (The engine refuses a deleted session's id, but only after the new sub-worker ran the turn.)
        const auto again = w.request(req<T::sessionProcessMessage>({"五", "m", other, {}, {}}), 37);
        // The count rising to three shows a new sub-worker ran this turn even though the engine
        // then refused the deleted session.
        QCOMPARE(outcome(again), failure("Agent processing failed: invalid parameter (code: -2)"));
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 3);
    }

    void shutdownSendsNothingBack()
    {
        // A separate worker, so the shared one survives its shutdown.
        WorkerProbe probe;
        QCOMPARE(outcome(probe.request(initRequest(), -1)), QStringLiteral("ok"));
        // Replies so far: the one to initialise.
        const qsizetype before = probe.replies.size();
        // Id 0, as the probe's destructor uses; no reply to it is expected.
        probe.send(req<T::shutdown>(), 0);
        // The thread ends by itself; its object goes away after it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(probe.thread.isNull(), 10000);
        // A request after shutdown gets no reply; the fixed wait is for something that must not
        // arrive.
        probe.send(req<T::sessionList>(), 40);
        QTest::qWait(100);
        QCOMPARE(probe.replies.size(), before);
        QVERIFY(probe.workerInbox->isClosed());
    }

    // The probe's destructor sends the shared worker its shutdown request.
    void cleanupTestCase() { m_worker.reset(); }
};

ORVANTA_TEST_MAIN(TestGavrinWorker)
#include "test_gavrin_worker.moc"
