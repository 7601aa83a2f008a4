// Legal data: case search, case detail, similar cases, provision search and a
// law's full text. Search tasks progress by script: the first N polls of a
// task id answer RUNNING (state "legalRunningPolls", status text from
// "legalRunningStatus"), then SUCCEEDED. Ids starting with "failed" or
// "canceled" end that way. State "legalSuccess" false answers every search
// with "success": false and "legalMsg" (when set). Result sets are generated
// from the item's number (drawn from realistic leases, labour disputes and
// sales) so paging and filtering are deterministic; "legalCaseTotal" and
// "legalProvisionTotal" size them (default 23), "legalReportedTotal" replaces
// the total the reply carries, "legalCaseFilter" / "legalProvisionFilter"
// replace the facet categories (category -> list of values). The full text of
// provision "LAW-<n>" is the law that item cites, with the cited article; an
// id the search never hands out gets the error envelope (code 40400).
#include "standin_service.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Looks up a key in the shared state. A miss returns a function-local static null, so callers can
// test is_string or is_object without a presence check and the reference stays valid.
const Json &stateValue(StandinService &svc, const char *key)
{
    static const Json null;
    const Json &state = svc.state();
    auto it = state.find(key);
    return it == state.end() ? null : *it;
}

// Non-integer values, including floats and numeric strings, fall back, so "legalCaseTotal": "5"
// still gives the default.
int stateInt(StandinService &svc, const char *key, int fallback)
{
    const Json &v = stateValue(svc, key);
    return v.is_number_integer() ? v.get<int>() : fallback;
}

// Reads a body member as text: absent or null gives an empty string, and a non-string is
// serialized, so a fetch_id of 42 becomes "42" and still keys the poll count.
std::string bodyText(const Json &body, const char *key)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Only integer members count; a page_num sent as "2" or 2.0 falls back to the default.
int bodyInt(const Json &body, const char *key, int fallback)
{
    auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// Any body that is not a JSON object, including a missing or unparsable one, is treated as an
// empty object, so the handlers below read members without further checks.
Json requestBody(const StandinRequest &req) { return req.json && req.json->is_object() ? *req.json : Json::object(); }

// RUNNING for the first N polls of an id, then the final status.
std::string taskStatus(StandinService &svc, const std::string &taskId)
{
    // Prefix tests with rfind at position 0. An id like "failed-7" or "canceled" ends at once and
    // is not added to the poll count.
    if (taskId.rfind("failed", 0) == 0)
        return "FAILED";
    if (taskId.rfind("canceled", 0) == 0)
        return "CANCELED";
    // Poll counts live in the shared state under "_legalPolls", keyed by task id. They survive
    // across requests, and an empty id shares one counter.
    Json &polls = svc.state()["_legalPolls"];
    if (!polls.is_object())
        polls = Json::object();
    // The count is taken before this poll is recorded. With "legalRunningPolls" 2, the first two
    // polls see 0 and 1 and run, and the third sees 2 and succeeds.
    const int seen = polls.value(taskId, 0);
    polls[taskId] = seen + 1;
    // A non-string "legalRunningStatus" falls back to RUNNING; any label other than SUCCEEDED
    // makes the search handlers reply with an empty result.
    if (seen < stateInt(svc, "legalRunningPolls", 0)) {
        const Json &label = stateValue(svc, "legalRunningStatus");
        return label.is_string() ? label.get<std::string>() : "RUNNING";
    }
    return "SUCCEEDED";
}

// Facet categories in the service's own order (deliberately not sorted).
Json facets(StandinService &svc, const char *stateKey, const Json &fallback)
{
    // A state value that is not an object, such as an array or null, keeps the built-in
    // categories.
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
        // A category with no values, or a value that is not an array, gives items no attribute for
        // it. A condition on such a category then matches nothing.
        if (!values.is_array() || values.empty())
            continue;
        const size_t n = values.size();
        // With three categories of 4, 4 and 3 values, item 5 takes indices 5 % 4 = 1, (5 / 2) % 4
        // = 2 and (5 / 3) % 3 = 1. Dividing by c + 1 makes later categories change more slowly
        // across item numbers.
        const Json &v = values[size_t(i / (c + 1)) % n];
        out.emplace_back(it.key(), v.is_string() ? v.get<std::string>() : v.dump());
    }
    return out;
}

