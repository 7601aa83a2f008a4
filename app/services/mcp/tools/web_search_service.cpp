/*
 * Provides the web search tool, registered as "webSearch" with the aliases "web_search" and
 * "search". When the tool is called, execute first has requestBody check the arguments and fill in
 * defaults. It then posts the body to the unified search path and passes the answer to
 * compactSearchResponse, which trims it to a fixed shape. The result is marked as failed only when
 * the service itself says it failed. Bad arguments throw before any request is sent.
 */
#include "services/mcp/tools/web_search_service.h"

#include "core/network/request.h"
#include "services/mcp/tools/tool_support.h"

namespace {

// The schema offered to the agent. requestBody applies the same default engine, the same default
// of 5 and the same 1 to 10 bounds itself, so keep the two in step when either changes.
const char *const kDefinition = R"json({
  "name": "webSearch",
  "description": "Search the web for current information using Orvanta unified search.",
  "inputSchema": {
    "type": "object",
    "properties": {
      "query": {"type": "string", "description": "Search query."},
      "engineType": {"type": "string", "description": "Search engine type. Defaults to LiteAdvanced.", "default": "LiteAdvanced"},
      "numResults": {"type": "integer", "description": "Number of results to return.", "default": 5, "minimum": 1, "maximum": 10}
    },
    "required": ["query"],
    "additionalProperties": false
  }
})json";

// Keeps five fields of one result item. The order of the fields here is the order the agent reads
// them in.
Json compactSearchItem(const Json &item)
{
    Json out = Json::object();
    out["title"] = mcptool::memberOrNull(item, "title");
    out["link"] = mcptool::memberOrNull(item, "link");
    out["snippet"] = mcptool::memberOrNull(item, "snippet");
    Json published = mcptool::memberOrNull(item, "publishedTime");
    // The publishTime spelling is used only when publishedTime reads as null. For example, an item
    // holding only {"publishTime": "x"} comes out with publishedTime "x".
    out["publishedTime"] = published.is_null() ? mcptool::memberOrNull(item, "publishTime") : std::move(published);
    out["rerankScore"] = mcptool::memberOrNull(item, "rerankScore");
    return out;
}

} // namespace

WebSearchService::WebSearchService()
    : FixedTool(QStringLiteral("webSearch"), {QStringLiteral("web_search"), QStringLiteral("search")}, kDefinition)
{}

std::shared_ptr<WebSearchService> WebSearchService::instance()
{
    // A function-local static, so it is built once, on the first call. It uses a plain new because
    // the constructor is private, which rules out make_shared.
    static const std::shared_ptr<WebSearchService> tool(new WebSearchService());
    return tool;
}

Json WebSearchService::compactSearchResponse(const Json &answer)
{
    const Json *data = json::find(answer, "data");
    // pageItems is looked up only when data is an object. A missing or non-object data yields an
    // empty list rather than an error.
    const Json *items = data && data->is_object() ? json::find(*data, "pageItems") : nullptr;
    Json pageItems = Json::array();
    if (items && items->is_array()) {
        for (const Json &item : *items) {
            // Items that are not objects are dropped, so pageItems can be shorter than what the
            // service sent.
            if (item.is_object())
                pageItems.push_back(compactSearchItem(item));
        }
    }
    Json compact = Json::object();
    compact["success"] = mcptool::memberOrNull(answer, "success");
    compact["status"] = mcptool::memberOrNull(answer, "status");
    compact["msg"] = mcptool::memberOrNull(answer, "msg");
    // data always carries pageItems, even when empty, so the agent sees the same shape on every
    // answer.
    compact["data"] = {{"pageItems", std::move(pageItems)}};
    return compact;
}

Json WebSearchService::requestBody(const Json &arguments)
{
    const QString query = mcptool::trimmedTextArgument(arguments, "query");
    if (query.isEmpty())
        throw McpInvalidArgument("query is required");
    QString engineType = mcptool::trimmedTextArgument(arguments, "engineType");
    if (engineType.isEmpty())
        engineType = QStringLiteral("LiteAdvanced");
    // Default 5 with bounds 1 and 10. These match the schema above.
    const qint64 numResults = mcptool::clampedIntArgument(arguments, "numResults", 5, 1, 10);

    Json body = Json::object();
    body["query"] = json::toStd(query);
    body["engineType"] = json::toStd(engineType);
    body["numResults"] = numResults;
    return body;
}

QCoro::Task<Json> WebSearchService::execute(Json arguments)
{
    // Throws McpInvalidArgument on a blank query, so nothing is posted for a bad call.
    Json body = requestBody(arguments);
    QString path = QStringLiteral("/orvanta/v1/search/unified");
    const Json answer = co_await Request::instance().post(std::move(path), std::move(body));

    const Json compact = compactSearchResponse(answer);
    // A search the service itself reports as failed must not read as a success to the agent.
    const Json &success = compact.at("success");
    // Only an explicit boolean false counts as failure. A missing, null or non-boolean success is
    // passed on as not failed.
    const bool failed = success.is_boolean() && !success.get<bool>();
    co_return mcptool::structuredResult(compact, failed);
}
