// Documents nested far deeper than any real payload, as engine events, history
// items and tool-server requests can carry them: refused as malformed by the
// one JSON helper, so no parser yields anything from them, nothing recurses
// through them, and the tool server answers a parse error and goes on serving.
#include "core/util/json_depth.h"
#include "core/util/payload_reader.h"
#include "features/chat/models/ask_user_question_parser.h"
#include "features/chat/models/chat_message_processor.h"
#include "features/chat/models/tool_call_parser.h"
#include "features/result_cards/models/result_card_parser.h"
#include "services/mcp/mcp_service.h"
#include "services/mcp/mcp_test_client.h"
#include "support/async_wait.h"
#include "support/test_main.h"

namespace {

constexpr int kDeep = 100000;

QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

QByteArray nestedObjects(int depth)
{
    QByteArray out;
    out.reserve(depth * 6 + 1);
    for (int i = 0; i < depth; ++i)
        out += "{\"a\":";
    out += '1';
    out += QByteArray(depth, '}');
    return out;
}

// The text of a JSON document with `value` (JSON text) spliced in where "@" stands.
QByteArray splice(const char *outer, const QByteArray &value)
{
    QByteArray text(outer);
    text.replace("@", value);
    return text;
}

// A JSON string holding `text`, for documents that carry JSON as text (tool arguments, card content).
QByteArray quoted(const QByteArray &text) { return json::dump(Json(text.toStdString())); }

Json parsed(const QByteArray &text)
{
    const auto v = json::parse(text);
    if (!v)
        throw std::runtime_error("fixture does not parse");
    return *v;
}

} // namespace

class TestDeepDocuments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        McpService::instance().setToolsForTesting({});
        m_uri = testsupport::await(McpService::instance().start());
    }

    void refusedEverywhere_data()
    {
        QTest::addColumn<QByteArray>("deep");
        QTest::newRow("arrays") << nestedArrays(kDeep);
        QTest::newRow("objects") << nestedObjects(kDeep);
        // A member after the deep value makes the parser copy the value while it builds the object.
        QTest::newRow("arrays followed by a member") << splice(R"({"a":@,"b":1})", nestedArrays(kDeep));
        QTest::newRow("objects inside arrays") << splice("[[[@]]]", nestedObjects(kDeep));
        QTest::newRow("one level too deep") << nestedArrays(json::kMaxDepth + 1);
    }

    void refusedEverywhere()
    {
        QFETCH(QByteArray, deep);
        json::ParseError error = json::ParseError::Syntax;
        QVERIFY(!json::parse(deep, &error));
        QCOMPARE(error, json::ParseError::TooDeep);

        // Every place a deep value can sit in a whole payload: the payload is refused.
        for (const char *outer : {R"({"jsonrpc":"2.0","id":@,"method":"ping"})",                  // request id
                                  R"({"toolName":"bash","id":"c1","arguments":@})",               // tool arguments
                                  R"({"message":{"role":"user","content":"x","attachments":@}})", // attachments
                                  R"({"toolName":"ShowCard","arguments":{"card_type":"a","detail":@}})", // card detail
                                  R"([{"message":{"role":"assistant","content":[@]}}])"}) {              // history
            QVERIFY2(!json::parse(splice(outer, deep)), outer);
        }

        // Carried as text inside a sound payload, the deep value is never decoded.
        const QByteArray asText = quoted(deep);
        const Json call = parsed(splice(R"({"toolName":"bash","id":"c1","arguments":@})", asText));
        const auto bubble = ToolCallParser::tryBuildToolCallBubble(call);
        QVERIFY(bubble);
        QCOMPARE(bubble->entries.first().argumentsText, QString::fromUtf8(deep));
        QVERIFY(!payload::normalizeToolDisplayValue(Json(deep.toStdString())).is_structured());
        QCOMPARE(AskUserQuestionParser::parse(call["arguments"]).errorMessage, AskUserQuestionParser::kNotObjectError);

        const Json card = parsed(splice(R"({"toolName":"ShowCard","id":"k","arguments":@})",
                                        quoted(splice(R"({"card_type":"a","detail":@})", deep))));
        QVERIFY(!ResultCardParser::tryBuildFromToolCallEvent(card));
        const Json history = parsed(splice(
            R"([{"message":{"role":"tool_result","tool_name":"ShowCard","tool_call_id":"k","content":@}},
                {"message":{"role":"assistant","content":[{"type":"tool_call","name":"ShowCard","id":"j","arguments":@}]}}])",
            quoted(splice(R"({"card_type":"a","detail":@})", deep))));
        QVERIFY(ResultCardParser::extractHistoryCards(history).isEmpty());
        QCOMPARE(ToolCallParser::extractHistoryToolCallBubbles(history).size(), 0);

        const Json attachments(deep.toStdString());
        QCOMPARE(ChatMessageProcessor::deserializeHistoryAttachments(&attachments),
                 QStringList{QString::fromUtf8(deep)});

        // The tool server: a parse error for the deep id, then the next request is served.
        const Json refused = testsupport::await(
            mcptest::postJson(QUrl(m_uri), splice(R"({"jsonrpc":"2.0","id":@,"method":"ping"})", deep)));
        QCOMPARE(
            json::dump(refused),
            QByteArray(
                R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: nested too deeply"}})"));
        const Json ping = mcptest::rpc(m_uri, {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "ping"}});
        QCOMPARE(json::dump(ping), QByteArray(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
    }

    // Real payloads stay far below the limit; one at the limit is read whole,
    // also where a parser decodes JSON text found inside it (twice the depth).
    void atTheLimitIsRead()
    {
        const int inner = json::kMaxDepth - 3;
        const QByteArray atLimit = splice(R"({"name":"bash","input":{"x":@}})", nestedArrays(inner));
        const auto value = json::parse(atLimit);
        QVERIFY(value);
        const auto bubble = ToolCallParser::tryBuildToolCallBubble(*value);
        QVERIFY(bubble);
        QVERIFY(bubble->entries.first().argumentsText.startsWith(QLatin1String("{\n  \"x\": [")));

        // JSON text at the bottom of a value at the limit.
        QByteArray doubled = nestedArrays(inner);
        doubled.insert(inner, quoted(nestedArrays(inner)));
        const auto outer = json::parse(splice(R"({"name":"bash","input":{"x":@}})", doubled));
        QVERIFY(outer);
        const Json normalized = payload::normalizeToolDisplayValue(*outer);
        QVERIFY(json::dump(normalized).count('[') == 2 * inner);
        QVERIFY(ToolCallParser::tryBuildToolCallBubble(*outer));

        const QByteArray answered = json::dump(
            mcptest::rpc(m_uri, parsed(splice(R"({"jsonrpc":"2.0","id":@,"method":"ping"})", nestedArrays(inner)))));
        QVERIFY(answered.startsWith(R"({"jsonrpc":"2.0","id":[[[)"));
    }

    // The depth counter is not fooled by brackets inside strings.
    void bracketsInStringsDoNotCount()
    {
        const QByteArray text = "[\"" + QByteArray(kDeep, '[') + "\\\"" + QByteArray(kDeep, '{') + "\"]";
        QVERIFY(json::parse(text));
        QVERIFY(!json::nestsDeeperThan(text, 1));
        QVERIFY(json::nestsDeeperThan("[[", 1));
    }

private:
    QString m_uri;
};

ORVANTA_TEST_MAIN(TestDeepDocuments)
#include "test_deep_documents.moc"