// Conditions [{"cat": ["v", ...]}, ...]: every named category must hold one of its values.
bool matches(const std::vector<std::pair<std::string, std::string>> &attributes, const Json &conditions)
{
    // Conditions that are not an array filter nothing; non-object entries and non-array value
    // lists are skipped.
    if (!conditions.is_array())
        return true;
    for (const Json &entry : conditions) {
        if (!entry.is_object())
            continue;
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            if (!it.value().is_array())
                continue;
            auto attr =
                std::find_if(attributes.begin(), attributes.end(), [&](const auto &a) { return a.first == it.key(); });
            // A condition naming a category the item has no attribute for rejects the item.
            if (attr == attributes.end())
                return false;
            // Only string values are compared, and an empty value list rejects every item. Across
            // entries and categories the conditions combine as AND, and within one category's list
            // as OR.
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
    // The counts cover every item from 1 to total and ignore the request's conditions, so they
    // stay the same across pages and filters.
    Json filter = Json::object();
    int c = 0;
    for (auto it = categories.begin(); it != categories.end(); ++it, ++c) {
        Json counts = Json::object();
        // Every listed value is seeded with 0 first, so a value no item carries still appears with
        // count 0; non-string values are keyed by their serialized form, as attributesOf does.
        if (it.value().is_array())
            for (const Json &v : it.value())
                counts[v.is_string() ? v.get<std::string>() : v.dump()] = 0;
        // Recomputes all attributes per item and category, so the cost grows with total times the
        // square of the category count.
        for (int i = 1; i <= total; ++i)
            for (const auto &[cat, value] : attributesOf(categories, i))
                if (cat == it.key())
                    counts[value] = counts[value].get<int>() + 1;
        filter[it.key()] = std::move(counts);
    }
    return filter;
}

// One page of the matching items, worked out by pageOf below.
struct Slice {
    std::vector<int> page; // item numbers on the asked page
    int matching = 0;      // items matching the conditions
    // True when this page reaches or passes the last match, so a page beyond the end is also the
    // end.
    bool isEnd = false;
};

// Filters items 1..total in number order, then cuts one page from the matches.
Slice pageOf(const Json &categories, int total, const Json &conditions, int pageNum, int pageSize)
{
    std::vector<int> all;
    for (int i = 1; i <= total; ++i)
        if (matches(attributesOf(categories, i), conditions))
            all.push_back(i);
    Slice slice;
    slice.matching = int(all.size());
    // Sizes below 1 become 1 and above 100 become 100; page numbers below 1 act as page 1.
    const size_t size = size_t(std::clamp(pageSize, 1, 100));
    const size_t from = size_t(std::max(pageNum - 1, 0)) * size;
    for (size_t k = from; k < all.size() && k < from + size; ++k)
        slice.page.push_back(all[k]);
    // With 23 matches and size 10, page 2 covers 10..19 and is not the end (20 < 23), and page 3
    // holds three items and is (30 >= 23).
    slice.isEnd = from + size >= all.size();
    return slice;
}

// Sent as raw JSON rather than through envelope, with success false and null data; "msg" is added
// only when the state holds a non-null "legalMsg".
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

// Only an explicit boolean false fails searches; an absent or non-boolean "legalSuccess" lets them
// run.
bool searchesFail(StandinService &svc)
{
    const Json &success = stateValue(svc, "legalSuccess");
    return success.is_boolean() && !success.get<bool>();
}

std::string num(int i) { return std::to_string(i); }

// Parsed once on first use and reused; the case search falls back to these when the state has no
// "legalCaseFilter" object.
const Json &defaultCaseFacets()
{
    static const Json f = Json::parse(R"({"裁判年份": ["2023", "2022", "2021", "2020"],
                                          "法院层级": ["最高人民法院", "高级人民法院", "中级人民法院", "基层人民法院"],
                                          "审理程序": ["二审", "一审", "再审"]})");
    return f;
}

// Provision counterpart of the case categories, used when the state has no "legalProvisionFilter"
// object.
const Json &defaultProvisionFacets()
{
    static const Json f = Json::parse(R"({"时效性": ["现行有效", "已修改", "已废止", "失效"],
                                          "效力级别": ["法律", "司法解释", "行政法规"]})");
    return f;
}

// Cases a new user would search for: leases, labour disputes and sales.
struct CaseTemplate {
    const char *parties; // "<plaintiff>与<defendant>"
    const char *cause;   // the cause of action
    const char *court;
    const char *number; // the docket prefix, a number and "号" follow
    const char *hit;    // the paragraph that matched, with <mark>
    const char *keywords[3];
};

