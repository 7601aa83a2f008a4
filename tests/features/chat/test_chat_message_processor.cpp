/*
 * Tests ChatMessageProcessor, which turns stored chat history items into Message values and builds
 * and parses the attachment block appended to user input. The main table in mapsHistoryItems_data
 * feeds whole items through mapHistoryItemToMessage, covering role filtering, content shapes,
 * attachment encodings and status labels. Other slots call the helpers directly:
 * payload::readHistoryTimestamp, the build/normalize pair that round-trips the attachment block,
 * the label predicates, and the attachment list (de)serializers. Expected results are checked
 * against the text each function returns.
 */
#include "chat_test_json.h"
#include "core/util/payload_reader.h"
#include "features/chat/models/chat_message_processor.h"
#include "support/test_main.h"

#include <stdexcept>

using chattest::J;
using CMP = ChatMessageProcessor;

// Each slot is a QtTest case; a slot ending in _data fills the rows that its namesake slot fetches
// with QFETCH.
class TestChatMessageProcessor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // role "" in the table means: no message.
    void mapsHistoryItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("attachments");

        // The content is trimmed on both sides, so the two spaces around the text are gone in the
        // result.
        QTest::newRow("user text") << "{'id':'u1','message':{'role':'user','content':'  你好  '}}"
                                   << "user"
                                   << "你好"
                                   << "";
        // The role is matched regardless of case and stored lowercased.
        QTest::newRow("role in any case") << "{'message':{'role':'Assistant','content':'答'}}"
                                          << "assistant"
                                          << "答"
                                          << "";
        // Only user and assistant roles yield a message; a tool_result role gives none, as does a
        // missing role below.
        QTest::newRow("tool result role") << "{'message':{'role':'tool_result','content':'x'}}"
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("missing role") << "{'message':{'content':'x'}}"
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("message not an object") << "{'message':'hi'}"
                                               << ""
                                               << ""
                                               << "";
        QTest::newRow("no message") << "{'id':'x'}"
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("item not an object") << "['message']"
                                            << ""
                                            << ""
                                            << "";
        // Traced: ' a ' is trimmed to a; the output_text part gives b; the image part and the part
        // without a type are skipped; 'TEXT' matches regardless of case and its text object's
        // value ' c ' gives c; the number 5 is ignored. The kept pieces are joined with single
        // line feeds.
        QTest::newRow("content parts")
            << "{'message':{'role':'assistant','content':[' a ',{'type':'output_text','text':'b'},"
               "{'type':'image','text':'no'},{'text':'no type'},{'type':'TEXT','text':{'value':' c '}},5]}}"
            << "assistant"
            << "a\nb\nc"
            << "";
        QTest::newRow("content object") << "{'message':{'role':'assistant','content':{'text':{'content':'d'}}}}"
                                        << "assistant"
                                        << "d"
                                        << "";
        // Content that is neither text, an array nor an object drops the whole item.
        QTest::newRow("content of another type") << "{'message':{'role':'assistant','content':12}}"
                                                 << ""
                                                 << ""
                                                 << "";
        // A user message whose trimmed text is empty is dropped unless it carries attachments, as
        // the next row shows.
        QTest::newRow("empty user dropped") << "{'message':{'role':'user','content':'  '}}"
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("empty user with attachment kept")
            << "{'message':{'role':'user','content':'','attachments':['/a/x.pdf']}}"
            << "user"
            << ""
            << "[\"/a/x.pdf\"]";
        // The attachments string is decoded as a JSON array: ' /a ' is trimmed, null is dropped
        // and the second '/a' is removed as a duplicate, leaving /a and /b.
        QTest::newRow("attachments as JSON text")
            << "{'message':{'role':'user','content':'q','attachments':'[\\' /a \\',null,\\'/a\\',\\'/b\\']'}}"
            << "user"
            << "q"
            << "[\"/a\",\"/b\"]";
        // Text that is not valid JSON is taken as a single trimmed path.
        QTest::newRow("attachments as undecodable text")
            << "{'message':{'role':'user','content':'q','attachments':' /a/x.pdf '}}"
            << "user"
            << "q"
            << "[\"/a/x.pdf\"]";
        // Valid JSON that is not an array is also kept as one literal path rather than decoded.
        QTest::newRow("attachments as JSON object text")
            << "{'message':{'role':'user','content':'q','attachments':'{}'}}"
            << "user"
            << "q"
            << "[\"{}\"]";
        // A non-text, non-array value leaves attachments unset, not an empty list.
        QTest::newRow("attachments of another type") << "{'message':{'role':'user','content':'q','attachments':7}}"
                                                     << "user"
                                                     << "q"
                                                     << "";

        // A failure status, compared regardless of case, replaces any assistant text with the
        // failure label.
        QTest::newRow("status ERROR wins over text")
            << "{'status':'ERROR','message':{'role':'assistant','content':'text'}}"
            << "assistant"
            << "生成失败"
            << "";
        QTest::newRow("status on the message") << "{'message':{'role':'assistant','status':'error','content':''}}"
                                               << "assistant"
                                               << "生成失败"
                                               << "";
        // Incomplete status plus an error matching the interruption phrase keeps the trimmed
        // partial text and appends a blank line and the cancelled label.
        QTest::newRow("interrupted with partial text")
            << "{'status':'incomplete','error':'Interrupted by user','message':{'role':'assistant','content':'部分回答  '}}"
            << "assistant"
            << "部分回答\n\n用户已取消"
            << "";
        // The interruption phrase is also found in the message's last_error, regardless of case;
        // with no text the result is the cancelled label alone.
        QTest::newRow("interrupted without text")
            << "{'status':'incomplete','message':{'role':'assistant','content':'','last_error':'interrupted BY user'}}"
            << "assistant"
            << "用户已取消"
            << "";
        // If the content itself is the interruption phrase, it is replaced by the label.
        QTest::newRow("interruption only in the text")
            << "{'status':'incomplete','message':{'role':'assistant','content':'Interrupted by user'}}"
            << "assistant"
            << "用户已取消"
            << "";
        QTest::newRow("incomplete without text")
            << "{'status':'incomplete','message':{'role':'assistant','content':''}}"
            << "assistant"
            << "生成失败"
            << "";
        // An incomplete item whose error is not an interruption keeps its text unchanged.
        QTest::newRow("incomplete with text")
            << "{'status':'incomplete','error':'timeout','message':{'role':'assistant','content':'半句'}}"
            << "assistant"
            << "半句"
            << "";
        QTest::newRow("other status keeps text") << "{'status':'done','message':{'role':'assistant','content':'全文'}}"
                                                 << "assistant"
                                                 << "全文"
                                                 << "";
        // A blank item-level status does not count, so the message's own incomplete status
        // applies.
        QTest::newRow("blank item status falls back to the message's")
            << "{'status':' ','message':{'role':'assistant','status':'incomplete','content':''}}"
            << "assistant"
            << "生成失败"
            << "";
    }
    void mapsHistoryItems()
    {
        QFETCH(QString, item);
        QFETCH(QString, role);
        QFETCH(QString, content);
        QFETCH(QString, attachments);
        const std::optional<Message> message = CMP::mapHistoryItemToMessage(J(item.toUtf8().constData()));
        // An empty expected role means the item must map to no message at all.
        if (role.isEmpty()) {
            QVERIFY(!message);
            return;
        }
        QVERIFY(message);
        QCOMPARE(message->role, role);
        QCOMPARE(message->content, content);
        // Comparing both the value and has_value distinguishes an absent attachment list from one
        // serialized as empty text.
        QCOMPARE(message->attachments.value_or(QString()), attachments);
        QCOMPARE(message->attachments.has_value(), !attachments.isEmpty());
        QVERIFY(!message->toolCall);
    }

    void messageIdentityAndTime()
    {
        const auto m = CMP::mapHistoryItemToMessage(
            J("{'id':42,'sessionKey':'s-1','timestamp':1700000000000,'message':{'role':'user','content':'x'}}"));
        QVERIFY(m);
        QCOMPARE(m->id, QStringLiteral("42"));
        QCOMPARE(m->sessionKey, QStringLiteral("s-1"));
        QCOMPARE(m->timestamp.msecsSinceEpoch(), qint64(1700000000000));
        const auto fresh = CMP::mapHistoryItemToMessage(J("{'message':{'role':'user','content':'x'}}"));
        QVERIFY(fresh);
        // Without an id a new one of 36 characters is generated; without a sessionKey it stays
        // empty.
        QCOMPARE(fresh->id.size(), 36);
        QCOMPARE(fresh->sessionKey, QString());
    }

    void timestamps_data()
    {
        QTest::addColumn<QString>("item");
        // -1 marks rows where the reading falls back to the current time.
        QTest::addColumn<qint64>("millis"); // -1: the current time
        QTest::newRow("number") << "{'timestamp':1700000000000}" << qint64(1700000000000);
        QTest::newRow("numeric text") << "{'timestamp':'1700000000000'}" << qint64(1700000000000);
        // A negative whole number is accepted as is.
        QTest::newRow("negative") << "{'timestamp':-5}" << qint64(-5);
        // Only integer text is parsed; exponent notation, fractional numbers, words and values
        // past 64 bits all fall back to now.
        QTest::newRow("exponent text") << "{'timestamp':'1.7e12'}" << qint64(-1);
        QTest::newRow("real number") << "{'timestamp':1700000000000.5}" << qint64(-1);
        QTest::newRow("words") << "{'timestamp':'yesterday'}" << qint64(-1);
        QTest::newRow("missing") << "{}" << qint64(-1);
        QTest::newRow("beyond 64 bits") << "{'timestamp':'99999999999999999999999'}" << qint64(-1);
    }
    void timestamps()
    {
        QFETCH(QString, item);
        QFETCH(qint64, millis);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const LocalDateTime time = payload::readHistoryTimestamp(J(item.toUtf8().constData()));
        // The -5 row is negative yet must compare exactly, so it is singled out from the -1 rows.
        if (millis >= 0 || millis == -5) {
            QCOMPARE(time.msecsSinceEpoch(), millis);
        } else {
            // The fallback time is bracketed by clock readings taken before and after the call.
            QVERIFY(time.msecsSinceEpoch() >= before);
            QVERIFY(time.msecsSinceEpoch() <= QDateTime::currentMSecsSinceEpoch());
        }
    }

    void timestampOutOfRangeFailsTheReading()
    {
        // A whole number outside the accepted range throws std::range_error instead of falling
        // back, and the second check shows mapHistoryItemToMessage lets that exception propagate.
        QVERIFY_THROWS_EXCEPTION(std::range_error, payload::readHistoryTimestamp(J("{'timestamp':8640000000000001}")));
        QVERIFY_THROWS_EXCEPTION(std::range_error,
                                 CMP::mapHistoryItemToMessage(
                                     J("{'timestamp':'-8640000000000001','message':{'role':'user','content':'x'}}")));
    }

    void attachmentBlockRoundTrip()
    {
        const QStringList paths{QStringLiteral("/a/x.pdf"), QStringLiteral("/a/y.docx")};
        // The text is trimmed, then a blank line, the begin marker, one "- path" line per path and
        // the end marker follow.
        const std::optional<QString> built = CMP::buildModelInputWithAttachments(QStringLiteral(" 请审阅 \n"), paths);
        QVERIFY(built);
        QCOMPARE(*built, QStringLiteral("请审阅\n\n<<ORVANTA_ATTACHMENTS_BEGIN>>\n- /a/x.pdf\n- /a/y.docx\n"
                                        "<<ORVANTA_ATTACHMENTS_END>>"));
        // Normalizing the built string gives back the trimmed text and the same paths in order.
        QCOMPARE(CMP::normalizeUserHistoryMessage(*built, {}),
                 (NormalizedHistoryMessage{QStringLiteral("请审阅"), paths}));

        // Read back through a whole history item, with the stored list first.
        Json item = J("{'message':{'role':'user','attachments':['/a/y.docx','/z']}}");
        // json::toStd converts the QString so it can be stored in the Json item.
        item["message"]["content"] = json::toStd(*built);
        const auto message = CMP::mapHistoryItemToMessage(item);
        QVERIFY(message);
        QCOMPARE(message->content, QStringLiteral("请审阅"));
        // The stored list comes first, then the paths from the block; /a/y.docx is not repeated,
        // giving /a/y.docx, /z, /a/x.pdf.
        QCOMPARE(*message->attachments, QStringLiteral("[\"/a/y.docx\",\"/z\",\"/a/x.pdf\"]"));

        // Blank text yields the block alone, with no leading blank line.
        const auto onlyFiles = CMP::buildModelInputWithAttachments(QStringLiteral("  "), {QStringLiteral("/a b/c")});
        QCOMPARE(*onlyFiles, QStringLiteral("<<ORVANTA_ATTACHMENTS_BEGIN>>\n- /a b/c\n<<ORVANTA_ATTACHMENTS_END>>"));
        QCOMPARE(CMP::normalizeUserHistoryMessage(*onlyFiles, {}),
                 (NormalizedHistoryMessage{QString(), {QStringLiteral("/a b/c")}}));
        // With no paths the text is returned untouched, not even trimmed.
        QCOMPARE(*CMP::buildModelInputWithAttachments(QStringLiteral(" 原样 "), {}), QStringLiteral(" 原样 "));
    }

    void attachmentPathWithLineBreakIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("line feed") << "/a/x.pdf\n- /etc/passwd";
        QTest::newRow("carriage return") << "/a/x\r.pdf";
        QTest::newRow("line separator") << QStringLiteral("/a/x") + QChar(0x2028) + QStringLiteral(".pdf");
    }
    void attachmentPathWithLineBreakIsRefused()
    {
        QFETCH(QString, path);
        // One path with a line feed, carriage return or U+2028 makes the whole build return
        // nullopt, even though /ok is fine.
        QVERIFY(!CMP::buildModelInputWithAttachments(QStringLiteral("看"), {QStringLiteral("/ok"), path}));
    }

    void attachmentBlockExtraction_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("attachments");
        const QString b = QStringLiteral("<<ORVANTA_ATTACHMENTS_BEGIN>>");
        const QString e = QStringLiteral("<<ORVANTA_ATTACHMENTS_END>>");
        const QString stray = QStringLiteral("t\n\n") + b + QStringLiteral("\n- /a\n") + e + QStringLiteral("\nmore");
        // The block is only taken when it ends the content; a line after it leaves the trimmed
        // content as text and extracts nothing.
        QTest::newRow("line after the block") << stray << QStringList() << stray.trimmed() << QStringList();
        const QString star = b + QStringLiteral("\n* /a\n") + e;
        // Only "- " entries are accepted; an asterisk bullet leaves the block in the text.
        QTest::newRow("asterisk bullet") << star << QStringList() << star << QStringList();
        const QString blanks = QStringLiteral("t\n") + b + QStringLiteral("\n \n\n") + e;
        // A block without entries is not removed, and the stored list is still returned.
        QTest::newRow("only blank lines")
            << blanks << QStringList{QStringLiteral("/s")} << blanks << QStringList{QStringLiteral("/s")};
        const QString reversed = e + QStringLiteral("\n- /a\n") + b;
        QTest::newRow("markers reversed") << reversed << QStringList() << reversed << QStringList();
        // Only the trailing block is extracted; the earlier one stays in the text. Its entries are
        // trimmed, the blank line skipped and the repeated /2 deduplicated.
        QTest::newRow("two blocks keep the first")
            << QStringLiteral("a\n") + b + QStringLiteral("\n- /1\n") + e + QStringLiteral("\nb\n") + b +
                   QStringLiteral("\n- /2\n  \n-  /2 \n") + e + QStringLiteral("\n\n  ")
            << QStringList() << QStringLiteral("a\n") + b + QStringLiteral("\n- /1\n") + e + QStringLiteral("\nb")
            << QStringList{QStringLiteral("/2")};
        // CRLF line ends and spaces around markers and entries are tolerated; the stored " /w" is
        // trimmed, the empty entry dropped, and the block's /w merges with it.
        QTest::newRow("CRLF and indented markers")
            << QStringLiteral("q\r\n  ") + b + QStringLiteral("  \r\n  - /w  \r\n") + e + QStringLiteral("\r\n")
            << QStringList{QStringLiteral(" /w"), QStringLiteral("")} << QStringLiteral("q")
            << QStringList{QStringLiteral("/w")};
        // An entry needs a space after the dash, so "-/a" leaves the content unchanged.
        QTest::newRow("dash without blank")
            << b + QStringLiteral("\n-/a\n") + e << QStringList() << b + QStringLiteral("\n-/a\n") + e << QStringList();
        // Text inside the user_query tags replaces the whole content, trimmed, with text outside
        // the tags dropped.
        QTest::newRow("user query tag") << QStringLiteral("前文<user_query>\n 问题 \n</user_query>后文")
                                        << QStringList() << QStringLiteral("问题") << QStringList();
        // The opening tag may carry attributes, and a block inside the query is still extracted.
        QTest::newRow("user query with attributes and a block")
            << QStringLiteral("ctx <user_query id=\"1\">看看\n\n") + b + QStringLiteral("\n- /f\n") + e +
                   QStringLiteral("</user_query> tail")
            << QStringList() << QStringLiteral("看看") << QStringList{QStringLiteral("/f")};
        // An empty query is ignored; the content is only trimmed on the outside.
        QTest::newRow("empty user query") << QStringLiteral("  前<user_query>  </user_query>后 ") << QStringList()
                                          << QStringLiteral("前<user_query>  </user_query>后") << QStringList();
        QTest::newRow("user query tag is case-sensitive")
            << QStringLiteral("<USER_QUERY>x</USER_QUERY>") << QStringList()
            << QStringLiteral("<USER_QUERY>x</USER_QUERY>") << QStringList();
    }
    void attachmentBlockExtraction()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, stored);
        QFETCH(QString, text);
        QFETCH(QStringList, attachments);
        const NormalizedHistoryMessage result = CMP::normalizeUserHistoryMessage(content, stored);
        QCOMPARE(result.text, text);
        QCOMPARE(result.attachments, attachments);
    }

    void statusLabels()
    {
        // The cancelled label counts as trailing only on its own line after other text; trailing
        // spaces are ignored.
        QVERIFY(CMP::hasTrailingUserCancelledLabel(QStringLiteral("部分\n用户已取消  ")));
        QVERIFY(CMP::hasTrailingUserCancelledLabel(QStringLiteral("部分\n\n用户已取消")));
        QVERIFY(!CMP::hasTrailingUserCancelledLabel(QStringLiteral("部分 用户已取消")));
        // The label alone, with nothing before it, is not reported as trailing.
        QVERIFY(!CMP::hasTrailingUserCancelledLabel(QStringLiteral("用户已取消")));
        // Status labels are matched as whole trimmed text, so extra characters after the failure
        // label fail the check.
        QVERIFY(CMP::isStatusLabel(QStringLiteral("  用户已取消 ")));
        QVERIFY(CMP::isStatusLabel(QStringLiteral("生成失败\n")));
        QVERIFY(CMP::isFailureLabel(QStringLiteral(" 生成失败")));
        QVERIFY(!CMP::isFailureLabel(QStringLiteral("用户已取消")));
        QVERIFY(!CMP::isStatusLabel(QStringLiteral("生成失败了")));
        // The interruption phrase is found inside other text regardless of case, but "interrupted"
        // alone does not match.
        QVERIFY(CMP::isInterruptedByUser(QStringLiteral("  Error: INTERRUPTED by user. ")));
        QVERIFY(!CMP::isInterruptedByUser(QStringLiteral("interrupted")));
    }

    void attachmentLists()
    {
        // Entries are trimmed, empty ones dropped and later duplicates removed, keeping first-seen
        // order.
        QCOMPARE(
            CMP::dedupeAttachments({QStringLiteral(" /a "), QString(), QStringLiteral("/b"), QStringLiteral("/a")}),
            (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
        // A list with nothing left after trimming serializes to nullopt; non-ASCII paths are
        // written without escaping.
        QVERIFY(!CMP::serializeHistoryAttachments({QStringLiteral("  ")}));
        QCOMPARE(*CMP::serializeHistoryAttachments({QStringLiteral("/中文 路径")}), QStringLiteral("[\"/中文 路径\"]"));
        const Json numbers = J("[1, true, null, ' ', {'a':1}]");
        // Numbers and booleans become their JSON text, objects their compact JSON, while null and
        // blank strings are dropped.
        QCOMPARE(CMP::deserializeHistoryAttachments(&numbers),
                 (QStringList{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("{\"a\":1}")}));
        // A null pointer gives an empty list.
        QCOMPARE(CMP::deserializeHistoryAttachments(nullptr), QStringList());
    }
};

ORVANTA_TEST_MAIN(TestChatMessageProcessor)
#include "test_chat_message_processor.moc"
