#pragma once
#include "services/mcp/tools/tool_support.h"

#include <memory>

// Searches the web through the service's unified search.
class WebSearchService : public mcptool::FixedTool {
public:
    static std::shared_ptr<WebSearchService> instance();

    QCoro::Task<Json> execute(Json arguments) override;

    // The answer reduced to what the agent reads: {"success", "status", "msg", "data": {"pageItems"}}.
    static Json compactSearchResponse(const Json &answer);
    // {"query", "engineType", "numResults"} from the call's arguments; throws on bad arguments.
    static Json requestBody(const Json &arguments);

private:
    WebSearchService();
};
