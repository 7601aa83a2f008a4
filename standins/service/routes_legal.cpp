// Legal data: case search, case detail, similar cases, provision search and a
// law's full text. Search tasks progress by script: the first N polls of a
// task id answer RUNNING (state "legalRunningPolls", status text from
// "legalRunningStatus"), then SUCCEEDED. Ids starting with "failed" or
// "canceled" end that way. State "legalSuccess" false answers every search
// with "success": false and "legalMsg" (when set). Result sets are generated
// from the id so paging and filtering are deterministic; "legalCaseTotal" and
// "legalProvisionTotal" size them (default 23), "legalReportedTotal" replaces
// the total the reply carries, "legalCaseFilter" / "legalProvisionFilter"
// replace the facet categories (category -> list of values).
#include "standin_service.h"

#include <algorithm>

namespace {

const Json &stateValue(StandinService &svc, const char *key)
{
    static const Json null;
    const Json &state = svc.state();
    auto it = state.find(key);
    return it == state.end() ? null : *it;
}

int stateInt(StandinService &svc, const char *key, int fallback)
{
    const Json &v = stateValue(svc, key);
    return v.is_number_integer() ? v.get<int>() : fallback;
}

std::string bodyText(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

int bodyInt(const Json &body, const char *key, int fallback)
{
    auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

Json requestBody(const StandinRequest &req)
{
    return req.json && req.json->is_object() ? *req.json : Json::object();
}

// RUNNING for the first N polls of an id, then the final status.
std::string taskStatus(StandinService &svc, const std::string &taskId)
{
    if (taskId.rfind("failed", 0) == 0)
        return "FAILED";
    if (taskId.rfind("canceled", 0) == 0)
        return "CANCELED";
    Json &polls = svc.state()["_legalPolls"];
    if (!polls.is_object())
        polls = Json::object();
    const int seen = polls.value(taskId, 0);
    polls[taskId] = seen + 1;
    if (seen < stateInt(svc, "legalRunningPolls", 0)) {
        const Json &label = stateValue(svc, "legalRunningStatus");
        return label.is_string() ? label.get<std::string>() : "RUNNING";
    }
    return "SUCCEEDED";
}

// Facet categories in the service's own order (deliberately not sorted).
Json facets(StandinService &svc, const char *stateKey, const Json &fallback)
{
    const Json &given = stateValue(svc, stateKey);
    return given.is_object() ? given : fallback;
}

// Item i carries, for category number c, value number (i / (c + 1)) % count.
std::vector<std::pair<std::string, std::string>> attributesOf(const Json &categories, int i)
{
    std::vector<std::pair<std::string, std::string>> out;
    int c = 0;
    for (auto it = categories.begin(); it != categories.end(); ++it, ++c) {
        const Json &values = it.value();
        if (!values.is_array() || values.empty())
            continue;
        const size_t n = values.size();
        const Json &v = values[size_t(i / (c + 1)) % n];
        out.emplace_back(it.key(), v.is_string() ? v.get<std::string>() : v.dump());
    }
    return out;
}

// Conditions [{"cat": ["v", ...]}, ...]: every named category must hold one of its values.
bool matches(const std::vector<std::pair<std::string, std::string>> &attributes, const Json &conditions)
{
    if (!conditions.is_array())
        return true;
    for (const Json &entry : conditions) {
        if (!entry.is_object())
            continue;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (!it.value().is_array())
                continue;
            auto attr = std::find_if(attributes.begin(), attributes.end(),
                                     [&](const auto &a) { return a.first == it.key(); });
            if (attr == attributes.end())
                return false;
            const bool any = std::any_of(it.value().begin(), it.value().end(), [&](const Json &v) {
                return v.is_string() && v.get<std::string>() == attr->second;
            });
            if (!any)
                return false;
        }
    }
    return true;
}

// The filter object: category -> {value: count over the whole set}, in facet order.
Json filterCounts(const Json &categories, int total)
{
    Json filter = Json::object();
    int c = 0;
    for (auto it = categories.begin(); it != categories.end(); ++it, ++c) {
        Json counts = Json::object();
        if (it.value().is_array())
            for (const Json &v : it.value())
                counts[v.is_string() ? v.get<std::string>() : v.dump()] = 0;
        for (int i = 1; i <= total; ++i)
            for (const auto &[cat, value] : attributesOf(categories, i))
                if (cat == it.key())
                    counts[value] = counts[value].get<int>() + 1;
        filter[it.key()] = std::move(counts);
    }
    return filter;
}

struct Slice {
    std::vector<int> page;  // item numbers on the asked page
    int matching = 0;       // items matching the conditions
    bool isEnd = false;
};

Slice pageOf(const Json &categories, int total, const Json &conditions, int pageNum, int pageSize)
{
    std::vector<int> all;
    for (int i = 1; i <= total; ++i)
        if (matches(attributesOf(categories, i), conditions))
            all.push_back(i);
    Slice slice;
    slice.matching = int(all.size());
    const size_t size = size_t(std::clamp(pageSize, 1, 100));
    const size_t from = size_t(std::max(pageNum - 1, 0)) * size;
    for (size_t k = from; k < all.size() && k < from + size; ++k)
        slice.page.push_back(all[k]);
    slice.isEnd = from + size >= all.size();
    return slice;
}

StandinReply searchFailure(StandinService &svc)
{
    Json reply = Json::object();
    reply["code"] = "10000";
    reply["success"] = false;
    const Json &msg = stateValue(svc, "legalMsg");
    if (!msg.is_null())
        reply["msg"] = msg;
    reply["data"] = nullptr;
    return StandinReply::json(reply);
}

bool searchesFail(StandinService &svc)
{
    const Json &success = stateValue(svc, "legalSuccess");
    return success.is_boolean() && !success.get<bool>();
}

std::string num(int i) { return std::to_string(i); }

const Json &defaultCaseFacets()
{
    static const Json f = Json::parse(R"({"裁判年份": ["2023", "2022", "2021", "2020"],
                                          "法院层级": ["最高人民法院", "高级人民法院", "中级人民法院", "基层人民法院"],
                                          "审理程序": ["二审", "一审", "再审"]})");
    return f;
}

const Json &defaultProvisionFacets()
{
    static const Json f = Json::parse(R"({"时效性": ["现行有效", "已修改", "已废止", "失效"],
                                          "效力级别": ["法律", "司法解释", "行政法规"]})");
    return f;
}

