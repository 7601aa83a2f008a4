/*
 * Unit tests for CaseInfo's JSON form and for the time range it accepts. They cover toJson's exact
 * output and round trip, copyWith replacing only the fields it is given, fromJson's leniency
 * toward nulls, numbers, blanks and wrong types, and decodeList reading a whole list or nothing.
 * The tolerant decoding cases are table driven; -1 in a time column stands for a time the decoder
 * takes itself.
 */
#include "features/cases/models/case_info.h"
#include "support/test_main.h"

class TestCaseInfo : public QObject {
    Q_OBJECT
private:
    // The tag list repeats one value on purpose, showing that toJson and fromJson keep duplicate
    // tags instead of folding them.
    static CaseInfo sample()
    {
        CaseInfo c;
        c.id = QStringLiteral("case_1700000000000000");
        c.name = QStringLiteral("张三合同纠纷");
        c.workspaceDir = QStringLiteral("/tmp/ws");
        c.tags = {QStringLiteral("合同"), QStringLiteral("合同")};
        c.createdAt = 1700000000000;
        c.updatedAt = 1700000005000;
        c.sessionIds = {QStringLiteral("s1"), QStringLiteral("s2")};
        return c;
    }

private Q_SLOTS:
    void toJsonKeepsMemberOrderAndRoundTrips()
    {
        const CaseInfo c = sample();
        const Json j = c.toJson();
        // The dump must match byte for byte: keys in member order, times as bare integers, and
        // Chinese text written as UTF-8, not escaped.
        QCOMPARE(json::dump(j),
                 QByteArray(R"({"id":"case_1700000000000000","name":"张三合同纠纷","workspaceDir":"/tmp/ws",)"
                            R"("tags":["合同","合同"],"createdAt":1700000000000,"updatedAt":1700000005000,)"
                            R"("sessionIds":["s1","s2"]})"));
        // Decoding the encoded value must give back an equal CaseInfo, so no field is lost on the
        // way.
        QCOMPARE(CaseInfo::fromJson(j), c);
    }

    void copyWithKeepsIdentity()
    {
        const CaseInfo c = sample();
        const qint64 later = c.updatedAt + 60000;
        // The designated initializers name only the fields to replace; every field left out, id
        // and createdAt included, is copied from c.
        const CaseInfo e =
            c.copyWith({.name = QStringLiteral("新名"), .tags = QStringList{QStringLiteral("t")}, .updatedAt = later});
        QCOMPARE(e.id, c.id);
        QCOMPARE(e.createdAt, c.createdAt);
        QCOMPARE(e.name, QStringLiteral("新名"));
        QCOMPARE(e.workspaceDir, c.workspaceDir);
        QCOMPARE(e.tags, QStringList{QStringLiteral("t")});
        QCOMPARE(e.updatedAt, later);
        QCOMPARE(e.sessionIds, c.sessionIds);
        // An empty change set yields a copy equal to the original.
        QCOMPARE(c.copyWith({}), c);
    }

    void fromJsonIsTolerant_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("sessionIds");
        QTest::addColumn<qint64>("createdMs"); // -1: the current time
        QTest::addColumn<qint64>("updatedMs"); // -1: same as createdAt

