/*
 * Checks the parsing and formatting side of the Lumeo SDK without starting a runtime: how a search
 * answer is rendered as prompt text, how JSON scalars become plain text, which status fields
 * fromJson accepts or rejects with LumeoSdkException, the key order of serialized search options,
 * and the failure messages built from engine status codes. Each data-driven slot pairs a _data
 * function that adds rows with a body that QFETCHes a row and compares. The parse helper turns the
 * literal JSON in every row into a Json value.
 */
#include "lumeo_sdk/lumeo_binding.h"
#include "lumeo_sdk/lumeo_exception.h"
#include "lumeo_sdk/lumeo_types.h"
#include "support/test_main.h"

namespace {
// Q_ASSERT checks only in debug builds; every literal in this file is meant to parse.
Json parse(const char *text)
{
    const auto j = json::parse(QByteArray(text));
    Q_ASSERT(j);
    return *j;
}
} // namespace

class TestLumeoTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void searchText_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("maxResults");
        QTest::addColumn<QString>("expected");
        // The header line comes from the query; with no results the second line is the fixed
        // no-match text.
        QTest::newRow("no results") << R"({"query":"合同","results":[]})" << 5
                                    << "Query: 合同\nNo matching workspace context found.";
        // A results value that is an object instead of a list counts as no results.
        QTest::newRow("results not a list")
            << R"({"query":"q","results":{"title":"x"}})" << 5 << "Query: q\nNo matching workspace context found.";
        // With a cap of zero the header is still printed but no entries follow, so the text
        // differs from the no-match form.
        QTest::newRow("max results 0") << R"({"query":"q","results":[{"title":"a"}]})" << 0
                                       << "Query: q\nRelevant workspace context:";
        // With no title, the path becomes the entry's label, and the score follows in parentheses.
        QTest::newRow("path and score only") << R"({"query":"q","results":[{"path":"docs/a.md","score":0.75}]})" << 3
                                             << "Query: q\nRelevant workspace context:\n[1] docs/a.md (score: 0.75)";
        // When both title and path exist, the title is the label; location follows after " - ",
        // and the body goes on its own line, indented four spaces.
        QTest::newRow("full entry")
            << R"({"query":"q","results":[{"title":"T","path":"p","location":"L3","text":"body","score":2}]})" << 3
            << "Query: q\nRelevant workspace context:\n[1] T - L3 (score: 2)\n    body";
        // Alternative keys: file stands in for title, range and page for location, content and
        // snippet for body; with no label key at all, the entry is "Result" plus its position,
        // here 2.
        QTest::newRow("fallback keys")
            << R"({"query":"q","results":[{"file":"f.txt","range":"1-2","content":"c"},{"page":4,"snippet":"s"}]})" << 5
            << "Query: q\nRelevant workspace context:\n[1] f.txt - 1-2\n    c\n[2] Result 2 - 4\n    s";
        QTest::newRow("limit cuts the list") << R"({"query":"q","results":[{"title":"a"},{"title":"b"},{"title":"c"}]})"
                                             << 2 << "Query: q\nRelevant workspace context:\n[1] a\n[2] b";
        // Non-object items are skipped and use up no number, so the only object is still [1].
        QTest::newRow("non-object results skipped") << R"({"query":"q","results":[1,"x",{"title":"a"}]})" << 5
                                                    << "Query: q\nRelevant workspace context:\n[1] a";
        // A score parsed from 1.0 prints as 1.0, while the integer 2 in the full entry row prints
        // as 2.
        QTest::newRow("integral fraction keeps .0") << R"({"query":"q","results":[{"title":"a","score":1.0}]})" << 1
                                                    << "Query: q\nRelevant workspace context:\n[1] a (score: 1.0)";
        // Empty location and body strings are left out entirely: no " - " separator and no
        // indented blank line.
        QTest::newRow("empty location and body") << R"({"query":"q","results":[{"title":"a","location":"","text":""}]})"
                                                 << 1 << "Query: q\nRelevant workspace context:\n[1] a";
        // Trailing spaces and the newline are cut from the body before it is indented.
        QTest::newRow("trailing white space removed") << R"({"query":"q","results":[{"title":"a","text":"body  \n"}]})"
                                                      << 1 << "Query: q\nRelevant workspace context:\n[1] a\n    body";
        // An absent query renders as nothing after "Query: ".
        QTest::newRow("missing query") << R"({"results":[]})" << 1 << "Query: \nNo matching workspace context found.";
    }
    void searchText()
    {
        QFETCH(QString, answer);
        QFETCH(int, maxResults);
        QFETCH(QString, expected);
        const LumeoSearchResponse response = LumeoSearchResponse::fromJson(parse(answer.toUtf8().constData()));
        QCOMPARE(response.text(maxResults), expected);
    }

    // Integers print as written; fractions print in shortest round-trip form and keep ".0" on
    // integral values; very small and very large magnitudes use exponent form (1e-7, 1e+21), while
    // 0.000001 stays fixed; strings lose their quotes and booleans print as words.
    void plainTextOfNumbers_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("negative integer") << "-7"
                                          << "-7";
        QTest::newRow("fraction") << "0.1"
                                  << "0.1";
        QTest::newRow("integral fraction") << "3.0"
                                           << "3.0";
        QTest::newRow("large integral fraction") << "100000.0"
                                                 << "100000.0";
        QTest::newRow("tiny") << "1e-7"
                              << "1e-7";
        QTest::newRow("small fixed") << "0.000001"
                                     << "0.000001";
        QTest::newRow("huge") << "1e21"
                              << "1e+21";
        QTest::newRow("shortest round trip") << "0.30000000000000004"
                                             << "0.30000000000000004";
        QTest::newRow("text") << "\"abc\""
                              << "abc";
        QTest::newRow("bool") << "true"
                              << "true";
    }
    void plainTextOfNumbers()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(lumeo::plainText(parse(value.toUtf8().constData())), expected);
    }

    // fromJson keeps status, query and results, and stores the whole answer in raw, unknown keys
    // such as extra included; a query that is not a string throws.
    void searchResponseFields()
    {
        const Json answer = parse(R"({"status":"ok","query":"q","results":[{"a":1}],"extra":true})");
        const LumeoSearchResponse r = LumeoSearchResponse::fromJson(answer);
        QCOMPARE(r.status, QStringLiteral("ok"));
        QCOMPARE(r.query, QStringLiteral("q"));
        QCOMPARE(r.results.size(), size_t(1));
        QCOMPARE(r.raw, answer);
        QVERIFY_THROWS_EXCEPTION(LumeoSdkException, LumeoSearchResponse::fromJson(parse(R"({"query":5})")));
    }

    // Valid rows must parse and invalid ones must throw. Counts must be JSON integers, so a
    // string, 3.5 and even the integral 3.0 are refused; flags must be booleans, workspaceDir a
    // string, and the top level an object; an empty object takes defaults.
    void indexStatus_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty object takes defaults") << "{}" << true;
        QTest::newRow("full")
            << R"({"running":true,"updating":false,"scanning":true,"processing":false,"pendingCount":3,"indexedFileCount":10,"indexedChunkCount":20,"indexedEmbeddingCount":0,"failedFileCount":1,"workspaceDir":"/w"})"
            << true;
        QTest::newRow("text count") << R"({"pendingCount":"3"})" << false;
        QTest::newRow("fraction count") << R"({"failedFileCount":3.5})" << false;
        QTest::newRow("integral fraction count") << R"({"pendingCount":3.0})" << false;
        QTest::newRow("number flag") << R"({"running":1})" << false;
        QTest::newRow("number folder") << R"({"workspaceDir":7})" << false;
        QTest::newRow("not an object") << "[1]" << false;
    }
    void indexStatus()
    {
        QFETCH(QString, answer);
        QFETCH(bool, valid);
        const Json j = parse(answer.toUtf8().constData());
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(LumeoSdkException, LumeoIndexStatus::fromJson(j));
            return;
        }
        const LumeoIndexStatus s = LumeoIndexStatus::fromJson(j);
        QCOMPARE(s.raw, j);
        // Only the empty-object row is compared with defaults: false flags, zero counts, no
        // workspaceDir. The other valid row is the full one.
        if (answer == QLatin1String("{}")) {
            QVERIFY(!s.running && !s.scanning);
            QCOMPARE(s.pendingCount, 0);
            QVERIFY(!s.workspaceDir);
        } else {
            QVERIFY(s.running && s.scanning && !s.processing);
            QCOMPARE(s.pendingCount, 3);
            QCOMPARE(s.indexedFileCount, 10);
            QCOMPARE(s.indexedChunkCount, 20);
            QCOMPARE(s.failedFileCount, 1);
            QCOMPARE(s.workspaceDir.value_or(QString()), QStringLiteral("/w"));
        }
    }

    // Event payloads follow the same type rules; an object with none of the known fields, such as
    // one holding only a data array, parses to defaults.
    void knowledgeStatus_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("valid");
        QTest::newRow("event")
            << R"({"clientId":"c1","workspaceDir":"/w","path":"a.md","processing":true,"pendingCount":2,"sequence":4,"reason":"change","indexedFileCount":1})"
            << true;
        QTest::newRow("array wrapped under data") << R"({"data":[1,2]})" << true;
        QTest::newRow("text sequence") << R"({"sequence":"4"})" << false;
        QTest::newRow("number reason") << R"({"reason":1})" << false;
        QTest::newRow("fraction pending") << R"({"pendingCount":0.5})" << false;
    }
    void knowledgeStatus()
    {
        QFETCH(QString, payload);
        QFETCH(bool, valid);
        const Json j = parse(payload.toUtf8().constData());
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(LumeoSdkException, LumeoKnowledgeStatus::fromJson(j));
            return;
        }
        const LumeoKnowledgeStatus s = LumeoKnowledgeStatus::fromJson(j);
        // Only the event row has clientId, so its presence chooses which expectations apply.
        if (j.contains("clientId")) {
            QCOMPARE(s.clientId.value_or(QString()), QStringLiteral("c1"));
            QCOMPARE(s.path.value_or(QString()), QStringLiteral("a.md"));
            QVERIFY(s.processing);
            QCOMPARE(s.pendingCount, 2);
        } else {
            QVERIFY(!s.clientId);
            QVERIFY(!s.running);
        }
    }

    // The comparison is on the dumped string, so it checks both the key order of toJson, with
    // filters last as a nested object, and that the non-ASCII pathPrefix is written as-is.
    void searchOptionsKeepTheirOrder()
    {
        LumeoSearchOptions o;
        o.limit = 8;
        o.exactLimit = 20;
        o.vectorLimit = 30;
        o.rerankLimit = 10;
        o.enableTextSearch = true;
        o.enableVectorSearch = false;
        o.enableRerank = true;
        o.includeText = true;
        o.includeScores = false;
        o.filters.pathPrefix = QStringLiteral("合同/");
        QCOMPARE(
            json::dumpString(o.toJson()),
            QStringLiteral(R"({"limit":8,"exactLimit":20,"vectorLimit":30,"rerankLimit":10,"enableTextSearch":true,)"
                           R"("enableVectorSearch":false,"enableRerank":true,"includeText":true,"includeScores":false,)"
                           R"("filters":{"pathPrefix":"合同/"}})"));
    }

    // Each row gives an engine status and last error with both expected texts: callFailure names
    // the status and its code, createFailure only the status; a non-empty last error follows after
    // a colon. Only -1 to -4 have names; any other value, positive or below -4, reads "unknown
    // error".
    void failureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("create");
        QTest::newRow("not implemented with detail")
            << -4 << "stop unsupported"
            << "Lumeo call failed: not implemented (code: -4): stop unsupported"
            << "Failed to create Lumeo client: not implemented: stop unsupported";
        QTest::newRow("invalid parameter, no detail") << -2 << ""
                                                      << "Lumeo call failed: invalid parameter (code: -2)"
                                                      << "Failed to create Lumeo client: invalid parameter";
        QTest::newRow("generic") << -1 << ""
                                 << "Lumeo call failed: generic error (code: -1)"
                                 << "Failed to create Lumeo client: generic error";
        QTest::newRow("not initialized") << -3 << ""
                                         << "Lumeo call failed: not initialized (code: -3)"
                                         << "Failed to create Lumeo client: not initialized";
        QTest::newRow("positive is unknown") << 7 << ""
                                             << "Lumeo call failed: unknown error (code: 7)"
                                             << "Failed to create Lumeo client: unknown error";
        QTest::newRow("below -4 is unknown") << -9 << "x"
                                             << "Lumeo call failed: unknown error (code: -9): x"
                                             << "Failed to create Lumeo client: unknown error: x";
    }
    // Besides the row's own pair, every row rechecks two fixed cases: handlerFailure's prefix for
    // a failed handler registration, and status 0 reading "success".
    void failureTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, lastError);
        QFETCH(QString, call);
        QFETCH(QString, create);
        QCOMPARE(LumeoBinding::callFailure(status, lastError), call);
        QCOMPARE(LumeoBinding::createFailure(status, lastError), create);
        QCOMPARE(LumeoBinding::handlerFailure(-1, QString()),
                 QStringLiteral("Failed to register Lumeo event handler: generic error"));
        QCOMPARE(LumeoBinding::statusText(0), QStringLiteral("success"));
    }
};

ORVANTA_TEST_MAIN(TestLumeoTypes)
#include "test_lumeo_types.moc"
