// A chat screen's conversation end to end: the controller against the
// stand-in engine (turns, events, history) and the stand-in service (model
// token refresh).
#include "core/network/request.h"
#include "core/storage/directories.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/chat_flow_test_support.h"
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/controllers/chat_approval_waiter.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/providers/expert_providers.h"
#include "gavrin_sdk/gavrin_event_payload.h"
#include "gavrin_sdk/gavrin_worker.h"
#include "services/gavrin_config/gavrin_model_strings.h"
#include "support/engine_test_support.h"
#include "ui/markdown/released_memory.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using chatflowtest::contents;
using chatflowtest::onEveryChange;
using chatflowtest::sendAndWait;
using chatflowtest::waitFor;
using testsupport::await;
using testsupport::engineSession;

namespace {

QList<Json> processCalls() { return gavrintest::tracedCalls(QStringLiteral("gavrin_session_process_message")); }
QList<Json> approvalCalls() { return gavrintest::tracedCalls(QStringLiteral("gavrin_session_set_approval")); }
QList<Json> answerCalls() { return gavrintest::tracedCalls(QStringLiteral("gavrin_session_set_tool_user_response")); }

QString arg(const Json &call, const char *key) { return json::textAt(call["args"], key); }

// The last bash call of the screen's timeline.
ToolCallEntry bashEntry(const ChatController &c)
{
    for (auto bubble = c.transcript().toolCallBubbles.crbegin(); bubble != c.transcript().toolCallBubbles.crend();
         ++bubble)
        for (auto entry = bubble->entries.crbegin(); entry != bubble->entries.crend(); ++entry)
            if (entry->toolName == QLatin1String("bash"))
                return *entry;
    return {};
}

// Creates a case with a folder of its own and selects it, as entering a case does.
CaseInfo selectNewCase(const QString &name)
{
    const QString folder = testsupport::processHome() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    const CaseInfo created = await(casesProvider().create(name, {}, folder));
    selectedCaseIdProvider().set(created.id);
    return created;
}

// When a test reloads a session's history, against the send of its turn.
enum class ReloadLands {
    whileTheTurnRuns,
    beforeTheSendEnds,
    afterTheSendEnds
};

QString newSession(const QString &name = QStringLiteral("测试会话"))
{
    const QString folder = testsupport::processHome() + QStringLiteral("/ws-") + name;
    QDir().mkpath(folder);
    return await(GavrinClient::instance().sessionCreate(name, folder));
}

} // namespace

class TestChatConversation : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;
    int m_unauthorizedRuns = 0;