        QTest::newRow("all present")
            << R"({"id":"a","name":"n","tags":["x"],"createdAt":5,"updatedAt":9,"sessionIds":["s"]})"
            << "a"
            << "n" << QStringList{"x"} << QStringList{"s"} << qint64(5) << qint64(9);
        // Null and missing keys give empty text and empty lists; createdAt falls back to the
        // decode time and updatedAt to createdAt.
        QTest::newRow("nulls and missing") << R"({"id":null,"name":null})"
                                           << ""
                                           << "" << QStringList{} << QStringList{} << qint64(-1) << qint64(-1);
        // A numeric id and name are kept as their text, 12 giving "12" and 3.5 giving "3.5";
        // createdAt 7 with no updatedAt gives updatedAt 7.
        QTest::newRow("numbers as text") << R"({"id":12,"name":3.5,"createdAt":7})"
                                         << "12"
                                         << "3.5" << QStringList{} << QStringList{} << qint64(7) << qint64(7);
        // List elements are trimmed and dropped when blank, and scalars become their text: tags 3
        // and true give "3" and "true", and a null session entry gives "null".
        QTest::newRow("list elements trimmed, blanks dropped")
            << R"({"id":"a","tags":[" 合同 ","",3,"  ",true],"sessionIds":[" s1 ",null,""],"createdAt":1})"
            << "a"
            << "" << QStringList{"合同", "3", "true"} << QStringList{"s1", "null"} << qint64(1) << qint64(1);
        // A tags value that is text and a sessionIds value that is an object both read as empty
        // lists.
        QTest::newRow("lists of other type") << R"({"id":"a","tags":"x","sessionIds":{"a":1},"createdAt":1})"
                                             << "a"
                                             << "" << QStringList{} << QStringList{} << qint64(1) << qint64(1);
        // Times must be JSON integers. "5" as text and 2.5 as a real are both ignored, so
        // createdAt is taken from the clock and updatedAt copies it.
        QTest::newRow("text and real times") << R"({"id":"a","createdAt":"5","updatedAt":2.5})"
                                             << "a"
                                             << "" << QStringList{} << QStringList{} << qint64(-1) << qint64(-1);
        // Negative times are kept as they are; -8640000000000000 is the lowest value accepted.
        QTest::newRow("negative time") << R"({"id":"a","createdAt":-1000,"updatedAt":-8640000000000000})"
                                       << "a"
                                       << "" << QStringList{} << QStringList{} << qint64(-1000)
                                       << qint64(-8640000000000000);
    }

    void fromJsonIsTolerant()
    {
        QFETCH(QString, input);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, sessionIds);
        QFETCH(qint64, createdMs);
        QFETCH(qint64, updatedMs);
        // before and after bracket the decode, so a createdAt taken from the clock must fall
        // between them.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const CaseInfo c = CaseInfo::fromJson(*json::parse(input));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(c.id, id);
        QCOMPARE(c.name, name);
        // No row sets workspaceDir, so it must always decode to empty text.
        QCOMPARE(c.workspaceDir, QString());
        QCOMPARE(c.tags, tags);
        QCOMPARE(c.sessionIds, sessionIds);
        if (createdMs == -1) {
            QVERIFY(c.createdAt >= before && c.createdAt <= after);
        } else {
            QCOMPARE(c.createdAt, createdMs);
        }
        QCOMPARE(c.updatedAt, updatedMs == -1 ? c.createdAt : updatedMs);
    }

    // One past the upper limit, and a value too large for a signed 64-bit integer, both throw
    // CaseTimeRangeError rather than being clamped or ignored; the lowest allowed value passes
    // checkedCaseTime unchanged.
    void outOfRangeTimeThrows()
    {
        QVERIFY_THROWS_EXCEPTION(CaseTimeRangeError, CaseInfo::fromJson(*json::parse(
                                                         QByteArray(R"({"id":"a","createdAt":8640000000000001})"))));
        QVERIFY_THROWS_EXCEPTION(
            CaseTimeRangeError,
            CaseInfo::fromJson(*json::parse(QByteArray(R"({"id":"a","updatedAt":18446744073709551615})"))));
        QCOMPARE(checkedCaseTime(-8640000000000000), -8640000000000000);
    }

    void decodeList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty") << "" << QStringList{};
        // Input that is empty, blank, not an array, or malformed all give an empty list rather
        // than an error.
        QTest::newRow("blank") << "  \n " << QStringList{};
        QTest::newRow("empty array") << "[]" << QStringList{};
        QTest::newRow("object") << R"({"id":"a"})" << QStringList{};
        QTest::newRow("malformed") << R"([{"id":"a")" << QStringList{};
        // Only top-level objects are read. The number, the text, the null and the nested array
        // (even though it holds an object) are skipped, leaving "a".
        QTest::newRow("non-objects skipped") << R"([1,"x",null,{"id":"a"},[{"id":"b"}]])" << QStringList{"a"};
        QTest::newRow("missing and empty ids dropped") << R"([{"name":"n"},{"id":""},{"id":"b"}])" << QStringList{"b"};
        // decodeList does not deduplicate: both entries with id "a" come back, in input order.
        QTest::newRow("equal ids both kept")
            << R"([{"id":"a","name":"1"},{"id":"a","name":"2"}])" << QStringList{"a", "a"};
        // One entry with an out-of-range time empties the whole result, not just that entry, so
        // "a" is lost as well.
        QTest::newRow("one time out of range empties all")
            << R"([{"id":"a"},{"id":"b","createdAt":-8640000000000001}])" << QStringList{};
    }

    void decodeList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const CaseInfo &c : CaseInfo::decodeList(text))
            got << c.id;
        QCOMPARE(got, ids);
    }
};

ORVANTA_TEST_MAIN(TestCaseInfo)
#include "test_case_info.moc"
