#include "core/util/json.h"
#include "core/util/json_flat_object.h"
#include "core/util/json_head.h"
#include "core/util/payload_reader.h"
#include "support/test_main.h"

class TestJsonHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lenientText_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << QByteArray(R"({"v":"案件"})") << QStringLiteral("案件");
        QTest::newRow("integer") << QByteArray(R"({"v":42})") << QStringLiteral("42");
        QTest::newRow("negative") << QByteArray(R"({"v":-7})") << QStringLiteral("-7");
        QTest::newRow("real") << QByteArray(R"({"v":2.5})") << QStringLiteral("2.5");
        QTest::newRow("bool") << QByteArray(R"({"v":true})") << QStringLiteral("true");
        QTest::newRow("null") << QByteArray(R"({"v":null})") << QString();
        QTest::newRow("missing") << QByteArray(R"({"w":1})") << QString();
        QTest::newRow("object keeps order")
            << QByteArray(R"({"v":{"b":1,"a":2}})") << QStringLiteral(R"({"b":1,"a":2})");
    }
    void lenientText()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, text);
        const auto parsed = json::parse(document);
        QVERIFY(parsed);
        QCOMPARE(json::textAt(*parsed, "v"), text);
    }

    void integerAndRealStayApart()
    {
        const auto v = json::parse(QByteArray(R"({"i":3,"r":3.0,"u":18446744073709551615})"));
        QVERIFY(v);
        QVERIFY(json::isInteger((*v)["i"]) && !json::isReal((*v)["i"]));
        QVERIFY(json::isReal((*v)["r"]) && !json::isInteger((*v)["r"]));
        QVERIFY(json::isInteger((*v)["u"]));
        QCOMPARE(json::dump(*v), QByteArray(R"({"i":3,"r":3.0,"u":18446744073709551615})"));
    }

    // Objects of many keys read as the parser's own reading would: members in
    // their order, a repeated key in its first place with its last value, at
    // every size (small objects are searched, large ones indexed). The quick
    // reader of flat objects reads its kind the same way.
    void largeObjectsReadAsSmallOnes()
    {
        for (const int keys : {3, 15, 16, 17, 20000}) {
            QByteArray text = "{\"a\":{\"x\":1,\"x\":[2]},";
            for (int i = 0; i < keys; ++i)
                text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
            text += "\"k1\":\"again\",\"a\":{\"y\":true},\"k0\":{\"z\":null}}";
            const auto parsed = json::parse(text);
            QVERIFY(parsed);
            const Json reference = Json::parse(text.constData());
            QVERIFY2(*parsed == reference, qPrintable(QString::number(keys)));
            QCOMPARE(json::dump(*parsed), json::dump(reference));

            // Repeats before the index is made, at its making and after it.
            QByteArray flat = "{\"a\":1,\"a\":\"x\",";
            for (int i = 0; i < keys; ++i)
                flat += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
            flat += "\"k1\":\"again\",\"a\":true,\"k" + QByteArray::number(keys - 1) + "\":null,\"new\":false}";
            const auto quick = json::parseFlatObject(flat.constData(), std::size_t(flat.size()));
            QVERIFY2(quick, qPrintable(QString::number(keys)));
            const Json flatReference = Json::parse(flat.constData());
            QVERIFY2(*quick == flatReference, qPrintable(QString::number(keys)));
            QCOMPARE(json::dump(*quick), json::dump(flatReference));
        }
        QCOMPARE(json::dump(*json::parse(QByteArray(R"([{"a":1,"a":2},[],{}])"))), QByteArray(R"([{"a":2},[],{}])"));
    }

    // A head keeps every member of the top level and, below each, a share of
    // values (three here) in the order of the text; a container that left
    // values out ends with "…". With more object levels, each member of the
    // objects down to that level has a share of its own.
    void headsKeepAShareOfEachMember_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("levels");
        QTest::addColumn<QByteArray>("head"); // null: the document as json::parse reads it
        QTest::newRow("within the share") << QByteArray(R"({"a":[1,2.5,{}],"b":"x","c":[]})") << 1 << QByteArray();
        QTest::newRow("members after a cut one")
            << QByteArray(R"({"id":"c","input":[1,2.5,3,4.0,5],"toolName":"w"})") << 1
            << QByteArray(R"({"id":"c","input":[1,2.5,3,"…"],"toolName":"w"})");
        QTest::newRow("a share for each member") << QByteArray(R"({"a":[1,2,3,4],"b":[5,6,7,8]})") << 1
                                                 << QByteArray(R"({"a":[1,2,3,"…"],"b":[5,6,7,"…"]})");
        QTest::newRow("the items of a top-level list")
            << QByteArray(R"([{"a":[1,2,3]},{"b":1}])") << 1 << QByteArray(R"([{"a":[1,2,"…"]},{"b":1}])");
        QTest::newRow("only what left values out is marked")
            << QByteArray(R"({"a":[[1,2,3],[4]]})") << 1 << QByteArray(R"({"a":[[1,2,"…"],"…"]})");
        QTest::newRow("object members") << QByteArray(R"({"a":{"k1":1,"k2":2,"k3":3,"k4":4}})") << 1
                                        << QByteArray(R"({"a":{"k1":1,"k2":2,"k3":3,"…":"…"}})");
        QTest::newRow("a repeated key past the share takes its last value")
            << QByteArray(R"({"a":{"k1":1,"k2":[0],"k3":3,"k1":"last","k2":[9,9],"k4":[]}})") << 1
            << QByteArray(R"({"a":{"k1":"last","k2":["…"],"…":"…"}})");
        QTest::newRow("a text is one value, however long")
            << "{\"a\":[\"" + QByteArray(100000, 'x') + "\",{\"t\":\"x\"}]}" << 1 << QByteArray();
        // A card's call: the title after a huge detail is read all the same,
        // and so is the detail's id after its long list.
        const QByteArray call = R"({"input":{"detail":{"cases":[1,2,3,4,5],"id":"f"},"title":"t"}})";
        QTest::newRow("one level: what follows a long member is left out")
            << call << 1 << QByteArray(R"({"input":{"detail":{"cases":[1,"…"],"…":"…"},"…":"…"}})");
        QTest::newRow("two levels: each member of a member")
            << call << 2 << QByteArray(R"({"input":{"detail":{"cases":[1,2,"…"],"…":"…"},"title":"t"}})");
        QTest::newRow("three levels: each member of theirs")
            << call << 3 << QByteArray(R"({"input":{"detail":{"cases":[1,2,3,"…"],"id":"f"},"title":"t"}})");
        QTest::newRow("the objects of a list below the top share the list's")
            << QByteArray(R"({"a":{"b":[{"c":1},{"d":2}]}})") << 9 << QByteArray(R"({"a":{"b":[{"c":1},{"…":"…"}]}})");
        QTest::newRow("more levels than the document has") << QByteArray(R"({"a":[1,2,3,4],"b":{"c":[5,6,7,8]}})") << 9
                                                           << QByteArray(R"({"a":[1,2,3,"…"],"b":{"c":[5,6,7,"…"]}})");
    }
    void headsKeepAShareOfEachMember()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, levels);
        QFETCH(QByteArray, head);
        const std::optional<json::Head> read = json::parseHead(document, 3, levels);
        QVERIFY(read);
        QCOMPARE(json::dump(read->value), head.isNull() ? json::dump(*json::parse(document)) : head);
        QCOMPARE(read->cut, !head.isNull());
        // Integers and reals as read.
        if (const Json *input = json::find(read->value, "input"); input && input->is_array())
            QVERIFY(json::isInteger((*input)[0]) && json::isReal((*input)[1]));
    }

    // What the parser refuses, a head refuses, past the share too.
    void headsRefuseWhatTheParserRefuses()
    {
        json::ParseError error = json::ParseError::TooDeep;
        QVERIFY(!json::parseHead(R"({"a":[1,2,3,4,5],})", 3, &error));
        QCOMPARE(error, json::ParseError::Syntax);
        const QByteArray deep = "{\"a\":[1,2,3,4," + QByteArray(600, '[') + QByteArray(600, ']') + "]}";
        QVERIFY(!json::parseHead(deep, 3, &error));
        QCOMPARE(error, json::ParseError::TooDeep);
    }

    // The payload readers try their keys in the keys' order, whatever the
    // members' order: firstText passes over blank texts, the others only
    // over null and absent members. "-": nothing found.
    void payloadReadersTakeTheFirstKeyThatHoldsOne_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("presentText");
        QTest::newRow("the keys' order") << QByteArray(R"({"c":"3","b":"2","a":"1"})") << "1" << QByteArray(R"("1")")
                                         << "1";
        QTest::newRow("a blank text") << QByteArray(R"({"b":"x","a":"  "})") << "x" << QByteArray(R"("  ")") << "";
        QTest::newRow("nulls") << QByteArray(R"({"a":null,"b":null,"c":0,"d":1})") << "0" << QByteArray("0") << "0";
        QTest::newRow("none of the keys") << QByteArray(R"({"d":1})") << "" << QByteArray("-") << "-";
        QTest::newRow("not an object") << QByteArray(R"(["a"])") << "" << QByteArray("-") << "-";
    }
    void payloadReadersTakeTheFirstKeyThatHoldsOne()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, text);
        QFETCH(QByteArray, value);
        QFETCH(QString, presentText);
        const Json read = *json::parse(object);
        QCOMPARE(payload::firstText(read, {"a", "b", "c"}), text);
        const Json *first = payload::firstValue(read, {"a", "b", "c"});
        QCOMPARE(first ? json::dump(*first) : QByteArray("-"), value);
        QCOMPARE(payload::firstPresentText(read, {"a", "b", "c"}).value_or(QStringLiteral("-")), presentText);
    }

    void appendedMembersAndSizeBudget()
    {
        Json object = Json::object();
        json::appendMember(object, "b", 1);
        json::appendMember(object, "a", Json::array({1, 2}));
        QCOMPARE(json::dump(object), QByteArray(R"({"b":1,"a":[1,2]})"));
        QVERIFY(!json::isLargerThan(object, 1000));
        QVERIFY(json::isLargerThan(object, 40));
        QVERIFY(json::isLargerThan(Json(std::string(5000, 'x')), 4096));
        Json wide = Json::object();
        for (int i = 0; i < 100000; ++i)
            json::appendMember(wide, "k" + std::to_string(i), i);
        QVERIFY(json::isLargerThan(wide, 256 * 1024));
        QVERIFY(!json::isLargerThan(wide, 100 * 1000 * 1000));
    }

    void malformedInputNeverThrows()
    {
        for (const QByteArray &bad : {QByteArray("{"), QByteArray(""), QByteArray("[1,]"), QByteArray("\xff\xfe")})
            QVERIFY(!json::parse(bad));
        // Invalid UTF-8 inside a string is replaced on output instead of throwing.
        Json j = std::string("a\xff"
                             "b");
        QVERIFY(!json::dump(j).isEmpty());
        QCOMPARE(json::textAt(Json::array(), "x"), QString());
    }
};

ORVANTA_TEST_MAIN(TestJsonHelpers)
#include "test_json_helpers.moc"
