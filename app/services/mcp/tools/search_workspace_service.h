#pragma once
#include "lumeo_sdk/lumeo_types.h"
#include "services/mcp/mcp_tool.h"

#include <memory>

// Searches the open case folder's knowledge index.
class SearchWorkspaceService : public McpTool {
public:
    static std::shared_ptr<SearchWorkspaceService> instance();

    QString name() const override;
    QStringList aliases() const override;
    Json definition() const override;
    QCoro::Task<Json> execute(Json arguments) override;

    // Every search method on; the limits and the path prefix from the arguments.
    static LumeoSearchOptions buildOptions(const Json &arguments);

private:
    SearchWorkspaceService() = default;
};
