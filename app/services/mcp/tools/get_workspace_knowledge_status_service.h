#pragma once
#include "services/mcp/mcp_tool.h"

#include <memory>

struct LumeoIndexStatus;

// Reports the indexing progress of the open case folder.
class GetWorkspaceKnowledgeStatusService : public McpTool {
public:
    static std::shared_ptr<GetWorkspaceKnowledgeStatusService> instance();

    QString name() const override;
    QStringList aliases() const override;
    Json definition() const override;
    QCoro::Task<Json> execute(Json arguments) override;

    // The status as lines for the agent; `folder` stands in when the status names none.
    static QString formatText(const LumeoIndexStatus &status, const QString &label, const QString &folder);

private:
    GetWorkspaceKnowledgeStatusService() = default;
};