Json caseItem(const Json &categories, int i)
{
    static const char *courts[] = {"北京市第一中级人民法院", "上海市高级人民法院", "", "广州市天河区人民法院"};
    Json item = Json::object();
    item["case_id"] = i % 7 == 0 ? "" : "(2023)京01民终" + num(1000 + i) + "号";
    item["case_name"] = "张某与李某买卖合同纠纷案（" + num(i) + "）";
    item["court_name"] = courts[i % 4];
    item["judge_date"] = "2023-0" + num(1 + i % 9) + "-1" + num(i % 10);
    std::string program = "二审";
    for (const auto &[cat, value] : attributesOf(categories, i))
        if (cat == "审理程序")
            program = value;
    item["program"] = program;
    item["hit_paragraph"] = "本院认为，双方签订的<mark>买卖合同</mark>系真实意思表示，被告未按约定期限付款，"
                            "应当承担<mark>**违约责任**</mark>。";
    item["key_words"] = Json::array({"买卖合同", "违约金", " ", "逾期付款"});
    return item;
}

Json provisionItem(const Json &categories, int i)
{
    Json item = Json::object();
    item["factId"] = i % 9 == 0 ? "" : "LAW-" + num(i);
    item["factName"] = i % 2 ? "中华人民共和国民法典" : "最高人民法院关于审理买卖合同纠纷案件适用法律问题的解释";
    item["factOrder"] = "第" + num(570 + i) + "条";
    item["content"] = "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、采取补救措施或者赔偿损失等违约责任。";
    std::string validity = "现行有效";
    std::string level = "法律";
    for (const auto &[cat, value] : attributesOf(categories, i)) {
        if (cat == "时效性")
            validity = value;
        if (cat == "效力级别")
            level = value;
    }
    item["state"] = validity;
    item["factLevel"] = level;
    item["publishDepartment"] = "全国人民代表大会";
    item["publishDate"] = "2020-05-28";
    item["implementDate"] = "2021-01-01";
    return item;
}

Json caseDetail(const std::string &caseId)
{
    // Sections as the service lists them: not in the order of their titles.
    Json detail = Json::array();
    detail.push_back({{"当事人信息", {{"content", "原告：张某。\n被告：李某。"}, {"summary", "买卖双方之间的货款纠纷。"}}},
                      {"基本案情", {{"content", "2022年3月，双方签订买卖合同，约定被告于收货后30日内付款。被告逾期未付。"},
                                    {"summary", "被告逾期付款。"}}}});
    detail.push_back({{"裁判理由", {{"content", "合同合法有效，被告应依约付款并承担逾期付款的违约责任。"}}}});
    detail.push_back({{"裁判结果", {{"content", "被告于判决生效之日起十日内支付货款及违约金。"}, {"summary", ""}}}});
    Json data = Json::object();
    data["case_id"] = caseId;
    data["case_name"] = "张某与李某买卖合同纠纷案";
    data["court_name"] = "北京市第一中级人民法院";
    data["judge_date"] = "2023-06-18";
    data["key_words"] = Json::array({"买卖合同", "逾期付款", "违约金"});
    data["detail"] = std::move(detail);
    return data;
}

