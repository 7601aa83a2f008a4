#pragma once
#include "lumeo_sdk/lumeo_types.h"
#include "services/mcp/tools/tool_support.h"

#include <memory>

// Searches the open case folder's knowledge index.
class SearchWorkspaceService : public mcptool::FixedTool {
public:
    static std::shared_ptr<SearchWorkspaceService> instance();

    QCoro::Task<Json> execute(Json arguments) override;

    // Every search method on; the limits and the path prefix from the arguments.
    static LumeoSearchOptions buildOptions(const Json &arguments);

private:
    SearchWorkspaceService();
};