const CaseTemplate kCases[] = {
    {"王某与北京某房地产经纪有限公司",
     "房屋租赁合同纠纷",
     "北京市朝阳区人民法院",
     "(2023)京0105民初",
     "本院认为，出租人未按约定返还<mark>押金</mark>，又未举证证明承租人存在损坏房屋的情形，应当承担<mark>**返还责任**</mark>。",
     {"房屋租赁", "押金返还", "违约金"}},
    {"李某与上海某科技有限公司",
     "劳动争议",
     "上海市第一中级人民法院",
     "(2023)沪01民终",
     "用人单位以劳动者<mark>不能胜任工作</mark>为由解除劳动合同，未经培训或调岗，属于<mark>**违法解除**</mark>，应支付赔偿金。",
     {"违法解除", "经济补偿", "赔偿金"}},
    {"陈某与广州某贸易有限公司",
     "买卖合同纠纷",
     "广州市天河区人民法院",
     "(2022)粤0106民初",
     "双方签订的<mark>买卖合同</mark>系真实意思表示，被告未按约定期限付款，应当承担<mark>**逾期付款的违约责任**</mark>。",
     {"买卖合同", "逾期付款", "违约金"}},
    {"赵某与杭州某餐饮管理有限公司",
     "劳动争议",
     "杭州市西湖区人民法院",
     "(2023)浙0106民初",
     "用人单位未与劳动者订立<mark>书面劳动合同</mark>，应当自用工之日起满一个月的次日起向劳动者支付<mark>**二倍工资**</mark>。",
     {"未签劳动合同", "二倍工资", "加班费"}},
    {"孙某与周某",
     "房屋租赁合同纠纷",
     "深圳市南山区人民法院",
     "(2022)粤0305民初",
     "承租人未经出租人同意<mark>转租</mark>，出租人有权<mark>**解除合同**</mark>，并要求承租人赔偿损失。",
     {"擅自转租", "解除合同", "赔偿损失"}},
    {"某物业服务有限公司与吴某",
     "物业服务合同纠纷",
     "北京市海淀区人民法院",
     "(2023)京0108民初",
     "业主以房屋存在<mark>渗漏</mark>为由拒交物业费，但未举证物业服务企业存在违约，其抗辩<mark>**不予支持**</mark>。",
     {"物业费", "渗漏", "抗辩"}},
    {"郑某与南京某建设工程有限公司",
     "劳动争议",
     "江苏省高级人民法院",
     "(2021)苏民申",
     "劳动者在工作时间和工作场所内因工作原因受到事故伤害，应当认定为<mark>工伤</mark>，用人单位应承担<mark>**工伤保险待遇**</mark>。",
     {"工伤认定", "停工留薪", "伤残补助金"}},
};
// Element count of the template table; items cycle through the templates by number.
constexpr int kCaseCount = int(sizeof(kCases) / sizeof(kCases[0]));

// Builds search item i from template (i - 1) % kCaseCount, so items 1 and 8 share parties, court
// and hit paragraph but differ in docket number and date.
Json caseItem(const Json &categories, int i)
{
    const CaseTemplate &c = kCases[(i - 1) % kCaseCount];
    Json item = Json::object();
    // The docket number grows by 37 per item, so item 1 gets the prefix plus "1037号" and numbers
    // never repeat within a result set.
    item["case_id"] = std::string(c.number) + num(1000 + 37 * i) + "号";
    item["case_name"] = std::string(c.parties) + c.cause + "案";
    item["court_name"] = c.court;
    // Month is 1 + i % 9 and the day is "1" followed by i % 10, so item 1 is dated month 2, day 11
    // and item 9 month 1, day 19.
    item["judge_date"] = "2023-0" + num(1 + i % 9) + "-1" + num(i % 10);
    // The program field mirrors the item's 审理程序 attribute so filtered results agree with their
    // facet; without that category it stays 二审.
    std::string program = "二审";
    for (const auto &[cat, value] : attributesOf(categories, i))
        if (cat == "审理程序")
            program = value;
    item["program"] = program;
    item["hit_paragraph"] = c.hit;
    item["key_words"] = Json::array({c.keywords[0], c.keywords[1], c.keywords[2]});
    return item;
}

struct ProvisionTemplate {
    const char *law;
    const char *order;
    const char *content;
    const char *department;
    const char *published;
    const char *effective;
};

