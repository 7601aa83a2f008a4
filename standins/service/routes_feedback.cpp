// Feedback: the submit and the user's feedback list. Submitted records are
// listed newest first after the ones a test puts into the state:
//   "feedbackRecords": [...]        records as the list returns them
//   "feedbackRecordCount": N        N generated records instead
//   "feedbackOmitTotal": true       the list reply carries no "totalCount"
#include "standin_service.h"

#include <QDateTime>
#include <algorithm>

namespace {

// Records submitted in this process, oldest first. A function-local static lets every request see
// the same list; the reset hook registered below empties it.
std::vector<Json> &submitted()
{
    static std::vector<Json> records;
    return records;
}

// Builds the full list in listing order: submissions newest first, then the state's
// "feedbackRecords" as given, then the generated "feedbackRecordCount" ones. The list endpoint
// rebuilds it on each call and pages over it.
Json allRecords(const StandinService &svc)
{
    const Json &state = const_cast<StandinService &>(svc).state();
    Json records = Json::array();
    for (auto it = submitted().rbegin(); it != submitted().rend(); ++it)
        records.push_back(*it);
    if (const auto given = state.find("feedbackRecords"); given != state.end() && given->is_array())
        for (const Json &r : *given)
            records.push_back(r);
    // Generated record i gets a contact when i is divisible by 3, two material keys when i is
    // even, and a time i hours before the fixed start. Record 6 therefore has both and lies six
    // hours earlier.
    if (const auto count = state.find("feedbackRecordCount"); count != state.end() && count->is_number_integer()) {
        const QDateTime start(QDate(2026, 3, 1), QTime(9, 0));
        for (int i = 1; i <= count->get<int>(); ++i) {
            Json r = Json::object();
            r["content"] = "第 " + std::to_string(i) + " 条反馈";
            r["contact"] = i % 3 == 0 ? "13800138000" : "";
            r["materials"] = i % 2 == 0 ? "orvanta/feedback/a.png;orvanta/feedback/b.png" : "";
            r["createTime"] = start.addSecs(-3600LL * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            records.push_back(std::move(r));
        }
    }
    return records;
}

StandinReply submit(StandinService &, const StandinRequest &req)
{
    if (!req.headers.contains("authorization"))
        return StandinReply::text("unauthorized", 403);
    // When refuseUnknownPlatform returns a reply, that reply is sent instead and nothing is
    // stored.
    if (auto refused = refuseUnknownPlatform(req))
        return *refused;
    const Json body = req.json && req.json->is_object() ? *req.json : Json::object();
    const auto content = body.find("content");
    // A missing, non-string or empty content is refused in the envelope with code 40030, before
    // any record is built.
    if (content == body.end() || !content->is_string() || content->get<std::string>().empty())
        return StandinReply::envelope(nullptr, "40030", "反馈内容不能为空");
    Json record = Json::object();
    record["content"] = *content;
    record["contact"] = body.value("contact", std::string());
    // String entries of "materials" are joined with ";" and other entries are skipped, so
    // ["a.png", 5, "b.png"] becomes "a.png;b.png"; no array gives an empty string.
    std::string materials;
    if (const auto list = body.find("materials"); list != body.end() && list->is_array())
        for (const Json &key : *list)
            if (key.is_string())
                materials += (materials.empty() ? "" : ";") + key.get<std::string>();
    record["materials"] = materials;
    record["createTime"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    submitted().push_back(std::move(record));
    return StandinReply::envelope(nullptr);
}

StandinReply list(StandinService &svc, const StandinRequest &req)
{
    if (!req.headers.contains("authorization"))
        return StandinReply::text("unauthorized", 403);
    const Json body = req.json && req.json->is_object() ? *req.json : Json::object();
    const auto number = [&](const char *key, int fallback) {
        const auto it = body.find(key);
        return it != body.end() && it->is_number_integer() ? it->get<int>() : fallback;
    };
    // Page numbers start at 1 and the size is held to 1..100. With 25 records, page 3 of size 10
    // starts at index 20 and holds 5 records, and a page past the end comes back empty.
    const int pageNum = std::max(1, number("pageNum", 1));
    const int pageSize = std::clamp(number("pageSize", 10), 1, 100);
    const Json records = allRecords(svc);
    Json page = Json::array();
    for (size_t i = static_cast<size_t>(pageNum - 1) * pageSize; i < records.size() && page.size() < size_t(pageSize);
         ++i)
        page.push_back(records[i]);
    Json data = Json::object();
    data["list"] = std::move(page);
    // Only an exact true in "feedbackOmitTotal" drops the count. Otherwise the total counts all
    // records, not just the page.
    if (svc.state().value("feedbackOmitTotal", false) != true)
        data["totalCount"] = records.size();
    return StandinReply::envelope(data);
}

const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", QStringLiteral("/orvanta/feedback/submit"), submit);
    s.on("POST", QStringLiteral("/orvanta/feedback/list"), list);
    s.onReset([](StandinService &) { submitted().clear(); });
});

} // namespace
