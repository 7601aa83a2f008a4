// The engine worker's protocol, spoken directly to a real worker thread with
// the stand-in engine loaded by file name.
#include "gavrin_sdk/gavrin_session_subworker.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "gavrin_sdk/gavrin_worker.h"
#include "gavrin_sdk/gavrin_worker_thread.h"
#include "support/test_main.h"

#include <QPointer>

namespace {
// The client side of one worker: collects every message it sends back.
class WorkerProbe : public QObject {
public:
    explicit WorkerProbe(GavrinTimeouts timeouts = {})
    {
        inbox = GavrinInbox::open(this, [this](GavrinInboxMessage &&m) {
            if (m.handle)
                workerInbox = m.handle;
            else
                received.append(m.data);
        });
        thread = GavrinWorkerThread::start(inbox, timeouts);
        (void)QTest::qWaitFor([this] { return workerInbox != nullptr; }, 5000);
    }
    ~WorkerProbe() override
    {
        if (workerInbox)
            workerInbox->post(Json{{"type", 2}});
        inbox->close();
    }

    void send(Json message) { workerInbox->post(std::move(message)); }

    // The response with that id, waiting for it (null when none came).
    Json response(qint64 id, int waitMs = 10000)
    {
        Json found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Json &m : std::as_const(received)) {
                    if (json::textAt(m, "type") == QStringLiteral("response") && m.value("requestId", Json()) == id) {
                        found = m;
                        return true;
                    }
                }
                return false;
            },
            waitMs);
        return found;
    }

    Json request(int type, Json data, qint64 id)
    {
        forget(id);
        send(Json{{"type", type}, {"data", std::move(data)}, {"requestId", id}});
        return response(id);
    }

    void forget(qint64 id)
    {
        received.removeIf([id](const Json &m) { return m.value("requestId", Json()) == id; });
    }

    QList<Json> responses() const
    {
        QList<Json> list;
        for (const Json &m : received) {
            if (json::textAt(m, "type") == QStringLiteral("response"))
                list.append(m);
        }
        return list;
    }

    GavrinInboxHandle inbox;
    GavrinInboxHandle workerInbox;
    QPointer<GavrinWorkerThread> thread;
    QList<Json> received;
};

Json failure(const QString &text, qint64 id)
{
    return Json{{"type", "response"}, {"success", false}, {"error", json::toStd(text)}, {"requestId", id}};
}

Json success(Json result, qint64 id)
{
    return Json{{"type", "response"}, {"success", true}, {"result", std::move(result)}, {"requestId", id}};
}
} // namespace

class TestGavrinWorker : public QObject {
    Q_OBJECT
    std::unique_ptr<WorkerProbe> m_worker; // initialised once for the data-driven cases
    qint64 m_nextId = 100;
    QString m_base;

