/*
 * Tests how engine answers are read into the SDK's value types and how those types print
 * themselves. The data-driven cases give a JSON text, whether reading must succeed, and the
 * expected toString of the result; failure rows expect std::invalid_argument. Missing keys and
 * nulls take defaults, unknown keys are ignored, and a value of the wrong kind is refused rather
 * than converted. The last case drives GavrinCall<...>::read, the per-operation readers, on list
 * answers, where some stray entries are skipped and others fail the whole answer.
 */
#include "gavrin_sdk/gavrin_call_table.h"
#include "gavrin_sdk/gavrin_types.h"
#include "support/test_main.h"

class TestGavrinTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionInfoFromMap_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // toString of the result when ok
        QTest::newRow("all fields")
            << R"({"sessionId":"s1","displayName":"D","status":"idle","updatedAt":1700000000123,"workspaceDir":"/w","model":"m","expertId":"e"})"
            << true
            << "GavrinSessionInfo(sessionId: s1, displayName: D, status: idle, updatedAt: 1700000000123, workspaceDir: /w, model: m, expertId: e)";
        // An empty map gives the defaults: status "pending", updatedAt 0 and empty texts.
        QTest::newRow("empty map takes defaults")
            << "{}" << true
            << "GavrinSessionInfo(sessionId: , displayName: , status: pending, updatedAt: 0, workspaceDir: , model: , expertId: )";
        // A null counts as absent, so it takes the same defaults as a missing key.
        QTest::newRow("nulls take defaults")
            << R"({"status":null,"updatedAt":null,"sessionId":null})" << true
            << "GavrinSessionInfo(sessionId: , displayName: , status: pending, updatedAt: 0, workspaceDir: , model: , expertId: )";
        // A real updatedAt is cut toward zero: 12.9 reads as 12.
        QTest::newRow("real updatedAt truncated")
            << R"({"sessionId":"a","updatedAt":12.9})" << true
            << "GavrinSessionInfo(sessionId: a, displayName: , status: pending, updatedAt: 12, workspaceDir: , model: , expertId: )";
        QTest::newRow("unknown keys ignored")
            << R"({"sessionId":"a","other":[1]})" << true
            << "GavrinSessionInfo(sessionId: a, displayName: , status: pending, updatedAt: 0, workspaceDir: , model: , expertId: )";
        // Kinds are never converted: a number is not taken as a text, and the text "123" is not
        // taken as a number.
        QTest::newRow("number as sessionId") << R"({"sessionId":5})" << false << "";
        QTest::newRow("text updatedAt") << R"({"updatedAt":"123"})" << false << "";
        QTest::newRow("bool status") << R"({"status":true})" << false << "";
        QTest::newRow("map expertId") << R"({"expertId":{}})" << false << "";
        // A real too large for updatedAt is refused rather than cut.
        QTest::newRow("huge real updatedAt") << R"({"updatedAt":1e300})" << false << "";
        // Only a map can be read; a list is refused as a whole.
        QTest::newRow("not a map") << R"([1,2])" << false << "";
    }
    void sessionInfoFromMap()
    {
        QFETCH(QString, input);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        // Every row's input is valid JSON text; only the reading is under test.
        const Json map = *json::parse(input);
        if (ok) {
            QCOMPARE(GavrinSessionInfo::fromMap(map).toString(), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GavrinSessionInfo::fromMap(map));
        }
    }

    void automationJobFromMap_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        // The engine writes the workspace under the key workspace_dir, and the reader takes only
        // that key.
        QTest::newRow("engine keys")
            << R"({"id":"j1","name":"N","schedule":"0 9 * * *","prompt":"p","model":"m","workspace_dir":"/w","enabled":true})"
            << true << "GavrinAutomationJob(id: j1, name: N, schedule: 0 9 * * *, workspaceDir: /w, enabled: true)";
        // A camelCase workspaceDir counts as an unknown key and is ignored, leaving the default.
        QTest::newRow("camel workspaceDir is not the engine key")
            << R"({"id":"j","workspaceDir":"/w"})" << true
            << "GavrinAutomationJob(id: j, name: , schedule: , workspaceDir: , enabled: false)";
        QTest::newRow("defaults") << "{}" << true
                                  << "GavrinAutomationJob(id: , name: , schedule: , workspaceDir: , enabled: false)";
        QTest::newRow("number id") << R"({"id":1})" << false << "";
        // enabled must be a JSON boolean; the text "true" and the number 1 are both refused.
        QTest::newRow("text enabled") << R"({"enabled":"true"})" << false << "";
        QTest::newRow("number enabled") << R"({"enabled":1})" << false << "";
        QTest::newRow("list prompt") << R"({"prompt":[]})" << false << "";
    }
    void automationJobFromMap()
    {
        QFETCH(QString, input);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const Json map = *json::parse(input);
        if (ok) {
            QCOMPARE(GavrinAutomationJob::fromMap(map).toString(), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GavrinAutomationJob::fromMap(map));
        }
    }

    // prompt and model are read even though the text form leaves them out, so they are checked as
    // fields.
    void automationJobKeepsPromptAndModel()
    {
        const auto job = GavrinAutomationJob::fromMap(
            *json::parse(QByteArray(R"({"prompt":"hello","model":"openai-compatible/x"})")));
        QCOMPARE(job.prompt, QStringLiteral("hello"));
        QCOMPARE(job.model, QStringLiteral("openai-compatible/x"));
    }

    void textForms()
    {
        // Content of 250 characters is cut to its first 100 in the text form, followed by "...".
        GavrinAgentResponse r{QString(250, QLatin1Char('a')), QStringLiteral("s"), 7, QStringLiteral("ok")};
        QCOMPARE(r.toString(),
                 QStringLiteral("GavrinAgentResponse(content: %1..., sessionId: s, tokenUsage: 7, status: ok)")
                     .arg(QString(100, QLatin1Char('a'))));
        // Short content is kept whole, but "..." is still appended.
        r.content = QStringLiteral("short");
        QCOMPARE(r.toString(),
                 QStringLiteral("GavrinAgentResponse(content: short..., sessionId: s, tokenUsage: 7, status: ok)"));

        const GavrinApprovalRequest a{QStringLiteral("s"), QStringLiteral("t1"), QStringLiteral("rm -rf x")};
        QCOMPARE(a.toString(),
                 QStringLiteral("GavrinApprovalRequest(sessionId: s, toolCallId: t1, command: rm -rf x)"));

        const GavrinAgentEvent e{QStringLiteral("agent.message_delta"), Json{{"delta", "hi"}, {"requestId", 0}}};
        QCOMPARE(e.toString(),
                 QStringLiteral(
                     R"(GavrinAgentEvent(eventType: agent.message_delta, payload: {"delta":"hi","requestId":0}))"));

        // The exception's text form is its error text, and what() gives the same text as UTF-8.
        const GavrinSdkException ex(QStringLiteral("登录已过期 token expired"));
        QCOMPARE(ex.toString(), QStringLiteral("登录已过期 token expired"));
        QCOMPARE(QString::fromUtf8(ex.what()), ex.error());
    }

    void engineAnswerReaders()
    {
        // What the worker makes of the engine's decoded answers, once, before
        // anything crosses to the client.
        using T = GavrinWorkerMessageType;
        // A non-map entry inside "sessions" fails the whole sessionList answer, as does a map with
        // a field of the wrong kind.
        const Json parsedList = *json::parse(QStringLiteral(R"({"sessions":[1]})"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GavrinCall<T::sessionList>::read(parsedList));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GavrinCall<T::sessionList>::read(*json::parse(
                                                            QStringLiteral(R"({"sessions":[{"status":false}]})"))));
        // An answer that is not a map, or whose "sessions" is not a list, reads as an empty list
        // rather than failing.
        QVERIFY(GavrinCall<T::sessionList>::read(*json::parse(QStringLiteral("[1]"))).isEmpty());
        QVERIFY(GavrinCall<T::sessionList>::read(*json::parse(QStringLiteral(R"({"sessions":"none"})"))).isEmpty());

        // automationSessionList skips a non-map entry instead of failing: of the two entries only
        // the map is kept, with status at its default.
        const QList<GavrinSessionInfo> runs = GavrinCall<T::automationSessionList>::read(
            *json::parse(QStringLiteral(R"({"sessions":[1,{"sessionId":"s1"}]})")));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].sessionId, QStringLiteral("s1"));
        QCOMPARE(runs[0].status, QStringLiteral("pending"));

        // History is a top-level list of which only the maps are kept; an answer that is a map
        // reads as empty.
        const QList<Json> history =
            GavrinCall<T::sessionGetHistory>::read(*json::parse(QStringLiteral(R"([{"id":1},"x",[]])")));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history[0], (Json{{"id", 1}}));
        QVERIFY(GavrinCall<T::sessionGetHistory>::read(*json::parse(QStringLiteral(R"({"id":1})"))).isEmpty());

        // automationList skips the number 3, but a map whose enabled is a text fails the whole
        // answer.
        const QList<GavrinAutomationJob> jobs = GavrinCall<T::automationList>::read(
            *json::parse(QStringLiteral(R"({"jobs":[{"id":"j","workspace_dir":"/w"},3]})")));
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].workspaceDir, QStringLiteral("/w"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, GavrinCall<T::automationList>::read(*json::parse(
                                                            QStringLiteral(R"({"jobs":[{"enabled":"yes"}]})"))));
    }
};

ORVANTA_TEST_MAIN(TestGavrinTypes)
#include "test_gavrin_types.moc"
