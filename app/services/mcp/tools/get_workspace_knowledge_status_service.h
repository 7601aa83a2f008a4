#pragma once
#include "services/mcp/tools/tool_support.h"

#include <memory>

struct LumeoIndexStatus;

// Reports the indexing progress of the open case folder.
class GetWorkspaceKnowledgeStatusService : public mcptool::FixedTool {
public:
    static std::shared_ptr<GetWorkspaceKnowledgeStatusService> instance();

    QCoro::Task<Json> execute(Json arguments) override;

    // The status as lines for the agent; `folder` stands in when the status names none.
    static QString formatText(const LumeoIndexStatus &status, const QString &label, const QString &folder);

private:
    GetWorkspaceKnowledgeStatusService();
};