private Q_SLOTS:
    void initTestCase()
    {
        ChatApprovalRouter::instance(); // as at application start
        QVERIFY(m_env.start());
        Request::instance().setOnUnauthorized([this]() -> QCoro::Task<> {
            ++m_unauthorizedRuns;
            co_return;
        });
        QFile prompt(resolveDefaultExpertPromptPath());
        QVERIFY(prompt.open(QIODevice::WriteOnly));
        prompt.write("# 默认法律专家\n你是严谨的律师。\n");
    }

    void init()
    {
        ProviderScope::current().reset();
        m_env.service->reset();
        m_unauthorizedRuns = 0;
    }

    void cleanupTestCase() { m_env.stop(); }

    // The first message of a new chat creates a session named by its first
    // sentence in a new folder, sends the model and the role text, shows the
    // waiting bubble until the first text, and moves the screen to the new key.
    void firstMessageOfANewChat()
    {
        ChatController c(QString(), true);
        QVERIFY(c.state().isNewSession);
        QList<QPair<QString, QString>> promotions;
        connect(&c, &ChatController::sessionPromoted, this, [&](const QString &o, const QString &n) {
            promotions.append({o, n});
        });
        bool sawWaiting = false;
        onEveryChange(c, this,
                      [&] { sawWaiting |= c.state().isProcessing && c.transcript().streamingText == QString(); });
        const qsizetype before = processCalls().size();

        QVERIFY(sendAndWait(c, QStringLiteral("请审查这份合同。谢谢")));

        QCOMPARE(promotions.size(), 1);
        QCOMPARE(promotions[0].first, QStringLiteral("__draft__"));
        const QString id = promotions[0].second;
        QCOMPARE(c.state().sessionKey, id);
        QCOMPARE(chatSessionKeyProvider().value(), id);
        QVERIFY(!c.state().isNewSession);
        QVERIFY(sawWaiting);

        const auto session = engineSession(id);
        QVERIFY(session);
        QCOMPARE(session->displayName, QStringLiteral("请审查这份合同。"));
        QVERIFY(session->workspaceDir.startsWith(testsupport::processHome() + QStringLiteral("/Orvanta/")));
        QVERIFY(QFileInfo(session->workspaceDir).isDir());

        const QList<Json> calls = processCalls();
        QCOMPARE(calls.size(), before + 1);
        QCOMPARE(arg(calls.last(), "sessionId"), id);
        QCOMPARE(arg(calls.last(), "message"), QStringLiteral("请审查这份合同。谢谢"));
        QVERIFY(arg(calls.last(), "model").startsWith(QStringLiteral("openai-compatible/")));
        QCOMPARE(arg(calls.last(), "model"), buildGavrinRuntimeModel(c.composer().selectedModelId.value()));
        QCOMPARE(arg(calls.last(), "roleOverride"), QStringLiteral("# 默认法律专家\n你是严谨的律师。\n"));

        QCOMPARE(contents(c.transcript().messages),
                 (QStringList{"user:请审查这份合同。谢谢", "assistant:收到：请审查这份合同。谢谢"}));
        QVERIFY(!c.transcript().streamingText);
        QVERIFY(chatflowtest::idle(c));
        QVERIFY(chatStreamingSessionsProvider().value().isEmpty());
    }

    void attachmentsOnly()
    {
        const QString file = testsupport::processHome() + QStringLiteral("/docs/租赁合同.pdf");
        QDir().mkpath(QFileInfo(file).absolutePath());
        ChatController c(QString(), true);
        c.setPendingAttachments({file});
        QVERIFY(sendAndWait(c, QString()));

        const auto session = engineSession(c.state().sessionKey);
        QCOMPARE(session->displayName, QStringLiteral("附件: 租赁合同.pdf"));
        QCOMPARE(arg(processCalls().last(), "message"),
                 QStringLiteral("<<ORVANTA_ATTACHMENTS_BEGIN>>\n- %1\n<<ORVANTA_ATTACHMENTS_END>>").arg(file));
        QCOMPARE(c.transcript().messages.first().content, QString());
        QVERIFY(c.composer().pendingAttachments.isEmpty());

        // After a restart the user message still carries its file.
        ChatController reopened(c.state().sessionKey, true);
        QVERIFY(waitFor([&] { return !reopened.state().isHistoryLoading; }));
        const Message user = reopened.transcript().messages.first();
        QCOMPARE(user.role, QStringLiteral("user"));
        QCOMPARE(user.content, QString());
        const Json stored = json::parse(user.attachments.value()).value();
        QCOMPARE(ChatMessageProcessor::deserializeHistoryAttachments(&stored), QStringList{file});
    }

    void creationFailureKeepsTheComposer()
    {
        qputenv("GAVRIN_STANDIN_FAIL", "gavrin_session_create");
        ChatController c(QString(), true);
        QVERIFY(sendAndWait(c, QStringLiteral("你好")));
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(contents(c.transcript().messages),
                 QStringList{QStringLiteral("assistant:抱歉，创建新会话失败，请稍后重试。")});
        QCOMPARE(c.composerText(), QStringLiteral("你好"));
        QVERIFY(c.state().isNewSession);
        QCOMPARE(c.state().sessionKey, QStringLiteral("__draft__"));
    }

    void aSecondEnterWhileCreatingSendsNothing()
    {
        ChatController c(QString(), true);
        const auto first = chatflowtest::startSend(c, QStringLiteral("第一次"));
        QVERIFY(c.state().isCreatingSession);
        const auto second = chatflowtest::startSend(c, QStringLiteral("第一次"));
        QVERIFY(*second); // returned at once
        QVERIFY(waitFor([&] { return *first; }));
        QCOMPARE(contents(c.transcript().messages), (QStringList{"user:第一次", "assistant:收到：第一次"}));
    }

    // Text, two tool calls in a row, text: the calls stand together between
    // the texts; the reload after the turn brings the stored results.
    void toolCallsAndTheReloadAfterTheTurn()
    {
        ChatController c(QString(), true);
        QVERIFY(sendAndWait(c, QStringLiteral("整理目录 [tools:2]")));
        QVERIFY(waitFor([&] {
            return c.transcript().toolCallBubbles.size() == 2 &&
                   c.transcript().toolCallBubbles[0].entries[0].resultText.has_value();
        }));
        const auto &bubbles = c.transcript().toolCallBubbles;
        QCOMPARE(bubbles[1].entries[0].resultText.value(), QStringLiteral("stand-in result of bash: echo step 2"));
        const QStringList texts = contents(c.transcript().messages);
        QCOMPARE(texts, (QStringList{"user:整理目录 [tools:2]", "assistant:收到：整理目录 [tools:2]",
                                     "assistant:2 个工具已完成。"}));
        // Time order: first text, both calls, last text.
        QVERIFY(c.transcript().messages[1].timestamp <= bubbles[0].timestamp);
        QVERIFY(bubbles[1].timestamp <= c.transcript().messages[2].timestamp);
        // Each event is traced at info on the console; the log file that goes
        // out with feedback holds none of the traces.
        QVERIFY(chatflowtest::logText().contains("[INFO] [evt-probe] type=agent.tool_call session="));
        logger::flush();
        QFile file(AppLogger::clientLogFilePath());
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("[evt-probe]"));
    }

    // A tool call too large to turn into its bubble on the UI thread is built
    // beside it; the text after it still comes after it, and the turn ends
    // only once it shows. The reload after the turn reads it again.
    void largeToolCallKeepsItsPlace()
    {
        ChatController c(QString(), true);
        QVERIFY(sendAndWait(c, QStringLiteral("写入配置 [wide-tool:30000] [tool:bash ls]")));
        QVERIFY(waitFor([&] {
            return c.transcript().toolCallBubbles.size() == 2 &&
                   c.transcript().toolCallBubbles[0].entries[0].resultText.has_value();
        }));
        QVERIFY(!c.transcript().streamingText);
        const auto &bubbles = c.transcript().toolCallBubbles;
        const ToolCallEntry &wide = bubbles[0].entries[0];
        QCOMPARE(wide.toolName, QStringLiteral("write"));
        QVERIFY(wide.argumentsText.startsWith(QStringLiteral("{\n  \"key0\": \"value 0\",\n  \"key1\": \"value 1\"")));
        QVERIFY(wide.argumentsText.endsWith(QStringLiteral("\"key29999\": \"value 29999\"\n}")));
        QCOMPARE(wide.resultText.value(), QStringLiteral("wrote 30000 keys"));
        QCOMPARE(contents(c.transcript().messages),
                 (QStringList{"user:写入配置 [wide-tool:30000] [tool:bash ls]",
                              "assistant:收到：写入配置 [wide-tool:30000] [tool:bash ls]",
                              "assistant:工具 write 已完成。", "assistant:工具 bash 已完成。"}));
        const auto &messages = c.transcript().messages;
        QVERIFY(messages[1].timestamp <= bubbles[0].timestamp);
        QVERIFY(bubbles[0].timestamp <= messages[2].timestamp);
        QVERIFY(messages[2].timestamp <= bubbles[1].timestamp);
        QVERIFY(bubbles[1].timestamp <= messages[3].timestamp);
    }

    // A large tool call is read, copied and formatted on several threads,
    // whose heaps keep what was freed: they are trimmed after its turn, after
    // a history that holds it is shown, and once the screen that held it goes.
    void largeToolCallsHandFreedMemoryBack()
    {
        // Trims asked for earlier have run (each waits half a second first).
        const auto settledTrims = [] {
            QTest::qWait(1500);
            return released_memory::trimsDone();
        };
        auto live = std::make_unique<ChatController>(QString(), true);
        int trims = settledTrims();
        QVERIFY(sendAndWait(*live, QStringLiteral("执行长命令 [long-tool:400000]")));
        QVERIFY(waitFor([&] { return released_memory::trimsDone() > trims; }));
        const QString session = live->state().sessionKey;
        QVERIFY(waitFor([&] { return !live->state().isHistoryLoading; }));
        live.reset();

        trims = settledTrims();
        auto reopened = std::make_unique<ChatController>(session, true);
        QVERIFY(waitFor([&] { return !reopened->transcript().toolCallBubbles.isEmpty(); }));
        QVERIFY(waitFor([&] { return released_memory::trimsDone() > trims; }));

        trims = settledTrims();
        reopened.reset();
        QVERIFY(waitFor([&] { return released_memory::trimsDone() > trims; }));
    }

    void approvalRunAndOtherScreens()
    {
        const QString other = newSession(QStringLiteral("旁观"));
        ChatController bystander(other, false);
        ChatController c(QString(), true);
        const qsizetype before = approvalCalls().size();
        const auto finished = chatflowtest::startSend(c, QStringLiteral("清理 [approval:rm -rf ./tmp]"));
        QVERIFY(waitFor([&] { return c.asks().isApprovalPending; }));
        QCOMPARE(c.asks().pendingApproval->command, QStringLiteral("rm -rf ./tmp"));
        QVERIFY(!bystander.asks().isApprovalPending);
        c.resolveApproval(0);
        QVERIFY(waitFor([&] { return *finished; }));
        const QList<Json> calls = approvalCalls();
        QCOMPARE(calls.size(), before + 1);
        QCOMPARE(arg(calls.last(), "sessionId"), c.state().sessionKey);
        QCOMPARE(calls.last()["args"]["decision"], Json(0));
        QVERIFY(contents(c.transcript().messages).last().contains(QStringLiteral("命令已执行。")));
        QVERIFY(!bashEntry(c).refusedBy.has_value());
    }

    // A rejected command is marked on its entry, the reloaded history too.
    void approvalRejectedIsMarked()
    {
        ChatController c(QString(), true);
        const auto finished = chatflowtest::startSend(c, QStringLiteral("清理 [approval:rm -rf ./cache]"));
        QVERIFY(waitFor([&] { return c.asks().isApprovalPending; }));
        c.resolveApproval(1);
        QVERIFY(waitFor([&] { return *finished; }));
        QCOMPARE(approvalCalls().last()["args"]["decision"], Json(1));
        QCOMPARE(bashEntry(c).refusedBy, std::optional<int>(1));
        await(c.loadHistory(c.state().sessionKey));
        QCOMPARE(bashEntry(c).refusedBy, std::optional<int>(1));
    }

    void approvalTimesOut()
    {
        ChatApprovalRouter::setTimeoutForTesting(std::chrono::milliseconds(500));
        ChatController c(QString(), true);
        const auto finished = chatflowtest::startSend(c, QStringLiteral("执行 [approval]"));
        QVERIFY(waitFor([&] { return c.asks().isApprovalPending; }));
        QVERIFY(waitFor([&] { return *finished; }));
        QVERIFY(!c.asks().isApprovalPending);
        QCOMPARE(approvalCalls().last()["args"]["decision"], Json(2));
        QCOMPARE(bashEntry(c).refusedBy, std::optional<int>(2));
        c.resolveApproval(0); // the card is gone: nothing more is sent
        QTest::qWait(50);
        QCOMPARE(approvalCalls().last()["args"]["decision"], Json(2));
        ChatApprovalRouter::setTimeoutForTesting({});
    }

    // A turn whose screen is not open is answered with a rejection at once
    // (not the time-out after 30 s), so it never blocks.
    void approvalWithoutAScreen()
    {
        const QString session = newSession(QStringLiteral("无界面"));
        const QString message = QStringLiteral("[approval]");
        const QString model = QStringLiteral("openai-compatible/orvanta-chat");
        QElapsedTimer answered;
        answered.start();
        const GavrinAgentResponse reply =
            await(GavrinClient::instance().sessionProcessMessage(message, model, session));
        QVERIFY2(answered.elapsed() < 10000, QByteArray::number(answered.elapsed()).constData());
        QCOMPARE(reply.sessionId, session);
        QCOMPARE(arg(approvalCalls().last(), "sessionId"), session);
        QCOMPARE(approvalCalls().last()["args"]["decision"], Json(1));

        // One that names no session is answered with an empty session id.
        const qsizetype before = approvalCalls().size();
        Q_EMIT GavrinClient::instance().eventReceived(
            {QStringLiteral("agent.approval"), Json{{"toolCallId", "call-unnamed"}, {"command", "ls"}}});
        QVERIFY(waitFor([&] { return approvalCalls().size() > before; }, 5000));
        QCOMPARE(arg(approvalCalls().last(), "sessionId"), QString());
        QCOMPARE(arg(approvalCalls().last(), "toolCallId"), QStringLiteral("call-unnamed"));
        QCOMPARE(approvalCalls().last()["args"]["decision"], Json(1));

        // A huge one came as its head, which left out its id after a long
        // list: it is read whole, and answered all the same.
        const qsizetype beforeHuge = approvalCalls().size();
        const QByteArray list = QByteArray("1,").repeated(int(gavrin::kValuesPerMember)) + "1";
        const GavrinAgentEvent huge =
            GavrinWorker::event("agent.approval", "{\"request\":{\"context\":[" + list +
                                                      "],\"toolCallId\":\"call-huge\",\"command\":\"ls\"}}");
        QVERIFY(!huge.payloadText.isEmpty());
        Q_EMIT GavrinClient::instance().eventReceived(huge);
        QVERIFY(waitFor([&] { return approvalCalls().size() > beforeHuge; }, 5000));
        QCOMPARE(arg(approvalCalls().last(), "toolCallId"), QStringLiteral("call-huge"));
        QCOMPARE(approvalCalls().last()["args"]["decision"], Json(1));
    }

    // A click just before the time-out counts: the wait never ends early.
    // Twenty waits end across a second of clock time; a coarse timer would
    // end some of them up to 5 % early and turn the click into a time-out.
    void decisionJustBeforeTheTimeOutCounts()
    {
        std::vector<std::unique_ptr<ChatApprovalWaiter>> waiters;
        for (int i = 0; i < 20; ++i) {
            const auto timeout = std::chrono::milliseconds(2000 + 53 * i);
            waiters.push_back(std::make_unique<ChatApprovalWaiter>(timeout));
            ChatApprovalWaiter *waiter = waiters.back().get();
            QTimer::singleShot(timeout - std::chrono::milliseconds(40), Qt::PreciseTimer, waiter,
                               [waiter] { waiter->complete(ChatApprovalWaiter::kRun); });
        }
        QVERIFY(waitFor(
            [&] { return std::all_of(waiters.begin(), waiters.end(), [](const auto &w) { return w->isDone(); }); },
            10000));
        int timedOut = 0;
        for (const auto &w : waiters)
            timedOut += await(w->decision()) == ChatApprovalWaiter::kTimeout ? 1 : 0;
        QCOMPARE(timedOut, 0);
    }

    void questionsAnsweredAndSkipped()
    {
        ChatController c(QString(), true);
        auto finished = chatflowtest::startSend(c, QStringLiteral("立案 [ask]"));
        QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
        QCOMPARE(c.asks().pendingQuestionEntry->questionData.items.size(), 2);
        const QString answer = QStringLiteral("· q-0 → B\n· q-1 → typed");
        await(c.submitQuestionAnswers(answer));
        QVERIFY(!c.asks().pendingQuestionEntry);
        QVERIFY(waitFor([&] { return *finished; }));
        QCOMPARE(arg(answerCalls().last(), "responseText"), answer);
        QCOMPARE(arg(answerCalls().last(), "sessionId"), c.state().sessionKey);

        finished = chatflowtest::startSend(c, QStringLiteral("再问 [ask]"));
        QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
        await(c.skipQuestionAnswers());
        QVERIFY(waitFor([&] { return *finished; }));
        QCOMPARE(arg(answerCalls().last(), "responseText"), QString());
        QVERIFY(contents(c.transcript().messages).join(QLatin1Char('|')).contains(QStringLiteral("你跳过了提问。")));
    }

    // A stop hides the question for good. The history reload that the
    // turn's end starts can land while the session is still marked as
    // streaming (the send itself ends a moment later); it must not bring the
    // unanswered question back.
    void aQuestionHiddenByAStopStaysHidden()
    {
        ChatController c(QString(), true);
        const auto finished = chatflowtest::startSend(c, QStringLiteral("立案 [ask]"));
        QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
        const QString key = c.state().sessionKey;
        await(c.requestStop());
        QVERIFY(!c.asks().pendingQuestionEntry);
        QVERIFY(waitFor([&] { return *finished; }));
        // The reload as it runs when it lands before the send's end.
        markChatSessionStreaming(key);
        await(c.loadHistory(key));
        unmarkChatSessionStreaming(key);
        QVERIFY(!c.asks().pendingQuestionEntry);
        // A question of a later turn shows as ever.
        const auto next = chatflowtest::startSend(c, QStringLiteral("再问 [ask]"));
        QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
        await(c.skipQuestionAnswers());
        QVERIFY(waitFor([&] { return *next; }));
    }

    // A question answered or skipped never comes back, whichever lands first:
    // the history reload or the session leaving the streaming set. Each row
    // reloads at one moment on purpose: while the turn still runs (it waits
    // on an approval after the question), between the turn's end and the
    // send's end (the session still marked, as the send marks it), or after
    // the send. A message typed next starts a turn of its own.
    void anAnsweredOrSkippedQuestionNeverComesBack_data()
    {
        QTest::addColumn<QString>("answer"); // empty: skipped
        QTest::addColumn<int>("reload");
        const QString typed = QStringLiteral("· q-0 → 民事\n· q-1 → 去年签约");
        for (const auto &[name, answer] : {std::pair{"skipped", QString()}, std::pair{"answered", typed}}) {
            QTest::addRow("%s, reload while the turn runs", name) << answer << int(ReloadLands::whileTheTurnRuns);
            QTest::addRow("%s, reload before the send ends", name) << answer << int(ReloadLands::beforeTheSendEnds);
            QTest::addRow("%s, reload after the send ends", name) << answer << int(ReloadLands::afterTheSendEnds);
        }
    }
    void anAnsweredOrSkippedQuestionNeverComesBack()
    {
        QFETCH(QString, answer);
        QFETCH(int, reload);
        ChatController c(QString(), true);
        QStringList snacks;
        connect(&c, &ChatController::snackBarRequested, this, [&](const QString &text) { snacks << text; });
        const bool turnWaitsAfter = reload == int(ReloadLands::whileTheTurnRuns);
        const auto finished = chatflowtest::startSend(c, turnWaitsAfter ? QStringLiteral("立案 [ask] [approval:ls]")
                                                                        : QStringLiteral("立案 [ask]"));
        QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
        const QString key = c.state().sessionKey;
        if (answer.isEmpty())
            await(c.skipQuestionAnswers());
        else
            await(c.submitQuestionAnswers(answer));
        QVERIFY(!c.asks().pendingQuestionEntry);
        if (turnWaitsAfter) {
            QVERIFY(waitFor([&] { return c.asks().isApprovalPending; }));
            QVERIFY(chatStreamingSessionsProvider().value().contains(key));
            await(c.loadHistory(key));
            QVERIFY(!c.asks().pendingQuestionEntry);
            c.resolveApproval(ChatApprovalWaiter::kRun);
        }
        // The send has ended and the reload its turn's end started has landed.
        QVERIFY(waitFor([&] { return *finished && !c.state().isHistoryLoading; }));
        QVERIFY(!c.asks().pendingQuestionEntry);
        if (reload == int(ReloadLands::beforeTheSendEnds))
            markChatSessionStreaming(key);
        await(c.loadHistory(key));
        unmarkChatSessionStreaming(key);
        QVERIFY(!c.asks().pendingQuestionEntry);

        const qsizetype turns = processCalls().size();
        QVERIFY(sendAndWait(c, QStringLiteral("下一个问题")));
        QCOMPARE(processCalls().size(), turns + 1);
        QCOMPARE(arg(processCalls().last(), "message"), QStringLiteral("下一个问题"));
        QCOMPARE(c.transcript().messages.last().content, QStringLiteral("收到：下一个问题"));
        QCOMPARE(snacks, QStringList());
    }

    // Skip, then the turn ends, over and over, each reload landing when it
    // will; every skip reaches a waiting engine and every next message starts
    // a turn.
    void skippingAndTheTurnsEndOverAndOver()
    {
        ChatController c(QString(), true);
        QStringList snacks;
        connect(&c, &ChatController::snackBarRequested, this, [&](const QString &text) { snacks << text; });
        const qsizetype answersBefore = answerCalls().size();
        constexpr int kRuns = 8;
        for (int run = 0; run < kRuns; ++run) {
            const qsizetype turns = processCalls().size();
            const auto finished = chatflowtest::startSend(c, QStringLiteral("第%1问 [ask]").arg(run));
            QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
            await(c.skipQuestionAnswers());
            QVERIFY(waitFor([&] { return *finished && !c.state().isHistoryLoading; }));
            QVERIFY2(!c.asks().pendingQuestionEntry, qPrintable(QStringLiteral("run %1").arg(run)));
            QCOMPARE(processCalls().size(), turns + 1);
        }
        const QList<Json> answers = answerCalls().mid(answersBefore);
        QCOMPARE(answers.size(), kRuns);
        for (const Json &call : answers)
            QCOMPARE(call["status"], Json(0));
        QCOMPARE(snacks, QStringList());
    }

    // A screen opened on a session whose engine still waits for the answer
    // shows the question. A typed answer the engine refuses stays in the
    // composer, the question too; once taken, it never comes back.
    void aReopenedSessionShowsTheQuestionItsEngineWaitsFor()
    {
        auto first = std::make_unique<ChatController>(QString(), true);
        const auto finished = chatflowtest::startSend(*first, QStringLiteral("立案 [ask]"));
        QVERIFY(waitFor([&] { return first->asks().pendingQuestionEntry.has_value(); }));
        const QString key = first->state().sessionKey;
        const QString question = first->asks().pendingQuestionEntry->toolCallId;
        first.reset(); // the screen goes; its turn runs on

        ChatController reopened(key, true);
        QVERIFY(waitFor([&] { return reopened.asks().pendingQuestionEntry.has_value(); }));
        QCOMPARE(reopened.asks().pendingQuestionEntry->toolCallId, question);
        QStringList snacks;
        connect(&reopened, &ChatController::snackBarRequested, this, [&](const QString &text) { snacks << text; });
        const QString typed = QStringLiteral("· q-0 → 刑事");
        qputenv("GAVRIN_STANDIN_FAIL", "gavrin_session_set_tool_user_response=-2");
        reopened.setComposerText(typed);
        await(reopened.sendMessage());
        qunsetenv("GAVRIN_STANDIN_FAIL");
        QCOMPARE(snacks.size(), 1);
        QVERIFY(snacks.first().startsWith(QStringLiteral("提交失败：")));
        QCOMPARE(reopened.composerText(), typed);
        QVERIFY(reopened.asks().pendingQuestionEntry);

        await(reopened.sendMessage());
        QVERIFY(!reopened.asks().pendingQuestionEntry);
        QCOMPARE(reopened.composerText(), QString());
        QCOMPARE(arg(answerCalls().last(), "responseText"), typed);
        // The screen joined the turn late: it reloads at the turn's end.
        QVERIFY(waitFor([&] { return *finished && !reopened.state().isHistoryLoading; }));
        markChatSessionStreaming(key);
        await(reopened.loadHistory(key));
        unmarkChatSessionStreaming(key);
        QVERIFY(!reopened.asks().pendingQuestionEntry);
        QCOMPARE(snacks.size(), 1);
    }

    // A chat opened again shows what its screen showed live: a turn the
    // model refused for an expired login and that was sent again after the
    // silent refresh is one question with its answer; a turn the engine ended
    // with an error is the question and "生成失败", once, also after a tool.
    void aReopenedChatShowsWhatWasShownLive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("silent re-login") << QStringLiteral("续签合同 [auth-expired-once]")
                                         << QStringList{"user:续签合同 [auth-expired-once]",
                                                        "assistant:收到：续签合同 [auth-expired-once]"};
        QTest::newRow("an error") << QStringLiteral("起草起诉状 [error]")
                                  << QStringList{"user:起草起诉状 [error]", "assistant:生成失败"};
        QTest::newRow("an error after a tool")
            << QStringLiteral("检索判例 [tool:bash ls] [error]")
            << QStringList{"user:检索判例 [tool:bash ls] [error]", "assistant:收到：检索判例 [tool:bash ls] [error]",
                           "assistant:生成失败"};
    }
    void aReopenedChatShowsWhatWasShownLive()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        ChatController live(QString(), true);
        QVERIFY(sendAndWait(live, text));
        QVERIFY(waitFor([&] { return !live.state().isHistoryLoading; }));
        QCOMPARE(contents(live.transcript().messages), shown);
        ChatController reopened(live.state().sessionKey, true);
        QVERIFY(waitFor([&] { return !reopened.state().isHistoryLoading; }));
        QCOMPARE(contents(reopened.transcript().messages), shown);
    }

    void malformedQuestionsAreAnsweredWithTheirError()
    {
        const QString session = newSession(QStringLiteral("坏问题"));
        ChatController c(session, true);
        const qsizetype before = answerCalls().size();
        c.handleEngineEvent(
            GavrinAgentEvent{QStringLiteral("agent.tool_call"), Json{{"sessionId", json::toStd(session)},
                                                                     {"id", "call_q"},
                                                                     {"toolName", "AskUserQuestion"},
                                                                     {"input", {{"questions", "not a list"}}}}});
        QVERIFY(c.asks().pendingQuestionEntry); // still shown
        QVERIFY(waitFor([&] { return answerCalls().size() > before; }));
        QCOMPARE(arg(answerCalls().last(), "toolCallId"), QStringLiteral("call_q"));
        QVERIFY(arg(answerCalls().last(), "responseText").startsWith(QStringLiteral("用户提问数据格式错误")));
    }

    // A huge call comes as its head: its bubble shows its start, while a card
    // made from one keeps all of its detail (read again from its text) and a
    // question made from one is read whole.
    void hugeCallsShowTheirStartAndCardsAndQuestionsWhole()
    {
        const QString session = newSession(QStringLiteral("巨大调用"));
        ChatController c(session, true);
        const auto call = [&](const QByteArray &tool, const QByteArray &input) {
            const QByteArray payload = "{\"sessionId\":\"" + session.toUtf8() + "\",\"id\":\"call_" + tool +
                                       "\",\"toolName\":\"" + tool + "\",\"input\":" + input + "}";
            const GavrinAgentEvent event = GavrinWorker::event("agent.tool_call", payload.constData());
            QVERIFY(!event.payloadText.isEmpty());
            c.handleEngineEvent(event);
        };
        // Twice the share: each item is two values.
        const int count = int(gavrin::kValuesPerMember);
        const QByteArray items = QByteArray(R"({"k":1},)").repeated(count) + "{}";

        call("write", "[" + items + "]");
        QVERIFY(waitFor([&] { return !c.transcript().toolCallBubbles.isEmpty(); }));
        const QString shown = c.transcript().toolCallBubbles.last().entries[0].argumentsText;
        QVERIFY(shown.startsWith(QStringLiteral("[\n  {\n    \"k\": 1\n  },\n  {")));
        QVERIFY(shown.endsWith(QStringLiteral("\n  \"…\"\n]")));

        call("ShowCard",
             "{\"card_type\":\"contract_review\",\"title\":\"审查\",\"detail\":{\"data\":[" + items + "]}}");
        QVERIFY(waitFor([&] { return !c.transcript().resultCards.isEmpty(); }));
        const auto &detail = c.transcript().resultCards.last().detail;
        QVERIFY(detail && !detail->isWhole());
        // The screen's copies of the card share its detail.
        QCOMPARE(sessionResultCardsProvider().value().last().detail, detail);
        const Json whole = detail->whole();
        const Json *data = json::find(whole, "data");
        QVERIFY(data);
        QCOMPARE(data->size(), std::size_t(count + 1));

        const QByteArray options = QByteArray(R"("选项",)").repeated(count) + R"("最后")";
        call("AskUserQuestion", "{\"questions\":[{\"question\":\"选哪一个？\",\"options\":[" + options + "]}]}");
        QVERIFY(waitFor([&] { return c.asks().pendingQuestionEntry.has_value(); }));
        const QList<AskUserQuestionOption> shownOptions =
            c.asks().pendingQuestionEntry->questionData.items.value(0).options;
        QCOMPARE(shownOptions.size(), count + 1);
        QCOMPARE(shownOptions.last().label, QStringLiteral("最后"));
    }

    void stopMidStream()
    {
        ChatController c(QString(), true);
        const auto finished = chatflowtest::startSend(c, QStringLiteral("长回答 [slow]"));
        QVERIFY(waitFor([&] { return c.transcript().streamingText.value_or(QString()).contains(QLatin1Char('.')); }));
        await(c.requestStop());
        QVERIFY(waitFor([&] { return *finished; }));
        const QString last = c.transcript().messages.last().content;
        QVERIFY2(last.startsWith(QStringLiteral("收到：长回答 [slow]")), qPrintable(last));
        QVERIFY(last.endsWith(QStringLiteral("\n\n用户已取消")));
        QVERIFY(chatflowtest::idle(c));
        QVERIFY(!c.state().isStopping);
        QVERIFY(sendAndWait(c, QStringLiteral("继续"))); // the composer works again
        QCOMPARE(c.transcript().messages.last().content, QStringLiteral("收到：继续"));
    }

    // One silent token refresh, a new model configuration, one retry, no error.
    void anExpiredLoginIsRefreshedAndRetried()
    {
        const size_t tokensBefore = m_env.tokenRequests().size();
        const qsizetype configsBefore = gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config")).size();
        const qsizetype turnsBefore = processCalls().size();
        ChatController c(QString(), true);
        QVERIFY(sendAndWait(c, QStringLiteral("过期测试 [auth-expired-once]")));
        QCOMPARE(m_env.tokenRequests().size(), tokensBefore + 1);
        QCOMPARE(gavrintest::tracedCalls(QStringLiteral("gavrin_set_model_config")).size(), configsBefore + 1);
        QCOMPARE(processCalls().size(), turnsBefore + 2);
        for (const Message &m : c.transcript().messages)
            QVERIFY2(!m.content.startsWith(QStringLiteral("抱歉")), qPrintable(m.content));
        QCOMPARE(c.transcript().messages.last().content, QStringLiteral("收到：过期测试 [auth-expired-once]"));
        QCOMPARE(m_unauthorizedRuns, 0);
    }

    void anExpiredLoginTheServiceRefuses()
    {
        m_env.service->script({{"path", "/orvanta/v1/auth/token"},
                               {"times", -1},
                               {"body", {{"code", 40102}, {"message", "登录凭据不一致"}}}});
        ChatController c(QString(), true);
        QVERIFY(sendAndWait(c, QStringLiteral("[auth-expired]")));
        QVERIFY(waitFor([&] { return m_unauthorizedRuns == 1; }));
        QTest::qWait(100);
        QCOMPARE(m_unauthorizedRuns, 1); // once, however many saw the expiry
        for (const Message &m : c.transcript().messages)
            QVERIFY2(!m.content.startsWith(QStringLiteral("抱歉")), qPrintable(m.content));
        QVERIFY(chatflowtest::idle(c));
        m_env.service->reset();
    }

    void twoSessionsStreamingAtOnce()
    {
        ChatController a(QString(), true);
        ChatController b(QString(), false);
        const auto doneA = chatflowtest::startSend(a, QStringLiteral("甲 [slow]"));
        QVERIFY(waitFor([&] { return a.state().isProcessing; }));
        const auto doneB = chatflowtest::startSend(b, QStringLiteral("乙 [slow]"));
        QVERIFY(waitFor([&] { return *doneA && *doneB; }, 30000));
        QVERIFY(a.state().sessionKey != b.state().sessionKey);
        const QString replyA = a.transcript().messages.last().content;
        const QString replyB = b.transcript().messages.last().content;
        QVERIFY2(replyA.startsWith(QStringLiteral("收到：甲")) && !replyA.contains(QStringLiteral("乙")),
                 qPrintable(replyA));
        QVERIFY2(replyB.startsWith(QStringLiteral("收到：乙")) && !replyB.contains(QStringLiteral("甲")),
                 qPrintable(replyB));
        QCOMPARE(a.transcript().messages.size(), 2);
        QCOMPARE(b.transcript().messages.size(), 2);
    }

    // A screen that opens a session mid-turn reloads the whole turn at its end.
    void aScreenJoiningLateReloadsAtTheEnd()
    {
        ChatController sender(QString(), true);
        const auto finished = chatflowtest::startSend(sender, QStringLiteral("后来者 [slow]"));
        QVERIFY(
            waitFor([&] { return sender.transcript().streamingText.value_or(QString()).contains(QLatin1Char('.')); }));
        ChatController late(sender.state().sessionKey, false);
        QVERIFY(waitFor([&] { return *finished; }, 20000));
        QVERIFY(waitFor([&] { return late.transcript().messages.size() == 2 && !late.state().isHistoryLoading; }));
        QCOMPARE(late.transcript().messages[0].content, QStringLiteral("后来者 [slow]"));
        QCOMPARE(late.transcript().messages[1].content, sender.transcript().messages.last().content);
    }

    void historyWindowAndRestoredChoices()
    {
        const QString session = newSession(QStringLiteral("长历史"));
        const QString model = QStringLiteral("openai-compatible/orvanta-reasoner");
        const std::optional<QString> expert = QStringLiteral("labor-advisor");
        for (int i = 0; i < 23; ++i) {
            const QString text = QStringLiteral("第%1条").arg(i);
            await(GavrinClient::instance().sessionProcessMessage(text, model, session, expert));
        }
        ChatController c(session, true);
        QVERIFY(waitFor([&] { return !c.state().isHistoryLoading && c.transcript().messages.size() == 46; }));
        QCOMPARE(c.transcript().visibleStartIndex, 26);
        c.showMoreHistory();
        QVERIFY(waitFor([&] { return c.transcript().visibleStartIndex == 6; }));
        c.showMoreHistory();
        QVERIFY(waitFor([&] { return c.transcript().visibleStartIndex == 0; }));

        QVERIFY(waitFor([&] { return c.composer().selectedExpert.has_value(); }));
        QCOMPARE(c.composer().selectedExpert->expertId, QStringLiteral("labor-advisor"));
        QCOMPARE(c.composer().selectedModelId.value(), QStringLiteral("orvanta-reasoner"));
    }

    // A load that comes back after the screen moved on is dropped.
    void aStaleHistoryLoadIsDropped()
    {
        const QString first = newSession(QStringLiteral("旧会话"));
        const QString model = QStringLiteral("openai-compatible/orvanta-chat");
        const QString oldText = QStringLiteral("只属于旧会话");
        await(GavrinClient::instance().sessionProcessMessage(oldText, model, first));
        const QString second = newSession(QStringLiteral("新会话"));

        ChatController c(first, true);
        bool sawOld = false;
        onEveryChange(c, this, [&] {
            for (const Message &m : c.transcript().messages)
                sawOld |= m.content == oldText;
        });
        auto loading = c.loadHistory(first); // the load of the first session is under way
        c.setInputs(second, true);
        await(std::move(loading));
        QVERIFY(waitFor([&] { return !c.state().isHistoryLoading; }));
        QVERIFY(!sawOld);
        QCOMPARE(c.state().sessionKey, second);
    }

    void inACaseTheSessionGoesToTheCase()
    {
        const QString folder = selectNewCase(QStringLiteral("案件甲")).workspaceDir;
        QVERIFY(waitFor([&] { return selectedCaseProvider().value().has_value(); }));

        ChatController c(QString(), true);
        c.setSelectedWorkingDirectory(testsupport::processHome()); // ignored inside a case
        QString keyAtPromotion;
        QStringList sessionsAtPromotion;
        connect(&c, &ChatController::sessionPromoted, this, [&](const QString &, const QString &n) {
            keyAtPromotion = n;
            sessionsAtPromotion = casesProvider().currentCases().first().sessionIds;
        });
        QVERIFY(sendAndWait(c, QStringLiteral("案件里的第一句。")));
        QCOMPARE(engineSession(c.state().sessionKey)->workspaceDir, folder);
        QVERIFY(sessionsAtPromotion.contains(keyAtPromotion));
    }

    // The case store refuses the link: the session stays, the text stays,
    // and the screen says what happened.
    void aFailedCaseLinkKeepsSessionAndText()
    {
        selectNewCase(QStringLiteral("案件乙"));
        QVERIFY(waitFor([&] { return selectedCaseProvider().value().has_value(); }));

        QSqlDatabase blocker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocker"));
        blocker.setDatabaseName(resolveGavrinBaseDir() + QStringLiteral("/orvanta_cases.db"));
        QVERIFY(blocker.open());
        QSqlQuery lock(blocker);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        ChatController c(QString(), true);
        QVERIFY(sendAndWait(c, QStringLiteral("关联会失败")));
        lock.exec(QStringLiteral("ROLLBACK"));
        blocker.close();

        QVERIFY(!c.state().isNewSession);
        QVERIFY(engineSession(c.state().sessionKey));
        QCOMPARE(c.composerText(), QStringLiteral("关联会失败"));
        QCOMPARE(c.transcript().messages.size(), 1);
        const QString said = c.transcript().messages.first().content;
        QVERIFY(said.contains(QStringLiteral("未能关联到案件「案件乙」")));
        // The store's lock in the user's words, not SQLite's.
        QVERIFY2(said.contains(QStringLiteral("案件数据正被占用，请稍后重试")), qPrintable(said));
        QVERIFY(processCalls().isEmpty() || arg(processCalls().last(), "sessionId") != c.state().sessionKey);
    }

    // A case whose folder is gone takes no message, in a new chat of the case
    // or in one of its sessions: the chat says so, what was typed stays, no
    // session is made and nothing reaches the engine; once the folder is back
    // the same text goes.
    void aCaseWithoutItsFolderSendsNothing_data()
    {
        QTest::addColumn<bool>("existingSession");
        QTest::newRow("a new chat in the case") << false;
        QTest::newRow("a session of the case") << true;
    }
    void aCaseWithoutItsFolderSendsNothing()
    {
        QFETCH(bool, existingSession);
        const QString name = existingSession ? QStringLiteral("租赁合同纠纷") : QStringLiteral("劳动争议");
        const CaseInfo made = selectNewCase(name);
        QVERIFY(waitFor([&] { return selectedCaseProvider().value().has_value(); }));
        QString key;
        if (existingSession) {
            key = newSession(name);
            await(casesProvider().appendSession(made.id, key));
        }
        ChatController c(key, true);
        QVERIFY(waitFor([&] { return !c.state().isHistoryLoading; }));
        const QString moved = made.workspaceDir + QStringLiteral("-moved");
        QVERIFY(QDir().rename(made.workspaceDir, moved));
        const qsizetype calls = processCalls().size();
        const qsizetype sessions = await(GavrinClient::instance().sessionList()).size();

        const QString text = QStringLiteral("请根据证据起草答辩状。");
        QVERIFY(sendAndWait(c, text));
        QCOMPARE(c.composerText(), text);
        QCOMPARE(processCalls().size(), calls);
        QCOMPARE(await(GavrinClient::instance().sessionList()).size(), sessions);
        QCOMPARE(c.state().isNewSession, !existingSession);
        QVERIFY(!c.state().isProcessing);
        QCOMPARE(contents(c.transcript().messages),
                 QStringList{QStringLiteral("assistant:案件「%1」的工作目录不存在：%2。你的消息尚未发送，"
                                            "请编辑案件、重新选择工作目录后再发送。")
                                 .arg(name, made.workspaceDir)});

        QVERIFY(QDir().rename(moved, made.workspaceDir));
        QVERIFY(sendAndWait(c, text));
        QCOMPARE(c.composerText(), QString());
        QCOMPARE(processCalls().size(), calls + 1);
        QCOMPARE(arg(processCalls().last(), "sessionId"), c.state().sessionKey);
    }

    void failuresOfTheSendShowAsMessages()
    {
        const QString list = Preferences::string(QStringLiteral("vantry_model_list"));
        const QString selected = Preferences::string(QStringLiteral("vantry_selected_model_id"));
        Preferences::remove(QStringLiteral("vantry_model_list"));
        Preferences::remove(QStringLiteral("vantry_selected_model_id"));
        ChatController c(QString(), true);
        QVERIFY(!c.composer().selectedModelId);
        const QString file = testsupport::processHome() + QStringLiteral("/docs/起诉状.docx");
        c.setPendingAttachments({file});
        QVERIFY(sendAndWait(c, QStringLiteral("没有模型")));
        QCOMPARE(c.transcript().messages.last().content,
                 QStringLiteral("抱歉，处理你的消息时出错了: Exception: Gavrin 模型未配置"));
        QVERIFY(chatflowtest::idle(c));
        // The message was not sent: it waits in the composer, files and all.
        QCOMPARE(c.composerText(), QStringLiteral("没有模型"));
        QCOMPARE(c.composer().pendingAttachments, QStringList{file});
        Preferences::setValue(QStringLiteral("vantry_model_list"), list);
        Preferences::setValue(QStringLiteral("vantry_selected_model_id"), selected);
    }
};

ORVANTA_TEST_MAIN(TestChatConversation)
#include "test_chat_conversation.moc"
