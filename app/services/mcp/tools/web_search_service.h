#pragma once
#include "services/mcp/mcp_tool.h"

#include <memory>

// Searches the web through the service's unified search.
class WebSearchService : public McpTool {
public:
    static std::shared_ptr<WebSearchService> instance();

    QString name() const override;
    QStringList aliases() const override;
    Json definition() const override;
    QCoro::Task<Json> execute(Json arguments) override;

    // The answer reduced to what the agent reads: {"success", "status", "msg", "data": {"pageItems"}}.
    static Json compactSearchResponse(const Json &answer);

private:
    WebSearchService() = default;
};
