/*
 * Implements the searchWorkspace tool. execute validates the query, refuses with an error result
 * when the workspace manager is not ready or no case is open, turns the arguments into search
 * options through buildOptions, and awaits one search on the manager. A successful answer becomes
 * the response's own text plus a structured object holding the results, three index counts and the
 * options actually used; a search that throws a std::exception becomes an error result carrying
 * its message. The tool is one shared instance, made on first use.
 */
#include "services/mcp/tools/search_workspace_service.h"

#include "services/lumeo_workspace/lumeo_workspace_providers.h"
#include "services/mcp/tools/tool_support.h"

namespace {

// The schema's minimum and maximum only describe; buildOptions clamps rather than rejects, so a
// limit of 50 is searched as 10.
const char *const kDefinition = R"json({
  "name": "searchWorkspace",
  "description": "Search the current case workspace local knowledge base for relevant file snippets. Always runs text search, vector search and rerank. Use pathPrefix to restrict results to a subdirectory. Call when the user asks about files, documents, or content already in the workspace directory.",
  "inputSchema": {
    "type": "object",
    "properties": {
      "query": {"type": "string", "description": "Natural language or keyword search query over the workspace knowledge base."},
      "limit": {"type": "integer", "description": "Max number of final results to return. Defaults to 10, maximum 10.", "default": 10, "minimum": 1, "maximum": 10},
      "pathPrefix": {"type": "string", "description": "Optional relative path prefix to filter results (e.g. \"contracts/\" or \"output\"). Empty means whole workspace."},
      "exactLimit": {"type": "integer", "description": "Candidate pool size for text search before fusion. Defaults to 40.", "default": 40, "minimum": 1, "maximum": 200},
      "vectorLimit": {"type": "integer", "description": "Candidate pool size for vector search before fusion. Defaults to 80.", "default": 80, "minimum": 1, "maximum": 200},
      "rerankLimit": {"type": "integer", "description": "Candidate pool size passed to reranker. Defaults to 60.", "default": 60, "minimum": 1, "maximum": 200}
    },
    "required": ["query"],
    "additionalProperties": false
  }
})json";

} // namespace

SearchWorkspaceService::SearchWorkspaceService()
    : FixedTool(
          QStringLiteral("searchWorkspace"),
          {QStringLiteral("search_workspace"), QStringLiteral("workspace_search"), QStringLiteral("lumeo_search")},
          kDefinition)
{}

std::shared_ptr<SearchWorkspaceService> SearchWorkspaceService::instance()
{
    // A function-local static, so every call shares one tool; the private constructor leaves this
    // the only way to make it.
    static const std::shared_ptr<SearchWorkspaceService> tool(new SearchWorkspaceService());
    return tool;
}

LumeoSearchOptions SearchWorkspaceService::buildOptions(const Json &arguments)
{
    LumeoSearchOptions options;
    // Absent or null takes the default, out-of-range values are clamped: limit -3 becomes 1,
    // exactLimit 500 becomes 200, 7.9 becomes 7.
    options.limit = mcptool::clampedIntArgument(arguments, "limit", 10, 1, 10);
    options.exactLimit = mcptool::clampedIntArgument(arguments, "exactLimit", 40, 1, 200);
    options.vectorLimit = mcptool::clampedIntArgument(arguments, "vectorLimit", 80, 1, 200);
    options.rerankLimit = mcptool::clampedIntArgument(arguments, "rerankLimit", 60, 1, 200);
    // Every search method and both extras are forced on; no argument can switch them off.
    options.enableTextSearch = true;
    options.enableVectorSearch = true;
    options.enableRerank = true;
    options.includeText = true;
    options.includeScores = true;
    // An absent, null or blank prefix becomes empty, which the schema describes as the whole
    // workspace.
    options.filters.pathPrefix = mcptool::trimmedTextArgument(arguments, "pathPrefix");
    return options;
}

QCoro::Task<Json> SearchWorkspaceService::execute(Json arguments)
{
    // The query is read before any readiness check, so a blank query fails as an invalid argument
    // even while the index is not ready; a non-text query throws from textArgument.
    const QString query = mcptool::trimmedTextArgument(arguments, "query");
    if (query.isEmpty())
        throw McpInvalidArgument("query is required");
    LumeoWorkspaceManager &manager = lumeoWorkspaceManagerProvider().get();
    if (!manager.isReady())
        co_return mcptool::result(QStringLiteral("Workspace knowledge base is not ready yet."), true);
    if (!manager.currentWorkspaceDir())
        co_return mcptool::result(
            QStringLiteral("No active case workspace. Open a case before searching the local knowledge base."), true);
    // Options are built only after the checks, so a limit of the wrong kind throws only once the
    // workspace is ready and open.
    const LumeoSearchOptions options = buildOptions(arguments);

    std::optional<LumeoSearchResponse> response;
    QString failure;
    try {
        // Both `query` and `options` are const and `options` is read again below, so copies are
        // moved into the search.
        QString searched = query;
        LumeoSearchOptions searchOptions = options;
        response = co_await manager.search(std::move(searched), std::move(searchOptions));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // With no exception message, the text ends right after the colon.
    if (!response)
        co_return mcptool::result(QStringLiteral("Workspace search failed: ") + failure, true);

    Json results = Json::array();
    // Each result item is copied into a fresh array for the structured content.
    for (const Json &item : response->results)
        results.push_back(item);
    Json structured = Json::object();
    structured["status"] = json::toStd(response->status);
    structured["query"] = json::toStd(response->query);
    structured["results"] = std::move(results);
    // Counts missing from the raw answer become null rather than being left out.
    structured["indexedFileCount"] = mcptool::memberOrNull(response->raw, "indexedFileCount");
    structured["indexedChunkCount"] = mcptool::memberOrNull(response->raw, "indexedChunkCount");
    structured["pendingCount"] = mcptool::memberOrNull(response->raw, "pendingCount");
    // Echoes the clamped values, not the ones sent, so the agent sees what was searched.
    structured["options"] = options.toJson();
    // The response renders its own text, given the clamped result limit.
    co_return mcptool::result(response->text(options.limit), false, structured);
}
