/*
 * Wraps five legal-data endpoints as coroutines. Each one builds a JSON body, posts it through the
 * shared Request instance, and maps the reply's data member into a record. Only the two paged
 * searches pass the reply through throwIfBusinessError before mapping it. buildConditions turns a
 * filter selection into the conditions array that those searches send.
 */
#include "features/result_cards/services/result_card_detail_api.h"

#include "core/network/request.h"

namespace {

// A reply without data gives a static null, so every caller gets a reference to some value.
const Json &dataOf(const Json &reply)
{
    static const Json null;
    const Json *data = json::find(reply, "data");
    return data ? *data : null;
}

} // namespace

QCoro::Task<CaseSearchPage> ResultCardDetailApi::fetchCases(QString fetchId, int pageNum, Json conditions)
{
    Json body = Json::object();
    body["fetch_id"] = json::toStd(fetchId);
    body["page_num"] = pageNum;
    // The page size is fixed at kPageSize; pageNum is passed on as given.
    body["page_size"] = kPageSize;
    body["conditions"] = std::move(conditions);
    const QString path = caseContentSearchPath();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    throwIfBusinessError(reply);
    co_return CaseSearchPage::fromJson(legaldata::asMap(dataOf(reply)));
}

QCoro::Task<CaseDetailInfo> ResultCardDetailApi::fetchCaseDetail(QString caseId)
{
    Json body = Json::object();
    body["case_id"] = json::toStd(caseId);
    const QString path = caseDetailSearchPath();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    co_return CaseDetailInfo::fromJson(legaldata::asMap(dataOf(reply)));
}

QCoro::Task<QList<SimilarCaseItem>> ResultCardDetailApi::fetchSimilarCases(QString caseId)
{
    Json body = Json::object();
    body["case_id"] = json::toStd(caseId);
    const QString path = caseSimilarPath();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    QList<SimilarCaseItem> items;
    const Json &data = dataOf(reply);
    // Data that is not an array gives an empty list, and elements that are not objects are
    // skipped.
    if (data.is_array())
        for (const Json &element : data)
            if (element.is_object())
                items << SimilarCaseItem::fromJson(element);
    co_return items;
}

QCoro::Task<LegalProvisionPage> ResultCardDetailApi::fetchProvisions(QString taskId, int pageNum, Json conditions)
{
    Json body = Json::object();
    // This service takes camelCase keys, unlike the snake_case keys of the case search.
    body["taskId"] = json::toStd(taskId);
    body["pageNum"] = pageNum;
    body["pageSize"] = kPageSize;
    body["conditions"] = std::move(conditions);
    const QString path = provisionSearchPath();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    throwIfBusinessError(reply);
    co_return LegalProvisionPage::fromJson(legaldata::asMap(dataOf(reply)));
}

QCoro::Task<LegalProvisionContent> ResultCardDetailApi::fetchLegalContent(QString lawId)
{
    Json body = Json::object();
    body["factId"] = json::toStd(lawId);
    const QString path = legalContentPath();
    const Json reply = co_await Request::instance().post(path, std::move(body));
    co_return LegalProvisionContent::fromJson(legaldata::asMap(dataOf(reply)));
}

Json ResultCardDetailApi::buildConditions(const QStringList &selectedKeys)
{
    // Category entries in the order of their first key; values in selection order.
    QList<QPair<QString, QStringList>> categories;
    for (const QString &key : selectedKeys) {
        const qsizetype split = key.indexOf(QLatin1String("__"));
        // A split of -1 means there is no separator and 0 means an empty category; both keys are
        // dropped. Only the first "__" splits, so a value may contain more.
        if (split <= 0)
            continue;
        const QString category = key.left(split);
        const QString value = key.mid(split + 2);
        // The linear search keeps categories in the order they were first seen.
        auto it = std::find_if(categories.begin(), categories.end(),
                               [&](const auto &entry) { return entry.first == category; });
        if (it == categories.end())
            categories.append({category, {value}});
        else
            it->second << value;
    }
    Json conditions = Json::array();
    for (const auto &[category, values] : categories) {
        Json list = Json::array();
        for (const QString &value : values)
            list.push_back(json::toStd(value));
        Json entry = Json::object();
        entry[json::toStd(category)] = std::move(list);
        conditions.push_back(std::move(entry));
    }
    // For example, keys court__A, year__2020, court__B give
    // [{"court":["A","B"]},{"year":["2020"]}].
    return conditions;
}

void ResultCardDetailApi::throwIfBusinessError(const Json &reply)
{
    const Json *success = json::find(reply, "success");
    // A missing or non-boolean success member, or true, counts as success and returns without
    // throwing.
    if (!success || !success->is_boolean() || success->get<bool>())
        return;
    // Present members win even when empty, as the service's text is what the user reads.
    if (const Json *msg = json::find(reply, "msg"); msg && !msg->is_null())
        throw ResultCardBusinessError(json::text(*msg));
    if (const Json *message = json::find(reply, "message"); message && !message->is_null())
        throw ResultCardBusinessError(json::text(*message));
    // This fixed fallback text is used when neither msg nor message is present with a non-null
    // value.
    throw ResultCardBusinessError(QStringLiteral("检索失败"));
}