const ProvisionTemplate kProvisions[] = {
    {"中华人民共和国民法典", "第五百七十七条",
     "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、采取补救措施或者赔偿损失等违约责任。",
     "全国人民代表大会", "2020-05-28", "2021-01-01"},
    {"中华人民共和国民法典", "第七百零三条", "租赁合同是出租人将租赁物交付承租人使用、收益，承租人支付租金的合同。",
     "全国人民代表大会", "2020-05-28", "2021-01-01"},
    {"中华人民共和国劳动合同法", "第四十条",
     "劳动者不能胜任工作，经过培训或者调整工作岗位，仍不能胜任工作的，用人单位提前三十日以书面形式通知劳动者本人或者额外支付劳动者一个月工资后，可以解除劳动合同。",
     "全国人民代表大会常务委员会", "2012-12-28", "2013-07-01"},
    {"中华人民共和国民法典", "第七百二十二条",
     "承租人无正当理由未支付或者迟延支付租金的，出租人可以请求承租人在合理期限内支付；承租人逾期不支付的，出租人可以解除合同。",
     "全国人民代表大会", "2020-05-28", "2021-01-01"},
    {"中华人民共和国劳动合同法", "第四十七条",
     "经济补偿按劳动者在本单位工作的年限，每满一年支付一个月工资的标准向劳动者支付。六个月以上不满一年的，按一年计算；不满六个月的，向劳动者支付半个月工资的经济补偿。",
     "全国人民代表大会常务委员会", "2012-12-28", "2013-07-01"},
    {"最高人民法院关于审理买卖合同纠纷案件适用法律问题的解释", "第十八条",
     "买卖合同对付款期限作出的变更，不影响当事人关于逾期付款违约金的约定，但该违约金的起算点应当随之变更。",
     "最高人民法院", "2020-12-29", "2021-01-01"},
    {"中华人民共和国劳动合同法", "第八十二条",
     "用人单位自用工之日起超过一个月不满一年未与劳动者订立书面劳动合同的，应当向劳动者每月支付二倍的工资。",
     "全国人民代表大会常务委员会", "2012-12-28", "2013-07-01"},
};
constexpr int kProvisionCount = int(sizeof(kProvisions) / sizeof(kProvisions[0]));

Json provisionItem(const Json &categories, int i)
{
    // Same numbering as cases: "LAW-8" reuses the first template. lawOfProvision relies on this
    // mapping to find the law an id cites.
    const ProvisionTemplate &p = kProvisions[(i - 1) % kProvisionCount];
    Json item = Json::object();
    item["factId"] = "LAW-" + num(i);
    item["factName"] = p.law;
    item["factOrder"] = p.order;
    item["content"] = p.content;
    // Validity and level default to 现行有效 and 法律 and are overridden by the item's attributes, so
    // they match what the facet counts report.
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
    item["publishDepartment"] = p.department;
    item["publishDate"] = p.published;
    item["implementDate"] = p.effective;
    return item;
}

// The detail ignores the id apart from echoing it back: every case id gets the same lease dispute.
Json caseDetail(const std::string &caseId)
{
    // Sections as the service lists them: not in the order of their titles.
    Json detail = Json::array();
    // Each array element is an object keyed by section title; this first element holds two
    // sections at once.
    detail.push_back(
        {{"当事人信息",
          {{"content",
            "原告：王某，男，1990年出生，住北京市朝阳区。\n被告：北京某房地产经纪有限公司，住所地北京市朝阳区。"},
           {"summary", "承租人与出租方之间的押金返还纠纷。"}}},
         {"基本案情",
          {{"content", "2022年3月，双方签订房屋租赁合同，约定租期一年，月租金6500元，押金13000元。"
                       "租期届满后原告交还房屋，被告以墙面污损为由扣留全部押金。"},
           {"summary", "租期届满后被告扣留押金。"}}}});
    detail.push_back(
        {{"裁判理由",
          {{"content",
            "被告未能举证证明房屋存在超出正常使用的损坏，扣留押金缺乏依据，应当返还并承担资金占用损失。"}}}});
    detail.push_back({{"裁判结果",
                       {{"content", "被告于判决生效之日起十日内返还原告押金13000元，并支付逾期返还期间的利息。"},
                        {"summary", ""}}}});
    Json data = Json::object();
    data["case_id"] = caseId;
    data["case_name"] = "王某与北京某房地产经纪有限公司房屋租赁合同纠纷案";
    data["court_name"] = "北京市朝阳区人民法院";
    data["judge_date"] = "2023-06-18";
    data["key_words"] = Json::array({"房屋租赁", "押金返还", "举证责任"});
    data["detail"] = std::move(detail);
    return data;
}

// The full texts of the laws the provision search cites: each law's opening
// articles and those around the cited ones, labelled as the law labels them
// (第五百七十七条), so the cited article is found in its law.
struct LawArticle {
    const char *order;
    const char *content;
};

// One law's full text: its metadata and the articles in the order they are listed.
struct LawText {
    const char *name; // as the provision search names it
    const char *level;
    const char *department;
    const char *published;
    const char *effective;
    std::vector<LawArticle> articles;
};

