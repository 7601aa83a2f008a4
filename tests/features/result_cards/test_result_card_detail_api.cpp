// The legal data client: its lenient conversions, the conditions it sends, and
// the five endpoints against the stand-in service, sealed and plain.
#include "core/network/request.h"
#include "core/storage/preferences.h"
#include "core/storage/secret_store.h"
#include "features/result_cards/models/result_card_filter_selection.h"
#include "features/result_cards/services/result_card_detail_api.h"
#include "support/async_wait.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <memory>

using testsupport::await;

namespace {

// Wraps Json::parse so that fixtures can be written as raw string literals.
Json parsed(const char *text) { return Json::parse(text); }

// Collects category names in the filter's own order, so list comparisons check the ordering as
// well as the content.
QStringList categoryNames(const ResultCardFilter &filter)
{
    QStringList names;
    for (const FilterCategory &c : filter)
        names << c.name;
    return names;
}

// Collects the value names of one category in stored order, so tests can check that the reply's
// order was kept.
QStringList valueNames(const FilterCategory &category)
{
    QStringList names;
    for (const FilterValueCount &v : category.values)
        names << v.value;
    return names;
}

// Runs the task to completion and reports how it failed as a tagged string. "business:" means
// ResultCardBusinessError, "request:" means RequestException, and "other:" means any other
// std::exception. The business catch comes before the request catch, so the business error keeps
// its own tag even if it derives from RequestException.
template <typename T>
QString failureMessage(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const ResultCardBusinessError &e) {
        return QStringLiteral("business:") + e.message;
    } catch (const RequestException &e) {
        return QStringLiteral("request:") + e.message;
    } catch (const std::exception &e) {
        return QStringLiteral("other:") + QString::fromUtf8(e.what());
    }
    // No exception was thrown. Callers always compare against a tagged message, so an unexpected
    // success makes that comparison fail.
    return QString();
}

} // namespace

// All cases share one service process, started once. Each case resets the service and records how
// many requests had already arrived, so that arrivedAt sees only the requests this case sent.
class TestResultCardDetailApi : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    size_t m_since = 0; // requests of earlier cases are left out

    void useBase(const QString &host) { qputenv("ORVANTA_API_BASE", m_service->baseUrl(host).toUtf8()); }
    // Returns only the requests recorded for path at or after index m_since, which init sets at
    // the start of each case.
    std::vector<Json> arrivedAt(const QString &path) const { return m_service->requestsTo(path, m_since); }