    Json initRequest() const
    {
        return Json{{"baseDir", json::toStd(m_base)}, {"workspaceDir", nullptr}, {"dbFile", json::toStd(m_base + "/orvanta.db")}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        gavrintest::enableTrace();
        m_base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(m_base);
        m_worker = std::make_unique<WorkerProbe>();
        QVERIFY(m_worker->workerInbox);
        QCOMPARE(m_worker->request(0, initRequest(), -1), success(Json::object(), -1));
    }

    void requestsBeforeInitialise()
    {
        WorkerProbe fresh;
        QVERIFY(fresh.workerInbox);
        QCOMPARE(fresh.request(8, Json::object(), 5), failure("Bad state: Worker not initialized", 5));
        // No "requestId": answered with 0; no "data": an empty map.
        fresh.send(Json{{"type", 8}});
        QCOMPARE(fresh.response(0), failure("Bad state: Worker not initialized", 0));
        // Unknown types and non-maps are dropped without a response.
        fresh.send(Json{{"type", 23}, {"requestId", 6}});
        fresh.send(Json{{"type", "sessionList"}, {"requestId", 7}});
        fresh.send(Json::array({8}));
        QCOMPARE(fresh.request(18, Json::object(), 8), failure("Bad state: Worker not initialized", 8));
        QCOMPARE(fresh.responses().size(), 3);
    }

    void initialiseIsIdempotent()
    {
        QCOMPARE(m_worker->request(0, initRequest(), -1), success(Json::object(), -1));
        QCOMPARE(gavrintest::tracedCalls("gavrin_init").size(), 1);
        QCOMPARE(gavrintest::tracedCalls("gavrin_set_event_handler").size(), 1);
    }

    void failedInitialiseLeavesNoContext()
    {
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libgavrin_c_missing.so"));
        WorkerProbe broken;
        const Json reply = broken.request(0, initRequest(), -1);
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
        QCOMPARE(reply.value("success", true), false);
        QVERIFY2(json::textAt(reply, "error").startsWith(
                     "Gavrin initialization failed: Exception: Failed to load Gavrin library: libgavrin_c_missing.so"),
                 qPrintable(json::textAt(reply, "error")));
        QCOMPARE(broken.request(8, Json::object(), 1), failure("Bad state: Gavrin is not initialized", 1));
        QCOMPARE(broken.request(1, Json{{"message", "hi"}, {"model", "m"}}, 2), failure("Bad state: Gavrin is not initialized", 2));
        // The worker exists, so a second initialise answers at once.
        QCOMPARE(broken.request(0, initRequest(), -1), success(Json::object(), -1));
    }

    void libraryWithoutEngineSymbols()
    {
        // A library that opens but lacks the engine's functions: initialise fails, nothing crashes.
        GavrinFFI::setLibraryFileNameForTesting(QStringLiteral("libc.so.6"));
        WorkerProbe wrong;
        const Json reply = wrong.request(0, initRequest(), -1);
        GavrinFFI::setLibraryFileNameForTesting(QString::fromLatin1(GavrinFFI::defaultLibraryFileName()));
        QVERIFY2(json::textAt(reply, "error").startsWith("Gavrin initialization failed: Failed to look up symbol 'gavrin_init': "),
                 qPrintable(json::textAt(reply, "error")));
        QCOMPARE(wrong.request(17, Json::object(), 1), failure("Bad state: Gavrin is not initialized", 1));
    }

    void dataTypeErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("call");
        QTest::newRow("model config missing") << 3 << "{}" << R"(Invalid request data: "modelProviderJson" must be text)" << "gavrin_set_model_config";
        QTest::newRow("model config as map") << 3 << R"({"modelProviderJson":{"a":1}})" << R"(Invalid request data: "modelProviderJson" must be text)" << "gavrin_set_model_config";
        QTest::newRow("create with number name") << 4 << R"({"displayName":3})" << R"(Invalid request data: "displayName" must be text or null)" << "gavrin_session_create";
        QTest::newRow("history maxMessages text") << 5 << R"({"sessionId":"s","maxMessages":"10"})" << R"(Invalid request data: "maxMessages" must be a whole number or null)" << "gavrin_session_get_history";
        QTest::newRow("rename without name") << 7 << R"({"sessionId":"s"})" << R"(Invalid request data: "displayName" must be text)" << "gavrin_session_rename";
        QTest::newRow("turn without message") << 1 << R"({"model":"m"})" << R"(Invalid request data: "message" must be text)" << "gavrin_session_process_message";
        QTest::newRow("turn with number session") << 1 << R"({"message":"x","model":"m","sessionId":4})" << R"(Invalid request data: "sessionId" must be text or null)" << "gavrin_session_process_message";
        QTest::newRow("update enabled as text") << 15 << R"({"jobId":"j","enabled":"yes"})" << R"(Invalid request data: "enabled" must be a boolean or null)" << "gavrin_automation_update";
        QTest::newRow("add without workspace") << 11 << R"({"schedule":"* * * * *","message":"m"})" << R"(Invalid request data: "workspaceDir" must be text)" << "gavrin_automation_add";
        QTest::newRow("approval real decision") << 19 << R"({"sessionId":"s","toolCallId":"t","decision":1.5})" << R"(Invalid request data: "decision" must be a whole number)" << "gavrin_session_set_approval";
        QTest::newRow("python type text") << 21 << R"({"type":"0"})" << R"(Invalid request data: "type" must be a whole number)" << "gavrin_set_python_binary";
        QTest::newRow("data not a map") << 8 << R"([1])" << R"(Invalid request data: "data" must be a map)" << "gavrin_session_list";
    }
    void dataTypeErrors()
    {
        QFETCH(int, type);
        QFETCH(QString, data);
        QFETCH(QString, error);
        QFETCH(QString, call);
        const qint64 before = gavrintest::tracedCalls(call).size();
        const qint64 id = ++m_nextId;
        QCOMPARE(m_worker->request(type, *json::parse(data), id), failure(error, id));
        QCOMPARE(gavrintest::tracedCalls(call).size(), before); // never reached the engine
    }

