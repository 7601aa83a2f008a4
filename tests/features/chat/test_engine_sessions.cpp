/*
 * Checks the chat's history readers and session lists against a live engine client backed by an
 * SQLite file under the home directory. initTestCase must run first: it starts the client,
 * registers a listener that answers the engine's questions, creates one named session and runs two
 * turns in it, the second stopped after its first streamed delta. The history tests read that
 * session back through the message, tool-call and card parsers. sessionLists then adds more
 * sessions, some through the engine and some written straight into its table, and checks which
 * providers list which keys, including when the client is removed and restored.
 */
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/result_cards/models/result_card_parser.h"
#include "gavrin_sdk/gavrin_client.h"
#include "services/gavrin_config/gavrin_providers.h"
#include "support/async_wait.h"
#include "support/test_main.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

// The chat's readers against the stand-in engine: a history the engine wrote
// in real turns, and the session lists built from its session list.
class TestEngineSessions : public QObject {
    Q_OBJECT

    QString m_base;
    QString m_session;

    // Sends a fixed answer to a pending question so the engine's turn can go on; the same text is
    // later expected as the question bubble's result.
    static QCoro::Task<> answerQuestion(QString sessionId, QString toolCallId)
    {
        co_await GavrinClient::instance().sessionSetToolUserResponse(
            sessionId, toolCallId, QStringLiteral("· q-0 → 民事\n· q-1 → 2024 年签约"));
    }

    // Runs a second turn and stops it on its first message delta, so the reply is cut off
    // mid-stream; the caller expects the status "interrupted".
    static QCoro::Task<GavrinAgentResponse> stopAfterFirstDelta(QString sessionId)
    {
        // The flag makes sure only one stop is sent, although deltas keep arriving until the stop
        // takes effect.
        bool stopped = false;
        // The listener is registered against this local object, which exists only while this
        // coroutine runs.
        QObject context;
        GavrinClient::addEventListener(&context, [&](const GavrinAgentEvent &event) {
            if (!stopped && event.eventType == QStringLiteral("agent.message_delta")) {
                stopped = true;
                // The stop is detached because the listener is a plain callback and cannot await;
                // the id is passed as a parameter rather than captured, because a coroutine's
                // parameters are copied into its frame while the lambda object holding captures
                // ends before the task finishes.
                async::detach(
                    [](QString id) -> QCoro::Task<> { co_await GavrinClient::instance().sessionStop(id); }(sessionId),
                    QStringLiteral("stop"));
            }
        });
        co_return co_await GavrinClient::instance().sessionProcessMessage(QStringLiteral("继续说明 [slow]"),
                                                                          QStringLiteral("standin/model"), sessionId);
    }

