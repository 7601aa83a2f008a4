// The engine client end to end: the real worker, sub-workers and the stand-in
// engine loaded by file name.
#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "gavrin_sdk/gavrin_client.h"
#include "gavrin_sdk/gavrin_event_payload.h"
#include "gavrin_sdk/gavrin_session_subworker.h"
#include "gavrin_sdk/gavrin_test_await.h"
#include "gavrin_sdk/gavrin_trace.h"
#include "support/console_log.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <dlfcn.h>

using gavrintest::await;

namespace {
// Passed with every turn. Its provider part matches the provider id set in configuration().
const QString kModel = QStringLiteral("openai-compatible/standin-model");

// A turn left running while the test goes on; `log` records its reply in
// arrival order with the events.
struct RunningTurn {
    // Set last, after the reply or the error is stored, so a test polling it sees the complete
    // outcome.
    bool done = false;
    // Filled only when the turn returns. It stays empty when the turn throws.
    std::optional<GavrinAgentResponse> response;
    // The error text of a GavrinSdkException. Other exception types are not caught by runTurn.
    QString error;
};

// The turn state is a shared_ptr, so it outlives the caller's stack frame while the task runs
// detached. log points at the test's m_log, which lives as long as the test object.
QCoro::Task<> runTurn(std::shared_ptr<RunningTurn> turn, QString message, QString sessionId, QStringList *log)
{
    try {
        turn->response = co_await GavrinClient::instance().sessionProcessMessage(message, kModel, sessionId);
    } catch (const GavrinSdkException &e) {
        turn->error = e.error();
    }
    // This is written only after the await has finished, whether it succeeded or failed. Its place
    // in the log, relative to the event lines, therefore shows whether events arrived before the
    // reply.
    log->append(QStringLiteral("reply ") + sessionId);
    turn->done = true;
}
} // namespace

class TestGavrinClient : public QObject {
    Q_OBJECT
    QStringList m_log; // "event <type> <sessionId>" and "reply <sessionId>", in arrival order
    // Every event the listener got since initTestCase, across all tests. A test filters by session
    // id so that earlier tests' events do not match.
    QList<GavrinAgentEvent> m_events;
    // Directory handed to initialize, under this process's home. The database file and the
    // automation workspace live below it.
    QString m_base;

    // The turn runs detached, so the test can continue while the turn blocks, for example on an
    // approval. The returned state is polled for the outcome.
    std::shared_ptr<RunningTurn> startTurn(const QString &message, const QString &sessionId)
    {
        auto turn = std::make_shared<RunningTurn>();
        async::detach(runTurn(turn, message, sessionId, &m_log), QStringLiteral("test turn"));
        return turn;
    }