    void engineStatusErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("fail");
        QTest::addColumn<QString>("error");
        QTest::newRow("setModelConfig") << 3 << R"({"modelProviderJson":"{}"})" << "gavrin_set_model_config=-6"
                                        << "Model config update failed: Exception: Failed to set model config: configuration error (code: -6)";
        QTest::newRow("sessionCreate") << 4 << "{}" << "gavrin_session_create=-2"
                                       << "New session failed: Exception: Failed to create new session: invalid parameter (code: -2)";
        QTest::newRow("sessionGetHistory") << 5 << R"({"sessionId":"x"})" << "gavrin_session_get_history"
                                           << "Get history failed: Exception: Failed to get history: generic error (code: -1)";
        QTest::newRow("sessionDestroy") << 6 << R"({"sessionId":"x"})" << "gavrin_session_destroy=-3"
                                        << "Delete session failed: Exception: Failed to delete session: not initialized (code: -3)";
        QTest::newRow("sessionRename") << 7 << R"({"sessionId":"x","displayName":"n"})" << "gavrin_session_rename=-2"
                                       << "Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)";
        QTest::newRow("sessionList") << 8 << "{}" << "gavrin_session_list=7"
                                     << "List sessions failed: Exception: Failed to list sessions: unknown error (code: 7)";
        QTest::newRow("automationStart") << 9 << "{}" << "gavrin_automation_start=-9"
                                         << "Start automation scheduler failed: Exception: Failed to start automation scheduler: unknown error (code: -9)";
        QTest::newRow("automationStop") << 10 << "{}" << "gavrin_automation_stop=-4"
                                        << "Stop automation scheduler failed: Exception: Failed to stop automation scheduler: agent error (code: -4)";
        QTest::newRow("automationAdd") << 11 << R"({"schedule":"* * * * *","message":"m","workspaceDir":"/w"})" << "gavrin_automation_add=-5"
                                       << "Add automation job failed: Exception: Failed to add automation job: timeout (code: -5)";
        QTest::newRow("automationRemove") << 12 << R"({"jobId":"j"})" << "gavrin_automation_remove=-2"
                                          << "Remove automation job failed: Exception: Failed to remove automation job: invalid parameter (code: -2)";
        QTest::newRow("automationList") << 13 << "{}" << "gavrin_automation_list"
                                        << "List automation jobs failed: Exception: Failed to list automation jobs: generic error (code: -1)";
        QTest::newRow("automationSessionList") << 14 << "{}" << "gavrin_automation_list_sessions"
                                               << "List automation sessions failed: Exception: Failed to list automation sessions: generic error (code: -1)";
        QTest::newRow("automationUpdate") << 15 << R"({"jobId":"j"})" << "gavrin_automation_update=-2"
                                          << "Update automation job failed: Exception: Failed to update automation job: invalid parameter (code: -2)";
        QTest::newRow("registerMcpService") << 16 << R"({"serviceConfigJson":"{}"})" << "gavrin_mcp_register_service=-6"
                                            << "MCP service registration failed: Exception: Failed to register MCP service: configuration error (code: -6)";
        QTest::newRow("sessionStop") << 17 << R"({"sessionId":"x"})" << "gavrin_session_stop"
                                     << "Agent stop failed: Exception: Failed to stop agent: generic error (code: -1)";
        QTest::newRow("sessionStopAll") << 18 << "{}" << "gavrin_session_stop_all"
                                        << "Agent stop all failed: Exception: Failed to stop all sessions: generic error (code: -1)";
        QTest::newRow("sessionSetApproval") << 19 << R"({"sessionId":"x","toolCallId":"t","decision":0})" << "gavrin_session_set_approval=-2"
                                            << "Set approval response failed: Exception: Failed to set approval response: invalid parameter (code: -2)";
        QTest::newRow("sessionSetToolUserResponse") << 20 << R"({"sessionId":"x","toolCallId":"t","responseText":"r"})" << "gavrin_session_set_tool_user_response=-2"
                                                    << "Set tool response failed: Exception: Failed to set tool response: invalid parameter (code: -2)";
        QTest::newRow("setPythonBinary") << 21 << R"({"type":0})" << "gavrin_set_python_binary"
                                         << "Failed to set Python binary: generic error (code: -1)";
        QTest::newRow("setNodeBinary") << 22 << R"({"type":1,"path":"/n"})" << "gavrin_set_node_binary=-6"
                                       << "Failed to set Node binary: configuration error (code: -6)";
        QTest::newRow("turn") << 1 << R"({"message":"hello","model":"m","sessionId":null})" << "gavrin_session_process_message=-4"
                              << "Agent processing failed: agent error (code: -4)";
    }
    void engineStatusErrors()
    {
        QFETCH(int, type);
        QFETCH(QString, data);
        QFETCH(QString, fail);
        QFETCH(QString, error);
        qputenv("GAVRIN_STANDIN_FAIL", fail.toUtf8());
        const qint64 id = ++m_nextId;
        const Json reply = m_worker->request(type, *json::parse(data), id);
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(reply, failure(error, id));
    }

    void textArgumentsAtTheEngine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("args"); // the traced arguments: null for NULL, "" for an empty text
        // Optional texts that are empty reach the engine as NULL.
        QTest::newRow("create with empty texts") << 4 << R"({"workspaceDir":"","displayName":""})" << "gavrin_session_create"
                                                 << R"({"displayName":null,"workspaceDir":null})";
        QTest::newRow("add with empty name and model") << 11 << R"({"name":"","schedule":"0 9 * * *","message":"m","model":"","workspaceDir":"/w"})"
                                                       << "gavrin_automation_add"
                                                       << R"({"name":null,"schedule":"0 9 * * *","message":"m","model":null,"workspaceDir":"/w"})";
        QTest::newRow("history with empty session") << 5 << R"({"sessionId":"","maxMessages":20})" << "gavrin_session_get_history"
                                                    << R"({"sessionId":null,"maxMessages":20})";
        QTest::newRow("stop with empty session") << 17 << R"({"sessionId":""})" << "gavrin_session_stop" << R"({"sessionId":null})";
        QTest::newRow("stop without session") << 17 << "{}" << "gavrin_session_stop" << R"({"sessionId":null})";
        QTest::newRow("turn with empty optional texts") << 1 << R"({"message":"m","model":"x","sessionId":"","expertId":"","roleOverride":""})"
                                                        << "gavrin_session_process_message"
                                                        << R"({"sessionId":null,"message":"m","model":"x","expertId":null,"roleOverride":null})";
        QTest::newRow("turn with expert and role") << 1 << R"({"message":"m","model":"x","sessionId":null,"expertId":"e","roleOverride":"r"})"
                                                   << "gavrin_session_process_message"
                                                   << R"({"sessionId":null,"message":"m","model":"x","expertId":"e","roleOverride":"r"})";
        // These always get a text, possibly an empty one.
        QTest::newRow("destroy with empty id") << 6 << R"({"sessionId":""})" << "gavrin_session_destroy" << R"({"sessionId":""})";
        QTest::newRow("rename with empty texts") << 7 << R"({"sessionId":"","displayName":""})" << "gavrin_session_rename"
                                                 << R"({"sessionId":"","displayName":""})";
        QTest::newRow("remove with empty id") << 12 << R"({"jobId":""})" << "gavrin_automation_remove" << R"({"jobId":""})";
        QTest::newRow("model config empty") << 3 << R"({"modelProviderJson":""})" << "gavrin_set_model_config"
                                            << R"({"modelProvider":{"unparsable":true,"bytes":0}})";
        QTest::newRow("service empty") << 16 << R"({"serviceConfigJson":""})" << "gavrin_mcp_register_service"
                                       << R"({"serviceConfig":{"unparsable":true,"bytes":0}})";
    }
    void textArgumentsAtTheEngine()
    {
        QFETCH(int, type);
        QFETCH(QString, data);
        QFETCH(QString, call);
        QFETCH(QString, args);
        // Refused by the engine, so the engine's state stays as it was.
        qputenv("GAVRIN_STANDIN_FAIL", call.toUtf8());
        const qint64 id = ++m_nextId;
        const Json reply = m_worker->request(type, *json::parse(data), id);
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(reply.value("success", true), false);
        const QList<Json> calls = gavrintest::tracedCalls(call);
        QVERIFY(!calls.isEmpty());
        QCOMPARE(json::dumpString(calls.constLast()["args"]), args);
    }

    void successResults()
    {
        WorkerProbe &w = *m_worker;
        QCOMPARE(w.request(3, Json{{"modelProviderJson", R"({"id":"p","models":[]})"}}, 1), success(Json{{"configured", true}}, 1));
        QCOMPARE(w.request(16, Json{{"serviceConfigJson", Json{{"name", "svc"}, {"url", "http://127.0.0.1:9/mcp"}}.dump()}}, 2),
                 success(Json{{"registered", true}}, 2));
        QCOMPARE(w.request(21, Json{{"type", 0}, {"version", "3.12"}, {"path", "/py"}, {"venvDir", nullptr}}, 3),
                 success(Json{{"configured", true}}, 3));
        QCOMPARE(w.request(22, Json{{"type", 1}, {"version", "20"}, {"path", "/node"}, {"workspaceDir", "/n"}}, 4),
                 success(Json{{"configured", true}}, 4));
        const Json created = w.request(4, Json{{"workspaceDir", nullptr}, {"displayName", "合同审查"}}, 5);
        const QString sessionId = json::textAt(created.value("result", Json()), "sessionId");
        QVERIFY(!sessionId.isEmpty());
        QCOMPARE(w.request(7, Json{{"sessionId", json::toStd(sessionId)}, {"displayName", "改名"}}, 6), success(Json::object(), 6));
        const Json listed = w.request(8, Json::object(), 7);
        QVERIFY(listed["result"]["sessionInfo"]["sessions"].is_array());
        QCOMPARE(w.request(9, Json::object(), 8), success(Json{{"started", true}}, 8));
        QCOMPARE(w.request(10, Json::object(), 9), success(Json{{"stopped", true}}, 9));
        const Json added = w.request(11, Json{{"name", "日报"}, {"schedule", "0 9 * * *"}, {"message", "总结"}, {"model", nullptr}, {"workspaceDir", "/w"}}, 10);
        const QString jobId = json::textAt(added["result"], "jobId");
        QVERIFY(!jobId.isEmpty());
        QCOMPARE(w.request(15, Json{{"jobId", json::toStd(jobId)}, {"enabled", false}}, 11), success(Json{{"updated", true}}, 11));
        const Json jobs = w.request(13, Json::object(), 12);
        QCOMPARE(jobs["result"]["jobs"].size(), size_t(1));
        QCOMPARE(jobs["result"]["jobs"][0]["enabled"], Json(false));
        QVERIFY(w.request(14, Json::object(), 13)["result"]["sessions"].is_array());
        QCOMPARE(w.request(12, Json{{"jobId", json::toStd(jobId)}}, 14), success(Json{{"removed", true}}, 14));
        QCOMPARE(w.request(17, Json{{"sessionId", json::toStd(sessionId)}}, 15), success(Json{{"stopped", true}}, 15));
        QCOMPARE(w.request(18, Json::object(), 16), success(Json{{"stoppedAll", true}}, 16));
        const Json history = w.request(5, Json{{"sessionId", json::toStd(sessionId)}}, 17);
        QVERIFY(history["result"]["history"].is_array());
        QCOMPARE(w.request(6, Json{{"sessionId", json::toStd(sessionId)}}, 18), success(Json::object(), 18));

        // Empty optional texts reach the engine as NULL; absent maxMessages as -1.
        const Json update = gavrintest::tracedCalls("gavrin_automation_update").constLast()["args"];
        QCOMPARE(update, (Json{{"jobId", json::toStd(jobId)}, {"name", nullptr}, {"schedule", nullptr}, {"prompt", nullptr},
                               {"model", nullptr}, {"workspaceDir", nullptr}, {"enabled", false}}));
        QCOMPARE(gavrintest::tracedCalls("gavrin_session_get_history").constLast()["args"]["maxMessages"], Json(-1));
        QCOMPARE(gavrintest::tracedCalls("gavrin_session_create").constLast()["args"]["workspaceDir"], Json());
        QCOMPARE(gavrintest::tracedCalls("gavrin_set_python_binary").constLast()["args"]["venvDir"], Json());
    }

    void eventMessages_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("nullType");
        QTest::addColumn<bool>("nullPayload");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object payload") << QByteArray("agent.message_delta") << QByteArray(R"({"sessionId":"s","delta":"hi"})") << false << false
                                        << R"({"type":"stream_event","eventType":"agent.message_delta","payload":{"sessionId":"s","delta":"hi"}})";
        QTest::newRow("array payload") << QByteArray("x") << QByteArray("[1,2]") << false << false
                                       << R"({"type":"stream_event","eventType":"x","payload":{"data":"[1,2]"}})";
        QTest::newRow("plain text payload") << QByteArray("x") << QByteArray("not json") << false << false
                                            << R"({"type":"stream_event","eventType":"x","payload":{"data":"not json"}})";
        QTest::newRow("number payload") << QByteArray("x") << QByteArray("42") << false << false
                                        << R"({"type":"stream_event","eventType":"x","payload":{"data":"42"}})";
        QTest::newRow("null payload") << QByteArray("x") << QByteArray() << false << true
                                      << R"({"type":"stream_event","eventType":"x","payload":{"data":""}})";
        QTest::newRow("null type") << QByteArray() << QByteArray("{}") << true << false
                                   << R"({"type":"stream_event","eventType":"","payload":{}})";
    }
    void eventMessages()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, payload);
        QFETCH(bool, nullType);
        QFETCH(bool, nullPayload);
        QFETCH(QString, expected);
        const Json message = GavrinWorker::eventMessage(nullType ? nullptr : type.constData(),
                                                        nullPayload ? nullptr : payload.constData());
        QCOMPARE(json::dumpString(message), expected);
    }

    void turnsUseOneSubworkerPerSession()
    {
        WorkerProbe &w = *m_worker;
        const int startedBefore = GavrinSessionSubworker::startedCountForTesting();
        // A turn without a session: the engine picks one and its sub-worker is filed under it.
        const Json first = w.request(1, Json{{"message", "你好"}, {"model", "m"}, {"sessionId", nullptr}}, 30);
        QCOMPARE(first.value("success", false), true);
        const std::string sessionId = first["result"]["sessionId"].get<std::string>();
        QVERIFY(!sessionId.empty());
        QVERIFY(first["result"]["tokenUsage"].is_number_integer());
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 1);
        // Two turns for that session sent together reuse it, one after the other.
        w.send(Json{{"type", 1}, {"data", {{"message", "一"}, {"model", "m"}, {"sessionId", sessionId}}}, {"requestId", 31}});
        w.send(Json{{"type", 1}, {"data", {{"message", "二"}, {"model", "m"}, {"sessionId", sessionId}}}, {"requestId", 32}});
        QCOMPARE(w.response(31).value("success", false), true);
        QCOMPARE(w.response(32).value("success", false), true);
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 1);
        // Two turns for a new session sent together start one sub-worker.
        const Json created = w.request(4, Json::object(), 33);
        const std::string other = created["result"]["sessionId"].get<std::string>();
        w.send(Json{{"type", 1}, {"data", {{"message", "三"}, {"model", "m"}, {"sessionId", other}}}, {"requestId", 34}});
        w.send(Json{{"type", 1}, {"data", {{"message", "四"}, {"model", "m"}, {"sessionId", other}}}, {"requestId", 35}});
        QCOMPARE(w.response(34).value("success", false), true);
        QCOMPARE(w.response(35).value("success", false), true);
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 2);
        // Deleting the session ends its sub-worker; its next turn starts a new one.
        QCOMPARE(w.request(6, Json{{"sessionId", other}}, 36).value("success", false), true);
        // (The engine refuses a deleted session's id, but only after the new sub-worker ran the turn.)
        const Json again = w.request(1, Json{{"message", "五"}, {"model", "m"}, {"sessionId", other}}, 37);
        QCOMPARE(again, failure("Agent processing failed: invalid parameter (code: -2)", 37));
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), startedBefore + 3);
    }

    void shutdownSendsNothingBack()
    {
        WorkerProbe probe;
        QCOMPARE(probe.request(0, initRequest(), -1), success(Json::object(), -1));
        const qsizetype before = probe.received.size();
        probe.send(Json{{"type", 2}, {"data", Json::object()}, {"requestId", 0}});
        // The thread ends by itself; its object goes away after it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(probe.thread.isNull(), 10000);
        probe.send(Json{{"type", 8}, {"requestId", 40}});
        QTest::qWait(100);
        QCOMPARE(probe.received.size(), before);
        QVERIFY(probe.workerInbox->isClosed());
    }

    void cleanupTestCase() { m_worker.reset(); }
};

ORVANTA_TEST_MAIN(TestGavrinWorker)
#include "test_gavrin_worker.moc"
