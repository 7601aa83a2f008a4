/*
 * Defines the editor's state providers through ORVANTA_PROVIDER, one per line: the graph starts as
 * WorkflowGraph::empty() and the running flag as false, while the selections, hovers, lasso, draft
 * connection and run statuses get no initial value here.
 */
#include "features/workflow/providers/workflow_providers.h"

ORVANTA_PROVIDER(StateProvider<WorkflowGraph>, workflowGraphProvider, WorkflowGraph::empty())
ORVANTA_PROVIDER(StateProvider<WorkflowNodeSelection>, workflowSelectedNodeIdsProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, workflowSelectedEdgeIdProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, workflowHoverEdgeIdProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, workflowHoverNodeIdProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<WorkflowLasso>>, workflowLassoProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<WorkflowDraftConnection>>, workflowDraftConnectionProvider)
ORVANTA_PROVIDER(StateProvider<WorkflowRunStatuses>, workflowNodeRunStatusProvider)
ORVANTA_PROVIDER(StateProvider<bool>, workflowIsRunningProvider, false)