    // The first event of that type for that session, waiting for it.
    std::optional<GavrinAgentEvent> waitEvent(const QString &type, const QString &sessionId, int timeoutMs = 10000)
    {
        // qWaitFor spins the event loop, so listener callbacks can append to m_events during the
        // wait. Its result is ignored because the caller checks the optional.
        std::optional<GavrinAgentEvent> found;
        (void)QTest::qWaitFor(
            [&] {
                // The scan starts at the oldest event, so the earliest match wins even when later
                // matches have arrived.
                for (const auto &e : std::as_const(m_events)) {
                    if (e.eventType == type && json::textAt(e.payload, "sessionId") == sessionId) {
                        found = e;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Joins the deltas of one session's agent.message_delta events in arrival order. This rebuilds
    // that session's streamed text.
    QString streamedText(const QString &sessionId) const
    {
        QString text;
        for (const auto &e : m_events) {
            if (e.eventType == QStringLiteral("agent.message_delta") &&
                json::textAt(e.payload, "sessionId") == sessionId)
                text += json::textAt(e.payload, "delta");
        }
        return text;
    }

    // The second argument is a null QString. The returned id is empty when the engine refuses the
    // create, as engineFailures shows.
    QString create(const QString &name)
    {
        const QString id = await(GavrinClient::instance().sessionCreate(name, QString()));
        return id;
    }

private Q_SLOTS:
    // The order matters. The trace path is set before initialize because the engine reads it at
    // gavrin_init, and the listener is in place before any event can arrive.
    void initTestCase()
    {
        gavrintest::enableTrace();
        GavrinTimeouts timeouts;
        // 1500 ms instead of the 300000 ms default, so an idle sub-worker ends within the 15 s
        // waits in subworkerReusedThenEndedWhenIdle.
        timeouts.subworkerIdle = std::chrono::milliseconds(1500);
        GavrinClient::setTimeoutsForTesting(timeouts);
        GavrinClient::addEventListener(this, [this](const GavrinAgentEvent &e) {
            m_events.append(e);
            m_log.append(QStringLiteral("event %1 %2").arg(e.eventType, json::textAt(e.payload, "sessionId")));
        });
        m_base = testsupport::processHome() + QStringLiteral("/.orvanta");
        QDir().mkpath(m_base);
        // Every later test relies on this single initialisation. shutdownDuringBlockedTurn ends
        // it.
        QVERIFY(await(GavrinClient::initialize(m_base, m_base + QStringLiteral("/orvanta.db"))));
        QVERIFY(GavrinClient::isInitialized());
    }

    // A second initialize still returns true, but the trace holds only one gavrin_init, so the
    // engine was not set up again.
    void initialiseAgainStartsNothing()
    {
        QVERIFY(await(GavrinClient::initialize(m_base, m_base + QStringLiteral("/orvanta.db"))));
        QCOMPARE(gavrintest::tracedCalls("gavrin_init").size(), 1);
        // The traced arguments hold dbFile as it was passed and a null workspaceDir.
        const Json init = gavrintest::tracedCalls("gavrin_init").constFirst()["args"];
        QCOMPARE(json::textAt(init, "dbFile"), m_base + QStringLiteral("/orvanta.db"));
        QVERIFY(init["workspaceDir"].is_null());
    }

    void configuration()
    {
        GavrinClient &client = GavrinClient::instance();
        const Json provider{{"id", "openai-compatible"},
                            {"apiKey", "sk-live-secret-123"},
                            {"models", Json::array({Json{{"id", "standin-model"}}})}};
        // A provider with an id and models is accepted, giving true.
        QCOMPARE(await(client.setModelConfig(provider)), true);
        QCOMPARE(await(client.setModelConfig(Json{{"apiKey", "sk-live-secret-123"}})), false); // refused: error default
        const Json service{{"name", "orvanta"}, {"url", "http://127.0.0.1:9/mcp"}, {"auth_token", "tok-secret-456"}};
        QCOMPARE(await(client.registerMcpService(service)), true);
        // A service whose URL has the ftp scheme is refused, and the call reports false instead of
        // throwing.
        QCOMPARE(await(client.registerMcpService(Json{{"name", "bad"}, {"url", "ftp://x"}})), false);
        QCOMPARE(await(client.setPythonBinary(0, QStringLiteral("3.12.1"), QStringLiteral("/opt/py/bin/python3"))),
                 true);
        QCOMPARE(await(client.setNodeBinary(1, QStringLiteral("20.11"), QStringLiteral("/usr/bin/node"),
                                            QStringLiteral("/opt/node"))),
                 true);
        // The last traced gavrin_set_python_binary call carries the path as given, and null for
        // venvDir, which was never passed.
        const Json python = gavrintest::tracedCalls("gavrin_set_python_binary").constLast()["args"];
        QCOMPARE(json::textAt(python, "path"), QStringLiteral("/opt/py/bin/python3"));
        QVERIFY(python["venvDir"].is_null());
        // Nothing logged (on the console, so in the file neither) nor anything the worker said carries the secrets.
        const QByteArray text = testsupport::consoleLog();
        QVERIFY(!text.contains("sk-live-secret-123"));
        QVERIFY(!text.contains("tok-secret-456"));
    }

    void sessionLifecycle()
    {
        GavrinClient &client = GavrinClient::instance();
        // Session names with non-ASCII text go through create, rename and the session list
        // unchanged.
        const QString id = create(QStringLiteral("合同审查"));
        QVERIFY(!id.isEmpty());
        await(client.sessionRename(id, QStringLiteral("租赁合同审查")));
        const GavrinAgentResponse reply =
            await(client.sessionProcessMessage(QStringLiteral("帮我看看这份合同"), kModel, id));
        QCOMPARE(reply.sessionId, id);
        QVERIFY(!reply.content.isEmpty());
        QVERIFY(!reply.status.isEmpty());
        // Every event of the turn came before its reply.
        m_log.append(QStringLiteral("reply ") + id);
        const qsizetype replyAt = m_log.lastIndexOf(QStringLiteral("reply ") + id);
        QVERIFY(m_log.indexOf(QStringLiteral("event agent.message_end ") + id) >= 0);
        QVERIFY(m_log.indexOf(QStringLiteral("event agent.message_end ") + id) < replyAt);
        // The streamed deltas for this session must contain the user's message text.
        QVERIFY(streamedText(id).contains(QStringLiteral("帮我看看这份合同")));
        // Every event received so far must carry requestId 0. A missing key yields a null Json,
        // which does not compare equal.
        for (const auto &e : std::as_const(m_events))
            QCOMPARE(e.payload.value("requestId", Json()), Json(0));
        // Asked without its text, a turn still says its session and status.
        const GavrinAgentResponse bare = await(client.sessionProcessMessage(
            QStringLiteral("再看一遍"), kModel, id, std::nullopt, std::nullopt, GavrinClient::ReplyText::Dropped));
        QCOMPARE(bare.sessionId, id);
        QVERIFY(bare.content.isEmpty());
        QCOMPARE(bare.status, reply.status);

        // Asked with -1, the history must hold at least the two messages sent in this session so
        // far.
        const QList<Json> history = await(client.sessionGetHistory(id, -1));
        QVERIFY(history.size() >= 2);
        const QList<GavrinSessionInfo> sessions = await(client.sessionList());
        auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto &s) { return s.sessionId == id; });
        QVERIFY(it != sessions.end());
        QCOMPARE(it->displayName, QStringLiteral("租赁合同审查"));
        QVERIFY(it->updatedAt > 0);

        // After the destroy, the session no longer appears in the list.
        await(client.sessionDestroy(id));
        const QList<GavrinSessionInfo> after = await(client.sessionList());
        QVERIFY(std::none_of(after.begin(), after.end(), [&](const auto &s) { return s.sessionId == id; }));
    }

    // A call of many small items comes as its head, its event keeping the
    // whole text; the history holds its head too, and the items around it whole.
    void hugeToolCallsComeAsTheirHead()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString id = create(QStringLiteral("清单"));
        // The bracketed marker in the message makes the engine answer with a tool call of many
        // small items.
        await(client.sessionProcessMessage(QStringLiteral("写入清单 [items-tool:600000]"), kModel, id));
        const std::optional<GavrinAgentEvent> call = waitEvent(QStringLiteral("agent.tool_call"), id);
        QVERIFY(call);
        QVERIFY(!call->payloadText.isEmpty());
        // The event's payload is cut, and its input list ends in the "…" marker. payloadText keeps
        // the full text, which wholePayload parses back whole.
        QCOMPARE(call->payload["input"].back(), Json("…"));
        const Json whole = call->wholePayload();
        // The full input's last item is an empty object, not the marker.
        QCOMPARE(json::dump(whole["input"].back()), QByteArray("{}"));
        QCOMPARE(json::textAt(whole, "toolName"), QStringLiteral("write"));

        const QList<Json> history = await(client.sessionGetHistory(id, -1));
        QCOMPARE(history.size(), 4); // the user's, the call, its result, the closing line
        // Index 1 is the tool call, taken from the last content entry of its message.
        const Json &arguments = history[1]["message"]["content"].back()["arguments"];
        // Two values a small item, of a share the history item's other members take from first.
        QVERIFY(arguments.size() > gavrin::kValuesPerMember / 2 - 16);
        QVERIFY(arguments.size() <= gavrin::kValuesPerMember / 2);
        QCOMPARE(arguments.back(), Json("…"));
        // The result and the closing message are short, so they are kept whole.
        QVERIFY(json::textAt(history[2]["message"], "content").startsWith(QStringLiteral("wrote a list of")));
        QCOMPARE(json::textAt(history[3]["message"]["content"][0], "text"), QStringLiteral("工具 write 已完成。"));
    }

    // An empty session id makes the engine start a new session. The reply names it, and the traced
    // C call shows a null sessionId.
    void turnWithoutSession()
    {
        const GavrinAgentResponse reply =
            await(GavrinClient::instance().sessionProcessMessage(QStringLiteral("你好"), kModel, QString()));
        QVERIFY(!reply.sessionId.isEmpty());
        QVERIFY(waitEvent(QStringLiteral("agent.message_end"), reply.sessionId));
        QVERIFY(gavrintest::tracedCalls("gavrin_session_process_message").constLast()["args"]["sessionId"].is_null());
    }

    void engineFailures()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString id = create(QStringLiteral("失败"));
        // Read by the engine library at each call. A name with "=N" fails that call with status N,
        // and a bare name makes that call fail too.
        qputenv("GAVRIN_STANDIN_FAIL", "gavrin_session_rename=-2,gavrin_session_create");
        QString renameError;
        try {
            await(client.sessionRename(id, QStringLiteral("新名字")));
        } catch (const GavrinSdkException &e) {
            renameError = e.toString();
        }
        const QString created = await(client.sessionCreate(QStringLiteral("x"), QString()));
        // The variable is unset before any comparison, so a failing check here cannot leave later
        // tests with failing engine calls.
        qunsetenv("GAVRIN_STANDIN_FAIL");
        // The rename failure text is compacted: its leading "Exception:" is dropped and the inner
        // one kept, as in compactError's rows.
        QCOMPARE(
            renameError,
            QStringLiteral("Rename session failed: Exception: Failed to rename session: invalid parameter (code: -2)"));
        // A failed create gives an empty id instead of throwing.
        QCOMPARE(created, QString());

        try {
            // The "[error]" marker makes the turn fail. The caller gets the compacted error with
            // status -4.
            await(client.sessionProcessMessage(QStringLiteral("[error] 出错"), kModel, id));
            QFAIL("a failed turn succeeded");
        } catch (const GavrinSdkException &e) {
            QCOMPARE(e.error(), QStringLiteral("Agent processing failed: agent error (code: -4)"));
        }
    }

    void twoSessionsStreamAtOnce()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString a = create(QStringLiteral("甲"));
        const QString b = create(QStringLiteral("乙"));
        // The "[approval:…]" marker makes each turn stop and ask for approval of the named
        // command.
        auto turnA = startTurn(QStringLiteral("[approval:ls alpha] alpha 甲方"), a);
        auto turnB = startTurn(QStringLiteral("[approval:ls beta] beta 乙方"), b);
        // Both wait on an approval at the same time: both turns are in flight together.
        const auto approvalA = waitEvent(QStringLiteral("agent.approval"), a);
        const auto approvalB = waitEvent(QStringLiteral("agent.approval"), b);
        QVERIFY(approvalA && approvalB);
        QVERIFY(!turnA->done && !turnB->done);
        // Each approval is answered with the toolCallId from that session's own event. The two
        // sessions get different answers, 0 and 1, and both turns must still finish without an
        // error.
        QCOMPARE(await(client.sessionSetApproval(a, json::textAt(approvalA->payload, "toolCallId"), 0)), true);
        QCOMPARE(await(client.sessionSetApproval(b, json::textAt(approvalB->payload, "toolCallId"), 1)), true);
        QTRY_VERIFY_WITH_TIMEOUT(turnA->done && turnB->done, 10000);
        QVERIFY2(turnA->error.isEmpty() && turnB->error.isEmpty(), qPrintable(turnA->error + turnB->error));
        QCOMPARE(turnA->response->sessionId, a);
        QCOMPARE(turnB->response->sessionId, b);
        // Each session's deltas hold only its own text, so the two streams did not mix.
        const QString textA = streamedText(a);
        const QString textB = streamedText(b);
        QVERIFY(textA.contains(QStringLiteral("alpha 甲方")) && !textA.contains(QStringLiteral("beta")));
        QVERIFY(textB.contains(QStringLiteral("beta 乙方")) && !textB.contains(QStringLiteral("alpha")));
    }

