/*
 * Reads one recorded engine history from a test data file and checks what the chat's parsers make
 * of it. initTestCase loads and parses the file once; each test then maps the same array: into
 * chat messages, into tool-call bubbles and into result cards. Together they show which items
 * become visible messages, which become bubbles, and that a card call yields exactly one card.
 */
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/result_cards/models/result_card_parser.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QFile>

// One whole session history in the engine's shape: text, tool calls with
// results, a card call and its result under one id, an answered question and
// an interrupted turn.
class TestHistoryMapping : public QObject {
    Q_OBJECT

    Json m_history;

private Q_SLOTS:
    void initTestCase()
    {
        // The file is found under the test data directory, so the test does not depend on the
        // working directory.
        QFile file(testsupport::testDataDir() + QStringLiteral("/chat/engine_history.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<Json> parsed = json::parse(file.readAll());
        QVERIFY(parsed && parsed->is_array());
        m_history = *parsed;
    }

    void messages()
    {
        QList<Message> messages;
        for (const Json &item : m_history) {
            // Items that map to no message are skipped, which is why ids m3 to m6 and m8 are
            // absent from the summary.
            if (auto message = ChatMessageProcessor::mapHistoryItemToMessage(item))
                messages << *message;
        }
        QStringList summary;
        for (const Message &m : messages)
            summary << m.id + QLatin1Char('|') + m.role + QLatin1Char('|') + m.content;
        QCOMPARE(summary, (QStringList{
                              QStringLiteral("m1|user|请审阅"),
                              QStringLiteral("m2|assistant|我先看一下文件。"),
                              QStringLiteral("m7|assistant|审阅完成。"),
                              QStringLiteral("m9|user|再详细一些"),
                              QStringLiteral("m10|assistant|第一条风险是\n\n用户已取消"),
                          }));
        QCOMPARE(messages[0].attachments, std::optional<QString>(QStringLiteral("[\"/a/x.pdf\",\"/a/y.docx\"]")));
        QCOMPARE(messages[0].sessionKey, QStringLiteral("s-42"));
        // The timestamp is compared in milliseconds since the epoch.
        QCOMPARE(messages[0].timestamp.msecsSinceEpoch(), qint64(1741050902000));
        QVERIFY(!messages[1].attachments);
        QVERIFY(ChatMessageProcessor::hasTrailingUserCancelledLabel(messages.last().content));
    }

    void toolCallBubbles()
    {
        const QList<ToolCallBubbleData> bubbles = ToolCallParser::extractHistoryToolCallBubbles(m_history);
        QCOMPARE(bubbles.size(), 3);
        const ToolCallEntry &bash = bubbles[0].entries.first();
        QCOMPARE(bash.toolCallId, QStringLiteral("call_bash"));
        QCOMPARE(bash.argumentsText, QStringLiteral("ls /a"));
        QCOMPARE(bash.resultText, std::optional<QString>(QStringLiteral("x.pdf\ny.docx")));
        const ToolCallEntry &read = bubbles[1].entries.first();
        QCOMPARE(read.argumentsText, QStringLiteral("/a/x.pdf"));
        QVERIFY(!read.resultText);
        // The bash and read calls share one bubble id.
        QCOMPARE(bubbles[0].id, bubbles[1].id);

        const ToolCallEntry &question = bubbles[2].entries.first();
        QCOMPARE(question.toolName, QStringLiteral("askuserquestion"));
        QVERIFY(question.argumentsText.isEmpty());
        QVERIFY(!question.questionData.hasError);
        QCOMPARE(question.questionData.items.size(), 2);
        QCOMPARE(question.questionData.items[0].header, std::optional<QString>(QStringLiteral("范围")));
        QVERIFY(question.questionData.items[0].multiSelect);
        QCOMPARE(question.questionData.items[0].options.size(), 2);
        QCOMPARE(question.questionData.items[1].placeholder, std::optional<QString>(QStringLiteral("可不填")));
        // An unanswered item is shown with a placeholder after its arrow instead of being left
        // out.
        QCOMPARE(question.resultText,
                 std::optional<QString>(QStringLiteral("· q-0 → 违约责任, 付款条款\n· q-1 → (未作答)")));

        // Consecutive bubbles merge into one in time order.
        ToolCallBubbleData merged = bubbles[0];
        // Folding each bubble into the previous one keeps every entry in order and the first
        // bubble's id.
        for (qsizetype i = 1; i < bubbles.size(); ++i)
            merged = merged.mergedWith(bubbles[i]);
        QCOMPARE(merged.entries.size(), 3);
        QCOMPARE(merged.id, bubbles[0].id);
    }

    void exactlyOneCard()
    {
        const QList<ResultCardData> cards = ResultCardParser::extractHistoryCards(m_history);
        QCOMPARE(cards.size(), 1);
        // The card's id is the id of the tool call that produced it.
        QCOMPARE(cards[0].id, QStringLiteral("call_card"));
        QCOMPARE(cards[0].cardType, QStringLiteral("contract_review"));
        QCOMPARE(cards[0].summary, QStringLiteral("发现 2 处风险"));
        QCOMPARE(cards[0].timestamp.msecsSinceEpoch(), qint64(1741050909000)); // built from the stored result
        QCOMPARE(cards[0].detail->value()["risks"].get<int>(), 2);
    }
};

ORVANTA_TEST_MAIN(TestHistoryMapping)
#include "test_history_mapping.moc"
