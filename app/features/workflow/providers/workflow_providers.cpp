#include "features/workflow/providers/workflow_providers.h"

#include "features/workflow/controllers/workflow_graph_controller.h"

ORVANTA_PROVIDER(StateProvider<WorkflowGraph>, workflowGraphProvider, WorkflowGraph::empty())
ORVANTA_PROVIDER(StateProvider<std::shared_ptr<WorkflowGraphController>>, workflowGraphControllerProvider,
                 std::make_shared<WorkflowGraphController>())
ORVANTA_PROVIDER(StateProvider<WorkflowNodeSelection>, workflowSelectedNodeIdsProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, workflowSelectedEdgeIdProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, workflowHoverEdgeIdProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<QString>>, workflowHoverNodeIdProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<WorkflowLasso>>, workflowLassoProvider)
ORVANTA_PROVIDER(StateProvider<std::optional<WorkflowDraftConnection>>, workflowDraftConnectionProvider)
ORVANTA_PROVIDER(StateProvider<WorkflowRunStatuses>, workflowNodeRunStatusProvider)
ORVANTA_PROVIDER(StateProvider<bool>, workflowIsRunningProvider, false)

WorkflowGraphController &workflowGraphController() { return *workflowGraphControllerProvider().value(); }
