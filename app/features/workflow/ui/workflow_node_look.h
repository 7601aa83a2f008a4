#pragma once
// How a node is drawn by its type and run status: the type's label, icon and
// accent colour, and the status's colours and badge. Types are compared in
// lower case; an unknown type is drawn in grey with its own text as label.
#include "features/workflow/providers/workflow_providers.h"
#include "ui/look/icon_name.h"

#include <QColor>
#include <QString>
#include <optional>

struct WorkflowNodeTypeLook {
    QString label;
    ui::IconName icon;
    QColor accent;
    // Input and output nodes are drawn as round terminals without details.
    bool terminal = false;
};

struct WorkflowRunStatusLook {
    QColor color; // border, edges into the node, shadow
    QColor cardFill;
    ui::IconName badgeIcon;
    QString badgeText;
    QColor badgeForeground;
    QColor badgeBackground;
};

namespace workflow_look {

WorkflowNodeTypeLook typeLook(const QString &type);

// Nothing for "idle", no status or any other text.
std::optional<WorkflowRunStatusLook> statusLook(const std::optional<QString> &status);

// The node's entry in the status map, if any.
std::optional<QString> statusOf(const WorkflowRunStatuses &statuses, const QString &nodeId);

// An edge's colour: the selection red when it is the selected edge, else the
// status colour of its target node, else the selection blue.
QColor edgeColor(const WorkflowEdge &edge, const WorkflowRunStatuses &statuses,
                 const std::optional<QString> &selectedEdgeId);
// 3 when selected or under the mouse, else 2.2 (world units).
double edgeWidth(const WorkflowEdge &edge, const std::optional<QString> &selectedEdgeId,
                 const std::optional<QString> &hoverEdgeId);

} // namespace workflow_look