    // Reads the main session's stored history afresh on each call.
    QList<Json> history() { return testsupport::await(GavrinClient::instance().sessionGetHistory(m_session, -1)); }

private Q_SLOTS:
    void initTestCase()
    {
        m_base = QDir::homePath() + QStringLiteral("/.orvanta");
        QVERIFY(QDir().mkpath(m_base));
        // The database path given here is the same file that sessionLists opens directly.
        QVERIFY(testsupport::await(GavrinClient::initialize(m_base, m_base + QStringLiteral("/orvanta.db"))));

        // Answer the engine's question as soon as it is asked.
        GavrinClient::addEventListener(this, [](const GavrinAgentEvent &event) {
            // Bound to the test object, this listener answers every question tool call in any
            // session for the whole run, so no turn hangs waiting for a user.
            if (event.eventType == QStringLiteral("agent.tool_call") &&
                json::textAt(event.payload, "toolName") == QStringLiteral("askuserquestion")) {
                async::detach(
                    answerQuestion(json::textAt(event.payload, "sessionId"), json::textAt(event.payload, "id")),
                    QStringLiteral("answer"));
            }
        });

        // The display name given here is the label sessionLists later expects for this session.
        m_session = testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("合同审阅"), m_base));
        QVERIFY(!m_session.isEmpty());
        // The result is an optional and is dereferenced at once; the attachment paths are what the
        // first user message must later carry as a JSON array.
        const QString input = *ChatMessageProcessor::buildModelInputWithAttachments(
            QStringLiteral("请审阅 [tool:bash ls /a] [tool:read /a/x.pdf] [card:contract_review] [ask]"),
            {QStringLiteral("/a/x.pdf"), QStringLiteral("/a/y.docx")});
        // The first turn is awaited to its end, which depends on the listener having answered the
        // question raised during it.
        testsupport::await(
            GavrinClient::instance().sessionProcessMessage(input, QStringLiteral("standin/model"), m_session));
        const GavrinAgentResponse stopped = testsupport::await(stopAfterFirstDelta(m_session));
        QCOMPARE(stopped.status, QStringLiteral("interrupted"));
    }

    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    void messagesFromTheEngineHistory()
    {
        QList<Message> messages;
        for (const Json &item : history()) {
            if (auto message = ChatMessageProcessor::mapHistoryItemToMessage(item))
                messages << *message;
        }
        // Items that do not map to a message are skipped, so only a lower bound holds: the first
        // prompt, its reply, the second prompt and the cut-off reply.
        QVERIFY(messages.size() >= 4);
        const Message &question = messages.first();
        QCOMPARE(question.role, QStringLiteral("user"));
        QCOMPARE(question.content,
                 QStringLiteral("请审阅 [tool:bash ls /a] [tool:read /a/x.pdf] [card:contract_review] [ask]"));
        QCOMPARE(question.attachments, std::optional<QString>(QStringLiteral("[\"/a/x.pdf\",\"/a/y.docx\"]")));
        QCOMPARE(question.sessionKey, m_session);
        QVERIFY(messages[1].role == QStringLiteral("assistant"));
        QVERIFY(messages[1].content.startsWith(QStringLiteral("收到：请审阅")));

        QCOMPARE(messages[messages.size() - 2].content, QStringLiteral("继续说明 [slow]"));
        const Message &interrupted = messages.last();
        QCOMPARE(interrupted.role, QStringLiteral("assistant"));
        // The cut-off reply may hold some streamed text followed by the cancelled label, or only
        // the label, depending on how much arrived before the stop.
        QVERIFY2(ChatMessageProcessor::hasTrailingUserCancelledLabel(interrupted.content) ||
                     ChatMessageProcessor::isUserCancelledLabel(interrupted.content),
                 qPrintable(interrupted.content));
        // Mapped messages must keep the history's order in time, never going backwards.
        for (qsizetype i = 1; i < messages.size(); ++i)
            QVERIFY(messages[i - 1].timestamp <= messages[i].timestamp);
    }

    void bubblesAndOneCardFromTheEngineHistory()
    {
        // The parsers take one Json array, so the history list is copied into one.
        Json items = Json::array();
        for (const Json &item : history())
            items.push_back(item);
        const QList<ToolCallBubbleData> bubbles = ToolCallParser::extractHistoryToolCallBubbles(items);
        QStringList names;
        for (const auto &bubble : bubbles)
            names << bubble.entries.first().toolName;
        QCOMPARE(names,
                 (QStringList{QStringLiteral("bash"), QStringLiteral("read"), QStringLiteral("askuserquestion")}));

        const ToolCallEntry &bash = bubbles[0].entries.first();
        QCOMPARE(bash.argumentsText, QStringLiteral("ls /a"));
        QCOMPARE(bash.resultText, std::optional<QString>(QStringLiteral("stand-in result of bash: ls /a")));
        const ToolCallEntry &read = bubbles[1].entries.first();
        QCOMPARE(read.argumentsText, QStringLiteral("/a/x.pdf"));
        // Unlike bash, the read call is expected to have no result text.
        QVERIFY(!read.resultText);
        const ToolCallEntry &ask = bubbles[2].entries.first();
        QVERIFY(ask.argumentsText.isEmpty());
        QCOMPARE(ask.questionData.items.size(), 2);
        QCOMPARE(ask.questionData.items[0].options.size(), 3);
        QCOMPARE(ask.resultText, std::optional<QString>(QStringLiteral("· q-0 → 民事\n· q-1 → 2024 年签约")));

        const QList<ResultCardData> cards = ResultCardParser::extractHistoryCards(items);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].cardType, QStringLiteral("contract_review"));
        QCOMPARE(cards[0].title, QStringLiteral("结果卡片：contract_review"));
        // The card id must not be one with the result_card_ prefix; it is expected to come from
        // the history itself.
        QVERIFY(!cards[0].id.startsWith(QStringLiteral("result_card_")));
        QVERIFY(cards[0].detail && cards[0].detail->value().is_object());
    }

    void sessionLists()
    {
        // Clears provider state so every list below loads from the engine as it is now.
        ProviderScope::current().reset();
        // A session with no name must later show the default label.
        const QString blank = testsupport::await(GavrinClient::instance().sessionCreate(QString(), m_base));
        const QString ofCase =
            testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("案件"), m_base));
        const QString task = testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("任务"), m_base));
        {
            // Sessions the engine keeps for scheduled jobs and sub-agents, and look-alikes that are listed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("engine"));
            // A separate connection name keeps the client's own connection untouched; the inner
            // block ends this handle before removeDatabase, which Qt requires.
            db.setDatabaseName(m_base + QStringLiteral("/orvanta.db"));
            QVERIFY(db.open());
            // Per the checks below, ids shaped like agent:x:cron:y, and, ignoring case,
            // agent:x:subagent:…, are hidden from the raw list, while the two look-alikes stay
            // listed.
            for (const char *id : {"agent:main:cron:job1", "AGENT:x:SubAgent:1:2", "x:y:cron:z", "agent:cron"}) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("INSERT INTO gavrin_sessions (id, display_name, workspace_dir, status, model,"
                                         " expert_id, created_at, updated_at, automation, job_id)"
                                         " VALUES (?, '', '', 'completed', '', '', 1, 1, 0, '')"));
                q.addBindValue(QString::fromLatin1(id));
                QVERIFY(q.exec());
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("engine"));

        auto &cases = casesProvider();
        (void)testsupport::await(cases.future());
        const CaseInfo aCase = testsupport::await(cases.create(QStringLiteral("案件"), {}, QStringLiteral("/tmp/a")));
        // Linking this session to a case takes it out of the chat history list but not out of the
        // case list.
        testsupport::await(cases.appendSession(aCase.id, ofCase));
        // The leading space shows that keys in the temporary task set are trimmed before they are
        // matched.
        chatEphemeralTaskSessionsProvider().set({QStringLiteral(" ") + task});

        auto keys = [](const ChatHistorySessionList &list) {
            QSet<QString> out;
            for (const auto &s : list)
                out.insert(s.sessionKey);
            return out;
        };
        const ChatHistorySessionList raw = testsupport::await(rawAgentSessionsProvider().future());
        const QSet<QString> rawKeys = keys(raw);
        for (const QString &key :
             {m_session, blank, ofCase, task, QStringLiteral("x:y:cron:z"), QStringLiteral("agent:cron")})
            QVERIFY2(rawKeys.contains(key), qPrintable(key));
        QVERIFY(!rawKeys.contains(QStringLiteral("agent:main:cron:job1")));
        QVERIFY(!rawKeys.contains(QStringLiteral("AGENT:x:SubAgent:1:2")));
        const auto caseList = testsupport::await(caseChatSessionsProvider().future());
        // The case list holds the same keys as the raw list.
        QCOMPARE(keys(caseList), rawKeys);

        const ChatHistorySessionList chats = testsupport::await(chatHistorySessionsProvider().future());
        QSet<QString> expected = rawKeys;
        expected.remove(ofCase);
        expected.remove(task);
        // The chat history list is the raw list minus the case's session and the temporary task
        // session.
        QCOMPARE(keys(chats), expected);
        for (const auto &s : chats) {
            if (s.sessionKey == blank)
                QCOMPARE(s.label(), QStringLiteral("未命名对话"));
            if (s.sessionKey == m_session) {
                QCOMPARE(s.label(), QStringLiteral("合同审阅"));
                QVERIFY(s.updatedAt.has_value());
            }
        }

        // The task session leaves the temporary set: the list reloads with it.
        chatEphemeralTaskSessionsProvider().set({});
        // Clearing the temporary set makes the history list reload with the task session back in
        // it.
        QVERIFY(keys(testsupport::await(chatHistorySessionsProvider().future())).contains(task));

        // The lists follow the engine client: without one they are empty, and
        // they load from the engine again when it is back.
        GavrinClient *client = gavrinClientProvider().value();
        // With no client every list resolves empty instead of keeping its last value.
        gavrinClientProvider().set(nullptr);
        QVERIFY(testsupport::await(rawAgentSessionsProvider().future()).isEmpty());
        QVERIFY(testsupport::await(caseChatSessionsProvider().future()).isEmpty());
        QVERIFY(testsupport::await(chatHistorySessionsProvider().future()).isEmpty());
        // Restoring the client makes the lists load again with the same keys as before.
        gavrinClientProvider().set(client);
        QCOMPARE(keys(testsupport::await(rawAgentSessionsProvider().future())), rawKeys);
        QVERIFY(keys(testsupport::await(chatHistorySessionsProvider().future())).contains(task));
    }
};

ORVANTA_TEST_MAIN(TestEngineSessions)
#include "test_engine_sessions.moc"
