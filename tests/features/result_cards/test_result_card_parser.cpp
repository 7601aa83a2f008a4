/*
 * Checks how result cards are built from tool call payloads and chat histories, and how a card
 * type maps to its display data. Each data-driven slot has a _data table, and Qt Test feeds its
 * rows one at a time into the slot of the same name, which fetches the columns and compares the
 * built card against them. The live-event rows expect no card when the type column is empty and a
 * generated id when the id column is empty. The history tests check that a result replaces the
 * call with the same id and that cards come out ordered by timestamp. Malformed input is expected
 * to give no card and no exception.
 */
#include "core/util/payload_reader.h"
#include "features/chat/chat_test_json.h"
#include "features/result_cards/models/result_card_parser.h"
#include "features/result_cards/public/result_card_display_config.h"
#include "support/test_main.h"

using chattest::J;

class TestResultCardParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // type "" in the table means: no card.
    void liveEvents_data()
    {
        // The expected card fields; an empty id means the card must carry a generated id, which
        // liveEvents checks in place of a plain comparison.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");

        // Arguments given as a string of JSON are parsed, and the type and title come back
        // trimmed, so ' case_search ' gives case_search.
        QTest::newRow("JSON text arguments")
            << "{'name':'showcard','id':'k1','arguments':'{\\'card_type\\':\\' case_search \\',\\'title\\':\\' 类案 \\',\\'detail\\':{\\'fetch_id\\':9}}'}"
            << "case_search"
            << "k1"
            << "类案";
        // A card_type of only a blank is passed over for cardType. The tool is found under
        // toolName, and its name is matched without regard to case. With no id key, the id is
        // generated.
        QTest::newRow("cardType when card_type is blank")
            << "{'toolName':'ShowCard','input':{'card_type':' ','cardType':'legal_consult'}}"
            << "legal_consult"
            << ""
            << "";
        // A title alone is not enough: without a type the call gives no card.
        QTest::newRow("no type") << "{'name':'ShowCard','arguments':{'title':'t'}}"
                                 << ""
                                 << ""
                                 << "";
        // With both keys present, arguments is read before input, so the type is a, not b.
        QTest::newRow("arguments before input")
            << "{'tool':'SHOWCARD','arguments':{'card_type':'a'},'input':{'card_type':'b'}}"
            << "a"
            << ""
            << "";
        // A null arguments value does not end the search: params is read next and gives p.
        QTest::newRow("null arguments skipped") << "{'tool_name':'ShowCard','arguments':null,'params':{'cardType':'p'}}"
                                                << "p"
                                                << ""
                                                << "";
        // Only the card tool counts; a bash call with a card_type gives no card.
        QTest::newRow("other tool") << "{'name':'bash','arguments':{'card_type':'x'}}"
                                    << ""
                                    << ""
                                    << "";
        // Before parsing, the JSON text is trimmed of the ideographic space U+3000 and the
        // no-break space U+00A0, not only of ASCII blanks.
        QTest::newRow("JSON text between wide spaces")
            << "{'name':'ShowCard','id':'k2','arguments':'\\u3000{\\'card_type\\':\\'x\\',\\'title\\':\\'t\\'}\\u00a0'}"
            << "x"
            << "k2"
            << "t";
        // Text that does not parse as JSON gives no card instead of an error.
        QTest::newRow("bad JSON text") << "{'name':'ShowCard','arguments':'{card_type: x}'}"
                                       << ""
                                       << ""
                                       << "";
        // JSON text that parses to a list rather than an object gives no card.
        QTest::newRow("JSON list text") << "{'name':'ShowCard','arguments':'[{\\'card_type\\':\\'x\\'}]'}"
                                        << ""
                                        << ""
                                        << "";
        // An empty object and a top-level list both give no card.
        QTest::newRow("empty payload") << "{}"
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("not a map") << "[1]"
                                   << ""
                                   << ""
                                   << "";
        // callId is also read as the id and is trimmed, so ' c ' gives c; a numeric title 5
        // becomes the text 5.
        QTest::newRow("callId key") << "{'name':'ShowCard','callId':' c ','input':{'card_type':'t','title':5}}"
                                    << "t"
                                    << "c"
                                    << "5";
    }
    void liveEvents()
    {
        QFETCH(QString, payload);
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, title);
        // Taken before the call, so a timestamp stamped inside the call can be checked not to be
        // earlier.
        const qint64 before = LocalDateTime::now().microsecondsSinceEpoch();
        const auto card = ResultCardParser::tryBuildFromToolCallEvent(J(payload.toUtf8().constData()));
        if (type.isEmpty()) {
            QVERIFY(!card);
            return;
        }
        QVERIFY(card);
        QCOMPARE(card->cardType, type);
        QCOMPARE(card->title, title);
        if (id.isEmpty()) {
            // A generated id is result_card_ followed by the card's timestamp in microseconds
            // since the epoch, so a timestamp of 3000000 µs gives result_card_3000000.
            QVERIFY(card->id.startsWith(QStringLiteral("result_card_")));
            QCOMPARE(card->id, QStringLiteral("result_card_%1").arg(card->timestamp.microsecondsSinceEpoch()));
            QVERIFY(card->timestamp.microsecondsSinceEpoch() >= before);
        } else {
            QCOMPARE(card->id, id);
        }
    }

    // The summary is trimmed, while the detail is kept exactly as given; an absent or null detail
    // leaves no detail at all.
    void detailKeptAsGiven()
    {
        const auto card = ResultCardParser::tryBuildFromToolCallEvent(
            J("{'name':'ShowCard','arguments':{'card_type':'x','summary':' 摘要 ','detail':['a',{'b':1.50}]}}"));
        QCOMPARE(card->summary, QStringLiteral("摘要"));
        QCOMPARE(card->detail->value(), J("['a',{'b':1.50}]"));
        // Checks the kind of the number, not only its value, so 1.50 must still be held as a
        // floating-point number.
        QVERIFY(card->detail->value()[1]["b"].is_number_float());
        // A detail this small is held whole, not as a head.
        QVERIFY(card->detail->isWhole());
        const auto bare =
            ResultCardParser::tryBuildFromToolCallEvent(J("{'name':'ShowCard','arguments':{'card_type':'x'}}"));
        QVERIFY(!bare->detail);
        const auto nullDetail = ResultCardParser::tryBuildFromToolCallEvent(
            J("{'name':'ShowCard','arguments':{'card_type':'x','detail':null}}"));
        QVERIFY(!nullDetail->detail);
    }

    // A card too large to hold as values holds the head of its detail (each
    // member of it, and the start of a long list) and the text it came in,
    // which gives the whole detail again; its texts are read wherever they
    // stand, a huge detail before them too.
    void hugeCardsKeepTheirHeadAndText_data()
    {
        QTest::addColumn<QString>("source");
        // The arguments object stands inline in a live call's text.
        QTest::newRow("a call's text") << "call";
        // The arguments are a JSON string holding the object, so the parser must read them a
        // second time.
        QTest::newRow("a call's text, its arguments as text") << "call-text";
        // A history result whose content is a string holding the arguments.
        QTest::newRow("a stored result") << "result";
        // A result whose content string holds the arguments already encoded as a JSON string, so
        // they are encoded twice over.
        QTest::newRow("a stored result holding its text as text") << "result-text";
    }
    void hugeCardsKeepTheirHeadAndText()
    {
        QFETCH(QString, source);
        QByteArray cases = "[";
        // Adding a trailing empty object gives one more case than kValuesPerMember, so the cases
        // list is longer than a member may keep.
        const int count = int(ResultCardDetail::kValuesPerMember);
        for (int i = 0; i < count; ++i)
            cases += "{\"case_id\":\"(2023)京0105民初" + QByteArray::number(i) + "号\"},";
        cases += "{}]";
        // The detail stands before title and summary in the arguments, so those texts are found
        // only if the parser reads past the huge detail.
        const QByteArray detail = "{\"cases\":" + cases + ",\"fetch_id\":\"fetch_1\"}";
        const QByteArray arguments = "{\"card_type\":\"case_search\",\"detail\":" + detail +
                                     ",\"title\":\"类案检索\",\"summary\":\"共 " + QByteArray::number(count + 1) +
                                     " 件\"}";
        // Turns bytes into a JSON string value and dumps it, giving quoted, escaped text: {"a":1}
        // becomes "{\"a\":1}".
        const auto asText = [](const QByteArray &text) { return json::dump(Json(text.toStdString())); };
        std::optional<ResultCardData> card;
        if (source.startsWith(QLatin1String("call"))) {
            const QByteArray input = source == QLatin1String("call") ? arguments : asText(arguments);
            card = ResultCardParser::tryBuildFromToolCallText(
                "{\"sessionId\":\"s\",\"id\":\"call_1\",\"toolName\":\"ShowCard\",\"input\":" + input + "}");
        } else {
            const QByteArray content = source == QLatin1String("result") ? arguments : asText(arguments);
            // A single tool_result entry; its card takes its id from tool_call_id.
            const QList<ResultCardData> cards = ResultCardParser::extractHistoryCards(
                Json::parse("[{\"timestamp\":1000,\"message\":{\"role\":\"tool_result\",\"tool_call_id\":\"call_1\","
                            "\"tool_name\":\"ShowCard\",\"content\":" +
                            asText(content).toStdString() + "}}]"));
            QCOMPARE(cards.size(), 1);
            card = cards[0];
        }
        QVERIFY(card);
        QCOMPARE(card->id, QStringLiteral("call_1"));
        QCOMPARE(card->cardType, QStringLiteral("case_search"));
        QCOMPARE(card->title, QStringLiteral("类案检索"));
        QCOMPARE(card->summary, QStringLiteral("共 %1 件").arg(count + 1));
        // The card holds only a head of its detail.
        QVERIFY(card->detail && !card->detail->isWhole());
        const Json &head = card->detail->value();
        QCOMPARE(json::textAt(head, "fetch_id"), QStringLiteral("fetch_1"));
        const Json &shownCases = head["cases"];
        // The list is cut short and ends with the … marker in place of the cases left out.
        QVERIFY(shownCases.size() < std::size_t(count));
        QCOMPARE(json::text(shownCases.back()), QStringLiteral("…"));
        // whole() rebuilds the full detail from the kept text; it is compared through dumps
        // against the detail parsed on its own.
        QCOMPARE(json::dump(card->detail->whole()), json::dump(*json::parse(detail)));
    }

    void historyCardsMergedAndSorted()
    {
        // The assistant message at 3000 has six parts. The part named '' is decided by that blank
        // name, not by toolName, and tool_use is not a call, so four calls give cards. Of the
        // results, only early and same count: one is read from text parts, the other from a
        // string. The rest are not JSON, are a list, belong to another tool or are blank-named,
        // and the entries 7 and a null message are skipped.
        const Json history = J(
            "[{'timestamp':3000,'message':{'role':'assistant','content':["
            "   {'type':'tool_call','id':'same','name':'ShowCard','arguments':{'card_type':'from_call','title':'call'}},"
            "   {'type':'tool_call','id':'other','toolName':'showcard','arguments':'{\\'card_type\\':\\'second\\'}'},"
            "   {'type':'tool_call','name':'ShowCard','arguments':{'card_type':'no_id'}},"
            "   {'type':'tool_call','name':'','toolName':'ShowCard','arguments':{'card_type':'blank_name_decides'}},"
            "   {'type':'TOOL_CALL','id':'upper','name':'ShowCard','arguments':{'card_type':'upper'}},"
            "   {'type':'tool_use','id':'use','name':'ShowCard','arguments':{'card_type':'not_a_call'}}]}},"
            " {'timestamp':4000,'message':{'role':'tool_result','tool_call_id':'same','tool_name':'ShowCard',"
            "   'content':'{\\'card_type\\':\\'from_result\\',\\'title\\':\\'result\\'}'}},"
            " {'timestamp':1000,'message':{'role':'tool_result','tool_call_id':'early','toolName':'SHOWCARD',"
            "   'content':[{'type':'text','text':'{\\'cardType\\':\\'early\\'}'}]}},"
            " {'timestamp':2000,'message':{'role':'tool_result','tool_call_id':'x','tool_name':'ShowCard','content':'not json'}},"
            " {'timestamp':2000,'message':{'role':'tool_result','tool_call_id':'y','tool_name':'ShowCard','content':'[1]'}},"
            " {'timestamp':2000,'message':{'role':'tool_result','tool_call_id':'z','tool_name':'bash','content':'{\\'card_type\\':\\'t\\'}'}},"
            " {'timestamp':2000,'message':{'role':'tool_result','tool_call_id':'w','tool_name':'','toolName':'ShowCard','content':'{\\'card_type\\':\\'t\\'}'}},"
            " 7, {'message':null}]");
        const QList<ResultCardData> cards = ResultCardParser::extractHistoryCards(history);
        QStringList types;
        for (const auto &card : cards)
            types << card.cardType;
        // There are five cards in timestamp order: early at 1000, three calls at 3000, and
        // from_result at 4000, whose result replaced the call with the id same.
        QCOMPARE(types.first(), QStringLiteral("early"));
        QCOMPARE(types.last(), QStringLiteral("from_result"));
        QCOMPARE(types.size(), 5);
        QVERIFY(types.contains(QStringLiteral("second")));
        QVERIFY(types.contains(QStringLiteral("no_id")));
        QVERIFY(types.contains(QStringLiteral("upper")));
        QVERIFY(!types.contains(QStringLiteral("from_call")));
        for (qsizetype i = 1; i < cards.size(); ++i)
            QVERIFY(cards[i - 1].timestamp <= cards[i].timestamp);
        const auto noId = std::find_if(cards.cbegin(), cards.cend(),
                                       [](const auto &c) { return c.cardType == QStringLiteral("no_id"); });
        // History timestamps are read as milliseconds: 3000 becomes 3000000 µs, giving
        // result_card_3000000 for the call without an id.
        QCOMPARE(noId->id, QStringLiteral("result_card_3000000"));
        QCOMPARE(cards.last().id, QStringLiteral("same"));
        // The replacing result's fields win, title included.
        QCOMPARE(cards.last().title, QStringLiteral("result"));
    }

    // Equal types under different ids, a call a and a result b, are not merged.
    void differentIdsGiveTwoCards()
    {
        const Json history = J(
            "[{'timestamp':1,'message':{'role':'assistant','content':[{'type':'tool_call','id':'a','name':'ShowCard','arguments':{'card_type':'t'}}]}},"
            " {'timestamp':2,'message':{'role':'tool_result','tool_call_id':'b','tool_name':'ShowCard','content':'{\\'card_type\\':\\'t\\'}'}}]");
        QCOMPARE(ResultCardParser::extractHistoryCards(history).size(), 2);
        // A history that is an object, not a list, gives no cards.
        QCOMPARE(ResultCardParser::extractHistoryCards(J("{'a':1}")).size(), 0);
    }

    void malformedHistoryNeverThrows_data()
    {
        QTest::addColumn<QString>("history");
        // Entries that are not objects, a role that is a list, and assistant content that is an
        // object.
        QTest::newRow("odd kinds")
            << "[null,true,[],{'message':{'role':['x']}},{'message':{'role':'assistant','content':{'a':1}}}]";
        // Parts that are numbers or strings, a null type, and a name that is an object.
        QTest::newRow("odd parts")
            << "[{'message':{'role':'assistant','content':[1,'x',{'type':null},{'type':'tool_call','name':{}}]}}]";
        // A tool_call_id that is a list and content that is an object.
        QTest::newRow("odd results")
            << "[{'message':{'role':'tool_result','tool_name':'ShowCard','tool_call_id':[1],'content':{'text':'{}'}}}]";
    }
    void malformedHistoryNeverThrows()
    {
        QFETCH(QString, history);
        // Any std::exception escaping the parser fails the row with its message instead of
        // aborting the run.
        try {
            QCOMPARE(ResultCardParser::extractHistoryCards(J(history.toUtf8().constData())).size(), 0);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void cardNameTest()
    {
        // The name is matched after trimming and without regard to case; a missing name and
        // show_card do not match.
        QVERIFY(payload::isResultCardToolName(QStringLiteral(" showCARD ")));
        QVERIFY(!payload::isResultCardToolName(std::nullopt));
        QVERIFY(!payload::isResultCardToolName(QStringLiteral("show_card")));
    }

    // The type is looked up trimmed and without regard to case, as the Case_Search rows show. An
    // empty or unknown type falls back to one shared default entry and is not a supported detail
    // type.
    void typeTable_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("label");
        QTest::addColumn<uint>("color");
        QTest::addColumn<bool>("supported");
        QTest::newRow("written_records") << "written_records"
                                         << "description_outlined"
                                         << "文书已生成" << 0xFF4D6BFEu << true;
        QTest::newRow("legal_consult") << "legal_consult"
                                       << "gavel_outlined"
                                       << "法律咨询已生成" << 0xFF1EA26Eu << true;
        QTest::newRow("Case_Search") << " Case_Search "
                                     << "manage_search_outlined"
                                     << "类案检索" << 0xFFE63D7Au << true;
        QTest::newRow("CASE_SEARCH") << "CASE_SEARCH"
                                     << "manage_search_outlined"
                                     << "类案检索" << 0xFFE63D7Au << true;
        QTest::newRow("contract_review") << "contract_review"
                                         << "fact_check_outlined"
                                         << "合同智审结果" << 0xFFE26F1Fu << true;
        QTest::newRow("fact_search") << "fact_search"
                                     << "menu_book_outlined"
                                     << "法条检索完成" << 0xFF7C5BD9u << true;
        QTest::newRow("empty") << ""
                               << "auto_awesome_outlined"
                               << "技能结果" << 0xFF667085u << false;
        QTest::newRow("other") << "other"
                               << "auto_awesome_outlined"
                               << "技能结果" << 0xFF667085u << false;
    }
    void typeTable()
    {
        QFETCH(QString, type);
        QFETCH(QString, icon);
        QFETCH(QString, label);
        QFETCH(uint, color);
        QFETCH(bool, supported);
        const ResultCardTypeMeta &meta = resolveResultCardTypeMeta(type);
        QCOMPARE(meta.icon.toString(), icon);
        QCOMPARE(meta.label, label);
        // The colour is compared as a 32-bit ARGB value, alpha included.
        QCOMPARE(meta.color.argb, QRgb(color));
        QCOMPARE(isSupportedResultCardDetailType(type), supported);
    }
};

ORVANTA_TEST_MAIN(TestResultCardParser)
#include "test_result_card_parser.moc"
