// The app store's list, as a new user meets it. Tests that need elements a
// client must drop (an id with a dash, an id of 65 characters, an empty
// download address) bring them through the shared state:
//   "apps": [..]   replaces the list
#include "standin_service.h"

namespace {

Json app(Json id, const std::string &name, const std::string &desc, const std::string &downUrl)
{
    Json e = Json::object();
    e["appId"] = std::move(id);
    if (!name.empty())
        e["toolName"] = name;
    e["toolDec"] = desc;
    e["downUrl"] = downUrl;
    return e;
}

Json catalogue()
{
    const std::string down = "https://downloads.example.test/apps/";
    Json list = Json::array();
    list.push_back(app("docSigner", "文书签章", "为导出的文书加盖电子签章。", down + "docSigner.zip"));
    list.push_back(app("evidenceCam", "证据拍照", "现场拍照取证并自动生成时间戳记录。", down + "evidenceCam.zip"));
    list.push_back(
        app("contractCompare", "合同比对", "逐句比对两版合同，标出增删与改动。", down + "contractCompare.zip"));
    list.push_back(app("courtCalendar", "开庭日历", "同步开庭排期，提前提醒。", down + "courtCalendar.zip"));
    return list;
}

} // namespace

static const bool registered = registerStandinRoutes([](StandinService &s) {
    s.on("POST", "/orvanta/apps/list", [](StandinService &svc, const StandinRequest &req) {
        if (!req.headers.contains("authorization"))
            return StandinReply::text("unauthorized", 403);
        const Json &state = svc.state();
        if (const auto given = state.find("apps"); given != state.end())
            return StandinReply::envelope(*given);
        return StandinReply::envelope(catalogue());
    });
});