// Built once on first call. Names must equal the law field of kProvisions exactly, since
// lawOfProvision matches on them.
const std::vector<LawText> &lawTexts()
{
    static const std::vector<LawText> laws = {
        {"中华人民共和国民法典",
         "法律",
         "全国人民代表大会",
         "2020-05-28",
         "2021-01-01",
         {
             {"第一条",
              "为了保护民事主体的合法权益，调整民事关系，维护社会和经济秩序，适应中国特色社会主义发展要求，弘扬社会主义核心价值观，根据宪法，制定本法。"},
             {"第二条", "民法调整平等主体的自然人、法人和非法人组织之间的人身关系和财产关系。"},
             {"第三条", "民事主体的人身权利、财产权利以及其他合法权益受法律保护，任何组织或者个人不得侵犯。"},
             {"第四条", "民事主体在民事活动中的法律地位一律平等。"},
             {"第五条", "民事主体从事民事活动，应当遵循自愿原则，按照自己的意思设立、变更、终止民事法律关系。"},
             {"第六条", "民事主体从事民事活动，应当遵循公平原则，合理确定各方的权利和义务。"},
             {"第七条", "民事主体从事民事活动，应当遵循诚信原则，秉持诚实，恪守承诺。"},
             {"第八条", "民事主体从事民事活动，不得违反法律，不得违背公序良俗。"},
             {"第四百六十四条",
              "合同是民事主体之间设立、变更、终止民事法律关系的协议。婚姻、收养、监护等有关身份关系的协议，适用有关该身份关系的法律规定；没有规定的，可以根据其性质参照适用本编规定。"},
             {"第四百六十五条",
              "依法成立的合同，受法律保护。依法成立的合同，仅对当事人具有法律约束力，但是法律另有规定的除外。"},
             {"第五百零九条",
              "当事人应当按照约定全面履行自己的义务。当事人应当遵循诚信原则，根据合同的性质、目的和交易习惯履行通知、协助、保密等义务。当事人在履行合同过程中，应当避免浪费资源、污染环境和破坏生态。"},
             {"第五百七十七条",
              "当事人一方不履行合同义务或者履行合同义务不符合约定的，应当承担继续履行、采取补救措施或者赔偿损失等违约责任。"},
             {"第五百七十八条",
              "当事人一方明确表示或者以自己的行为表明不履行合同义务的，对方可以在履行期限届满前请求其承担违约责任。"},
             {"第五百七十九条",
              "当事人一方未支付价款、报酬、租金、利息，或者不履行其他金钱债务的，对方可以请求其支付。"},
             {"第五百八十四条",
              "当事人一方不履行合同义务或者履行合同义务不符合约定，造成对方损失的，损失赔偿额应当相当于因违约所造成的损失，包括合同履行后可以获得的利益；但是，不得超过违约一方订立合同时预见到或者应当预见到的因违约可能造成的损失。"},
             {"第五百八十五条",
              "当事人可以约定一方违约时应当根据违约情况向对方支付一定数额的违约金，也可以约定因违约产生的损失赔偿额的计算方法。约定的违约金低于造成的损失的，人民法院或者仲裁机构可以根据当事人的请求予以增加；约定的违约金过分高于造成的损失的，人民法院或者仲裁机构可以根据当事人的请求予以适当减少。"},
             {"第七百零三条", "租赁合同是出租人将租赁物交付承租人使用、收益，承租人支付租金的合同。"},
             {"第七百零四条",
              "租赁合同的内容一般包括租赁物的名称、数量、用途、租赁期限、租金及其支付期限和方式、租赁物维修等条款。"},
             {"第七百零五条",
              "租赁期限不得超过二十年。超过二十年的，超过部分无效。租赁期限届满，当事人可以续订租赁合同；但是，约定的租赁期限自续订之日起不得超过二十年。"},
             {"第七百零八条", "出租人应当按照约定将租赁物交付承租人，并在租赁期限内保持租赁物符合约定的用途。"},
             {"第七百一十六条",
              "承租人经出租人同意，可以将租赁物转租给第三人。承租人转租的，承租人与出租人之间的租赁合同继续有效；第三人造成租赁物损失的，承租人应当赔偿损失。承租人未经出租人同意转租的，出租人可以解除合同。"},
             {"第七百二十一条",
              "承租人应当按照约定的期限支付租金。对支付租金的期限没有约定或者约定不明确，依据本法第五百一十条的规定仍不能确定，租赁期限不满一年的，应当在租赁期限届满时支付；租赁期限一年以上的，应当在每届满一年时支付，剩余期限不满一年的，应当在租赁期限届满时支付。"},
             {"第七百二十二条",
              "承租人无正当理由未支付或者迟延支付租金的，出租人可以请求承租人在合理期限内支付；承租人逾期不支付的，出租人可以解除合同。"},
             {"第七百三十三条",
              "租赁期限届满，承租人应当返还租赁物。返还的租赁物应当符合按照约定或者根据租赁物的性质使用后的状态。"},
         }},
        {"中华人民共和国劳动合同法",
         "法律",
         "全国人民代表大会常务委员会",
         "2012-12-28",
         "2013-07-01",
         {
             {"第一条",
              "为了完善劳动合同制度，明确劳动合同双方当事人的权利和义务，保护劳动者的合法权益，构建和发展和谐稳定的劳动关系，制定本法。"},
             {"第二条",
              "中华人民共和国境内的企业、个体经济组织、民办非企业单位等组织与劳动者建立劳动关系，订立、履行、变更、解除或者终止劳动合同，适用本法。"},
             {"第三条",
              "订立劳动合同，应当遵循合法、公平、平等自愿、协商一致、诚实信用的原则。依法订立的劳动合同具有约束力，用人单位与劳动者应当履行劳动合同约定的义务。"},
             {"第四条", "用人单位应当依法建立和完善劳动规章制度，保障劳动者享有劳动权利、履行劳动义务。"},
             {"第七条", "用人单位自用工之日起即与劳动者建立劳动关系。用人单位应当建立职工名册备查。"},
             {"第八条",
              "用人单位招用劳动者时，应当如实告知劳动者工作内容、工作条件、工作地点、职业危害、安全生产状况、劳动报酬，以及劳动者要求了解的其他情况。"},
             {"第十条",
              "建立劳动关系，应当订立书面劳动合同。已建立劳动关系，未同时订立书面劳动合同的，应当自用工之日起一个月内订立书面劳动合同。"},
             {"第十二条", "劳动合同分为固定期限劳动合同、无固定期限劳动合同和以完成一定工作任务为期限的劳动合同。"},
             {"第十九条",
              "劳动合同期限三个月以上不满一年的，试用期不得超过一个月；劳动合同期限一年以上不满三年的，试用期不得超过二个月；三年以上固定期限和无固定期限的劳动合同，试用期不得超过六个月。"},
             {"第三十六条", "用人单位与劳动者协商一致，可以解除劳动合同。"},
             {"第三十七条",
              "劳动者提前三十日以书面形式通知用人单位，可以解除劳动合同。劳动者在试用期内提前三日通知用人单位，可以解除劳动合同。"},
             {"第三十九条",
              "劳动者有下列情形之一的，用人单位可以解除劳动合同：（一）在试用期间被证明不符合录用条件的；（二）严重违反用人单位的规章制度的；（三）严重失职，营私舞弊，给用人单位造成重大损害的；（四）劳动者同时与其他用人单位建立劳动关系，对完成本单位的工作任务造成严重影响，或者经用人单位提出，拒不改正的；（五）因本法第二十六条第一款第一项规定的情形致使劳动合同无效的；（六）被依法追究刑事责任的。"},
             {"第四十条",
              "有下列情形之一的，用人单位提前三十日以书面形式通知劳动者本人或者额外支付劳动者一个月工资后，可以解除劳动合同：（一）劳动者患病或者非因工负伤，在规定的医疗期满后不能从事原工作，也不能从事由用人单位另行安排的工作的；（二）劳动者不能胜任工作，经过培训或者调整工作岗位，仍不能胜任工作的；（三）劳动合同订立时所依据的客观情况发生重大变化，致使劳动合同无法履行，经用人单位与劳动者协商，未能就变更劳动合同内容达成协议的。"},
             {"第四十六条",
              "有下列情形之一的，用人单位应当向劳动者支付经济补偿：（一）劳动者依照本法第三十八条规定解除劳动合同的；（二）用人单位依照本法第三十六条规定向劳动者提出解除劳动合同并与劳动者协商一致解除劳动合同的；（三）用人单位依照本法第四十条规定解除劳动合同的；（四）用人单位依照本法第四十一条第一款规定解除劳动合同的；（五）除用人单位维持或者提高劳动合同约定条件续订劳动合同，劳动者不同意续订的情形外，依照本法第四十四条第一项规定终止固定期限劳动合同的；（六）依照本法第四十四条第四项、第五项规定终止劳动合同的；（七）法律、行政法规规定的其他情形。"},
             {"第四十七条",
              "经济补偿按劳动者在本单位工作的年限，每满一年支付一个月工资的标准向劳动者支付。六个月以上不满一年的，按一年计算；不满六个月的，向劳动者支付半个月工资的经济补偿。劳动者月工资高于用人单位所在直辖市、设区的市级人民政府公布的本地区上年度职工月平均工资三倍的，向其支付经济补偿的标准按职工月平均工资三倍的数额支付，向其支付经济补偿的年限最高不超过十二年。本条所称月工资是指劳动者在劳动合同解除或者终止前十二个月的平均工资。"},
             {"第四十八条",
              "用人单位违反本法规定解除或者终止劳动合同，劳动者要求继续履行劳动合同的，用人单位应当继续履行；劳动者不要求继续履行劳动合同或者劳动合同已经不能继续履行的，用人单位应当依照本法第八十七条规定支付赔偿金。"},
             {"第八十二条",
              "用人单位自用工之日起超过一个月不满一年未与劳动者订立书面劳动合同的，应当向劳动者每月支付二倍的工资。用人单位违反本法规定不与劳动者订立无固定期限劳动合同的，自应当订立无固定期限劳动合同之日起向劳动者每月支付二倍的工资。"},
             {"第八十七条",
              "用人单位违反本法规定解除或者终止劳动合同的，应当依照本法第四十七条规定的经济补偿标准的二倍向劳动者支付赔偿金。"},
         }},
        {"最高人民法院关于审理买卖合同纠纷案件适用法律问题的解释",
         "司法解释",
         "最高人民法院",
         "2020-12-29",
         "2021-01-01",
         {
             {"第一条",
              "当事人之间没有书面合同，一方以送货单、收货单、结算单、发票等主张存在买卖合同关系的，人民法院应当结合当事人之间的交易方式、交易习惯以及其他相关证据，对买卖合同是否成立作出认定。"},
             {"第二条",
              "标的物为无需以有形载体交付的电子信息产品，当事人对交付方式约定不明确，且依照民法典第五百一十条的规定仍不能确定的，买受人收到约定的电子信息产品或者权利凭证即为交付。"},
             {"第五条",
              "出卖人仅以增值税专用发票及税款抵扣资料证明其已履行交付标的物义务，买受人不认可的，出卖人应当提供其他证据证明交付标的物的事实。合同约定或者当事人之间习惯以普通发票作为付款凭证，买受人以普通发票证明已经履行付款义务的，人民法院应予支持，但有相反证据足以推翻的除外。"},
             {"第十二条",
              "人民法院具体认定民法典第六百二十一条第二款规定的“合理期限”时，应当综合当事人之间的交易性质、交易目的、交易方式、交易习惯、标的物的种类、数量、性质、安装和使用情况、瑕疵的性质、买受人应尽的合理注意义务、检验方法和难易程度以及其他合理因素，依据诚实信用原则进行判断。"},
             {"第十八条",
              "买卖合同对付款期限作出的变更，不影响当事人关于逾期付款违约金的约定，但该违约金的起算点应当随之变更。买卖合同约定逾期付款违约金，买受人以出卖人接受价款时未主张逾期付款违约金为由拒绝支付该违约金的，人民法院不予支持。买卖合同没有约定逾期付款违约金或者该违约金的计算方法，出卖人以买受人违约为由主张赔偿逾期付款损失的，人民法院可以违约行为发生时一年期贷款市场报价利率（LPR）标准为基础，加计30—50%计算逾期付款损失。"},
             {"第十九条",
              "出卖人没有履行或者不当履行从给付义务，致使买受人不能实现合同目的，买受人主张解除合同的，人民法院应当根据民法典第五百六十三条第一款第四项的规定，予以支持。"},
             {"第二十条",
              "买卖合同因违约而解除后，守约方主张继续适用违约金条款的，人民法院应予支持；但约定的违约金过分高于造成的损失的，人民法院可以参照民法典第五百八十五条第二款的规定处理。"},
         }},
    };
    return laws;
}

