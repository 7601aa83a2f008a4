/*
 * Maps a node's type and run status to the label, icon and colours the canvas draws with. Edge
 * colour and width are worked out from the selected and hovered ids and the target node's status,
 * through the same status lookup the cards use.
 */
#include "features/workflow/ui/workflow_node_look.h"

#include "ui/look/theme.h"

namespace tw = theme::workflow;

namespace workflow_look {

WorkflowNodeTypeLook typeLook(const QString &type)
{
    // Lower-cased once so "LLM" and "llm" pick the same look; the fallback returns `type`, so an
    // unknown label keeps its original casing.
    const QString kind = type.toLower();
    if (kind == QLatin1String("input"))
        return {QStringLiteral("输入"), "input"_icon, tw::inputAccent, true};
    if (kind == QLatin1String("output"))
        return {QStringLiteral("输出"), "output"_icon, tw::outputAccent, true};
    if (kind == QLatin1String("llm"))
        return {QStringLiteral("大模型"), "auto_awesome"_icon, tw::llmAccent, false};
    if (kind == QLatin1String("code"))
        return {QStringLiteral("代码节点"), "code"_icon, tw::codeAccent, false};
    return {type, "circle_outlined"_icon, tw::otherAccent, false};
}

std::optional<WorkflowRunStatusLook> statusLook(const std::optional<QString> &status)
{
    if (!status)
        return std::nullopt;
    if (*status == workflow_status::kRunning)
        return WorkflowRunStatusLook{tw::running,          tw::runningFill,
                                     "hourglass_top"_icon, QStringLiteral("运行中"),
                                     tw::runningBadgeText, tw::runningBadgeFill};
    if (*status == workflow_status::kSuccess)
        return WorkflowRunStatusLook{tw::success,          tw::successFill,
                                     "check_circle"_icon,  QStringLiteral("成功"),
                                     tw::successBadgeText, tw::successBadgeFill};
    if (*status == workflow_status::kFailed)
        return WorkflowRunStatusLook{tw::failed,          tw::failedFill,     "error"_icon, QStringLiteral("失败"),
                                     tw::failedBadgeText, tw::failedBadgeFill};
    return std::nullopt;
}

std::optional<QString> statusOf(const WorkflowRunStatuses &statuses, const QString &nodeId)
{
    // A single lookup; an absent id gives no status at all rather than an empty string.
    const auto it = statuses.constFind(nodeId);
    if (it == statuses.constEnd())
        return std::nullopt;
    return *it;
}

QColor edgeColor(const WorkflowEdge &edge, const WorkflowRunStatuses &statuses,
                 const std::optional<QString> &selectedEdgeId)
{
    // Selection is tested before status, so a selected edge into a running or failed node still
    // shows the selection colour. An empty optional never equals an id, so with nothing selected
    // this never matches.
    if (selectedEdgeId == edge.id)
        return tw::failed;
    // statusOf feeds statusLook directly: an edge into a node with no entry, or an entry
    // statusLook does not know, falls through to tw::selection.
    if (const auto look = statusLook(statusOf(statuses, edge.toNodeId)))
        return look->color;
    return tw::selection;
}

double edgeWidth(const WorkflowEdge &edge, const std::optional<QString> &selectedEdgeId,
                 const std::optional<QString> &hoverEdgeId)
{
    // Either id matching gives 3.0; an edge that is neither selected nor hovered, including when
    // both ids are empty, gets 2.2.
    return selectedEdgeId == edge.id || hoverEdgeId == edge.id ? 3.0 : 2.2;
}

} // namespace workflow_look
