#pragma once
// The workflow editor's application-wide state: the graph, what is selected
// or under the mouse, a lasso or connection being dragged, and the statuses of
// the last run. None of it is reset when the workflow page closes; nothing is
// stored except in files the user saves. Values are replaced, never edited.
#include "core/state/provider.h"
#include "features/workflow/models/workflow_editor_types.h"
#include "features/workflow/models/workflow_graph.h"

#include <QMap>
#include <memory>
#include <optional>

class WorkflowGraphController;

// Node id to run status text ("idle", "running", "success", "failed").
using WorkflowRunStatuses = QMap<QString, QString>;

StateProvider<WorkflowGraph> &workflowGraphProvider();
// The only writer of the graph.
StateProvider<std::shared_ptr<WorkflowGraphController>> &workflowGraphControllerProvider();
StateProvider<WorkflowNodeSelection> &workflowSelectedNodeIdsProvider();
StateProvider<std::optional<QString>> &workflowSelectedEdgeIdProvider();
StateProvider<std::optional<QString>> &workflowHoverEdgeIdProvider();
// The node whose input would receive the connection being dragged.
StateProvider<std::optional<QString>> &workflowHoverNodeIdProvider();
StateProvider<std::optional<WorkflowLasso>> &workflowLassoProvider();
StateProvider<std::optional<WorkflowDraftConnection>> &workflowDraftConnectionProvider();
StateProvider<WorkflowRunStatuses> &workflowNodeRunStatusProvider();
StateProvider<bool> &workflowIsRunningProvider();

// Shorthand for the controller of the current scope.
WorkflowGraphController &workflowGraphController();