// The provision search's item number in an id it hands out ("LAW-<n>", n >= 1).
std::optional<int> provisionNumber(const std::string &factId)
{
    // Accepts only "LAW-" followed by 1 to 9 decimal digits; nine digits keep n below
    // 1,000,000,000, inside int range.
    const std::string prefix = "LAW-";
    // Both "LAW-" alone and an id with more than nine characters after the prefix are refused
    // before any digit is read.
    if (factId.rfind(prefix, 0) != 0 || factId.size() == prefix.size() || factId.size() > prefix.size() + 9)
        return std::nullopt;
    int n = 0;
    for (size_t k = prefix.size(); k < factId.size(); ++k) {
        if (factId[k] < '0' || factId[k] > '9')
            return std::nullopt;
        n = n * 10 + (factId[k] - '0');
    }
    // "LAW-0" and "LAW-000" parse to 0 and are refused, since search items are numbered from 1;
    // "LAW-007" gives 7.
    return n >= 1 ? std::optional<int>(n) : std::nullopt;
}

// The full text of the law the search's item of this id cites; none for an
// id the search never hands out.
const LawText *lawOfProvision(const std::string &factId)
{
    // Ids from the case search or any other form yield no law, which legalContent turns into code
    // 40400.
    const std::optional<int> n = provisionNumber(factId);
    if (!n)
        return nullptr;
    // Picks the same template provisionItem used for this number; a template whose law has no full
    // text also gives null.
    const std::string name = kProvisions[(*n - 1) % kProvisionCount].law;
    for (const LawText &law : lawTexts())
        if (name == law.name)
            return &law;
    return nullptr;
}

