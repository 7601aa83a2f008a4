// Unified web search and file upload.
#include "standin_service.h"

#include <QCryptographicHash>
#include <algorithm>

namespace {

// Result items as the search returns them: a publish time under either name,
// and members the client is expected to drop.
Json searchItems(const std::string &query, int count)
{
    Json items = Json::array();
    for (int i = 1; i <= count; ++i) {
        Json item = Json::object();
        item["title"] = "结果 " + std::to_string(i) + "：" + query;
        item["link"] = "https://search.standin.invalid/r/" + std::to_string(i);
        item["snippet"] = "关于“" + query + "”的第 " + std::to_string(i) + " 条摘要";
        // Every second item carries only the older member name.
        if (i % 2 == 0)
            item["publishTime"] = "2026-12-0" + std::to_string(1 + i % 9);
        else
            item["publishedTime"] = "2026-11-0" + std::to_string(1 + i % 9);
        item["rerankScore"] = 1.0 - i * 0.05;
        item["source"] = "standin";
        item["rawHtml"] = "<p>" + query + "</p>";
        items.push_back(std::move(item));
    }
    return items;
}

// Every upload since the last reset, for tests to read back (/__control/uploads).
std::vector<Json> &uploads()
{
    static std::vector<Json> list;
    return list;
}

const StandinFormPart *formPart(const StandinRequest &req, const QString &name)
{
    const auto it =
        std::find_if(req.form.begin(), req.form.end(), [&](const StandinFormPart &p) { return p.name == name; });
    return it == req.form.end() ? nullptr : &*it;
}

} // namespace

static const bool registered = registerStandinRoutes([](StandinService &s) {
    // State "searchSuccess" false answers with the service's own failure flag
    // (and "searchMsg"); the request itself is in the request log.
    s.on("POST", "/orvanta/v1/search/unified", [](StandinService &svc, const StandinRequest &req) {
        const Json body = req.json && req.json->is_object() ? *req.json : Json::object();
        const auto query =
            body.contains("query") && body["query"].is_string() ? body["query"].get<std::string>() : std::string();
        const auto count = body.contains("numResults") && body["numResults"].is_number_integer()
                               ? std::clamp(body["numResults"].get<int>(), 0, 20)
                               : 0;
        const Json &state = svc.state();
        const bool success = !(state.contains("searchSuccess") && state["searchSuccess"] == false);
        Json reply = Json::object();
        reply["code"] = "10000";
        reply["msg"] =
            state.contains("searchMsg") ? state["searchMsg"] : Json(success ? "success" : "搜索服务暂不可用");
        reply["success"] = success;
        reply["status"] = success ? 200 : 503;
        Json data = Json::object();
        data["pageItems"] = success ? searchItems(query, count) : Json::array();
        data["total"] = success ? count : 0;
        reply["data"] = std::move(data);
        return StandinReply::json(reply);
    });

    // The key of an upload is the folder, a digest of the content and the file's extension.
    s.on("POST", "/orvanta/v1/file/upload", [](StandinService &, const StandinRequest &req) {
        if (!req.headers.contains("authorization"))
            return StandinReply::text("unauthorized", 403);
        const StandinFormPart *file = formPart(req, QStringLiteral("file"));
        if (!file || !file->isFile)
            return StandinReply::envelope(nullptr, "40000", "缺少文件");
        const StandinFormPart *folder = formPart(req, QStringLiteral("folderName"));
        const QString folderName = folder ? QString::fromUtf8(folder->data) : QStringLiteral("orvanta/default");
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(file->data, QCryptographicHash::Sha256).toHex().left(16));
        const qsizetype dot = file->fileName.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 ? file->fileName.mid(dot) : QString();
        const std::string key = (folderName + QLatin1Char('/') + digest + extension).toStdString();
        Json upload = Json::object();
        upload["key"] = key;
        upload["folderName"] = folderName.toStdString();
        upload["fileName"] = file->fileName.toStdString();
        upload["contentBase64"] = file->data.toBase64().toStdString();
        uploads().push_back(std::move(upload));
        return StandinReply::envelope(key);
    });
    // {"uploads": [{"key", "folderName", "fileName", "contentBase64"}, ...]} in arrival order.
    s.onControl("/__control/uploads", [](StandinService &, const StandinRequest &) {
        Json list = Json::array();
        for (const Json &u : uploads())
            list.push_back(u);
        return StandinReply::json({{"uploads", std::move(list)}});
    });
    s.onReset([](StandinService &) { uploads().clear(); });
});