Json legalContent(const std::string &lawId)
{
    Json articles = Json::array();
    for (int k = 1; k <= 20; ++k)
        articles.push_back({{"factOrder", "第" + num(k) + "条"},
                            {"content", "第" + num(k) + "条所规定的合同义务，当事人应当按照约定全面履行。"}});
    Json data = Json::object();
    data["factName"] = "中华人民共和国民法典（" + lawId + "）";
    data["factLevel"] = "法律";
    data["state"] = "现行有效";
    data["publishDate"] = "2020-05-28";
    data["implementDate"] = "2021-01-01";
    data["publishDepartment"] = "全国人民代表大会";
    data["data"] = std::move(articles);
    return data;
}

} // namespace

static const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", "/lawCaseSearch/caseContentSearch", [](StandinService &svc, const StandinRequest &req) {
        const Json body = requestBody(req);
        const std::string fetchId = bodyText(body, "fetch_id");
        if (searchesFail(svc))
            return searchFailure(svc);
        Json data = Json::object();
        data["status"] = taskStatus(svc, fetchId);
        if (data["status"] != "SUCCEEDED") {
            data["data"] = Json::array();
            data["filter"] = Json::object();
            data["is_end"] = false;
            data["total_num"] = 0;
            return StandinReply::envelope(data);
        }
        const Json categories = facets(svc, "legalCaseFilter", defaultCaseFacets());
        const int total = std::max(stateInt(svc, "legalCaseTotal", 23), 0);
        const Slice slice = pageOf(categories, total, body.value("conditions", Json::array()),
                                   bodyInt(body, "page_num", 1), bodyInt(body, "page_size", 10));
        Json items = Json::array();
        for (int i : slice.page)
            items.push_back(caseItem(categories, i));
        data["data"] = std::move(items);
        data["filter"] = filterCounts(categories, total);
        data["is_end"] = slice.isEnd;
        data["total_num"] = stateInt(svc, "legalReportedTotal", slice.matching);
        return StandinReply::envelope(data);
    });

    s.on("POST", "/lawCaseSearch/caseDetailSearch", [](StandinService &, const StandinRequest &req) {
        return StandinReply::envelope(caseDetail(bodyText(requestBody(req), "case_id")));
    });

    s.on("POST", "/lawCaseSearch/caseSimilarRecommendation", [](StandinService &, const StandinRequest &req) {
        const std::string caseId = bodyText(requestBody(req), "case_id");
        Json list = Json::array();
        for (int k = 1; k <= 3; ++k)
            list.push_back({{"case_id", caseId + "-S" + num(k)},
                            {"case_name", "王某与赵某买卖合同纠纷案（相似 " + num(k) + "）"},
                            {"court_name", k == 2 ? "" : "上海市第二中级人民法院"},
                            {"judge_date", "2022-1" + num(k) + "-01"},
                            {"key_words", Json::array({"买卖合同", "违约金"})}});
        return StandinReply::envelope(list);
    });

    s.on("POST", "/legalSearch/queryLegalSearchResult", [](StandinService &svc, const StandinRequest &req) {
        const Json body = requestBody(req);
        const std::string taskId = bodyText(body, "taskId");
        if (searchesFail(svc))
            return searchFailure(svc);
        Json data = Json::object();
        data["status"] = taskStatus(svc, taskId);
        if (data["status"] != "SUCCEEDED") {
            data["data"] = Json::array();
            data["filter"] = Json::object();
            data["totalNum"] = 0;
            return StandinReply::envelope(data);
        }
        const Json categories = facets(svc, "legalProvisionFilter", defaultProvisionFacets());
        const int total = std::max(stateInt(svc, "legalProvisionTotal", 23), 0);
        const Slice slice = pageOf(categories, total, body.value("conditions", Json::array()),
                                   bodyInt(body, "pageNum", 1), bodyInt(body, "pageSize", 10));
        Json items = Json::array();
        for (int i : slice.page)
            items.push_back(provisionItem(categories, i));
        data["data"] = std::move(items);
        data["filter"] = filterCounts(categories, total);
        data["totalNum"] = stateInt(svc, "legalReportedTotal", slice.matching);
        return StandinReply::envelope(data);
    });

    s.on("POST", "/legalSearch/getAllLegalContent", [](StandinService &, const StandinRequest &req) {
        return StandinReply::envelope(legalContent(bodyText(requestBody(req), "factId")));
    });
});