// Replies with every article of the cited law, not only the cited one. The state is always 现行有效,
// whatever the search item showed.
StandinReply legalContent(const std::string &factId)
{
    const LawText *law = lawOfProvision(factId);
    if (!law)
        return StandinReply::envelope(nullptr, "40400", "未找到该法规");
    Json articles = Json::array();
    for (const LawArticle &article : law->articles)
        articles.push_back({{"factOrder", article.order}, {"content", article.content}});
    Json data = Json::object();
    data["factName"] = law->name;
    data["factLevel"] = law->level;
    data["state"] = "现行有效";
    data["publishDate"] = law->published;
    data["implementDate"] = law->effective;
    data["publishDepartment"] = law->department;
    data["data"] = std::move(articles);
    return StandinReply::envelope(data);
}

} // namespace

// Registers the handlers when this file's statics are initialized; the stored flag is unused
// afterwards.
static const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", "/lawCaseSearch/caseContentSearch", [](StandinService &svc, const StandinRequest &req) {
        const Json body = requestBody(req);
        const std::string fetchId = bodyText(body, "fetch_id");
        // Failure is checked before taskStatus, so a failed search does not add to the task's poll
        // count.
        if (searchesFail(svc))
            return searchFailure(svc);
        Json data = Json::object();
        data["status"] = taskStatus(svc, fetchId);
        // While a task is not SUCCEEDED, the reply has the full shape but empty data and filter
        // and a total of 0.
        if (data["status"] != "SUCCEEDED") {
            data["data"] = Json::array();
            data["filter"] = Json::object();
            data["is_end"] = false;
            data["total_num"] = 0;
            return StandinReply::envelope(data);
        }
        const Json categories = facets(svc, "legalCaseFilter", defaultCaseFacets());
        // A negative "legalCaseTotal" gives an empty set; the default size is 23 items.
        const int total = std::max(stateInt(svc, "legalCaseTotal", 23), 0);
        const Slice slice = pageOf(categories, total, body.value("conditions", Json::array()),
                                   bodyInt(body, "page_num", 1), bodyInt(body, "page_size", 10));
        Json items = Json::array();
        for (int i : slice.page)
            items.push_back(caseItem(categories, i));
        data["data"] = std::move(items);
        data["filter"] = filterCounts(categories, total);
        data["is_end"] = slice.isEnd;
        // "legalReportedTotal", when an integer, replaces the matching count, so the total can
        // disagree with what paging actually returns.
        data["total_num"] = stateInt(svc, "legalReportedTotal", slice.matching);
        return StandinReply::envelope(data);
    });

    // Needs no auth header and no task polling; a missing case_id echoes back as an empty string.
    s.on("POST", "/lawCaseSearch/caseDetailSearch", [](StandinService &, const StandinRequest &req) {
        return StandinReply::envelope(caseDetail(bodyText(requestBody(req), "case_id")));
    });

    // The three similar cases are fixed. Their ids are the asked id with -S1, -S2 and -S3
    // appended, so an absent id gives "-S1" and so on.
    s.on("POST", "/lawCaseSearch/caseSimilarRecommendation", [](StandinService &, const StandinRequest &req) {
        const std::string caseId = bodyText(requestBody(req), "case_id");
        // Lease disputes like the detail's.
        static const char *const similar[][3] = {
            {"孙某与周某房屋租赁合同纠纷案", "深圳市南山区人民法院", "2022-11-03"},
            {"刘某与上海某置业有限公司房屋租赁合同纠纷案", "上海市徐汇区人民法院", "2022-08-16"},
            {"何某与成都某房屋租赁有限公司房屋租赁合同纠纷案", "成都市武侯区人民法院", "2021-12-09"},
        };
        Json list = Json::array();
        int k = 0;
        for (const auto &c : similar)
            list.push_back({{"case_id", caseId + "-S" + num(++k)},
                            {"case_name", c[0]},
                            {"court_name", c[1]},
                            {"judge_date", c[2]},
                            {"key_words", Json::array({"房屋租赁", "押金返还"})}});
        return StandinReply::envelope(list);
    });

    s.on("POST", "/legalSearch/queryLegalSearchResult", [](StandinService &svc, const StandinRequest &req) {
        const Json body = requestBody(req);
        const std::string taskId = bodyText(body, "taskId");
        // The provision search follows the case search's steps but replies without is_end and uses
        // its own state keys for size and categories.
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
        // Sized by "legalProvisionTotal" (default 23, negatives give none); the ids handed out,
        // LAW-1 to LAW-total, are what getAllLegalContent accepts.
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

    // Full-text lookups do not check searchesFail or poll counts; they depend only on the id.
    s.on("POST", "/legalSearch/getAllLegalContent", [](StandinService &, const StandinRequest &req) {
        return legalContent(bodyText(requestBody(req), "factId"));
    });
});
