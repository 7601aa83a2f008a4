/*
 * Tests how ToolCallParser turns engine tool-call payloads into chat bubbles and how
 * AskUserQuestionParser reads question arguments. The tests cover building one bubble from a live
 * payload, attaching results by call id, extracting bubbles and result text from a history list,
 * merging bubbles, and surviving malformed input. Each `_data` slot declares columns and rows, and
 * the matching slot reads them back by name with QFETCH, so column names and order must agree.
 * Synthetic bubble ids follow the pattern tool_call_<index>_<microseconds since epoch>, and
 * several checks depend on that shape.
 */
#include "chat_test_json.h"
#include "features/chat/models/ask_user_question_parser.h"
#include "features/chat/models/tool_call_parser.h"
#include "support/test_main.h"

using chattest::J;

// QObject subclass whose private slots QTest runs in declaration order; each `_data` slot feeds
// the same-named slot after it.
class TestToolCallParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One live call: the tool name, the call id ("" = synthetic) and the arguments text.
    void buildsOneEntry_data()
    {
        // name is the expected bubble and entry tool name, always lower-case in these rows.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("callId");
        QTest::addColumn<QString>("arguments");

        // The tool name is lower-cased ("Bash" becomes "bash") and the id is trimmed (" c1 "
        // becomes "c1"). From an input object holding command and content, only the command text
        // is shown.
        QTest::newRow("command with content dropped")
            << "{'toolName':'Bash','id':' c1 ','input':{'command':'echo hi','content':'big'}}"
            << "bash"
            << "c1"
            << "echo hi";
        // This row and the next ones each use a different spelling of the name, id and arguments
        // keys, and each spelling must be recognised.
        QTest::newRow("tool_name / toolCallId / arguments")
            << "{'tool_name':'grep','toolCallId':'c2','arguments':{'cmd':'grep -r x'}}"
            << "grep"
            << "c2"
            << "grep -r x";
        QTest::newRow("name / tool_call_id / params") << "{'name':'Run','tool_call_id':'c3','params':{'script':'ls'}}"
                                                      << "run"
                                                      << "c3"
                                                      << "ls";
        QTest::newRow("tool / callId / toolInput") << "{'tool':'sh','callId':'c4','toolInput':{'shellCommand':'pwd'}}"
                                                   << "sh"
                                                   << "c4"
                                                   << "pwd";
        QTest::newRow("commandName / call_id / tool_input")
            << "{'commandName':'x','call_id':'c5','tool_input':{'shell_command':'a'}}"
            << "x"
            << "c5"
            << "a";
        // No id key is given, so the expected callId is empty and the entry takes the synthetic
        // bubble id.
        QTest::newRow("command_name / rawCommand") << "{'command_name':'y','input':{'rawCommand':'b'}}"
                                                   << "y"
                                                   << ""
                                                   << "b";
        QTest::newRow("raw_command") << "{'name':'z','input':{'raw_command':'c'}}"
                                     << "z"
                                     << ""
                                     << "c";
        // The whitespace-only toolName is skipped and name is used; the empty id is skipped in
        // favour of callId. With no arguments-like key, the whole payload is shown as indented
        // JSON, where the blank toolName value appears trimmed to "".
        QTest::newRow("blank name falls through") << "{'toolName':'  ','name':'Edit','id':'','callId':'c6'}"
                                                  << "edit"
                                                  << "c6"
                                                  << "{\n  \"toolName\": \"\",\n  \"name\": \"Edit\",\n"
                                                     "  \"id\": \"\",\n  \"callId\": \"c6\"\n}";
        // Without any name key the generic name tool_call is used, and a lone path argument is
        // shown as the bare path.
        QTest::newRow("no name key") << "{'input':{'path':'/tmp/a'}}"
                                     << "tool_call"
                                     << ""
                                     << "/tmp/a";
        // A null input does not end the search; the next arguments key in priority order is read.
        QTest::newRow("null input uses the next key") << "{'name':'t','input':null,'arguments':{'command':'k'}}"
                                                      << "t"
                                                      << ""
                                                      << "k";
        // A command given as a word list is joined with single spaces: ["git","status"] becomes
        // "git status".
        QTest::newRow("command as word list") << "{'name':'bash','input':{'command':['git','status']}}"
                                              << "bash"
                                              << ""
                                              << "git status";
        // A one-element list holding an object is unwrapped, and that object's cmd value is shown.
        QTest::newRow("single-element list") << "{'name':'bash','input':{'command':[{'cmd':'q'}]}}"
                                             << "bash"
                                             << ""
                                             << "q";
        // Several arguments are shown as JSON indented by two spaces, in key order. A content key
        // nested inside an object is dropped too, and non-ASCII text is kept unescaped.
        QTest::newRow("several arguments as indented JSON")
            << "{'name':'search','input':{'query':'合同','limit':5,'nested':{'content':'x','ok':[true]}}}"
            << "search"
            << ""
            << "{\n  \"query\": \"合同\",\n  \"limit\": 5,\n  \"nested\": {\n    \"ok\": [\n      true\n    ]\n  }\n}";
        // Arguments given as JSON text, with spaces around it, are trimmed and parsed, then
        // treated like an object, so only the command is shown.
        QTest::newRow("arguments as JSON text") << "{'name':'bash','arguments':' {\\'command\\':\\'ls -la\\'} '}"
                                                << "bash"
                                                << ""
                                                << "ls -la";
        // Unlike object input, arguments that were parsed from JSON text keep their content entry.
        QTest::newRow("JSON text keeps content entries")
            << "{'name':'write','arguments':'{\\'content\\':\\'body\\',\\'path\\':\\'/p\\'}'}"
            << "write"
            << ""
            << "{\n  \"content\": \"body\",\n  \"path\": \"/p\"\n}";
        // Input text that does not parse as JSON is shown as it stands.
        QTest::newRow("not JSON shown cleaned") << "{'name':'t','input':'{not json}'}"
                                                << "t"
                                                << ""
                                                << "{not json}";
        // Escaped quotes in non-JSON input text are shown as plain double quotes. The escape
        // layers here belong to the C++ literal and to the test's JSON text, so only the expected
        // column shows the final characters.
        QTest::newRow("escaped quotes cleaned")
            << "{'name':'t','input':'say \\\\\\'hi\\\\\\' and \\\\\\\\\\\\\\'x\\\\\\\\n'}"
            << "t"
            << ""
            << "say \"hi\" and \"x\\n";
        // For a read call, the file_path argument alone is shown.
        QTest::newRow("read shows the path") << "{'name':'Read','input':{'file_path':'/a/b.txt'}}"
                                             << "read"
                                             << ""
                                             << "/a/b.txt";
        // An askuserquestion call gets empty argument text. Its question content is carried
        // separately in the entry's questionData, as historyBubbles checks.
        QTest::newRow("hidden askuserquestion") << "{'name':'AskUserQuestion','input':{'questions':[]}}"
                                                << "askuserquestion"
                                                << ""
                                                << "";
        // A deferexecutetool call whose input (here JSON text) names a browser tool takes that
        // tool's lower-cased name, and shows no arguments.
        QTest::newRow("defer to a browser tool")
            << "{'name':'deferexecutetool','input':'{\\'tool_name\\':\\'Browser_Navigate\\',\\'url\\':\\'x\\'}'}"
            << "browser_navigate"
            << ""
            << "";
        // Deferring to a tool that is not a browser tool keeps the deferexecutetool name, and the
        // argument text is still empty.
        QTest::newRow("defer to another tool") << "{'name':'DeferExecuteTool','input':{'tool_name':'bash'}}"
                                               << "deferexecutetool"
                                               << ""
                                               << "";
        // A browser tool called directly shows no argument text either.
        QTest::newRow("browser tool directly") << "{'name':'browser_find','input':{'q':'x'}}"
                                               << "browser_find"
                                               << ""
                                               << "";
        // A payload that is not an object still yields one generic tool_call entry: a string is
        // shown as its text, a number as its digits.
        QTest::newRow("payload that is a text") << "'plain'"
                                                << "tool_call"
                                                << ""
                                                << "plain";
        QTest::newRow("payload that is a number") << "12"
                                                  << "tool_call"
                                                  << ""
                                                  << "12";
        // input is chosen although arguments comes first in the payload, so a fixed key priority
        // decides rather than key order.
        QTest::newRow("input before arguments") << "{'name':'t','arguments':{'command':'a'},'input':{'command':'b'}}"
                                                << "t"
                                                << ""
                                                << "b";
        // An empty arguments object is shown as "{}", not as an empty string.
        QTest::newRow("empty arguments object") << "{'name':'t','input':{}}"
                                                << "t"
                                                << ""
                                                << "{}";
        // An empty word list is not joined into an empty string; the arguments object is shown as
        // indented JSON instead.
        QTest::newRow("empty word list") << "{'name':'t','input':{'command':[]}}"
                                         << "t"
                                         << ""
                                         << "{\n  \"command\": []\n}";
    }
    // Every row is built with no results map, no timestamp and index 3. Hence no entry has a
    // result, and only the id prefix tool_call_3_ is checked. Where the expected callId is empty,
    // the entry must carry the bubble id itself.
    void buildsOneEntry()
    {
        QFETCH(QString, payload);
        QFETCH(QString, name);
        QFETCH(QString, callId);
        QFETCH(QString, arguments);
        const auto bubble =
            ToolCallParser::tryBuildToolCallBubble(J(payload.toUtf8().constData()), nullptr, std::nullopt, 3);
        QVERIFY(bubble);
        QCOMPARE(bubble->entries.size(), 1);
        const ToolCallEntry &entry = bubble->entries.first();
        QCOMPARE(bubble->toolName, name);
        QCOMPARE(entry.toolName, name);
        QCOMPARE(entry.toolCallId, callId.isEmpty() ? bubble->id : callId);
        QCOMPARE(entry.argumentsText, arguments);
        QVERIFY(!entry.resultText);
        QVERIFY(bubble->id.startsWith(QStringLiteral("tool_call_3_")));
    }

    // Payloads that must produce no bubble at all: an empty object, null, and a ShowCard call.
    void nothingForEmptyOrCardCalls_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("empty map") << "{}";
        QTest::newRow("null") << "null";
        QTest::newRow("ShowCard") << "{'tool':'ShowCard','input':{}}";
        // ShowCard is matched after trimming and ignoring case, so " SHOWCARD " is dropped as
        // well.
        QTest::newRow("showcard with blanks") << "{'name':' SHOWCARD '}";
    }
    void nothingForEmptyOrCardCalls()
    {
        QFETCH(QString, payload);
        // Only the payload is passed; the remaining arguments take their defaults.
        QVERIFY(!ToolCallParser::tryBuildToolCallBubble(J(payload.toUtf8().constData())));
    }

    // With a timestamp of 1700000000000123 µs, index 0 gives tool_call_0_1700000000000123 and
    // index 1 gives tool_call_1_…. So the index alone separates calls made at the same instant.
    // The timestamp is copied onto the bubble, and an entry without an id takes the bubble id.
    void syntheticIds()
    {
        const Json call = J("{'name':'bash','input':{'command':'x'}}");
        const LocalDateTime at = LocalDateTime::fromMicrosecondsSinceEpoch(1700000000000123);
        const auto a = ToolCallParser::tryBuildToolCallBubble(call, nullptr, at, 0);
        const auto b = ToolCallParser::tryBuildToolCallBubble(call, nullptr, at, 1);
        QCOMPARE(a->id, QStringLiteral("tool_call_0_1700000000000123"));
        QCOMPARE(b->id, QStringLiteral("tool_call_1_1700000000000123"));
        QCOMPARE(a->timestamp, at);
        QCOMPARE(a->entries.first().toolCallId, a->id);
    }

    // Results are looked up by call id. bash call c1 gets "out". read call r1 gets nothing even
    // though a result is stored under r1, because read results are not attached. The unknown id c9
    // gets nothing.
    void resultsAttachedByCallId()
    {
        const QHash<QString, QString> results{{QStringLiteral("c1"), QStringLiteral("out")},
                                              {QStringLiteral("r1"), QStringLiteral("file")}};
        const auto bash = ToolCallParser::tryBuildToolCallBubble(J("{'name':'bash','id':'c1'}"), &results);
        QCOMPARE(bash->entries.first().resultText, std::optional<QString>(QStringLiteral("out")));
        const auto read = ToolCallParser::tryBuildToolCallBubble(J("{'name':'read','id':'r1'}"), &results);
        QVERIFY(!read->entries.first().resultText);
        const auto other = ToolCallParser::tryBuildToolCallBubble(J("{'name':'bash','id':'c9'}"), &results);
        QVERIFY(!other->entries.first().resultText);
    }

    // Non-object items ('junk', 5, null) are skipped, and ShowCard call s1 makes no bubble, so
    // calls c1 through c5 give five bubbles. Results may come before their call (c3 at 1003, its
    // call at 1004). A result's tool_call_id may sit on the item rather than the message, and the
    // role is matched regardless of case.
    void historyBubbles()
    {
        const Json history = J(
            "[{'timestamp':1000,'message':{'role':'assistant','content':[{'type':'text','text':'先看看'},"
            "  {'type':'tool_call','id':'c1','name':'bash','arguments':{'command':'ls'}},"
            "  {'type':'tool_call','id':'c2','name':'Read','arguments':{'path':'/a'}},"
            "  {'type':'tool_call','id':'s1','name':'ShowCard','arguments':{'card_type':'x'}}]}},"
            " {'timestamp':1001,'message':{'role':'tool_result','tool_call_id':'c1','tool_name':'bash','content':[{'type':'text','text':' ok '}]}},"
            " {'timestamp':1002,'message':{'role':'tool_result','tool_call_id':'c2','tool_name':'read','content':'file body'}},"
            " {'timestamp':1003,'tool_call_id':'c3','message':{'role':'TOOL_RESULT','name':'grep','content':{'hits':2}}},"
            " {'timestamp':1004,'tool_calls':[[{'id':'c3','name':'grep','input':{'pattern':'x','path':'/'}}]],"
            "  'message':{'role':'assistant','toolCall':{'id':'c4','name':'bash','input':{'command':'pwd'}}}},"
            " {'timestamp':1005,'message':{'role':'tool_result','tool_call_id':'c1','tool_name':'bash','content':'later'}},"
            " 'junk', 5, null,"
            " {'timestamp':1006,'message':{'role':'assistant','content':[{'type':'tool_use','id':'c5','name':'AskUserQuestion',"
            "  'input':{'questions':[{'question':'哪一个?','options':['A','B']}]}}]}},"
            " {'timestamp':1007,'message':{'role':'tool_result','tool_call_id':'c5','tool_name':'askuserquestion','content':'· q-0 → A'}}]");
        // History items carry timestamps in milliseconds.
        const QList<ToolCallBubbleData> bubbles = ToolCallParser::extractHistoryToolCallBubbles(history);
        QCOMPARE(bubbles.size(), 5);
        // Item index 0 at 1000 ms becomes 1000000 µs, hence tool_call_0_1000000.
        QCOMPARE(bubbles[0].id, QStringLiteral("tool_call_0_1000000"));
        QCOMPARE(bubbles[1].id, bubbles[0].id); // same item, same id
        QCOMPARE(bubbles[0].entries.first().toolCallId, QStringLiteral("c1"));
        // Call c1 has two results (" ok " at 1001 and "later" at 1005); the later one replaces the
        // earlier.
        QCOMPARE(bubbles[0].entries.first().resultText, std::optional<QString>(QStringLiteral("later")));
        QCOMPARE(bubbles[1].entries.first().toolName, QStringLiteral("read"));
        QVERIFY(!bubbles[1].entries.first().resultText);
        // c3 comes from the item's nested tool_calls list [[…]], and its object result {'hits':2}
        // is shown as indented JSON.
        QCOMPARE(bubbles[2].entries.first().toolCallId, QStringLiteral("c3"));
        QCOMPARE(bubbles[2].entries.first().argumentsText,
                 QStringLiteral("{\n  \"pattern\": \"x\",\n  \"path\": \"/\"\n}"));
        QCOMPARE(bubbles[2].entries.first().resultText, std::optional<QString>(QStringLiteral("{\n  \"hits\": 2\n}")));
        // c4 is read from message.toolCall of the same item, after the item's tool_calls entries;
        // it keeps the item's 1004 ms time.
        QCOMPARE(bubbles[3].entries.first().toolCallId, QStringLiteral("c4"));
        QCOMPARE(bubbles[3].timestamp.msecsSinceEpoch(), qint64(1004));
        // The askuserquestion call keeps empty argument text, yet still has its result attached
        // and its questions parsed into questionData.
        const ToolCallEntry &question = bubbles[4].entries.first();
        QCOMPARE(question.toolName, QStringLiteral("askuserquestion"));
        QCOMPARE(question.argumentsText, QString());
        QCOMPARE(question.resultText, std::optional<QString>(QStringLiteral("· q-0 → A")));
        QCOMPARE(question.questionData.items.size(), 1);
        QCOMPARE(question.questionData.items.first().options.size(), 2);
    }

    // extractToolResultText takes both the item and its message. The rows show the order in which
    // places are tried and how each kind of value is turned into text.
    void resultTexts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        // A list of text parts yields the text of its part, here "ok".
        QTest::newRow("list of text parts") << "{'message':{'content':[{'type':'text','text':'ok'}]}}"
                                            << "ok";
        QTest::newRow("object without text") << "{'message':{'content':{'a':1}}}"
                                             << "{\n  \"a\": 1\n}";
        // stdout is used and trimmed, " out " becoming "out".
        QTest::newRow("stdout") << "{'message':{'stdout':' out '}}"
                                << "out";
        // An empty content string counts as missing, so stderr is read next.
        QTest::newRow("empty content falls through") << "{'message':{'content':'','stderr':'err'}}"
                                                     << "err";
        // Item-level keys are read once the message gives nothing, result among them.
        QTest::newRow("item result") << "{'result':'r','message':{}}"
                                     << "r";
        // At item level, output is preferred to content, and the number 7 is shown as "7".
        QTest::newRow("item content last") << "{'content':'c','output':7,'message':{}}"
                                           << "7";
        // When nothing yields text, the result is the empty string rather than a failure.
        QTest::newRow("nothing") << "{'message':{'content':null}}"
                                 << "";
        // A string value inside an object result is decoded when it holds JSON, so '[1]' is shown
        // as an array.
        QTest::newRow("JSON text in an object is decoded") << "{'message':{'content':{'v':'[1]'}}}"
                                                           << "{\n  \"v\": [\n    1\n  ]\n}";
    }
    void resultTexts()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        const Json parsed = J(item.toUtf8().constData());
        QCOMPARE(ToolCallParser::extractToolResultText(parsed, parsed["message"]), text);
    }

    // A result is attached to the call "x" only when its tool shows results.
    void historyResultAttachment_data()
    {
        // Each result message is placed after one assistant item that calls bash with id x; see
        // the slot below.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected"); // "" means: none attached
        // A bash result is attached to call x.
        QTest::newRow("bash") << "{'role':'tool_result','tool_call_id':'x','tool_name':'bash','content':'r'}"
                              << "r";
        // Results whose tool is ShowCard are not attached.
        QTest::newRow("ShowCard") << "{'role':'tool_result','tool_call_id':'x','tool_name':'ShowCard','content':'r'}"
                                  << "";
        // The tool name is also read from toolName and trimmed, and WebFetch results are not
        // attached.
        QTest::newRow("webfetch") << "{'role':'tool_result','tool_call_id':'x','toolName':' WebFetch ','content':'r'}"
                                  << "";
        // This row's text closes the message object early, so tool_name sits on the history item
        // instead of the message. The item's tool name is consulted, and skill results are not
        // attached.
        QTest::newRow("skill by the item's name")
            << "{'role':'tool_result','tool_call_id':'x','content':'r'},'tool_name':'skill'"
            << "";
        // A blank call id is not treated as matching x.
        QTest::newRow("blank call id") << "{'role':'tool_result','tool_call_id':' ','tool_name':'bash','content':'r'}"
                                       << "";
    }
    void historyResultAttachment()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        // Result items make no bubble of their own, so exactly one bubble (call x) is expected.
        const QString history = QStringLiteral("[{'message':{'role':'assistant','toolCall':{'id':'x','name':'bash'}}},"
                                               "{'message':") +
                                result + QStringLiteral("}]");
        const QList<ToolCallBubbleData> bubbles =
            ToolCallParser::extractHistoryToolCallBubbles(J(history.toUtf8().constData()));
        QCOMPARE(bubbles.size(), 1);
        QCOMPARE(bubbles.first().entries.first().resultText.value_or(QString()), expected);
        // Presence is checked separately, because value_or alone cannot tell "no result" from an
        // attached empty string.
        QCOMPARE(bubbles.first().entries.first().resultText.has_value(), !expected.isEmpty());
    }

    // Merging keeps the first bubble's id and timestamp, and normalises its padded " Bash " name
    // to "bash". Entries are appended in order. Merging a again adds its entry a second time,
    // giving three entries, so duplicates are not removed.
    void mergeKeepsFirstIdAndTime()
    {
        const auto a = ToolCallParser::tryBuildToolCallBubble(J("{'name':' Bash ','id':'1'}"), nullptr,
                                                              LocalDateTime::fromMSecsSinceEpoch(10), 0);
        const auto b = ToolCallParser::tryBuildToolCallBubble(J("{'name':'read','id':'2'}"), nullptr,
                                                              LocalDateTime::fromMSecsSinceEpoch(20), 1);
        ToolCallBubbleData first = *a;
        first.toolName = QStringLiteral(" Bash ");
        const ToolCallBubbleData merged = first.mergedWith(*b).mergedWith(*a);
        QCOMPARE(merged.id, a->id);
        QCOMPARE(merged.timestamp, a->timestamp);
        QCOMPARE(merged.toolName, QStringLiteral("bash"));
        QCOMPARE(merged.entries.size(), 3);
        QCOMPARE(merged.entries[1].toolCallId, QStringLiteral("2"));
    }

    // Malformed engine input never throws and never crashes.
    void malformedInputYieldsNothingOrAGenericCall_data()
    {
        // Odd shapes that the extractors must walk without throwing: mixed arrays, 300 levels of
        // nesting, and keys holding values of unexpected kinds.
        QTest::addColumn<QString>("value");
        QTest::newRow("array") << "[1,[2,[3]],{'x':null}]";
        QTest::newRow("deep nesting") << QString(QStringLiteral("[").repeated(300) + QStringLiteral("]").repeated(300));
        QTest::newRow("message list") << "[{'message':[1]},{'message':{'role':5,'content':[null,{'type':7}]}}]";
        QTest::newRow("holders of odd kinds") << "[{'toolCall':true,'tool_calls':'x','message':{'toolCalls':1.5}}]";
        QTest::newRow("result with odd ids") << "[{'message':{'role':'tool_result','tool_call_id':{},'name':[]}}]";
        QTest::newRow("bool") << "true";
        QTest::newRow("string") << "'[{\\'toolCall\\':1}]'";
    }
    void malformedInputYieldsNothingOrAGenericCall()
    {
        QFETCH(QString, value);
        const Json parsed = J(value.toUtf8().constData());
        // Every entry point is run on the same value. Catching std::exception turns a throw into a
        // named test failure instead of an abort.
        try {
            (void)ToolCallParser::extractHistoryToolCallBubbles(parsed);
            (void)ToolCallParser::tryBuildToolCallBubble(parsed);
            (void)ToolCallParser::formatToolArguments(parsed);
            (void)AskUserQuestionParser::parse(parsed);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        // A bare string in history yields no bubbles, although tryBuildToolCallBubble turns a
        // string into a generic call (row "payload that is a text").
        QCOMPARE(ToolCallParser::extractHistoryToolCallBubbles(J("'x'")).size(), 0);
    }

    void questionParse_data()
    {
        // The error messages are compared verbatim, so changing the parser's wording breaks these
        // rows.
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<QStringList>("questions");

        // When the data cannot be read at all, the result holds one error item whose question is
        // the error message itself, so the item list is never empty.
        QTest::newRow("not an object") << "[1]" << true << "用户提问数据格式错误：不是对象类型"
                                       << QStringList{QStringLiteral("用户提问数据格式错误：不是对象类型")};
        QTest::newRow("plain text") << "'你好'" << true << "用户提问数据格式错误：不是对象类型"
                                    << QStringList{QStringLiteral("用户提问数据格式错误：不是对象类型")};
        QTest::newRow("empty questions") << "{'questions':[]}" << true
                                         << "用户提问数据格式错误：questions 字段缺失或为空"
                                         << QStringList{
                                                QStringLiteral("用户提问数据格式错误：questions 字段缺失或为空")};
        QTest::newRow("questions not a list")
            << "{'questions':{'question':'x'}}" << true << "用户提问数据格式错误：questions 字段缺失或为空"
            << QStringList{QStringLiteral("用户提问数据格式错误：questions 字段缺失或为空")};
        QTest::newRow("missing questions")
            << "{}" << true << "用户提问数据格式错误：questions 字段缺失或为空"
            << QStringList{QStringLiteral("用户提问数据格式错误：questions 字段缺失或为空")};
        // The valid item is kept with its question trimmed, and the number becomes an error item
        // in its place. The top-level message then reports a partial failure.
        QTest::newRow("one good, one number")
            << "{'questions':[{'question':' 选哪个 '},3]}" << true << "部分用户提问项格式错误"
            << QStringList{QStringLiteral("选哪个"), QStringLiteral("用户提问项格式错误：不是对象类型")};
        // A whitespace-only question turns that item into an error item, even though it has a
        // header.
        QTest::newRow("blank question") << "{'questions':[{'question':'  ','header':'h'}]}" << true
                                        << "部分用户提问项格式错误"
                                        << QStringList{QStringLiteral("用户提问项缺少 question 字段")};
        // Arguments given as JSON text are parsed and read like an object.
        QTest::newRow("JSON text of an object")
            << "'{\\'questions\\':[{\\'question\\':\\'q\\'}]}'" << false << "" << QStringList{QStringLiteral("q")};
        // The parse failure is a flag: a question headed "解析错误" is an ordinary one.
        QTest::newRow("header named like the error marker") << "{'questions':[{'question':'q','header':'解析错误'}]}"
                                                            << false << "" << QStringList{QStringLiteral("q")};
    }
    // Also checks that errorMessage is present exactly when hasError is set.
    void questionParse()
    {
        QFETCH(QString, arguments);
        QFETCH(bool, hasError);
        QFETCH(QString, errorMessage);
        QFETCH(QStringList, questions);
        const AskUserQuestionData data = AskUserQuestionParser::parse(J(arguments.toUtf8().constData()));
        QCOMPARE(data.hasError, hasError);
        QCOMPARE(data.errorMessage.value_or(QString()), errorMessage);
        QCOMPARE(data.errorMessage.has_value(), hasError);
        QStringList got;
        for (const auto &item : data.items)
            got << item.question;
        QCOMPARE(got, questions);
        // Error items carry the marker header and nothing else: no options, single select and no
        // placeholder.
        for (const auto &item : data.items) {
            if (item.isError()) {
                QCOMPARE(*item.header, QStringLiteral("解析错误"));
                QVERIFY(item.options.isEmpty());
                QVERIFY(!item.multiSelect);
                QVERIFY(!item.placeholder);
            }
        }
    }

    // Header is trimmed. multiSelect is true for true, 1, "Yes" and " y ", and false for 2 and
    // "no". Options take strings (trimmed) and objects' labels; blank ones and objects without a
    // label are dropped, and a number becomes its text.
    void questionFields()
    {
        const AskUserQuestionData data = AskUserQuestionParser::parse(J(
            "{'questions':[{'question':'q1','header':' 头 ','multiSelect':'Yes','placeholder':' ',"
            "'freeTextPlaceholder':'ignored','options':[' A ',{'label':'B'},{'label':'  '},'',7,{'x':1}]},"
            "{'question':'q2','multiSelect':2,'freeTextPlaceholder':' 写点什么 ','options':['  ']},"
            "{'question':'q3','multiSelect':true,'options':'A,B'},"
            "{'question':'q4','multiSelect':1},{'question':'q5','multiSelect':' y '},{'question':'q6','multiSelect':'no'},"
            "{'question':'q7','placeholder':null,'freeTextPlaceholder':' 备注 '}]}"));
        QVERIFY(!data.hasError);
        QCOMPARE(data.items.size(), 7);
        const AskUserQuestionItem &first = data.items[0];
        QCOMPARE(first.header, std::optional<QString>(QStringLiteral("头")));
        QVERIFY(first.multiSelect);
        // A blank placeholder yields none, and freeTextPlaceholder is then ignored.
        QVERIFY(!first.placeholder); // "placeholder" is present, so it decides
        QStringList labels;
        for (const auto &o : first.options)
            labels << o.label;
        QCOMPARE(labels, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("7")}));
        QVERIFY(!data.items[1].multiSelect);
        QCOMPARE(data.items[1].placeholder, std::optional<QString>(QStringLiteral("写点什么")));
        // When every option is blank, the question has no options.
        QVERIFY(data.items[1].options.isEmpty()); // all blank: a free-text question
        QVERIFY(data.items[2].multiSelect);
        // Options given as one string "A,B" are not split; the list stays empty.
        QVERIFY(data.items[2].options.isEmpty());
        QVERIFY(data.items[3].multiSelect);
        QVERIFY(data.items[4].multiSelect);
        QVERIFY(!data.items[5].multiSelect);
        // A null placeholder counts as missing, so the second key is read.
        QCOMPARE(data.items[6].placeholder, std::optional<QString>(QStringLiteral("备注")));
        QVERIFY(!data.isEmpty());
    }
};

ORVANTA_TEST_MAIN(TestToolCallParser)
#include "test_tool_call_parser.moc"