    void stopWhileAnotherSessionWorks()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString a = create(QStringLiteral("等待审批"));
        const QString b = create(QStringLiteral("并行"));
        auto turnA = startTurn(QStringLiteral("[approval:rm -rf build] 清理"), a);
        QVERIFY(waitEvent(QStringLiteral("agent.approval"), a));
        // B completes a whole turn while A blocks.
        const GavrinAgentResponse replyB = await(client.sessionProcessMessage(QStringLiteral("并行的一轮"), kModel, b));
        QCOMPARE(replyB.sessionId, b);
        QVERIFY(!turnA->done);
        // The stop is served by the worker while A's turn blocks on its sub-worker.
        QElapsedTimer answered;
        answered.start();
        QCOMPARE(await(client.sessionStop(a)), true);
        QVERIFY(answered.elapsed() < 5000); // a time-out would also give true
        // The trace shows that the engine's stop call returned status 0.
        QCOMPARE(gavrintest::tracedCalls("gavrin_session_stop").constLast()["status"], Json(0));
        QTRY_VERIFY_WITH_TIMEOUT(turnA->done, 5000);
        QVERIFY2(turnA->error.isEmpty(), qPrintable(turnA->error));
        // A stopped turn resolves normally, not as an exception, with the status "interrupted".
        QCOMPARE(turnA->response->status, QStringLiteral("interrupted"));
        // A timeout of 0 means the event must already be there; the test does not wait for it.
        const auto end = waitEvent(QStringLiteral("agent.message_end"), a, 0);
        QVERIFY(end);
        QCOMPARE(json::textAt(end->payload, "error"), QStringLiteral("Interrupted by user"));
        // The message_end event is logged before the reply, even for an interrupted turn.
        QVERIFY(m_log.indexOf(QStringLiteral("event agent.message_end ") + a) <
                m_log.indexOf(QStringLiteral("reply ") + a));
        // Unlike on a client that is not initialised or has shut down, stopping all sessions
        // reports true here.
        QCOMPARE(await(client.sessionStopAll()), true);
    }

    void askedQuestionIsAnswered()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString id = create(QStringLiteral("提问"));
        auto turn = startTurn(QStringLiteral("[ask] 需要确认"), id);
        std::optional<GavrinAgentEvent> call;
        // The lambda runs again on each poll. It keeps the last matching askuserquestion call for
        // this session.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &e : std::as_const(m_events)) {
                    if (e.eventType == QStringLiteral("agent.tool_call") &&
                        json::textAt(e.payload, "sessionId") == id &&
                        json::textAt(e.payload, "toolName") == QStringLiteral("askuserquestion"))
                        call = e;
                }
                return call.has_value();
            }(),
            10000);
        // The answer goes to the tool call's "id" field, not to toolCallId as approvals use.
        QCOMPARE(await(client.sessionSetToolUserResponse(id, json::textAt(call->payload, "id"), QStringLiteral("选A"))),
                 true);
        QTRY_VERIFY_WITH_TIMEOUT(turn->done, 10000);
        QVERIFY2(turn->error.isEmpty(), qPrintable(turn->error));
        // A refused answer (nothing waits for it any more) reaches the caller as a failure.
        QVERIFY_THROWS_EXCEPTION(GavrinSdkException, await(client.sessionSetToolUserResponse(id, QStringLiteral("nope"),
                                                                                             QStringLiteral("x"))));
    }

    void automationJobs()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString workspace = m_base + QStringLiteral("/cron");
        // The job gets its own workspace and kModel. A non-empty id means the engine stored it.
        const QString jobId = await(client.automationAdd(QStringLiteral("日报"), QStringLiteral("0 9 * * *"),
                                                         QStringLiteral("总结今天"), kModel, workspace));
        QVERIFY(!jobId.isEmpty());
        QList<GavrinAutomationJob> jobs = await(client.automationList());
        // Exactly one job exists, so no earlier test in this database left jobs behind.
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].id, jobId);
        QCOMPARE(jobs[0].name, QStringLiteral("日报"));
        QCOMPARE(jobs[0].schedule, QStringLiteral("0 9 * * *"));
        QCOMPARE(jobs[0].prompt, QStringLiteral("总结今天"));
        QCOMPARE(jobs[0].workspaceDir, workspace);
        QVERIFY(jobs[0].enabled);

        await(client.automationStart());
        using RunNow = int32_t (*)(const char *);
        // RTLD_NOLOAD returns a handle only if the client has already loaded this library; nothing
        // new is loaded. A null result fails the test.
        void *engine = dlopen((testsupport::binDir() + QStringLiteral("/libgavrin_c.so")).toUtf8().constData(),
                              RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(engine);
        // This export is called with the job id and must return 0. The run's events are then
        // awaited rather than waiting for the schedule.
        auto runNow = reinterpret_cast<RunNow>(dlsym(engine, "gavrin_standin_run_job_now"));
        QVERIFY(runNow);
        QCOMPARE(runNow(jobId.toUtf8().constData()), 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_events.cbegin(), m_events.cend(),
                                             [&](const auto &e) {
                                                 return e.eventType == QStringLiteral("automation.run_finished") &&
                                                        json::textAt(e.payload, "jobId") == jobId;
                                             }),
                                 10000);
        // run_started is checked after run_finished has arrived, since it must have come earlier.
        QVERIFY(std::any_of(m_events.cbegin(), m_events.cend(), [&](const auto &e) {
            return e.eventType == QStringLiteral("automation.run_started") && json::textAt(e.payload, "jobId") == jobId;
        }));
        const QList<GavrinSessionInfo> runs = await(client.automationSessionList());
        // The run's session is recognised by the job's workspace directory.
        QVERIFY(std::any_of(runs.begin(), runs.end(), [&](const auto &s) { return s.workspaceDir == workspace; }));
        await(client.automationStop());

        // The name and schedule change and the job is disabled. The three null QStrings leave
        // their fields as they were.
        QCOMPARE(await(client.automationUpdate(jobId, QStringLiteral("周报"), QStringLiteral("0 10 * * 1"), QString(),
                                               QString(), QString(), false)),
                 true);
        jobs = await(client.automationList());
        QCOMPARE(jobs[0].name, QStringLiteral("周报"));
        QCOMPARE(jobs[0].prompt, QStringLiteral("总结今天")); // a null text leaves it unchanged
        QVERIFY(!jobs[0].enabled);
        // Removing the job empties the list again.
        QCOMPARE(await(client.automationRemove(jobId)), true);
        QVERIFY(await(client.automationList()).isEmpty());
    }

    void subworkerReusedThenEndedWhenIdle()
    {
        GavrinClient &client = GavrinClient::instance();
        // Let every earlier sub-worker reach its idle end first.
        QTRY_COMPARE_WITH_TIMEOUT(GavrinSessionSubworker::runningCountForTesting(), 0, 15000);
        const QString id = create(QStringLiteral("复用"));
        const int started = GavrinSessionSubworker::startedCountForTesting();
        await(client.sessionProcessMessage(QStringLiteral("第一轮"), kModel, id));
        await(client.sessionProcessMessage(QStringLiteral("第二轮"), kModel, id));
        // Two turns in a row on one session share a single sub-worker, so only one start is
        // counted.
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), started + 1);
        // With the 1500 ms idle time from initTestCase, the sub-worker ends on its own.
        QTRY_COMPARE_WITH_TIMEOUT(GavrinSessionSubworker::runningCountForTesting(), 0, 15000);
        await(client.sessionProcessMessage(QStringLiteral("第三轮"), kModel, id));
        // After that idle end, the next turn has to start a new sub-worker.
        QCOMPARE(GavrinSessionSubworker::startedCountForTesting(), started + 2);
    }

    void shutdownDuringBlockedTurn()
    {
        GavrinClient &client = GavrinClient::instance();
        const QString id = create(QStringLiteral("退出"));
        // This shuts the client down, so it runs last among the tests. Its turn blocks on an
        // approval that is never answered.
        auto turn = startTurn(QStringLiteral("[approval:sleep 100] 等待"), id);
        QVERIFY(waitEvent(QStringLiteral("agent.approval"), id));
        await(GavrinClient::shutdown());
        QVERIFY(!GavrinClient::isInitialized());
        // By the time shutdown returns the engine is freed and the turn's thread
        // has ended: a process that exits next must not race the release.
        QCOMPARE(gavrintest::tracedCalls("gavrin_free").size(), 1);
        QCOMPARE(GavrinSessionSubworker::runningCountForTesting(), 0);
        // The waiting caller is answered.
        QTRY_VERIFY_WITH_TIMEOUT(turn->done, 5000);
        // The blocked caller gets this error from its turn instead of hanging.
        QCOMPARE(turn->error, QStringLiteral("Gavrin was shut down before the request was answered"));
        // After shutdown the client behaves as if it had never been initialised: operations throw
        // logic_error and the stop calls answer false.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, await(client.sessionList()));
        QCOMPARE(await(client.sessionStop(id)), false);
        QCOMPARE(await(client.sessionStopAll()), false);
    }
};

ORVANTA_TEST_MAIN(TestGavrinClient)
#include "test_gavrin_client.moc"