private Q_SLOTS:
    // Runs once before all cases. It stores the token and its type before any request is made.
    void initTestCase()
    {
        m_service = std::make_unique<testsupport::StandinServiceProcess>();
        QVERIFY(m_service->isRunning());
        // Blocks until the secret is written, so no request can run ahead of the stored token.
        await(SecretStore::write(QStringLiteral("token"), QStringLiteral("legal-test-token")));
        Preferences::setValue(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    }

    // Runs before each case. It resets the service state and marks the current request count. It
    // also returns to the plain host, so a case that called useBase does not leak its host into
    // the next case.
    void init()
    {
        m_service->reset();
        m_since = m_service->requests().size();
        useBase(QStringLiteral("localhost"));
    }

    // The rows pin down legaldata::toInt. JSON numbers are truncated toward zero. Text is trimmed
    // and read as decimal, or as 0x/0X hexadecimal, with an optional sign. Anything unparsable
    // gives 0, and so do null, booleans and lists. Out-of-range values clamp to the qint64 bounds
    // instead of wrapping.
    void integers_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << "37" << qint64(37);
        QTest::newRow("negative integer") << "-4" << qint64(-4);
        // Truncation, not floor: 12.9 gives 12 and -12.9 gives -12.
        QTest::newRow("real truncated") << "12.9" << qint64(12);
        QTest::newRow("negative real toward zero") << "-12.9" << qint64(-12);
        QTest::newRow("text") << "\"37\"" << qint64(37);
        QTest::newRow("text with blanks and sign") << "\" +8 \"" << qint64(8);
        // A leading zero does not switch to octal, so "010" reads as ten.
        QTest::newRow("leading zero is decimal") << "\"010\"" << qint64(10);
        QTest::newRow("hex") << "\"0x1F\"" << qint64(31);
        QTest::newRow("negative hex") << "\"-0X10\"" << qint64(-16);
        // A prefix with no digits after it yields 0 rather than an error.
        QTest::newRow("bare 0x") << "\"0x\"" << qint64(0);
        // A decimal point is not accepted in text. The string "12.9" gives 0, while the number
        // 12.9 gives 12.
        QTest::newRow("decimal text") << "\"12.9\"" << qint64(0);
        QTest::newRow("letters") << "\"abc\"" << qint64(0);
        QTest::newRow("null") << "null" << qint64(0);
        QTest::newRow("boolean") << "true" << qint64(0);
        QTest::newRow("list") << "[1]" << qint64(0);
        // Twenty-three nines exceed 9223372036854775807, so the value saturates at the bound with
        // the matching sign.
        QTest::newRow("huge text clamps") << "\"99999999999999999999999\"" << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative clamps") << "\"-99999999999999999999999\"" << std::numeric_limits<qint64>::min();
        // This is the largest unsigned 64-bit value, held as an unsigned JSON number. It must
        // still clamp to the signed maximum.
        QTest::newRow("huge unsigned clamps") << "18446744073709551615" << std::numeric_limits<qint64>::max();
        QTest::newRow("huge real clamps") << "1e300" << std::numeric_limits<qint64>::max();
        // The lowest value must come back exactly, even though its magnitude is one more than the
        // maximum.
        QTest::newRow("lowest integer") << "\"-9223372036854775808\"" << std::numeric_limits<qint64>::min();
    }

    void integers()
    {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        // The row text is parsed as JSON, so each row controls the JSON type: quoted text or a
        // bare number.
        QCOMPARE(legaldata::toInt(Json::parse(value.toStdString())), expected);
    }

    // parseLargeModelTaskStatus trims the text and ignores case. Only the spellings listed above
    // map to a state. The double-l "CANCELLED", empty text, null and numbers all become unknown.
    void statuses_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("running with blanks") << "\" running \"" << int(LargeModelTaskStatus::running);
        QTest::newRow("pending") << "\"PENDING\"" << int(LargeModelTaskStatus::pending);
        QTest::newRow("succeeded") << "\"Succeeded\"" << int(LargeModelTaskStatus::succeeded);
        QTest::newRow("failed") << "\"FAILED\"" << int(LargeModelTaskStatus::failed);
        QTest::newRow("canceled") << "\"canceled\"" << int(LargeModelTaskStatus::canceled);
        QTest::newRow("cancelled spelling") << "\"CANCELLED\"" << int(LargeModelTaskStatus::unknown);
        QTest::newRow("empty") << "\"\"" << int(LargeModelTaskStatus::unknown);
        QTest::newRow("missing") << "null" << int(LargeModelTaskStatus::unknown);
        QTest::newRow("number") << "3" << int(LargeModelTaskStatus::unknown);
    }

    void statuses()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        QCOMPARE(int(parseLargeModelTaskStatus(Json::parse(value.toStdString()))), expected);
    }

    // buildConditions splits each key at the first "__". Keys with no separator, or with an empty
    // category, are dropped. Each category becomes one object, in the order it was first seen, and
    // holds its values in key order. For example, A__1, B__2, A__3 gives
    // [{"A":["1","3"]},{"B":["2"]}].
    void conditions_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << "[]";
        QTest::newRow("categories in first-seen order")
            << QStringList{"Y__2023", "C__top", "Y__2022", "bad", "__x"} << R"([{"Y":["2023","2022"]},{"C":["top"]}])";
        QTest::newRow("interleaved") << QStringList{"A__1", "B__2", "A__3"} << R"([{"A":["1","3"]},{"B":["2"]}])";
        // Only the first separator splits: A__b__c gives category A with value b__c.
        QTest::newRow("value holding the separator") << QStringList{"A__b__c"} << R"([{"A":["b__c"]}])";
        // Nothing after the separator still yields one empty value.
        QTest::newRow("empty value") << QStringList{"A__"} << R"([{"A":[""]}])";
        QTest::newRow("only skipped keys") << QStringList{"plain", "__v"} << "[]";
    }

    void conditions()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        // The dumped text is compared, so both object order and array order must match exactly.
        QCOMPARE(json::dumpString(ResultCardDetailApi::buildConditions(keys)), expected);
    }

    // toggle appends a missing key and removes a present one. keyOf builds the same
    // category__value text as the literal, so toggling "C__top" removes the chip that keyOf added.
    // Toggling it again appends it after Y__2022 instead of restoring its old position.
    void selectionKeepsChosenOrder()
    {
        ResultCardFilterSelection selection;
        selection.toggle(ResultCardFilterSelection::keyOf("Y", "2023"));
        selection.toggle(ResultCardFilterSelection::keyOf("C", "top"));
        selection.toggle(ResultCardFilterSelection::keyOf("Y", "2022"));
        selection.toggle(QStringLiteral("C__top"));
        QCOMPARE(selection.keys(), (QStringList{"Y__2023", "Y__2022"}));
        selection.toggle(QStringLiteral("C__top"));
        QCOMPARE(selection.keys(), (QStringList{"Y__2023", "Y__2022", "C__top"}));
        // chipSuffix gives empty text for zero and " (n)" otherwise.
        QCOMPARE(ResultCardFilterSelection::chipSuffix(0), QString());
        QCOMPARE(ResultCardFilterSelection::chipSuffix(5), QStringLiteral(" (5)"));
    }

    // fromJson reads loosely. The status text is trimmed, and total_num as text goes through the
    // integer rules, so "37" gives 37. is_end as the text "true" leaves isEnd false.
    void lenientCasePage()
    {
        const CaseSearchPage page = CaseSearchPage::fromJson(
            parsed(R"({"status":" running ","data":[],"filter":{},"is_end":"true","total_num":"37"})"));
        QCOMPARE(page.status, LargeModelTaskStatus::running);
        QVERIFY(page.items.isEmpty());
        QVERIFY(page.filter.isEmpty());
        QVERIFY(!page.isEnd);
        QCOMPARE(page.total, qint64(37));

        // Entries of data that are not objects are dropped. A numeric case_id becomes text and a
        // null name becomes empty. Keywords are trimmed, null and empty ones are dropped, and the
        // number 3 is kept as "3". A list where an object is expected leaves the filter empty, and
        // a missing total reads as 0.
        const CaseSearchPage odd = CaseSearchPage::fromJson(parsed(
            R"({"data":[1,"x",{"case_id":12,"case_name":null,"key_words":[" 合同 ",null,"",3]}],"filter":[],"is_end":true})"));
        QCOMPARE(odd.status, LargeModelTaskStatus::unknown);
        QCOMPARE(odd.items.size(), 1);
        QCOMPARE(odd.items[0].caseId, QStringLiteral("12"));
        QCOMPARE(odd.items[0].caseName, QString());
        QCOMPARE(odd.items[0].keywords, (QStringList{"合同", "3"}));
        QVERIFY(odd.isEnd);
        QCOMPARE(odd.total, qint64(0));
    }

    // parseFilter keeps categories and values in reply order, unsorted. A category whose value is
    // not an object is dropped, but an empty object stays as a category with no values. Counts go
    // through the integer rules, so "5" becomes 5. A reply that is not an object gives no
    // categories.
    void filterKeepsReplyOrder()
    {
        const ResultCardFilter filter =
            legaldata::parseFilter(parsed(R"({"Y":{"2023":"5","2022":3},"C":"plain","B":{},"A":{"z":1,"a":2}})"));
        QCOMPARE(categoryNames(filter), (QStringList{"Y", "B", "A"}));
        QCOMPARE(filter[0].values, (QList<FilterValueCount>{{"2023", 5}, {"2022", 3}}));
        QVERIFY(filter[1].values.isEmpty());
        QCOMPARE(valueNames(filter[2]), (QStringList{"z", "a"}));
        QVERIFY(legaldata::parseFilter(parsed("[1]")).isEmpty());
    }

    // Each object in detail contributes one section per key, in reply order, and non-object
    // entries are skipped. A key whose value is not an object still gives a section, with empty
    // content. A section without a summary key gets an empty summary.
    void detailSectionsInReplyOrder()
    {
        const CaseDetailInfo info = CaseDetailInfo::fromJson(parsed(
            R"({"case_name":"案","detail":[{"P":{"content":"c1","summary":"s1"},"Q":{"content":"c2"}},"skip",{"A":"text"}]})"));
        QCOMPARE(info.sections.size(), 3);
        QCOMPARE(info.sections[0].title, QStringLiteral("P"));
        QCOMPARE(info.sections[0].summary, QStringLiteral("s1"));
        QCOMPARE(info.sections[1].title, QStringLiteral("Q"));
        QCOMPARE(info.sections[1].content, QStringLiteral("c2"));
        QCOMPARE(info.sections[1].summary, QString());
        QCOMPARE(info.sections[2].title, QStringLiteral("A"));
        QCOMPARE(info.sections[2].content, QString());
    }

    void caseSearchPollsUntilDone_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("plain") << "localhost";
        QTest::newRow("sealed") << "127.0.0.1";
    }

    // The service answers running for the first two polls, then succeeds. Three requests arrive
    // for three calls, so each fetchCases call sends exactly one request and returns the status as
    // it stands, without looping itself.
    void caseSearchPollsUntilDone()
    {
        QFETCH(QString, host);
        useBase(host);
        m_service->setState({{"legalRunningPolls", 2}});
        const QString path = ResultCardDetailApi::caseContentSearchPath();
        QList<LargeModelTaskStatus> seen;
        CaseSearchPage page;
        for (int i = 0; i < 3; ++i) {
            page = await(ResultCardDetailApi::fetchCases(QStringLiteral("F1"), 1, Json::array()));
            seen << page.status;
        }
        QCOMPARE(seen, (QList<LargeModelTaskStatus>{LargeModelTaskStatus::running, LargeModelTaskStatus::running,
                                                    LargeModelTaskStatus::succeeded}));
        // The first page holds 10 of 23 results, so the end has not been reached.
        QCOMPARE(page.items.size(), 10);
        QCOMPARE(page.total, qint64(23));
        QVERIFY(!page.isEnd);
        // Categories and values as the service ordered them, which is not sorted.
        QCOMPARE(categoryNames(page.filter), (QStringList{"裁判年份", "法院层级", "审理程序"}));
        QCOMPARE(valueNames(page.filter[0]), (QStringList{"2023", "2022", "2021", "2020"}));
        QVERIFY(page.items[0].hitParagraph.contains(QLatin1String("<mark>")));

        const auto arrived = arrivedAt(path);
        QCOMPARE(arrived.size(), size_t(3));
        QCOMPARE(arrived[0]["sealed"].get<bool>(), host == QLatin1String("127.0.0.1"));
        const Json &sent = arrived[0]["json"];
        QStringList keys;
        for (auto it = sent.begin(); it != sent.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The order of the body's keys is checked as well, with timeStamp last after the four
        // request fields.
        QCOMPARE(keys, (QStringList{"fetch_id", "page_num", "page_size", "conditions", "timeStamp"}));
        QCOMPARE(sent["fetch_id"], Json("F1"));
        QCOMPARE(sent["page_num"], Json(1));
        QCOMPARE(sent["page_size"], Json(10));
        QCOMPARE(sent["conditions"], Json::array());
    }

    void caseSearchPagesAndConditions()
    {
        // Two keys of the same category must reach the service as a single object holding both
        // values in order.
        const Json conditions = ResultCardDetailApi::buildConditions({"裁判年份__2023", "裁判年份__2022"});
        const CaseSearchPage filtered = await(ResultCardDetailApi::fetchCases(QStringLiteral("F2"), 1, conditions));
        // The service narrows the total below the unfiltered 23 when conditions are sent.
        QVERIFY(filtered.total > 0 && filtered.total < 23);
        QCOMPARE(json::dumpString(arrivedAt(ResultCardDetailApi::caseContentSearchPath()).back()["json"]["conditions"]),
                 QStringLiteral(R"([{"裁判年份":["2023","2022"]}])"));

        // Page 3 at 10 per page holds 23 - 20 = 3 items and is marked as the end.
        const CaseSearchPage last = await(ResultCardDetailApi::fetchCases(QStringLiteral("F2"), 3, Json::array()));
        QCOMPARE(last.items.size(), 3);
        QVERIFY(last.isEnd);
    }

    // For these ids the service reports a final failed or canceled state. The client returns that
    // state in the page rather than throwing.
    void finalFailureStatuses()
    {
        QCOMPARE(await(ResultCardDetailApi::fetchCases(QStringLiteral("failed-1"), 1, Json::array())).status,
                 LargeModelTaskStatus::failed);
        QCOMPARE(await(ResultCardDetailApi::fetchProvisions(QStringLiteral("canceled-1"), 1, Json::array())).status,
                 LargeModelTaskStatus::canceled);
    }

    // With success false, the search calls throw ResultCardBusinessError carrying msg.
    // legalSuccess stays false after the second setState, and a null msg falls back to the
    // client's default text.
    void businessErrors()
    {
        m_service->setState({{"legalSuccess", false}, {"legalMsg", "检索任务不存在"}});
        QCOMPARE(failureMessage(ResultCardDetailApi::fetchCases(QStringLiteral("F"), 1, Json::array())),
                 QStringLiteral("business:检索任务不存在"));
        m_service->setState({{"legalMsg", nullptr}});
        QCOMPARE(failureMessage(ResultCardDetailApi::fetchProvisions(QStringLiteral("T"), 1, Json::array())),
                 QStringLiteral("business:检索失败"));

        // The same kind of reply read by a call that makes no such check.
        const QString detailPath = ResultCardDetailApi::caseDetailSearchPath();
        m_service->script(
            {{"path", json::toStd(detailPath)},
             {"body", {{"code", "10000"}, {"success", false}, {"msg", "x"}, {"data", {{"case_name", "案"}}}}}});
        // fetchCaseDetail still reads data from a reply whose success is false.
        QCOMPARE(await(ResultCardDetailApi::fetchCaseDetail(QStringLiteral("C"))).caseName, QStringLiteral("案"));

        // A "message" is taken when "msg" is absent; an error code is the client's failure.
        const QString provisionPath = ResultCardDetailApi::provisionSearchPath();
        m_service->script({{"path", json::toStd(provisionPath)},
                           {"body", {{"code", "10000"}, {"success", false}, {"message", "忙"}}}});
        QCOMPARE(failureMessage(ResultCardDetailApi::fetchProvisions(QStringLiteral("T"), 1, Json::array())),
                 QStringLiteral("business:忙"));
        // A reply with a different code and no success field becomes a RequestException carrying
        // msg, not a business error.
        m_service->script({{"path", json::toStd(provisionPath)}, {"body", {{"code", "50001"}, {"msg", "服务异常"}}}});
        QCOMPARE(failureMessage(ResultCardDetailApi::fetchProvisions(QStringLiteral("T"), 1, Json::array())),
                 QStringLiteral("request:服务异常"));
    }

    void caseDetailAndSimilarCases()
    {
        // Runs over the sealed host, so the detail and similar-case calls are checked on that path
        // too.
        useBase(QStringLiteral("127.0.0.1"));
        const CaseDetailInfo info = await(ResultCardDetailApi::fetchCaseDetail(QStringLiteral("C-9")));
        QCOMPARE(info.caseId, QStringLiteral("C-9"));
        QStringList titles;
        for (const CaseDetailSection &s : info.sections)
            titles << s.title;
        QCOMPARE(titles, (QStringList{"当事人信息", "基本案情", "裁判理由", "裁判结果"}));
        QCOMPARE(info.sections[2].summary, QString());
        // The detail body must be exactly case_id followed by timeStamp. The timeStamp is read
        // back from the same request, so the check does not depend on the clock.
        QCOMPARE(
            json::dumpString(arrivedAt(ResultCardDetailApi::caseDetailSearchPath()).back()["json"]),
            QStringLiteral(R"({"case_id":"C-9","timeStamp":%1})")
                .arg(arrivedAt(ResultCardDetailApi::caseDetailSearchPath()).back()["json"]["timeStamp"].get<qint64>()));

        const QList<SimilarCaseItem> similar = await(ResultCardDetailApi::fetchSimilarCases(QStringLiteral("C-9")));
        QCOMPARE(similar.size(), 3);
        QCOMPARE(similar[0].caseId, QStringLiteral("C-9-S1"));
        QCOMPARE(similar[1].courtName, QStringLiteral("上海市徐汇区人民法院"));

        // A "data" that is not a list gives no similar cases.
        m_service->script({{"path", json::toStd(ResultCardDetailApi::caseSimilarPath())},
                           {"body", {{"code", "10000"}, {"data", {{"a", 1}}}}}});
        // The reply is still valid, but data is an object, so the list comes back empty rather
        // than failing.
        QVERIFY(await(ResultCardDetailApi::fetchSimilarCases(QStringLiteral("C-9"))).isEmpty());
    }

    // Provision search sends camelCase keys (taskId, pageNum, pageSize), unlike the snake_case
    // keys of case search. Page 3 of 23 returns the last 3 items.
    void provisionsAndLegalContent()
    {
        useBase(QStringLiteral("127.0.0.1"));
        const LegalProvisionPage page =
            await(ResultCardDetailApi::fetchProvisions(QStringLiteral("T1"), 3, Json::array()));
        QCOMPARE(page.status, LargeModelTaskStatus::succeeded);
        QCOMPARE(page.total, qint64(23));
        QCOMPARE(page.items.size(), 3);
        QCOMPARE(categoryNames(page.filter), (QStringList{"时效性", "效力级别"}));
        const Json sent = arrivedAt(ResultCardDetailApi::provisionSearchPath()).back()["json"];
        QStringList keys;
        for (auto it = sent.begin(); it != sent.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, (QStringList{"taskId", "pageNum", "pageSize", "conditions", "timeStamp"}));
        QCOMPARE(sent["pageNum"], Json(3));
    }

    // Each provision the search hands out opens its own law, with the cited
    // article in it; an id the search never hands out is refused by the service.
    void legalContentOfEachProvision()
    {
        const LegalProvisionPage page =
            await(ResultCardDetailApi::fetchProvisions(QStringLiteral("T-laws"), 1, Json::array()));
        // One page of 10 provisions spans three distinct laws, checked through the set below.
        QCOMPARE(page.items.size(), 10);
        QSet<QString> laws;
        for (const LegalProvisionItem &item : page.items) {
            // Each item opens the law named by its lawId. That law must carry the same name and
            // contain the cited article label.
            const LegalProvisionContent content = await(ResultCardDetailApi::fetchLegalContent(item.lawId));
            QCOMPARE(content.lawName, item.lawName);
            QVERIFY2(std::any_of(content.articles.begin(), content.articles.end(),
                                 [&](const LegalArticle &a) { return a.label == item.articleLabel; }),
                     qPrintable(item.lawId + QLatin1Char(' ') + item.articleLabel));
            for (const LegalArticle &article : content.articles)
                QVERIFY(article.label.startsWith(QStringLiteral("第")) && !article.text.isEmpty());
            QCOMPARE(content.validity, QStringLiteral("现行有效"));
            QVERIFY(!content.issuingBody.isEmpty() && !content.implementDate.isEmpty());
            laws << content.lawName;
        }
        QCOMPARE(laws, (QSet<QString>{"中华人民共和国民法典", "中华人民共和国劳动合同法",
                                      "最高人民法院关于审理买卖合同纠纷案件适用法律问题的解释"}));
        const LegalProvisionContent civil = await(ResultCardDetailApi::fetchLegalContent(QStringLiteral("LAW-1")));
        QCOMPARE(civil.level, QStringLiteral("法律"));
        QCOMPARE(civil.issuingBody, QStringLiteral("全国人民代表大会"));
        QCOMPARE(civil.articles.first().label, QStringLiteral("第一条"));
        const LegalProvisionContent sales = await(ResultCardDetailApi::fetchLegalContent(QStringLiteral("LAW-6")));
        QCOMPARE(sales.level, QStringLiteral("司法解释"));
        QCOMPARE(sales.issuingBody, QStringLiteral("最高人民法院"));

        // Ids the search never hands out are refused with a request error: empty, zero,
        // non-numeric, a bare prefix, a case id, and an unused number.
        for (const char *id : {"LAW-0", "LAW-", "LAW-x1", "C-1", "", "LAW-99999999999"})
            QCOMPARE(failureMessage(ResultCardDetailApi::fetchLegalContent(QString::fromLatin1(id))),
                     QStringLiteral("request:未找到该法规"));
    }
};

ORVANTA_TEST_MAIN(TestResultCardDetailApi)
#include "test_result_card_detail_api.moc"
