// The text rules of a turn, and how a screen applies engine events, without
// an engine: events are handed to the controller as the client would.
#include "features/chat/controllers/chat_approval_router.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/controllers/chat_send_rules.h"
#include "features/chat/controllers/chat_workspace_folder.h"
#include "features/chat/providers/chat_state_providers.h"
#include "support/console_log.h"
#include "support/test_main.h"

#include <QSignalSpy>

namespace {

GavrinAgentEvent engineEvent(const char *type, const char *payload)
{
    // The parse result's value() is taken directly, so every payload literal passed here must be
    // valid JSON.
    return GavrinAgentEvent{QString::fromLatin1(type), json::parse(QByteArray(payload)).value()};
}

// Collects the content of every assistant-role message, in transcript order.
QStringList assistantTexts(const ChatController &c)
{
    QStringList texts;
    for (const Message &m : c.transcript().messages)
        if (m.role == QLatin1String("assistant"))
            texts << m.content;
    return texts;
}

} // namespace

class TestChatSendRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Resets the shared provider scope before each test, so values published by one test's
    // controllers, such as result cards, are not seen by the next.
    void init() { ProviderScope::current().reset(); }

    // The name ends at the first sentence ender and keeps it, as with 。 ? and the full-width !. A
    // line break also ends it, without adding an ender. Leading whitespace and blank lines are
    // skipped. A 300-character text with no ender comes back whole, and a blank seed gets the
    // default title.
    void firstSentence_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("name");
        QTest::newRow("full stop") << "请审查这份合同。谢谢"
                                   << "请审查这份合同。";
        QTest::newRow("question mark") << "Is this valid? Please check"
                                       << "Is this valid?";
        QTest::newRow("CRLF lines") << "第一行\r\n第二行。"
                                    << "第一行";
        QTest::newRow("no ender, long") << QString(300, QLatin1Char('x')) << QString(300, QLatin1Char('x'));
        QTest::newRow("blank") << "   "
                               << "未命名对话";
        QTest::newRow("full-width exclamation") << "  快！马上处理 "
                                                << "快！";
        QTest::newRow("leading blank line") << "\n\n  标题。正文"
                                            << "标题。";
    }
    void firstSentence()
    {
        QFETCH(QString, seed);
        QFETCH(QString, name);
        QCOMPARE(chatrules::extractFirstSentence(seed), name);
    }

    void seedsAndSignals()
    {
        // With no typed text, the seed is the first attachment's file name after the "附件: "
        // prefix. Any typed text is used as it stands, and the attachments are ignored.
        QCOMPARE(chatrules::sessionSeed(QString(), {QStringLiteral("/tmp/a/合同.docx"), QStringLiteral("/b.pdf")}),
                 QStringLiteral("附件: 合同.docx"));
        QCOMPARE(chatrules::sessionSeed(QStringLiteral("看看"), {QStringLiteral("/b.pdf")}), QStringLiteral("看看"));
        // 401, an invalid or expired token in any letter case, and 403 or Unauthorized all count
        // as an expired login. HTTP 500 and an empty string do not.
        QVERIFY(chatrules::isAuthExpiredSignal(QStringLiteral("Exception: http 401 nope")));
        QVERIFY(chatrules::isAuthExpiredSignal(QStringLiteral("Invalid or Expired Token")));
        QVERIFY(chatrules::isAuthExpiredSignal(QStringLiteral("403 Unauthorized")));
        QVERIFY(!chatrules::isAuthExpiredSignal(QStringLiteral("HTTP 500")));
        QVERIFY(!chatrules::isAuthExpiredSignal(QString()));
        // An empty userId falls back to the numeric id, which comes back as the string "42". A
        // non-object data member or text that is not JSON yields an empty string.
        QCOMPARE(chatrules::userIdFromUserInfo(QStringLiteral(R"({"data":{"userId":"","id":42}})")),
                 QStringLiteral("42"));
        QCOMPARE(chatrules::userIdFromUserInfo(QStringLiteral(R"({"data":"x"})")), QString());
        QCOMPARE(chatrules::userIdFromUserInfo(QStringLiteral("not json")), QString());
    }

    // Which events a screen keeps: its own session's, those that name none,
    // never another session's; a present but empty "sessionKey" does not
    // hide the "sessionId".
    // Each event is traced on the console with its payload's keys: at most
    // the first sixteen, then how many there are, however many it has.
    void theTraceOfAnEventNamesAFewKeys_data()
    {
        // "keys" is how many k-keys follow sessionId. With 15 of them, all 16 keys are listed.
        // With 16 of them there are 17 keys, so only the first 16 are named, followed by "… (17 in
        // all)".
        QTest::addColumn<int>("keys");
        QTest::addColumn<QString>("traced");
        QTest::newRow("a few") << 2 << "[sessionId, k0, k1]";
        QTest::newRow("as many as are named")
            << 15 << "[sessionId, k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14]";
        QTest::newRow("one more") << 16
                                  << "[sessionId, k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, "
                                     "… (17 in all)]";
        QTest::newRow("a hundred thousand")
            << 100000
            << "[sessionId, k0, k1, k2, k3, k4, k5, k6, k7, k8, k9, k10, k11, k12, k13, k14, "
               "… (100001 in all)]";
    }
    void theTraceOfAnEventNamesAFewKeys()
    {
        QFETCH(int, keys);
        QFETCH(QString, traced);
        Json payload = Json::object();
        // sessionId is appended first, then k0 onward, and the expected traces assume this member
        // order is kept.
        json::appendMember(payload, "sessionId", "s1");
        for (int i = 0; i < keys; ++i)
            json::appendMember(payload, "k" + std::to_string(i), i);
        ChatController c(QStringLiteral("s1"), true);
        // Only console output written after this point is searched, so traces from earlier tests
        // cannot match.
        const qsizetype before = testsupport::consoleLog().size();
        c.handleEngineEvent(GavrinAgentEvent{QStringLiteral("agent.status"), std::move(payload)});
        const QString log = QString::fromUtf8(testsupport::consoleLog().mid(before));
        const qsizetype line = log.indexOf(QStringLiteral("[evt-probe] type=agent.status"));
        QVERIFY(line >= 0);
        // Cuts out just the probe line of this event, from its start to the next line break.
        const QString trace = log.mid(line, log.indexOf(QLatin1Char('\n'), line) - line);
        // The expected key list must sit between " keys=" and " stop=-". On failure, the first 300
        // characters of the trace are printed.
        QVERIFY2(trace.contains(QStringLiteral(" keys=") + traced + QStringLiteral(" stop=-")),
                 qPrintable(trace.left(300)));
    }

    void eventOwnership_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("kept");
        // A padded sessionKey is trimmed before matching. An empty sessionKey falls through to
        // sessionId, which here names another session, so the event is dropped. A null sessionKey
        // also falls through, and an event that names no session is kept.
        QTest::newRow("own sessionId") << QByteArray(R"({"sessionId":"s1","delta":"x"})") << true;
        QTest::newRow("own padded sessionKey") << QByteArray(R"({"sessionKey":" s1 ","delta":"x"})") << true;
        QTest::newRow("other session") << QByteArray(R"({"sessionId":"s2","delta":"x"})") << false;
        QTest::newRow("empty key, other id")
            << QByteArray(R"({"sessionKey":"","sessionId":"s2","delta":"x"})") << false;
        QTest::newRow("null key, own id") << QByteArray(R"({"sessionKey":null,"sessionId":"s1","delta":"x"})") << true;
        QTest::newRow("names none") << QByteArray(R"({"delta":"x"})") << true;
    }
    void eventOwnership()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, kept);
        ChatController c(QStringLiteral("s1"), true);
        c.handleEngineEvent(GavrinAgentEvent{QStringLiteral("agent.message_delta"), json::parse(payload).value()});
        // Whether the delta was kept is read from whether a live reply was started.
        QCOMPARE(c.transcript().streamingText.has_value(), kept);
    }

    void draftsIgnoreEvents()
    {
        // An empty session id makes a draft, which applies no events at all: no live text and no
        // messages.
        ChatController draft(QString(), true);
        draft.handleEngineEvent(engineEvent("agent.message_delta", R"({"delta":"x"})"));
        draft.handleEngineEvent(engineEvent("agent.message_end", R"({})"));
        QVERIFY(!draft.transcript().streamingText);
        QVERIFY(draft.transcript().messages.isEmpty());
    }

    void deltas()
    {
        ChatController c(QStringLiteral("s1"), true);
        // A delta of only line breaks starts no live reply. Leading line breaks of a reply are
        // dropped ("\n\nHello" gives "Hello"), but the break inside "\n world" is kept.
        c.handleEngineEvent(engineEvent("agent.message_delta", R"({"delta":"\r\n"})"));
        QVERIFY(!c.transcript().streamingText); // only line breaks: nothing to show yet
        c.handleEngineEvent(engineEvent("agent.message_delta", R"({"delta":"\n\nHello"})"));
        // agent.text_delta carries its text under "text", and a null "delta" falls back to
        // "content". All three pieces join into one live text.
        c.handleEngineEvent(engineEvent("agent.text_delta", R"({"text":"\n world"})"));
        c.handleEngineEvent(engineEvent("agent.message_delta", R"({"delta":null,"content":"!"})"));
        QCOMPARE(c.transcript().streamingText.value(), QStringLiteral("Hello\n world!"));
        // The end event moves the live text into an assistant message and clears the live reply.
        c.handleEngineEvent(engineEvent("agent.message_end", R"({"stop_reason":"end_turn"})"));
        QVERIFY(!c.transcript().streamingText);
        QCOMPARE(assistantTexts(c), QStringList{QStringLiteral("Hello\n world!")});
    }

    void turnEnds_data()
    {
        QTest::addColumn<QString>("buffer");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QStringList>("messages");
        // An interrupt is matched in any letter case. Trailing spaces are trimmed from the
        // streamed text, so "abc  " becomes "abc", a blank line and then the cancel notice. With
        // nothing streamed, the notice stands alone.
        QTest::newRow("interrupted after text")
            << "abc  " << QByteArray(R"({"error":"Interrupted by user"})") << QStringList{"abc\n\n用户已取消"};
        QTest::newRow("interrupted, nothing streamed")
            << "" << QByteArray(R"({"error":"interrupted by user"})") << QStringList{"用户已取消"};
        // An expired login discards the partial text and adds no message. Any other error replaces
        // the partial text with the failure notice. An error of only spaces counts as a normal end
        // and keeps the text.
        QTest::newRow("expired login drops the text")
            << "partial" << QByteArray(R"({"error":"model: HTTP 401 from upstream"})") << QStringList{};
        QTest::newRow("other failure") << "partial" << QByteArray(R"({"error":"boom"})") << QStringList{"生成失败"};
        QTest::newRow("blank error is no error") << "done" << QByteArray(R"({"error":"  "})") << QStringList{"done"};
    }
    void turnEnds()
    {
        QFETCH(QString, buffer);
        QFETCH(QByteArray, end);
        QFETCH(QStringList, messages);
        ChatController c(QStringLiteral("s1"), true);
        // An empty buffer sends no delta, which is how the nothing-streamed case is made.
        if (!buffer.isEmpty())
            c.handleEngineEvent(
                GavrinAgentEvent{QStringLiteral("agent.message_delta"), Json{{"delta", json::toStd(buffer)}}});
        c.handleEngineEvent(GavrinAgentEvent{QStringLiteral("agent.message_end"), json::parse(end).value()});
        QCOMPARE(assistantTexts(c), messages);
        QVERIFY(!c.transcript().streamingText);
    }

    // A live reply that grows publishes nothing: its text grows in place and
    // the deltas of one turn of the loop give one streamingTextGrew(). Showing
    // it, and ending it, are one change of the transcript each.
    void theLiveReplyGrowsWithoutPublishing()
    {
        ChatController c(QStringLiteral("s1"), true);
        QSignalSpy transcript(&c.transcriptProvider(), &ProviderBase::changed);
        QSignalSpy grew(&c, &ChatController::streamingTextGrew);
        c.handleEngineEvent(engineEvent("agent.message_delta", R"({"delta":"第一"})"));
        // The first delta shows the live reply, which is one transcript change. The later deltas
        // below grow it without another change.
        QCOMPARE(transcript.size(), 1);
        for (const char *piece : {R"({"delta":"段"})", R"({"delta":"，"})", R"({"delta":"第二段"})"})
            c.handleEngineEvent(engineEvent("agent.message_delta", piece));
        QCOMPARE(transcript.size(), 1);
        QCOMPARE(c.transcript().streamingText.value(), QStringLiteral("第一段，第二段"));
        // streamingTextGrew is not emitted during the deltas. It comes later from the event loop,
        // once for all three. The 20 ms wait confirms that no second emission follows.
        QCOMPARE(grew.size(), 0);
        QTRY_COMPARE(grew.size(), 1);
        QTest::qWait(20);
        QCOMPARE(grew.size(), 1);

        c.handleEngineEvent(engineEvent("agent.message_end", R"({"stop_reason":"end_turn"})"));
        // Ending the reply is the second and only other transcript change.
        QCOMPARE(transcript.size(), 2);
        QCOMPARE(assistantTexts(c), QStringList{QStringLiteral("第一段，第二段")});
        QVERIFY(!c.transcript().streamingText);
    }

    // A question's tool call is one step: the transcript and the question
    // publish once each, together.
    void aQuestionArrivesAsOneStep()
    {
        ChatController c(QStringLiteral("s1"), true);
        QSignalSpy transcript(&c.transcriptProvider(), &ProviderBase::changed);
        QSignalSpy asks(&c.asksProvider(), &ProviderBase::changed);
        bool bubbleShownWithQuestion = true;
        // Every transcript change checks that the question entry is already set. The &= keeps the
        // flag true only if no change ever showed the bubble without its question.
        connect(&c.transcriptProvider(), &ProviderBase::changed, this,
                [&] { bubbleShownWithQuestion &= c.asks().pendingQuestionEntry.has_value(); });
        c.handleEngineEvent(engineEvent("agent.tool_call", R"({"id":"q1","toolName":"AskUserQuestion",
            "input":{"questions":[{"question":"合同金额？","header":"金额","options":[{"label":"十万"}]}]}})"));
        QCOMPARE(transcript.size(), 1);
        QCOMPARE(asks.size(), 1);
        QVERIFY(bubbleShownWithQuestion);
        QCOMPARE(c.asks().pendingQuestionEntry->toolCallId, QStringLiteral("q1"));
    }

    // Text streamed before a tool call becomes a message of its own, before the bubble.
    void aToolCallSplitsTheReply()
    {
        ChatController c(QStringLiteral("s1"), true);
        c.handleEngineEvent(engineEvent("agent.message_delta", R"({"delta":"先看文件"})"));
        c.handleEngineEvent(
            engineEvent("agent.tool_call", R"({"id":"call_1","toolName":"read","input":{"file_path":"a.md"}})"));
        QCOMPARE(assistantTexts(c), QStringList{QStringLiteral("先看文件")});
        QVERIFY(!c.transcript().streamingText);
        QCOMPARE(c.transcript().toolCallBubbles.size(), 1);
        // The streamed text becomes a message timestamped no later than the tool-call bubble, so
        // it is ordered before the bubble.
        QVERIFY(c.transcript().messages.last().timestamp <= c.transcript().toolCallBubbles.first().timestamp);

        // A ShowCard call adds a result card rather than a second tool-call bubble.
        c.handleEngineEvent(engineEvent("agent.tool_call", R"({"id":"call_2","toolName":"ShowCard",
            "input":{"card_type":"legal_consult","title":"意见","detail":{"content":"x"}}})"));
        QCOMPARE(c.transcript().resultCards.size(), 1);
        QCOMPARE(sessionResultCardsProvider().value().size(), 1); // published by the active screen
        QCOMPARE(c.transcript().toolCallBubbles.size(), 1);
    }

    void approvalRequests_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("toolCallId");
        // The session and tool-call ids are read from the approval object in snake_case or
        // camelCase. A top-level toolCallId wins over the nested one, and "approval" is preferred
        // over "request". A blank sessionKey is skipped in favour of the next key, and a missing
        // id gives an empty string.
        QTest::newRow("nested only") << QByteArray(
                                            R"({"approval":{"session_id":"s9","tool_call_id":"t1","command":"ls"}})")
                                     << "s9"
                                     << "t1";
        QTest::newRow("top level wins")
            << QByteArray(R"({"toolCallId":"top","approval":{"toolCallId":"inner","sessionKey":"s3"}})") << "s3"
            << "top";
        QTest::newRow("approval over request")
            << QByteArray(R"({"request":{"sessionId":"r"},"approval":{"sessionId":"a"}})") << "a"
            << "";
        QTest::newRow("blank key falls to the next") << QByteArray(R"({"sessionKey":" ","session_id":"s4"})") << "s4"
                                                     << "";
        QTest::newRow("names no session") << QByteArray(R"({"toolCallId":"t"})") << ""
                                          << "t";
    }
    void approvalRequests()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, sessionId);
        QFETCH(QString, toolCallId);
        const GavrinApprovalRequest request = ChatApprovalRouter::buildApprovalRequest(json::parse(payload).value());
        QCOMPARE(request.sessionId, sessionId);
        QCOMPARE(request.toolCallId, toolCallId);
    }

    // One screen takes each approval: the named session's, else the one with
    // a turn in flight, else the active one; drafts never.
    void approvalTargets()
    {
        // The router finds these controllers without any explicit registration.
        auto &router = ChatApprovalRouter::instance();
        ChatController a(QStringLiteral("a"), false);
        ChatController b(QStringLiteral("b"), true);
        ChatController draft(QString(), false);
        // A named session resolves only to its own controller: an unknown name gives nullptr
        // rather than falling back to another screen.
        QCOMPARE(router.targetFor(QStringLiteral("a")), &a);
        QCOMPARE(router.targetFor(QStringLiteral("zzz")), nullptr);
        // With no name, b is chosen; a, whose flag is false, and the draft are not. Once b's flag
        // is cleared with setInputs, no controller qualifies.
        QCOMPARE(router.targetFor(QString()), &b);
        b.setInputs(QStringLiteral("b"), false);
        QCOMPARE(router.targetFor(QString()), nullptr);
    }

    void oneApprovalAtATime()
    {
        // A 400 ms timeout keeps the no-decision case short. It is reset to the default at the end
        // of the test.
        ChatApprovalRouter::setTimeoutForTesting(std::chrono::milliseconds(400));
        ChatController c(QStringLiteral("s1"), true);
        std::optional<int> first;
        std::optional<int> second;
        auto waitFirst = [&]() -> QCoro::Task<> {
            first =
                co_await c.waitForApprovalDecision({QStringLiteral("s1"), QStringLiteral("t1"), QStringLiteral("ls")});
        };
        auto waitSecond = [&]() -> QCoro::Task<> {
            second =
                co_await c.waitForApprovalDecision({QStringLiteral("s1"), QStringLiteral("t2"), QStringLiteral("rm")});
        };
        // The first wait runs until it suspends, so an approval is pending before the second wait
        // starts.
        auto r1 = waitFirst();
        QVERIFY(c.asks().isApprovalPending);
        auto r2 = waitSecond();
        // While t1 is pending, the t2 request is not queued: it resolves immediately to 1, and t1
        // stays the pending approval.
        QCOMPARE(second, std::optional<int>(1)); // answered at once
        QCOMPARE(c.asks().pendingApproval->toolCallId, QStringLiteral("t1"));
        // Resolving with 0 completes the first wait with 0 and clears the pending state.
        c.resolveApproval(0);
        QVERIFY(QTest::qWaitFor([&] { return first.has_value(); }, 2000));
        QCOMPARE(*first, 0);
        QVERIFY(!c.asks().isApprovalPending);

        first.reset();
        auto r3 = waitFirst();
        // With no decision, the wait ends after the 400 ms timeout and yields 2. The 3 s bound
        // only limits how long the test waits.
        QVERIFY(QTest::qWaitFor([&] { return first.has_value(); }, 3000));
        QCOMPARE(*first, 2);  // no decision in time
        c.resolveApproval(0); // too late: nothing happens
        QVERIFY(!c.asks().isApprovalPending);
        ChatApprovalRouter::setTimeoutForTesting({});
    }

    void defaultFoldersAreCreatedAndNeverShared()
    {
        const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07"), Qt::ISODate);
        // Two folders made for the same moment never share a path. The second takes the first's
        // path plus "-2", and both exist as directories under the process home's Orvanta folder.
        const QString first = createDefaultWorkspaceFolder(at);
        const QString second = createDefaultWorkspaceFolder(at);
        QVERIFY(QFileInfo(first).isDir());
        QVERIFY(QFileInfo(second).isDir());
        QCOMPARE(second, first + QStringLiteral("-2"));
        QVERIFY(first.startsWith(testsupport::processHome() + QStringLiteral("/Orvanta/")));
    }
};

ORVANTA_TEST_MAIN(TestChatSendRules)
#include "test_chat_send_rules.moc"
